// The main window as built: controls and their first state, menus, the save question at
// close, shutdown, the EQ column slide.
#include <gtest/gtest.h>

#include <fstream>

#include <wx/app.h>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/testing.h>

#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQWindow.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

using mftest::IsAlive;
using mftest::MainFrameTest;
using mftest::WaitGone;

// Sends wxEVT_MENU_OPEN straight to the frame's OnMenuOpen, so that handler sets the items up as
// it would when the user opens the menu, and then reads the item's state without ever showing the
// menu.
bool MenuEnabledAfterOpen(VN2MainFrame* frame, wxMenu* menu, int id) {
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, menu);
    frame->OnMenuOpen(open);
    return menu->IsEnabled(id);
}

TEST_F(MainFrameTest, OpeningTheWindowDecodesNoButtonPicture) {
    // Decoding the eleven icons in three states was most of what the window cost to open; the
    // build scales them ahead. What is left is the window icon.
    const std::size_t decoded = ArchiveImagesDecoded();
    MakeFrame();
    // The counter is read before and after the build, so pictures decoded by earlier tests in the
    // same process do not count; at most one more may be decoded.
    EXPECT_LE(ArchiveImagesDecoded() - decoded, 1u);
}

TEST_F(MainFrameTest, FirstStateOfTheWindow) {
    MakeFrame();
    // The configuration box has one entry per standard configuration, with "Stereo" selected.
    EXPECT_EQ(frame->config_box->GetCount(), configs.size());
    EXPECT_EQ(frame->config_box->GetStringSelection(), "Stereo");
    EXPECT_EQ(frame->online_box->GetCount(), 2u);
    EXPECT_EQ(frame->online_box->GetStringSelection(), "Online");
    EXPECT_TRUE(frame->IsOnline());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    for (auto* b : frame->scene_buttons)
        EXPECT_FALSE(b->IsEnabled());
    // Every scene button is disabled, yet the first one is still pressed.
    EXPECT_TRUE(frame->scene_buttons[0]->GetValue());
    EXPECT_FALSE(frame->save_scene_button->IsEnabled());
    EXPECT_FALSE(frame->save_new_scene_button->IsEnabled());
    EXPECT_FALSE(frame->locate_button->IsEnabled());
    EXPECT_FALSE(frame->speaker_delay_button->IsEnabled());
    EXPECT_FALSE(frame->speaker_trim_button->IsEnabled());
    EXPECT_FALSE(frame->eq_preset_box->IsEnabled());
    EXPECT_FALSE(frame->rename_eq_button->IsEnabled());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());
    EXPECT_EQ(frame->standby_text->GetLabel(), "");  // no active speaker: no standby time
    EXPECT_EQ(frame->discover_button->GetToolTipText(), "Query the network for any new speakers.");
    EXPECT_EQ(frame->scene_buttons_text[0]->GetLabel(), "1 Scene 1");
    // An empty scene slot shows only its number and a space.
    EXPECT_EQ(frame->scene_buttons_text[1]->GetLabel(), "2 ");
    EXPECT_EQ(frame->config_name_text->GetLabel(), "New Configuration");
    EXPECT_EQ(frame->scene_name_text->GetLabel(), "Scene 1");
    EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: (None)");
    // The room view is filled from the first configuration, the one selected at start.
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), configs[0]->speakers.size());
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_FALSE(frame->IsServerRunning()) << "nothing starts the server without a discovery";
    EXPECT_EQ(frame->test_menu_id, -1) << "no Shift held while the menus were built";
}

