// The window online, with emulated speakers on loopback. The window's own announcement server
// listens on a free port and each emulated speaker announces itself to it directly, as after a
// discovery; no broadcast is ever sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/OptionsDialog.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/EventLoopGapWatch.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "online_fixture.h"
#include "platform/local_addresses.h"
#include "presets_answers.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using mftest::SelectInCombo;

int LayoutIndex(const std::string& name) {
    return static_cast<int>(*FindStandardLayout(name));
}

using OnlineTest = mftest::OnlineFrameTest;

std::string IdOf(vn2emu::EmulatedSpeaker& s) {
    return s.State().speaker_id;
}

TEST_F(OnlineTest, AnAnnouncedSpeakerIsListed) {
    auto& speaker = Announce();
    EXPECT_EQ(frame->speaker_list->GetCount(), 1u);
    EXPECT_TRUE(frame->GetClients()[0]->IsOnline());
    EXPECT_FALSE(IdOf(speaker).empty());
}

TEST_F(OnlineTest, LoadingPushesOnlyTheBandsThatDiffer) {
    vn2emu::SpeakerState state;
    state.Band('U', 2, 3) = {"PEQ", 1000.04, 0.02, 1.04};  // equal to the default after rounding
    state.Band('U', 2, 4) = {"PEQ", 500, 3, 2};            // differs
    auto& speaker = Announce(state);
    const std::string id = IdOf(speaker);

    ConfigInfo config;
    config.Name = "Online";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "A";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    SpeakerInfo record;
    record.Name = configs[0]->speakers[0].Name;
    record.WidthOffset = configs[0]->speakers[0].WidthOffset;
    record.HeightOffset = configs[0]->speakers[0].HeightOffset;
    record.SpeakerId = id;
    record.Presets[4].Bands[7] = EQInfo(EQType::HSH, 9000, 0.7, -3);
    record.SelectedEQ = 5;
    record.Delay = 1.5;
    record.Trim = -2;
    config.Scenes[0].Layout.Speakers.push_back(record);
    const std::string path = mftest::TempPath("online.orvane");
    SaveConfigFile(path, config);

    speaker.ClearCommands();
    ASSERT_TRUE(frame->LoadConfiguration(path));
    EXPECT_FALSE(frame->IsConfigDirty());
    const auto writes = speaker.Commands("SPKEQPARAMS_SET");
    ASSERT_EQ(writes.size(), 2u) << "preset 2 band 4 back to the default, preset 5 band 8";
    const auto s = speaker.State();
    EXPECT_EQ(s.Band('U', 5, 8).type, "HSH");
    EXPECT_NEAR(s.Band('U', 5, 8).freq, 9000, 1e-6);
    EXPECT_NEAR(s.Band('U', 2, 4).freq, 1000, 1e-6);
    EXPECT_EQ(s.preset, 5);
    EXPECT_NEAR(s.delay_ms, 1.5, 1e-6);
    EXPECT_NEAR(s.trim_db, -2, 1e-6);
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    EXPECT_EQ(icon->GetSpeaker(), frame->GetClients()[0]);
    vn2test::PumpEvents(200);
    EXPECT_TRUE(frame->speaker_list->IsChecked(0)) << "placed in the current scene";
}

TEST_F(OnlineTest, ASpeakerDroppedOnANewLocationKeepsItsTuning) {
    vn2emu::SpeakerState state;
    state.Band('U', 1, 1) = {"LSH", 80, 4, 0.7};  // type, freq, gain, Q
    state.preset = 3;
    state.delay_ms = 2.25;
    state.trim_db = -1.5;
    state.PresetName('U', 3) = "Near";
    auto& speaker = Announce(state);
    SelectInCombo(frame->config_box, LayoutIndex("Custom"));
    frame->NewConfiguration("Drop", "Scene 1");
    speaker.ClearCommands();

    ISpeakerClient* client = frame->GetClients()[0];
    VSpeakerAddedEvent drop(frame->visualizer->GetId(), 0.4, 0.6, client);
    frame->GetEventHandler()->ProcessEvent(drop);
    vn2test::PumpEvents(200);

    EXPECT_TRUE(speaker.Commands("SPKEQPARAMS_SET").empty()) << "nothing of a default record is pushed";
    const auto s = speaker.State();
    EXPECT_EQ(s.Band('U', 1, 1).type, "LSH");
    EXPECT_EQ(s.preset, 3);
    EXPECT_NEAR(s.delay_ms, 2.25, 1e-6);
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_FALSE(records.empty());
    const SpeakerInfo& r = records.back();
    EXPECT_EQ(r.SpeakerId, IdOf(speaker));
    EXPECT_EQ(r.Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4));
    EXPECT_EQ(r.Presets[2].Name, "Near");
    EXPECT_EQ(r.SelectedEQ, 3);
    EXPECT_DOUBLE_EQ(r.Delay, 2.25);
    EXPECT_DOUBLE_EQ(r.Trim, -1.5);
}

