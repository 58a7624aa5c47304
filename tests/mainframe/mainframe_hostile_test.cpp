// The window against hosts that are no well-behaved speakers: command ports that never complete
// a TCP handshake, one address announcing itself again and again, more speakers than the
// window may hold, a flood of amplifier-fault and limiter reports. Emulated speakers on
// loopback; the window's announcement server listens on a free port and no broadcast is ever
// sent. The longest time the GUI thread stayed away from its event loop is measured by a timer
// on it, as the program's own watch does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "app/mainframe/main_frame.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "online_fixture.h"
#include "support/gui_test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest time between two ticks of a timer on the GUI thread while it lives.
class LoopGap {
public:
    LoopGap() {
        ticker.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            if (on_tick)
                on_tick();
        });
        ticker.Start(10);
    }
    Clock::duration Longest() const { return longest; }
    std::function<void()> on_tick;

private:
    wxTimer ticker;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
};

class HostileHostTest : public mftest::OnlineFrameTest {
protected:
    HostileHostTest() { client_timeouts.alive = 1h; }

    // Announces each speaker from a thread of the test's own: the GUI thread only pumps.
    std::thread AnnounceAll(std::vector<vn2emu::EmulatedSpeaker*> speakers) {
        return std::thread([speakers, port = frame->ServerPort()] {
            for (auto* speaker : speakers)
                speaker->AnnounceTo("127.0.0.1", port);
        });
    }
    bool Listed(const vn2emu::EmulatedSpeaker& speaker) const {
        for (ISpeakerClient* client : frame->GetClients())
            if (client->GetIPAddress() == speaker.Address())
                return true;
        return false;
    }
};

// Behind a one-way firewall a speaker's command port never completes the TCP handshake: its
// connect waits out its 3 s deadline on the speaker's handshake thread, all of them at once,
// and never on the window's (twelve held the window 36 s). A speaker announced after them is
// listed once their deadline has passed, in the order of the announcements.
TEST_F(HostileHostTest, PortsThatNeverCompleteTheHandshakeNeverHoldTheWindow) {
    std::vector<vn2emu::EmulatedSpeaker*> stalled;
    for (int i = 0; i < 12; ++i) {
        vn2emu::SpeakerConfig config;
        config.stall_command_handshakes = true;
        stalled.push_back(&AddSpeaker(config));
    }
    auto& good = AddSpeaker();
    std::vector<vn2emu::EmulatedSpeaker*> speakers = stalled;
    speakers.push_back(&good);
    LoopGap gap;
    const auto start = Clock::now();
    std::thread announcing = AnnounceAll(speakers);
    const bool listed = vn2test::PumpUntil([&] { return Listed(good); }, 8000);
    const auto took = Clock::now() - start;
    announcing.join();
    EXPECT_TRUE(listed);
    EXPECT_LT(took, 4500ms) << "the connects were made one after the other";
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->SpeakersHeld() == 1; })) << "the stalled ones let go";
    EXPECT_LT(gap.Longest(), 500ms) << "the window stood still";
    EXPECT_EQ(frame->GetClients().size(), 1u);
    // Letting go of speakers whose connects are under way ends those without their deadline.
    announcing = AnnounceAll(stalled);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->SpeakersHeld() == 13; }));
    announcing.join();
    const auto closing = Clock::now();
    frame->DisconnectAllClients();
    EXPECT_LT(Clock::now() - closing, 1500ms);
    EXPECT_EQ(frame->SpeakersHeld(), 0u);
    EXPECT_EQ(good.Commands("DISCONNECT").size(), 1u);
}

// Each speaker costs descriptors the program needs for itself: past the window's bound a
// speaker is refused, the user told once, and once a speaker has gone there is room again.
TEST_F(HostileHostTest, ASpeakerPastTheBoundIsRefusedAndTheUserToldOnce) {
    frame->SetSpeakerLimit(2);
    auto& first = Announce();
    Announce();
    auto& third = AddSpeaker();
    auto& fourth = AddSpeaker();
    std::string told;
    wxTEST_DIALOG(
        {
            third.AnnounceTo("127.0.0.1", frame->ServerPort());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, 3000));
        },
        vn2test::CaptureMessage(&told));
    EXPECT_EQ(told, SpeakerLimitText(2, third.Address()));
    // The next one is refused in the log only: an unexpected box would fail the test here.
    fourth.AnnounceTo("127.0.0.1", frame->ServerPort());
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !fourth.IsAnnounced(); }, 2000)) << "not refused";
    EXPECT_EQ(frame->GetClients().size(), 2u);
    EXPECT_FALSE(Listed(third) || Listed(fourth));
    // One goes: the next announcement finds room.
    first.DropConnections();
    IgnoreEx([&] { frame->GetClients().front()->GetDelay(); });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }));
    fourth.AnnounceTo("127.0.0.1", frame->ServerPort());
    EXPECT_TRUE(vn2test::PumpUntil([&] { return Listed(fourth); }));
}

