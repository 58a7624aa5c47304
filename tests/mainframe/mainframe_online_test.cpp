// The window online, with emulated speakers on loopback. The window's own announcement server
// listens on a free port and each emulated speaker announces itself to it directly, as after a
// discovery; no broadcast is ever sent.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/SpeakerClient.h"
#include "app/ConfigFile.h"
#include "app/OptionsDialog.h"
#include "app/StandardLayouts.h"
#include "app/VSpeakerAddedEvent.h"
#include "app/VisualizedSpeaker.h"
#include "app/Visualizer.h"
#include "mainframe_fixture.h"
#include "support/gui_test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using mftest::MainFrameTest;
using mftest::SelectInCombo;

int LayoutIndex(const std::string& name) { return static_cast<int>(*FindStandardLayout(name)); }

class OnlineTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        MainFrameServer::Options options;
        options.port = 0;
        options.make_client = [](std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip, int port,
                                 wxEvtHandler* sink) -> ISpeakerClient* {
            SpeakerClient::Timeouts t;
            t.request = std::chrono::milliseconds(400);
            return new SpeakerClient(std::move(socket), ip, port, sink, t);
        };
        MakeFrame(std::move(options));
        frame->InitializeServer();
        ASSERT_NE(frame->ServerPort(), 0);
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        emulator.reset();
    }

    vn2emu::EmulatedSpeaker& Announce(vn2emu::SpeakerState state = {}) {
        vn2emu::SpeakerConfig config;
        config.state = std::move(state);
        // One loopback address per speaker: the window tells speakers apart by address.
        config.address = "127.0.0." + std::to_string(++speakers_made);
        auto& speaker = emulator->AddSpeaker(std::move(config));
        const auto before = frame->GetClients().size();
        speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
        EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before + 1; }, 5000));
        return speaker;
    }

    int speakers_made = 0;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator = std::make_unique<vn2emu::SpeakerEmulator>();
};

std::string IdOf(vn2emu::EmulatedSpeaker& s) { return s.State().speaker_id; }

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
    frame->SetActiveClient(frame->GetClients()[0]);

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
    OptionValues values;
    values.snap_to_grid = false;
    values.ip_addr = "127.0.0.2";
    wxTEST_DIALOG(frame->ApplyOptionValues(values, true), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_EQ(frame->GetClients().size(), 1u);
    EXPECT_EQ(frame->GetIPAddress(), "");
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
    wxCommandEvent click(EVT_VSPEAKER_SELECTED, icon->GetId());
    click.SetClientData(frame->GetClients()[0]);
    frame->OnVisualizedSpeakerSelected(click);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_EQ(icon->GetSpeakerId(), id);
}

TEST_F(OnlineTest, GoingOfflineClearsTheActiveSpeakerBeforeDeletingIt) {
    Announce();
    frame->SetActiveClient(frame->GetClients()[0]);
    SelectInCombo(frame->online_box, 1);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    for (ISpeakerClient* c : frame->GetClients()) EXPECT_FALSE(c->IsOnline());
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

}  // namespace