TEST_F(OnlineTest, AnAddressChangeDisconnectsButKeepsTheSavedIds) {
    auto& speaker = Announce();
    const std::string id = IdOf(speaker);
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    icon->SetSpeaker(frame->GetClients()[0]);
    vn2test::PumpEvents(200);
    ASSERT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers[0].SpeakerId, id);
    mftest::SelectAndWait(frame, frame->GetClients()[0]);

    OptionValues values;
    values.discover_on_start = false;
    values.load_last_config = true;
    values.snap_to_grid = true;
    values.ip_addr = "127.0.0.2";
    wxTEST_DIALOG(frame->ApplyOptionValues(values, false), wxExpectModal<wxMessageDialog>(wxID_YES));
    vn2test::PumpEvents(200);
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_EQ(frame->GetIPAddress(), "127.0.0.2");
    EXPECT_EQ(icon->GetSpeakerId(), id);
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers[0].SpeakerId, id);

    // The speaker comes back: it finds its location again.
    auto& again = speaker;
    again.AnnounceTo("127.0.0.1", frame->ServerPort());  // the panel's address
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }, 5000));
    EXPECT_EQ(icon->GetSpeaker(), frame->GetClients()[0]);
}

TEST_F(OnlineTest, AnsweringNoKeepsTheAddressAndTheSpeakers) {
    Announce();
    const std::string address = frame->GetIPAddress();  // as the first idle event chose it
    OptionValues values;
    values.snap_to_grid = false;
    values.ip_addr = "127.0.0.2";
    wxTEST_DIALOG(frame->ApplyOptionValues(values, true), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_EQ(frame->GetClients().size(), 1u);
    EXPECT_EQ(frame->GetIPAddress(), address);
    EXPECT_FALSE(frame->GetSettings().snap_to_grid);
    EXPECT_TRUE(frame->GetSettings().confirm_clear_eq);
}

TEST_F(OnlineTest, ALostSpeakerLeavesItsIdOnItsLocation) {
    auto& speaker = Announce();
    const std::string id = IdOf(speaker);
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    icon->SetSpeaker(frame->GetClients()[0]);
    vn2test::PumpEvents(200);
    speaker.DropConnections();
    // The next request finds the connection gone.
    VSpeakerSelectedEvent click(frame->GetClients()[0]);
    frame->OnVisualizedSpeakerSelected(click);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_EQ(icon->GetSpeakerId(), id);
}

TEST_F(OnlineTest, GoingOfflineClearsTheActiveSpeakerBeforeDeletingIt) {
    Announce();
    mftest::SelectAndWait(frame, frame->GetClients()[0]);
    SelectInCombo(frame->online_box, 1);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    for (ISpeakerClient* c : frame->GetClients())
        EXPECT_FALSE(c->IsOnline());
}

TEST_F(OnlineTest, ShutDownDestroysEveryClientAlsoWhenDisconnectFails) {
    auto& speaker = Announce();
    speaker.AddFault(vn2emu::Fault::NoReplyTo("DISCONNECT"));
    Announce();
    VN2MainFrame* f = frame;
    f->ShutDown();
    EXPECT_TRUE(mftest::WaitGone(f));
    frame = nullptr;
}

// Answers a message box with OK and keeps its text.
class CaptureMessage : public wxExpectModal<wxMessageDialog> {
public:
    explicit CaptureMessage(std::string* text) : wxExpectModal<wxMessageDialog>(wxID_OK), text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text = ToUtf8(dialog->GetMessage());
        return wxID_OK;
    }

private:
    std::string* text;
};

