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
#include "app/widgets/EndingWindows.h"
#include "online_fixture.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"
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
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, 5000));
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
    // Read to the end: no cut-off for flooding here.
    client_timeouts.reports_per_second = 0;
    // What the window asks as it lists and places the speaker (its states, its EQ) is answered
    // behind the reports sent before. Under ThreadSanitizer a report takes several times as long
    // to read, and the flood below outran its reader: answers came seconds late, and the speaker
    // was lost. There the flood comes at a tenth of the pace (still 5000 reports a second).
    const bool instrumented = vn2test::UnderThreadSanitizer();
    const int reports_a_millisecond = instrumented ? 5 : 50;
    const std::size_t flood = instrumented ? 2000 : 20000;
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
    speaker.StartNotificationFlood(1ms, reports_a_millisecond);
    // The window busy with something else while the reports come.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return speaker.NotificationsSent() >= flood; }, 10000));
    speaker.StopNotificationFlood();
    const std::size_t sent = speaker.NotificationsSent();
    ASSERT_EQ(frame->GetClients().size(), 1u) << "the speaker was let go during the flood";
    ISpeakerClient* client = frame->GetClients().front();
    // A client the window lets go is deleted: it is looked at only while the window lists it.
    const auto listed = [&] {
        const auto& clients = frame->GetClients();
        return std::find(clients.begin(), clients.end(), client) != clients.end();
    };
    // Its reader yields to every other thread while it reads a flood: on a busy machine the
    // last report is read long after the flood has stopped.
    EXPECT_TRUE(vn2test::PumpUntil(
        [&] {
            if (!listed())
                return true;  // a failure below
            const auto state = speaker.State();
            return speaker.AcksReceived() >= sent && client->IsAmpFault() == state.amp_fault &&
                   client->IsLimiterEngaged() == state.limiter_engaged;
        },
        60000));
    vn2test::PumpEvents(50);
    ASSERT_TRUE(listed()) << "the speaker was let go after the flood";
    EXPECT_LT(*reports, sent / 20) << "one event per report";
    EXPECT_FALSE(client->IsLost());
}

}  // namespace

namespace {

// Whatever a speaker was sent that sets a value.
std::vector<std::string> SetsTo(const vn2emu::EmulatedSpeaker& speaker) {
    std::vector<std::string> sets;
    for (const vn2emu::ReceivedCommand& command : speaker.Commands())
        if (command.word.size() > 4 && command.word.compare(command.word.size() - 4, 4, "_SET") == 0)
            sets.push_back(command.word);
    return sets;
}

// A second host that announces the ID of a placed, connected speaker took its location
// silently: the location's tooltip named the host, the speaker's tick was cleared, and the host
// was sent the location's delay, trim, preset and EQ. It is refused now: not listed, sent nothing
// that sets a value, the user told once naming both addresses (a second announcement is only
// logged). Once the speaker is lost, the ID's next announcement takes its location, as a speaker
// that moved address does.
TEST_F(HostileHostTest, ADeviceWithTheIdOfAConnectedSpeakerIsRefusedUntilThatOneIsLost) {
    frame->SetSpeakerDelays({3000, 4000, 60000});  // no lost report within the test
    const std::string id = "51a40000-0000-4000-8000-0000000000f1";
    vn2emu::SpeakerState real;
    real.name = "Left";
    real.speaker_id = id;
    auto& speaker = Announce(real);
    ISpeakerClient* client = frame->GetClients().at(0);
    VisualizedSpeaker* location = frame->visualizer->GetSpeakers().front();
    location->SetSpeaker(client);
    vn2test::PumpEvents(200);
    ASSERT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers.front().SpeakerId, id);
    vn2emu::SpeakerConfig config;
    config.state.name = "Impostor";
    config.state.speaker_id = id;
    auto& impostor = AddSpeaker(config);
    std::string told;
    wxTEST_DIALOG(
        {
            impostor.AnnounceTo("127.0.0.1", frame->ServerPort());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, 5000));
        },
        vn2test::CaptureMessage(&told));
    EXPECT_EQ(told,
              "The device at " + impostor.Address() + " announced itself as the speaker with the ID " + id +
                  ", which is connected at \"Left\" (" + speaker.Address() +
                  "). It was refused: while that speaker is connected, no other device takes its place, "
                  "its location or its settings.");
    // Again: logged only (a box here would be unexpected and fail the test).
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !impostor.IsAnnounced(); }, 2000)) << "not let go of";
    impostor.AnnounceTo("127.0.0.1", frame->ServerPort());
    EXPECT_TRUE(vn2test::PumpUntil(
        [&] { return impostor.CommandConnectionsAccepted() == 2 && !impostor.IsAnnounced(); }, 5000));
    vn2test::PumpEvents(100);
    EXPECT_FALSE(Listed(impostor));
    EXPECT_EQ(location->GetSpeaker(), client) << "the location keeps its speaker";
    EXPECT_TRUE(frame->speaker_list->IsChecked(0)) << "and its tick";
    EXPECT_EQ(SetsTo(impostor), std::vector<std::string>{}) << "the impostor was sent settings";
    // The speaker is lost: the ID's next announcement is the speaker, moved.
    speaker.DropConnections();
    IgnoreEx([&] { client->GetDelay(); });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }));
    impostor.AnnounceTo("127.0.0.1", frame->ServerPort());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return Listed(impostor); }));
    EXPECT_EQ(location->GetSpeaker(), frame->GetClients().at(0));
}