TEST_F(MainFrameTest, SaveItemFollowsTheDirtyStateAndExportTheActiveSpeaker) {
    MakeFrame();
    EXPECT_FALSE(MenuEnabledAfterOpen(frame, frame->config_menu, frame->save_menu_id));
    // The Save item is read through MenuEnabledAfterOpen, so its state is the one the menu-open
    // handler gives it from the dirty flag.
    mftest::RenameConfiguration(frame, "Studio A");
    EXPECT_TRUE(frame->IsConfigDirty());
    EXPECT_TRUE(MenuEnabledAfterOpen(frame, frame->config_menu, frame->save_menu_id));
    mftest::RenameConfiguration(frame, "New Configuration");
    // Dirty is judged against the saved contents, not set by any edit: going back to "New
    // Configuration" clears it again.
    EXPECT_FALSE(frame->IsConfigDirty()) << "renaming back is no change";
    // With no speaker in the list there is no active speaker, so Export stays disabled.
    EXPECT_FALSE(MenuEnabledAfterOpen(frame, frame->file_menu, frame->export_menu_id));
}

TEST_F(MainFrameTest, SceneRenameShowsOnItsLabel) {
    MakeFrame();
    wxCommandEvent event(EVT_EDITABLE_TEXT_CHANGED, frame->scene_name_text->GetId());
    event.SetString("Drums");
    // The event goes through the frame's own handler, as if the scene's editable text had sent it,
    // so the frame's binding is what is tested.
    frame->GetEventHandler()->ProcessEvent(event);
    // The scene label is the scene number, a space, then the title.
    EXPECT_EQ(frame->scene_buttons_text[0]->GetLabel(), "1 Drums");
    EXPECT_EQ(frame->scene_buttons_text[0]->GetToolTipText(), "Drums");
    EXPECT_EQ(frame->scene_name_text->GetLabel(), "Drums");
    EXPECT_TRUE(frame->IsConfigDirty());
}

// A configuration name or scene title too wide for its label ends with an ellipsis within the
// label, and shows whole in its tooltip; one that fits is drawn as it is.
TEST_F(MainFrameTest, LongTitlesEndWithAnEllipsisAndShowWholeInTheirTooltips) {
    MakeFrame();
    // Thirty wide capitals, so the name cannot fit its label.
    const std::string config_name(30, 'W');
    const std::string scene_title = "Mmmmmmmmmm Mmmmmmmmm Mmmmmmmm";
    mftest::RenameConfiguration(frame, config_name);
    wxCommandEvent rename(EVT_EDITABLE_TEXT_CHANGED, frame->scene_name_text->GetId());
    rename.SetString(FromUtf8(scene_title));
    frame->GetEventHandler()->ProcessEvent(rename);
    // Lets the size and layout events run before the drawn text and client widths are measured.
    vn2test::PumpEvents(100);
    vn2test::SaveScreenshotIfAsked("VN2_FIT_PICTURES", "long titles");
    for (auto [text, whole] :
         {std::pair{frame->config_name_text, config_name}, std::pair{frame->scene_name_text, scene_title}}) {
        SCOPED_TRACE(whole);
        EXPECT_EQ(ToUtf8(text->GetLabel()), whole);
        EXPECT_EQ(ToUtf8(text->GetToolTipText()), whole);
        const wxString drawn = text->TextToDraw();
        EXPECT_TRUE(drawn.EndsWith("...")) << drawn;
        // rfind at position 0 is a starts-with check: what is drawn before the "..." must be the
        // start of the whole title.
        EXPECT_TRUE(whole.rfind(ToUtf8(drawn.Left(drawn.length() - 3)), 0) == 0) << drawn;
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        // Measured with the label's own font, the drawn text must fit within the label's client
        // width.
        EXPECT_LE(dc.GetTextExtent(drawn).x, text->GetClientSize().x) << drawn;
    }
    mftest::RenameConfiguration(frame, "Mix Room");
    // A name that fits is drawn unchanged, with no ellipsis.
    EXPECT_EQ(frame->config_name_text->TextToDraw(), "Mix Room");
    EXPECT_EQ(frame->config_name_text->GetToolTipText(), "Mix Room");
}

TEST_F(MainFrameTest, CloseUnchangedAsksNothing) {
    MakeFrame();
    VN2MainFrame* f = frame;
    f->Close();
    // Close destroys the frame later from the event loop, so the test waits for it to be gone.
    EXPECT_TRUE(WaitGone(f));
    // The fixture no longer holds the destroyed window.
    frame = nullptr;
}