TEST_F(OnlineTest, ASecondDiscoveryWhileOneRunsSendsNothing) {
    int sent = 0;
    frame->SetBroadcastSender([&](const SpeakerLocator&) { ++sent; });
    std::string message;
    wxTEST_DIALOG(
        {
            frame->BroadcastDiscover(true);
            frame->BroadcastDiscover(true);
            EXPECT_EQ(sent, 1);
            EXPECT_TRUE(frame->IsDiscoveryRunning());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 5000));
        },
        CaptureMessage(&message));
    EXPECT_EQ(message, "No new speakers found.");
    EXPECT_FALSE(frame->IsDiscoveryRunning());
    frame->BroadcastDiscover(false);  // over: the next one sends again
    EXPECT_EQ(sent, 2);
}

TEST_F(OnlineTest, ASpeakerFoundDuringDiscoveryEndsItQuietly) {
    frame->SetSpeakerDelays({1000, 200, 60000});
    frame->SetBroadcastSender([](const SpeakerLocator&) {});
    frame->BroadcastDiscover(true);
    Announce();
    // A message box here would be unexpected and fail the test.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->IsDiscoveryRunning(); }, 5000));
}

// The window lets go of all its speakers while its discovery runs, which has found one: by a
// change of its address, or as it closes. The discovery, due to end meanwhile, ends with them
// and tells nothing ("No new speakers found." was told, the list it counts being empty by then),
// and the busy cursor goes at once, not when the discovery would have ended.
TEST_F(OnlineTest, LettingGoOfAllSpeakersDuringADiscoveryEndsItQuietly) {
    constexpr std::chrono::milliseconds kDiscovery(500);
    frame->SetSpeakerDelays({static_cast<int>(kDiscovery.count()), 4000, 2000});
    frame->SetBroadcastSender([](const SpeakerLocator&) {});
    // The window stays through the first row.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "the window closes" : "the address changes");
        const auto started = std::chrono::steady_clock::now();
        frame->BroadcastDiscover(true);
        Announce();
        std::this_thread::sleep_until(started + kDiscovery);  // its end is due as the speakers go
        // A message box here would be unexpected and fail the test.
        if (closing) {
            VN2MainFrame* f = frame;
            frame = nullptr;
            f->ShutDown();
            EXPECT_TRUE(mftest::WaitGone(f));
            continue;
        }
        frame->ChangeIPAddress(frame->GetIPAddress());
        EXPECT_FALSE(frame->IsDiscoveryRunning());
        EXPECT_FALSE(wxIsBusy()) << "the busy cursor stayed";
        vn2test::PumpEvents(static_cast<int>(kDiscovery.count()));
    }
}

TEST_F(OnlineTest, AFailedBroadcastShowsTheNoNetworkMessage) {
    frame->SetBroadcastSender([](const SpeakerLocator&) { throw DiscoveryError("socket refused"); });
    std::string message;
    wxTEST_DIALOG(frame->BroadcastDiscover(true), CaptureMessage(&message));
    EXPECT_NE(message.find("No network can be found."), std::string::npos) << message;
    EXPECT_FALSE(frame->IsDiscoveryRunning());
    EXPECT_EQ(frame->GetLocator(), nullptr);
}

TEST_F(OnlineTest, OldFirmwareIsRefusedAndDisconnected) {
    vn2emu::SpeakerState state;
    state.name = "Old One";
    state.firmware_version = "1.2.7";
    auto& speaker = Announce(state);
    const std::string address = frame->GetClients().front()->GetIPAddress();
    std::string message;
    wxTEST_DIALOG(EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000)),
                  CaptureMessage(&message));
    EXPECT_EQ(message, "The speaker \"Old One\" (" + address +
                           ") has unsupported firmware. This application requires firmware version 1.2.8 or "
                           "later.");
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_TRUE(speaker.WaitForCommand("DISCONNECT", std::chrono::milliseconds(2000)));
}

// A speaker refused for its firmware waits for its message; when every speaker is let go in
// the meantime (an address change, a change of mode), the message's time finds it gone: no
// box tells of a speaker the window no longer has, and nothing of it is read.
TEST_F(OnlineTest, ARefusedSpeakerLetGoBeforeItsMessageIsNotToldOf) {
    VN2MainFrame::SpeakerDelays delays;
    delays.unsupported_firmware_ms = 100;
    frame->SetSpeakerDelays(delays);
    vn2emu::SpeakerState state;
    state.firmware_version = "1.2.7";
    Announce(state);
    ASSERT_EQ(frame->GetClients().size(), 1u);
    frame->DisconnectAllClients();
    // Started after the refusal's timer and running longer: when it has fired, so has that.
    wxTimer later;
    bool fired = false;
    later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { fired = true; });
    later.StartOnce(delays.unsupported_firmware_ms * 4);
    EXPECT_NO_DIALOG(EXPECT_TRUE(vn2test::PumpUntil([&] { return fired; }, 5000)));
    EXPECT_TRUE(frame->GetClients().empty());
}