// One address announcing itself again and again, its command port accepting and never
// answering: it holds a few of the waiting slots at most, the user is told of it once, and a
// speaker at another address is listed meanwhile.
TEST_F(HostileHostTest, AnAddressAnnouncingAgainAndAgainHoldsAFewPlacesAndIsToldOnce) {
    auto& host = AddSpeaker();
    host.AddFault(vn2emu::Fault::NoReplyTo("", -1));
    auto& good = AddSpeaker();
    std::size_t most_waiting = 0, most_held = 0;
    LoopGap gap;
    gap.on_tick = [&] {
        most_waiting = std::max(most_waiting, frame->WaitingAnnouncements());
        most_held = std::max(most_held, frame->SpeakersHeld());
    };
    std::string told;
    wxTEST_DIALOG(
        {
            host.AnnounceRepeatedly("127.0.0.1", frame->ServerPort(), 60);
            EXPECT_TRUE(
                vn2test::PumpUntil([&] { return host.AnnouncementsLeft() == 0 && !told.empty(); }, 5000));
        },
        vn2test::CaptureMessage(&told));
    EXPECT_EQ(told, RepeatedAnnouncementsText(host.Address()));
    std::thread announcing = AnnounceAll({&good});
    EXPECT_TRUE(vn2test::PumpUntil([&] { return Listed(good); }, 2000));
    announcing.join();
    EXPECT_GE(host.AnnouncementsMade(), 60u);
    EXPECT_LE(most_waiting, kWaitingAnnouncementsPerAddress + 1) << "the host's, and the good speaker's";
    EXPECT_LE(most_held, kWaitingAnnouncementsPerAddress + 1);
    EXPECT_LE(host.CommandConnectionsAccepted(), 2 * kWaitingAnnouncementsPerAddress);
    EXPECT_LT(gap.Longest(), 500ms);
    EXPECT_FALSE(Listed(host));
}

// A speaker that floods its amplifier-fault and limiter reports has one event of each kind in
// the window's queue at most, however long the window is busy elsewhere: it goes on answering,
// and its icon shows the last state.
TEST_F(HostileHostTest, AFloodOfReportsQueuesOneEventOfEachKindAtMost) {
    auto& speaker = Announce();
    // Placed: its icon repaints for each report the window takes.
    ASSERT_FALSE(frame->visualizer->GetSpeakers().empty());
    frame->visualizer->GetSpeakers().front()->SetSpeaker(frame->GetClients().at(0));
    // Bound last, so called first; it stays with the window.
    auto reports = std::make_shared<std::size_t>(0);
    frame->Bind(EVT_SPEAKER_INITIATED, [reports](SpeakerInitiatedEvent& event) {
        if (event.Msg() == SpeakerInitiatedEvent::Message::AmpFault ||
            event.Msg() == SpeakerInitiatedEvent::Message::LimiterEngaged)
            ++*reports;
        event.Skip();  // the window's own handler next
    });
    speaker.StartNotificationFlood(1ms, 50);
    // The window busy with something else while the reports come.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return speaker.NotificationsSent() >= 20000; }, 10000));
    speaker.StopNotificationFlood();
    const std::size_t sent = speaker.NotificationsSent();
    ISpeakerClient* client = frame->GetClients().at(0);
    EXPECT_TRUE(vn2test::PumpUntil([&] {
        const auto state = speaker.State();
        return speaker.AcksReceived() >= sent && client->IsAmpFault() == state.amp_fault &&
               client->IsLimiterEngaged() == state.limiter_engaged;
    }));
    vn2test::PumpEvents(50);
    EXPECT_LT(*reports, sent / 20) << "one event per report";
    EXPECT_FALSE(client->IsLost());
}

}  // namespace