TEST_F(MainFrameTest, CloseAnsweredCancelKeepsTheWindow) {
    MakeFrame();
    mftest::RenameConfiguration(frame, "Changed");
    // wxTEST_DIALOG runs Close and answers the expected message box with Cancel; the test fails if
    // that box never comes.
    wxTEST_DIALOG(frame->Close(), wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    // Gives a close that should not happen the time to run before the window is checked.
    vn2test::PumpEvents(30);
    EXPECT_TRUE(IsAlive(frame));
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, CloseAnsweredNoClosesWithoutSaving) {
    MakeFrame();
    mftest::RenameConfiguration(frame, "Changed");
    VN2MainFrame* f = frame;
    wxTEST_DIALOG(f->Close(), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(WaitGone(f));
    frame = nullptr;
}

TEST_F(MainFrameTest, CloseAnsweredYesWritesTheConfigurationsFileWithoutAsking) {
    const std::string path = mftest::TempPath("close-yes.orvane");
    // Removes what an earlier run may have left, so only this close can put the new name in the
    // file.
    std::remove(path.c_str());
    MakeFrame();
    SaveConfigFile(path, frame->GetCurrentConfig());
    // Saving and loading first gives the window a file of its own, so Yes writes to it without
    // opening a file chooser.
    ASSERT_TRUE(frame->LoadConfiguration(path));
    mftest::RenameConfiguration(frame, "Written at close");
    VN2MainFrame* f = frame;
    wxTEST_DIALOG(f->Close(), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(WaitGone(f));
    frame = nullptr;
    EXPECT_EQ(LoadConfigFile(path).Name, "Written at close");
    // last_config only reaches the settings file when the window shuts down, so it is read after
    // the window is gone.
    EXPECT_EQ(ReadMainFrameSettings().last_config, path) << "the settings are written at shutdown";
}

TEST_F(MainFrameTest, CloseAnsweredYesWithoutFileAndDialogCancelledStays) {
    MakeFrame();
    // With no configuration file, answering Yes must ask where to save.
    frame->SetLastConfig("");
    mftest::RenameConfiguration(frame, "Changed");
    int asked = 0;
    frame->SetFileChooser([&](const FileRequest&) {
        ++asked;
        // An empty answer stands for the file dialog being cancelled, which leaves the window open
        // and the configuration unsaved.
        return std::optional<std::string>();
    });
    wxTEST_DIALOG(frame->Close(), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_EQ(asked, 1);
    vn2test::PumpEvents(30);
    EXPECT_TRUE(IsAlive(frame));
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, AFailedSaveAtCloseKeepsTheWindowOpenAndChanged) {
    MakeFrame();
    frame->SetFileChooser([](const FileRequest&) {
        // A path under a folder the test expects not to exist, so the write fails.
        return std::optional<std::string>("/nonexistent-folder/sub/cannot.orvane");
    });
    mftest::RenameConfiguration(frame, "Changed");
    // The first box is the save question, the second the error the failed write shows.
    wxTEST_DIALOG(frame->Close(), wxExpectModal<wxMessageDialog>(wxID_YES),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("the write error"));
    vn2test::PumpEvents(30);
    EXPECT_TRUE(IsAlive(frame));
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, ShutDownWritesTheSettingsMembers) {
    MakeFrame();
    // Each member other than its default (discovery at start stays off in every test).
    const MainFrameSettings defaults;
    MainFrameSettings s = frame->GetSettings();
    s.discover_on_start = false;
    // Each flag is set against its default, so a member the shut-down failed to write would read
    // back its default and the check would fail.
    s.load_last_config = !defaults.load_last_config;
    s.confirm_clear_eq = !defaults.confirm_clear_eq;
    s.confirm_export_missing_speakers = !defaults.confirm_export_missing_speakers;
    s.snap_to_grid = !defaults.snap_to_grid;
    s.ip_addr = "127.0.0.1";
    s.last_config = "/x/y.orvane";
    frame->SetSettings(s);
    mftest::ResetSettingsFile();  // only the shut-down writes what is read below
    VN2MainFrame* f = frame;
    f->ShutDown();
    EXPECT_TRUE(WaitGone(f));
    frame = nullptr;
    // The stored text of the flag itself, "0" for false, besides the value read back below.
    EXPECT_EQ(mftest::SettingsFileValue("discover_on_start"), std::optional<std::string>("0"));
    const MainFrameSettings r = ReadMainFrameSettings();
    EXPECT_FALSE(r.discover_on_start);
    EXPECT_EQ(r.load_last_config, s.load_last_config);
    EXPECT_EQ(r.confirm_clear_eq, s.confirm_clear_eq);
    EXPECT_EQ(r.confirm_export_missing_speakers, s.confirm_export_missing_speakers);
    EXPECT_EQ(r.snap_to_grid, s.snap_to_grid);
    EXPECT_EQ(r.ip_addr, "127.0.0.1");
    EXPECT_EQ(r.last_config, "/x/y.orvane");
}

TEST_F(MainFrameTest, SwitchWithCodeZeroChangesNothing) {
    MakeFrame();
    // GuiScreen::None must not close the window or queue a restart.
    frame->SwitchTo(GuiScreen::None);
    vn2test::PumpEvents(30);
    EXPECT_TRUE(IsAlive(frame));
}

TEST_F(MainFrameTest, SwitchQueuesARestartAtThePosition) {
    MakeFrame();
    std::vector<std::pair<wxPoint, int>> restarts;
    auto handler = [&](RestartGuiEvent& e) { restarts.push_back({e.position, e.screen}); };
    // Bound on the application before the switch, since the restart event is queued there after
    // the frame has gone.
    wxTheApp->Bind(EVT_RESTART_GUI, handler);
    const wxPoint where = frame->GetPosition();
    VN2MainFrame* f = frame;
    // Closes the window and queues the restart with the window's position and the screen to open
    // next.
    f->SwitchToTOVEK();
    EXPECT_TRUE(WaitGone(f));
    frame = nullptr;
    vn2test::PumpUntil([&] { return !restarts.empty(); }, 2000);
    wxTheApp->Unbind(EVT_RESTART_GUI, handler);
    // Leaves the application exiting when its last frame is deleted, whatever the switch set, for
    // the tests after it.
    wxTheApp->SetExitOnFrameDelete(true);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].first, where);
    EXPECT_EQ(restarts[0].second, GuiScreen::TOVEK);
}

TEST_F(MainFrameTest, EQButtonCollapsesAndRestoresTheWindow) {
    MakeFrame();
    // The full width, to which the second press must bring the window back.
    const int best = frame->GetBestSize().x;
    const wxRect eq = frame->eq_toggle_button->GetRect();
    wxCommandEvent press(wxEVT_BUTTON, frame->eq_toggle_button->GetId());
    frame->ToggleSidePanel(press);
    // The EQ controls are hidden at the press, before the slide starts.
    EXPECT_FALSE(frame->eq_preset_box->IsShown());
    const bool ended = vn2test::PumpUntil([&] { return !frame->IsSlideRunning(); }, 8000);
    // The message gives the widths needed to see where a slide that never ended stopped.
    ASSERT_TRUE(ended) << "width " << frame->GetSize().x << " best " << best << " eq " << eq.x << "+"
                       << eq.width << " min " << frame->GetMinSize().x;
    // Collapsed, the window ends 24 pixels past the EQ button; GetRight is the last pixel column,
    // hence the +1. For a button at x 600 and 40 wide: 639 + 1 + 24 = 664.
    vn2test::PumpUntil([&] { return frame->GetSize().x == eq.GetRight() + 1 + 24; }, 2000);
    EXPECT_EQ(frame->GetSize().x, eq.GetRight() + 1 + 24);
    EXPECT_TRUE(frame->eq_preset_box->IsShown());
    // A second press slides the window back to its best width.
    frame->ToggleSidePanel(press);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->IsSlideRunning(); }, 8000));
    vn2test::PumpUntil([&] { return frame->GetSize().x == best; }, 2000);
    EXPECT_EQ(frame->GetSize().x, best);
}

}  // namespace