// A speaker that will not tell its firmware version is refused like one with old firmware, but
// the user is told which speaker would not say (its name and address) instead of being told of
// old firmware of no speaker in particular.
struct VersionRefusalCase {
    const char* name;
    vn2emu::Fault fault;
};

void PrintTo(const VersionRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionRefusalTest : public OnlineTest, public testing::WithParamInterface<VersionRefusalCase> {
protected:
    // A speaker that misbehaves from its first request on: the fault is in place before it
    // announces itself.
    vn2emu::EmulatedSpeaker& AnnounceWith(const std::optional<vn2emu::Fault>& fault,
                                          const std::string& name = "VN2 Speaker",
                                          const std::string& version = "1.2.8") {
        vn2emu::SpeakerConfig config;
        config.state.name = name;
        config.state.firmware_version = version;
        auto& speaker = AddSpeaker(std::move(config));
        if (fault)
            speaker.AddFault(*fault);
        speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
        return speaker;
    }
};

TEST_P(VersionRefusalTest, TheSpeakerIsNamedAndDisconnected) {
    std::string message;
    vn2emu::EmulatedSpeaker* speaker = nullptr;
    wxTEST_DIALOG(
        {
            speaker = &AnnounceWith(GetParam().fault);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 5000)) << "nothing was said";
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
        },
        CaptureMessage(&message));
    EXPECT_EQ(message, "The speaker \"VN2 Speaker\" (" + speaker->Address() +
                           ") refused to report its firmware version.\nThis application requires firmware "
                           "version 1.2.8 or later and cannot use a speaker whose version it does not know; "
                           "the speaker is disconnected.");
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_TRUE(speaker->WaitForCommand("DISCONNECT", std::chrono::milliseconds(2000)));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VersionRefusalTest,
    testing::Values(VersionRefusalCase{"Nack", vn2emu::Fault::NackTo("SPKFIRMWAREVER_GET", "", -1)},
                    VersionRefusalCase{"NackWithAnError",
                                       vn2emu::Fault::NackTo("SPKFIRMWAREVER_GET", "ERROR", -1)},
                    VersionRefusalCase{"NoVersionInTheReply",
                                       vn2emu::Fault::ReplyTo("SPKFIRMWAREVER_GET", "ACK", "A,1.2.8", -1)}),
    [](const testing::TestParamInfo<VersionRefusalCase>& info) { return std::string(info.param.name); });

// Several speakers refused at about the same time: while one message is open the others' time
// comes, and they are told of in the next message, each by name, instead of only being logged.
// Every one of them is disconnected.
TEST_F(VersionRefusalTest, SpeakersRefusedWhileAMessageIsOpenAreToldInTheNext) {
    frame->SetSpeakerDelays({100, 300, 60000});
    class HoldFirstOpen : public wxModalDialogHook {
    public:
        HoldFirstOpen() { Register(); }
        ~HoldFirstOpen() override { Unregister(); }
        std::vector<std::string> messages;

    protected:
        int Enter(wxDialog* dialog) override {
            auto* box = dynamic_cast<wxMessageDialog*>(dialog);
            messages.push_back(box ? ToUtf8(box->GetMessage()) : ToUtf8(dialog->GetTitle()));
            // The first message stays open while the other refusals come due.
            if (messages.size() == 1)
                vn2test::PumpEvents(1500);
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}
    } boxes;
    auto& first = AnnounceWith(vn2emu::Fault::NackTo("SPKFIRMWAREVER_GET", "", -1), "Left");
    auto& second = AnnounceWith(vn2emu::Fault::NackTo("SPKFIRMWAREVER_GET", "", -1), "Right");
    auto& old = AnnounceWith(std::nullopt, "Centre", "1.2.7");
    EXPECT_TRUE(
        vn2test::PumpUntil([&] { return frame->GetClients().empty() && boxes.messages.size() >= 2; }, 8000))
        << frame->GetClients().size() << " speakers left";
    std::string all;
    for (const std::string& m : boxes.messages)
        all += m + "\n---\n";
    EXPECT_LE(boxes.messages.size(), 3u) << all;
    for (auto* speaker : {&first, &second}) {
        const std::string named = "\"" + speaker->State().name + "\" (" + speaker->Address() + ")";
        EXPECT_NE(all.find(named), std::string::npos) << named << " was not told of:\n" << all;
    }
    const std::string old_named = "\"Centre\" (" + old.Address() + ") has unsupported firmware.";
    EXPECT_NE(all.find(old_named), std::string::npos) << all;
    for (auto* speaker : {&first, &second, &old})
        EXPECT_TRUE(speaker->WaitForCommand("DISCONNECT", std::chrono::milliseconds(2000)))
            << speaker->Address();
}