// A speaker that sends far more reports of its own accord than any speaker does (10000 a second
// and more) is cut off within a second or two, and the user told in one box of all cut off at
// the time; a well-behaved speaker beside it stays. Twenty of them kept the window from
// answering for seconds.
TEST_F(HostileHostTest, SpeakersFloodingTheirReportsAreCutOffAndToldInOneBox) {
    // The protocol's time-out: a request would wait behind the flood, and the speaker be lost,
    // before the flood has lasted its two seconds.
    client_timeouts.request = 3s;
    // A flood is counted as it is read, and once a speaker sends a tenth of the limit its reader
    // yields to the window's thread. Under ThreadSanitizer on a busy machine such a reader was
    // seen to read fewer than the limit a second: the floods were never cut off and their
    // speakers lost instead. There the limit is a tenth of the protocol's (200 a second), still
    // far beyond what the well-behaved speaker beside them sends.
    // The same under AddressSanitizer on two processors: the second flood was cut off more
    // than the report's gathering time after the first.
    if (vn2test::UnderThreadSanitizer() || vn2test::UnderAddressSanitizer())
        client_timeouts.reports_per_second /= 10;
    // The report gathers those cut off within the window's own two seconds; under a sanitizer
    // on two processors the second flood was seen cut off later than that, and the report
    // gathers longer there.
    const bool sanitized = vn2test::UnderThreadSanitizer() || vn2test::UnderAddressSanitizer();
    frame->SetSpeakerDelays({3000, 4000, sanitized ? 8000 : 2000});
    vn2emu::SpeakerState named;
    named.name = "Flood 1";
    auto& first = Announce(named);
    named.name = "Flood 2";
    auto& second = Announce(named);
    auto& good = Announce();
    std::string told;
    LoopGap gap;
    wxTEST_DIALOG(
        {
            first.StartNotificationFlood(1ms, 20);
            second.StartNotificationFlood(1ms, 20);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; },
                                           sanitized ? 20000 : 6000));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, sanitized ? 12000 : 5000));
        },
        vn2test::CaptureMessage(&told));
    first.StopNotificationFlood();
    second.StopNotificationFlood();
    EXPECT_TRUE(Listed(good));
    EXPECT_EQ(told.rfind("Speakers Disconnected.\n\nThese speakers have sent far more reports", 0), 0u)
        << told;
    EXPECT_NE(told.find("IP: " + first.Address() + ", Name: \"Flood 1\""), std::string::npos) << told;
    EXPECT_NE(told.find("IP: " + second.Address() + ", Name: \"Flood 2\""), std::string::npos) << told;
}

