// The USB EQ export of the main window with an emulated speaker on loopback that is lost while
// a page of the export waits on the user; the drives are folders of a made-up machine. The
// window's announcement server listens on a free port and no broadcast is ever sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/Utf8.h"
#include "app/export_wizard/ExA1b.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "online_fixture.h"
#include "support/export_test_support.h"
#include "support/gui_test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

namespace fs = std::filesystem;
using exporttest::ExpectPage;

class ExportOnlineTest : public mftest::OnlineFrameTest {
protected:
    void TearDown() override {
        OnlineFrameTest::TearDown();
        drives.reset();
    }
    void ClickExport() {
        wxCommandEvent click(wxEVT_BUTTON, frame->export_button->GetId());
        click.SetEventObject(frame->export_button);
        frame->export_button->GetEventHandler()->ProcessEvent(click);
    }
    std::optional<exporttest::TestDrives> drives{std::in_place};
};

TEST_F(ExportOnlineTest, ASpeakerLostWhileAPageIsOpenIsNotExported) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    VisualizedSpeaker* left = frame->visualizer->GetSpeakers().front();
    left->SetSpeaker(client);
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_export_missing_speakers = false;  // the other location stays empty
    frame->SetSettings(settings);
    drives->Add("STICK", "stick");
    vn2emu::EmulatedSpeaker* newcomer = nullptr;
    std::string told;
    wxTEST_DIALOG(ClickExport(), ExpectPage<ExA1b>([&](ExA1b&) {
                      // The speaker is lost while the user reads the page, and another speaker
                      // comes at its address.
                      speaker.DropConnections();
                      IgnoreEx([&] { client->GetDelay(); });
                      EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
                      vn2emu::SpeakerConfig config;
                      config.address = speaker.Address();
                      newcomer = &emulator->AddSpeaker(std::move(config));
                      newcomer->AnnounceTo("127.0.0.1", frame->ServerPort());
                      EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }, 5000));
                      newcomer->ClearCommands();
                      return wxID_FORWARD;
                  }),
                  ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
                      told = ToUtf8(box.GetMessage());
                      return wxID_OK;
                  }));
    EXPECT_NE(told.find("is no longer available. The export has stopped."), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(drives->Get(0).folder / "orvane.oveq"));
    ASSERT_NE(newcomer, nullptr);
    EXPECT_TRUE(newcomer->Commands().empty()) << "the newcomer's tuning was not read";
}

}  // namespace