// Counts the modal dialogs shown while it lives, and answers each at once.
class CountModals : public wxModalDialogHook {
public:
    CountModals() { Register(); }
    ~CountModals() override { Unregister(); }
    std::vector<std::string> titles;

protected:
    int Enter(wxDialog* dialog) override {
        std::string text = ToUtf8(dialog->GetTitle());
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            text += ": " + ToUtf8(box->GetMessage());
        titles.push_back(text);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(OnlineTest, ARefusedSpeakerThatIsLostFirstIsNotTouchedAgain) {
    vn2emu::SpeakerState state;
    state.firmware_version = "1.0";
    auto& speaker = Announce(state);
    ISpeakerClient* client = frame->GetClients()[0];
    CountModals modals;
    speaker.DropConnections();
    IgnoreEx([&] { client->GetDelay(); });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    const std::size_t commands = speaker.Commands().size();
    const std::size_t connections = speaker.CommandConnectionsAccepted();
    vn2test::PumpEvents(400);  // the refusal time passes
    for (const std::string& title : modals.titles)
        ADD_FAILURE() << "a box was shown: " << title;
    EXPECT_EQ(speaker.Commands().size(), commands) << "the lost speaker was asked again";
    EXPECT_EQ(speaker.CommandConnectionsAccepted(), connections) << "the lost speaker was connected again";
    EXPECT_FALSE(speaker.HasCommandConnection());
}

TEST_F(OnlineTest, TheSameAddressAnnouncedTwiceIsRefused) {
    Announce();
    vn2emu::SpeakerConfig config;
    config.address = "127.0.0.1";  // the first speaker's address
    auto& twin = emulator->AddSpeaker(std::move(config));
    std::string message;
    wxTEST_DIALOG(
        {
            twin.AnnounceTo("127.0.0.1", frame->ServerPort());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 5000));
        },
        CaptureMessage(&message));
    EXPECT_EQ(message, "A speaker at 127.0.0.1 has reported its availability twice!");
    EXPECT_EQ(frame->GetClients().size(), 1u);
}

TEST_F(OnlineTest, SpeakersLostWithinTheReportsDelayAreReportedInOneMessageInTheOrderLost) {
    VN2MainFrame::SpeakerDelays delays;  // the lost report's own delay
    delays.discovery_ms = 100;
    delays.unsupported_firmware_ms = 200;
    frame->SetSpeakerDelays(delays);
    auto& first = Announce();
    auto& second = Announce();
    // The second speaker is lost only once the window has handled the first loss, long before
    // the report is due: the order of the losses is certain.
    const auto lose = [&](vn2emu::EmulatedSpeaker& speaker, std::size_t left) {
        ISpeakerClient* client = frame->GetClients().front();
        speaker.DropConnections();
        IgnoreEx([&] { client->GetDelay(); });
        return vn2test::PumpUntil([&] { return frame->GetClients().size() == left; }, 5000);
    };
    std::string message;
    wxTEST_DIALOG(
        {
            ASSERT_TRUE(lose(first, 1));
            ASSERT_EQ(frame->GetClients().front()->GetIPAddress(), "127.0.0.2");
            ASSERT_TRUE(lose(second, 0));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 5000));
        },
        CaptureMessage(&message));
    EXPECT_EQ(message,
              "Speakers Disconnected.\n\nThe application has lost contact with:\n\n"
              "IP: 127.0.0.1, Name: \"VN2 Speaker\"\n"
              "IP: 127.0.0.2, Name: \"VN2 Speaker\"\n"
              "\nThese speakers have been removed from the GUI.");
}

struct FirstIdleCase {
    bool online;
    int expected_broadcasts;
};