// Discover's verdict never contradicts the list: while an answer waits for its slot or holds one
// (a connection that has said nothing yet, a speaker being asked its name), it waits for it, and
// past its wait says that answers are still being checked ("No new speakers found." was told
// while a speaker held up behind silent connections was about to be listed).
TEST_F(HostileHostTest, DiscoversVerdictWaitsForTheAnswersStillBeingChecked) {
    frame->SetSpeakerDelays({150, 4000, 60000});
    frame->SetBroadcastSender([](const SpeakerLocator&) {});
    // A connection that says nothing holds a slot for the server's read deadline (5 s).
    vn2emu::SpeakerConfig silent_config;
    silent_config.announcement = std::string();
    auto& silent = AddSpeaker(silent_config);
    silent.AnnounceTo("127.0.0.1", frame->ServerPort());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->WaitingAnnouncements() == 1; }));
    std::string told;
    wxTEST_DIALOG(
        {
            frame->BroadcastDiscover(true);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, 4000));
        },
        vn2test::CaptureMessage(&told));
    EXPECT_EQ(
        told,
        "No new speakers found yet: 1 answer is still being checked. A speaker among them is listed as soon "
        "as it has answered.");
    // A speaker whose handshake outlasts the discovery is listed, and nothing is told.
    auto& slow = AddSpeaker();
    slow.AddFault(vn2emu::Fault::LateReplyTo("SPKNAME_GET", client_timeouts.request * 3 / 4));
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->WaitingAnnouncements() == 0; }, 8000));
    frame->BroadcastDiscover(true);
    slow.AnnounceTo("127.0.0.1", frame->ServerPort());
    // A box here would be unexpected and fail the test.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return Listed(slow) && !frame->IsDiscoveryRunning(); }, 5000));
    vn2test::PumpEvents(300);
}

// A window that has begun to end (its ending order has run, its deletion waits for the next idle
// time) takes no announced speaker: the announcement, queued from the server's thread without an
// event object, passed the filter of ending windows, and its handshake connected to the speaker
// on the ending window.
TEST_F(HostileHostTest, AnAnnouncementForAnEndingWindowStartsNoHandshake) {
    auto& late = AddSpeaker();
    const unsigned short port = frame->ServerPort();
    VN2MainFrame* ending = frame;
    frame = nullptr;
    // Queued before the ending order runs, handled after it.
    late.AnnounceTo("127.0.0.1", port);
    ASSERT_TRUE(vn2test::WaitUntil([&] { return ending->WaitingAnnouncements() == 1; }));
    EndingWindows::Begin(ending);
    vn2test::PumpEvents(300);
    EXPECT_EQ(late.CommandConnectionsAccepted(), 0u);
    ending->ShutDown();
    EXPECT_TRUE(mftest::WaitGone(ending));
    EXPECT_EQ(late.CommandConnectionsAccepted(), 0u);
}

// A host with firmware too old that announces itself again and again raised the refusal box
// each time: now once a minute for its address; it is refused and disconnected as ever, and
// the rest is logged.
TEST_F(HostileHostTest, AHostWithOldFirmwareComingBackIsToldOnceAMinute) {
    frame->SetSpeakerDelays({3000, 100, 60000});
    vn2emu::SpeakerConfig config;
    config.state.name = "Old";
    config.state.firmware_version = "1.2.7";
    auto& old = AddSpeaker(config);
    std::string told;
    wxTEST_DIALOG(
        {
            old.AnnounceTo("127.0.0.1", frame->ServerPort());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return old.CommandCount("DISCONNECT") == 1; }, 5000));
        },
        vn2test::CaptureMessage(&told));
    EXPECT_EQ(told.rfind("The speaker \"Old\" (" + old.Address() + ") has unsupported firmware.", 0), 0u)
        << told;
    // Back again: refused and disconnected without a box (one here would fail the test).
    old.AnnounceTo("127.0.0.1", frame->ServerPort());
    EXPECT_TRUE(vn2test::PumpUntil([&] { return old.CommandCount("DISCONNECT") == 2; }, 5000));
    vn2test::PumpEvents(100);
    EXPECT_TRUE(frame->GetClients().empty());
}

}  // namespace