TEST_F(OnlineTest, TheFirstIdleEventTakesAKnownAddressAndDiscoversOnlyOnline) {
    for (const FirstIdleCase c : {FirstIdleCase{true, 1}, FirstIdleCase{false, 0}}) {
        SCOPED_TRACE(c.online ? "online" : "offline");
        if (!c.online)
            SelectInCombo(frame->online_box, 1);
        int sent = 0;
        frame->SetBroadcastSender([&](const SpeakerLocator&) { ++sent; });
        MainFrameSettings settings = frame->GetSettings();
        settings.discover_on_start = true;
        settings.ip_addr = "10.9.9.9";  // an address the PC no longer has
        frame->SetSettings(settings);
        wxIdleEvent idle;
        frame->OnFirstIdle(idle);
        EXPECT_EQ(frame->GetIPAddress(), "10.0.0.1");
        EXPECT_EQ(sent, c.expected_broadcasts);
        EXPECT_FALSE(frame->IsDiscoveryRunning());  // not user-started: no timer, no message
    }
}

// A loopback address the PC holds is kept by the first idle event (a demonstration with
// emulated speakers on this PC), and its broadcast stays on loopback; one no interface holds
// gives way as any other.
struct LoopbackIdleCase {
    const char* name;
    std::vector<IPv4InterfaceAddress> table;
    const char* configured;
    const char* chosen;
    const char* broadcast;
};

TEST_F(OnlineTest, TheFirstIdleEventKeepsALoopbackAddressThePCHolds) {
    const auto lo = MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0", "lo");
    const auto eth = MakeIPv4InterfaceAddress("192.168.7.20", "255.255.255.0", "eth0");
    for (const LoopbackIdleCase& c :
         {LoopbackIdleCase{
              "beside a private address", {lo, eth}, "127.0.0.1", "127.0.0.1", "127.255.255.255"},
          LoopbackIdleCase{"loopback alone", {lo}, "127.0.0.1", "127.0.0.1", "127.255.255.255"},
          LoopbackIdleCase{"not held", {lo, eth}, "127.0.0.9", "192.168.7.20", "192.168.7.255"}}) {
        SCOPED_TRACE(c.name);
        SetLocalAddressTable(std::make_shared<FixedLocalAddressTable>(c.table));
        frame->ChangeIPAddress(c.configured);  // also drops the locator of the case before
        std::vector<std::string> sent;
        frame->SetBroadcastSender([&](const SpeakerLocator& locator) {
            sent.push_back(locator.local_ip + " " + locator.GetBroadcastAddress().to_string());
        });
        MainFrameSettings settings = frame->GetSettings();
        settings.discover_on_start = true;
        settings.ip_addr = c.configured;
        frame->SetSettings(settings);
        wxIdleEvent idle;
        EXPECT_NO_DIALOG(frame->OnFirstIdle(idle));
        EXPECT_EQ(frame->GetIPAddress(), c.chosen);
        EXPECT_EQ(sent, std::vector<std::string>{std::string(c.chosen) + " " + c.broadcast});
    }
}

TEST_F(OnlineTest, DimAndStandbySummariseEverySpeaker) {
    vn2emu::SpeakerState dimmed;
    dimmed.dim = true;
    dimmed.standby_enable = true;
    dimmed.standby_delay = 125;
    Announce(dimmed);
    Announce(dimmed);
    vn2emu::SpeakerState plain;
    plain.standby_enable = true;
    Announce(plain);
    mftest::SelectAndWait(frame, frame->GetClients()[0]);
    EXPECT_EQ(frame->dim_box->Get3StateValue(), wxCHK_UNDETERMINED);
    EXPECT_EQ(frame->standby_box->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(frame->standby_text->GetLabel(), "2:00");  // 125 minutes, as the pop-up has it
    EXPECT_TRUE(frame->mute_box->IsEnabled());
    EXPECT_TRUE(frame->locate_button->IsEnabled());
}

// Speakers with the protocol's request time-out that send no keep-alive of their own accord
// during a test (it would queue behind the test's requests).
class SlowStatesTest : public OnlineTest {
protected:
    SlowStatesTest() {
        client_timeouts = SpeakerClient::Timeouts{};
        client_timeouts.alive = std::chrono::hours(1);
    }
    // The request time-out of a listed speaker's client.
    std::chrono::milliseconds RequestTimeout(std::size_t index) const {
        auto* client = dynamic_cast<SpeakerClient*>(frame->GetClients().at(index));
        return client ? client->GetTimeouts().request : std::chrono::milliseconds(0);
    }
    // Runs the window's loop until `done`, for at most `limit`.
    static bool PumpFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        return vn2test::PumpUntil(done, static_cast<int>(limit.count()));
    }
};

// When a speaker goes, the Dim and Standby boxes summarise the rest, asking what is not known
// yet. A speaker that answers each request 2.5 s late (just under the 3 s time-out) held the
// window one wait per state, about 5 s (7.9 s seen with 64 speakers in chaos). The window waits
// one time-out at most, however many speakers answer late (two here: one time-out each, added
// up, would hold it 6 s): what is not known by then counts as off, and the boxes show it once
// it comes.
TEST_F(SlowStatesTest, TheWindowWaitsOneTimeOutForStatesThatComeLate) {
    vn2emu::SpeakerState state;
    state.dim = true;
    state.standby_enable = true;
    std::vector<vn2emu::EmulatedSpeaker*> slow = {&Announce(state), &Announce(state)};
    auto& leaving = Announce(state);
    const std::vector<ISpeakerClient*> slow_clients = {frame->GetClients().at(0), frame->GetClients().at(1)};
    const std::chrono::milliseconds timeout = RequestTimeout(0);
    ASSERT_GT(timeout.count(), 0);
    ASSERT_EQ(RequestTimeout(1), timeout);
    for (auto* s : slow)
        s->SetLatency(timeout * 5 / 6);
    EventLoopGapWatch watch;
    vn2test::PumpEvents(300);

    leaving.SendDisconnect();
    ASSERT_TRUE(PumpFor(4 * timeout, [&] { return frame->GetClients().size() == 2; }));
    // The window stopped waiting after one time-out: dim had come, standby had not.
    EXPECT_EQ(frame->dim_box->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(frame->standby_box->Get3StateValue(), wxCHK_UNCHECKED) << "not known in time: off";
    EXPECT_TRUE(PumpFor(3 * timeout, [&] { return frame->standby_box->Get3StateValue() == wxCHK_CHECKED; }))
        << "the late answers reach the box";
    vn2test::PumpEvents(300);
    watch.Stop();
    EXPECT_LT(watch.Gaps().Longest(), timeout + timeout / 3) << watch.Gaps().Summary();
    EXPECT_EQ(frame->dim_box->Get3StateValue(), wxCHK_CHECKED);
    ASSERT_EQ(frame->GetClients().size(), 2u);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(slow_clients[i]->IsLost()) << "a speaker that answers within its time-out stays";
        EXPECT_EQ(slow[i]->Commands("SPKDIM_GET").size(), 1u);
        EXPECT_EQ(slow[i]->Commands("SPKSTANDBYENABLE_GET").size(), 1u);
    }

    // Known now: asked no more.
    for (auto* s : slow)
        s->ClearCommands();
    frame->InitStandbyAndDimStates();
    for (auto* s : slow)
        EXPECT_TRUE(s->Commands().empty());
}

// A speaker client whose standby question, once the gate is armed, waits at the gate until the
// test opens it, as a request whose answer has not come yet: its states query is still under
// way when the test lets the speaker go. The gate outlives the client and tells whether the
// client was deleted while a question of the query's thread was still in it.
struct StandbyGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool open = false;
    int waiting = 0;  // questions waiting at the gate
    int in_call = 0;  // questions between their start and their end
    bool deleted = false;
    int in_call_when_deleted = 0;
};

class GatedClient : public SpeakerClient {
public:
    GatedClient(std::shared_ptr<Socket> socket, const std::string& ip, int port, const WindowLink& sink,
                const Timeouts& timeouts, std::shared_ptr<StandbyGate> gate)
        : SpeakerClient(std::move(socket), ip, port, sink, timeouts), gate(std::move(gate)) {}
    ~GatedClient() override {
        std::lock_guard lock(gate->mutex);
        gate->deleted = true;
        gate->in_call_when_deleted = gate->in_call;
    }
    bool GetStandbyEnable() override {
        {
            std::unique_lock lock(gate->mutex);
            ++gate->in_call;
            if (gate->armed) {
                ++gate->waiting;
                gate->changed.notify_all();
                gate->changed.wait(lock, [this] { return gate->open; });
                --gate->waiting;
            }
        }
        const ScopeExit done([this] {
            std::lock_guard lock(gate->mutex);
            --gate->in_call;
        });
        return SpeakerClient::GetStandbyEnable();
    }

private:
    std::shared_ptr<StandbyGate> gate;
};

class RetiredSpeakerTest : public OnlineTest {
protected:
    RetiredSpeakerTest() {
        client_timeouts.alive = std::chrono::hours(1);  // no keep-alive question of its own
    }
    ISpeakerClient* MakeClient(std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip,
                               int port, const WindowLink& sink) override {
        return new GatedClient(std::move(socket), ip, port, sink, client_timeouts, gate);
    }
    void TearDown() override {
        Open();  // nothing may wait at the gate when the window goes
        OnlineTest::TearDown();
    }
    void Open() {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    template <typename F>
    auto Read(F read) {
        std::lock_guard lock(gate->mutex);
        return read(*gate);
    }

    std::shared_ptr<StandbyGate> gate = std::make_shared<StandbyGate>();
};

// A speaker that goes while its states query still waits for an answer is taken off the list at
// once, but kept (retired) until the query has ended, and deleted then: the query's thread
// never meets a deleted speaker.
TEST_F(RetiredSpeakerTest, ASpeakerLostWhileItsStatesAreAskedIsDeletedOnceTheQueryHasEnded) {
    auto& speaker = Announce();
    Read([](StandbyGate& g) { return g.armed = true; });
    // The window asks its states and waits one request time-out for them; the standby
    // question is then still at the gate.
    frame->InitStandbyAndDimStates();
    ASSERT_EQ(Read([](StandbyGate& g) { return g.waiting; }), 1);

    speaker.DropConnections();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000))
        << "the speaker is lost";
    EXPECT_EQ(frame->RetiredClientCount(), 1u);
    vn2test::PumpEvents(300);  // the retire timer looks every 100 ms
    EXPECT_EQ(frame->RetiredClientCount(), 1u) << "kept while its query waits";
    EXPECT_FALSE(Read([](StandbyGate& g) { return g.deleted; }));

    Open();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000));
    EXPECT_TRUE(Read([](StandbyGate& g) { return g.deleted; }));
    EXPECT_EQ(Read([](StandbyGate& g) { return g.in_call_when_deleted; }), 0)
        << "deleted while the query's thread was still in it";
}

// Every speaker is asked at once, so a speaker that does not answer costs the window one
// time-out, not one per speaker after it; the speakers after it are dimmed all the same.
TEST_F(OnlineTest, DimReachesEverySpeakerWhateverOneOfThemDoes) {
    auto& first = Announce();
    auto& second = Announce();
    auto& third = Announce();
    mftest::SelectAndWait(frame, frame->GetClients()[0]);
    second.AddFault(vn2emu::Fault::NoReplyTo("SPKDIM_SET"));
    frame->dim_box->Set3StateValue(wxCHK_CHECKED);
    wxCommandEvent click(wxEVT_CHECKBOX, frame->dim_box->GetId());
    frame->OnClickDim(click);
    EXPECT_TRUE(first.State().dim);
    EXPECT_TRUE(third.State().dim);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 2; }, 5000));
}

TEST_F(OnlineTest, SoloMutesEveryOtherSpeakerUntilNoneIsSoloed) {
    auto& a = Announce();
    auto& b = Announce();
    auto& c = Announce();
    mftest::SelectAndWait(frame, frame->GetClients()[1]);
    wxCommandEvent click(wxEVT_CHECKBOX, frame->solo_box->GetId());
    frame->solo_box->SetValue(true);
    frame->OnClickSolo(click);
    ASSERT_TRUE(mftest::WaitForErrands(frame));  // the solo-mute of each, beside the window
    EXPECT_TRUE(b.State().solo);
    EXPECT_FALSE(b.State().solo_mute);
    EXPECT_TRUE(a.State().solo_mute);
    EXPECT_TRUE(c.State().solo_mute);
    frame->solo_box->SetValue(false);
    frame->OnClickSolo(click);
    ASSERT_TRUE(mftest::WaitForErrands(frame));
    for (auto* s : {&a, &b, &c})
        EXPECT_FALSE(s->State().solo_mute);
}

TEST_F(OnlineTest, MuteAndLocateActOnTheActiveSpeakerOnly) {
    auto& a = Announce();
    auto& b = Announce();
    mftest::SelectAndWait(frame, frame->GetClients()[1]);
    frame->mute_box->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, frame->mute_box->GetId());
    frame->OnClickMute(click);
    EXPECT_TRUE(b.State().mute);
    EXPECT_FALSE(a.State().mute);
    b.ClearCommands();
    wxCommandEvent press(wxEVT_BUTTON, frame->locate_button->GetId());
    frame->OnClickLocate(press);
    EXPECT_TRUE(b.WaitForCommand("SPKLOCATE", std::chrono::milliseconds(2000)));
}

}  // namespace
