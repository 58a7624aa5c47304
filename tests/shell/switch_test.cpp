// Window switching, the VN2 window's start, the signal close, the protocol log at exit and the
// crash path, in a process whose application object is OrvaneApp.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stdpaths.h>
#include <wx/testing.h>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/Utf8.h"
#include "app/framebase/OrvaneFrameBase.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/shell/CrashReport.h"
#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "shell_windows.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

using appshelltest::App;
using appshelltest::MainWindows;

// A main window of our own, standing in for the VN2 window where its content does not matter.
class StandInFrame : public OrvaneFrameBase {
public:
    // The window is made with no parent, so it is a top-level main window, and it opens at the
    // point the maker is given; the switch test relies on that point to check where each new
    // window stands.
    explicit StandInFrame(const wxPoint& pos)
        : OrvaneFrameBase(nullptr, wxID_ANY, "stand-in VN2", pos, wxSize(320, 240)) {}
    void ShutDown() override { Destroy(); }
};

// This program's main sets up what every GUI test program does, beneath the program's own
// watch of its dialogs: a dialog no test answers fails the test, and the watch sees it end.
TEST(SwitchTestMain, AnUnexpectedDialogFailsTheTestAndThePanelSeesItEnd) {
    // The hook that main registers before the program's own answers the box with Cancel and
    // reports a nonfatal failure naming its message; wrapping the call here turns that expected
    // failure into a pass while still checking the message text.
    EXPECT_NONFATAL_FAILURE(
        EXPECT_EQ(wxMessageBox("And now?", "Orvane Audio", wxYES_NO | wxCANCEL), wxCANCEL),
        "a message box \"And now?\" opened, and no test expected it");
    // The program's dialog watch must have seen the box close, or it would still count it as open.
    EXPECT_FALSE(App().GetModalDialogs()->AnyOpen());
}

class SwitchTest : public testing::Test {
protected:
    void SetUp() override {
        App().SetVN2FrameMaker([](const wxPoint& pos) {
            auto* f = new StandInFrame(pos);
            f->Show();
            return f;
        });
        // With the TOVEK maker cleared, a switch to TOVEK opens the real TOVEKMainFrame, which the
        // switch test casts to.
        App().SetTOVEKFrameMaker({});
        // Each test checks that exit-on-last-window is still on after its switch or close, so it
        // must start on.
        App().SetExitOnFrameDelete(true);
    }
    void TearDown() override {
        for (auto* f : MainWindows())
            f->Destroy();
        // The wait covers every top-level window, not just main ones, so no window of any kind
        // carries over into the next test.
        vn2test::PumpUntil([] { return wxTopLevelWindows.empty(); }, 3000);
        // The tests share one App, so everything a test may have set on it is reset here: the VN2
        // maker, the command-line file and any termination it noted.
        App().SetVN2FrameMaker({});
        App().SetCmdLineConfigFile("");
        App().ForgetTermination();
    }
};

TEST_F(SwitchTest, SwitchToNoneChangesNothing) {
    OrvaneFrameBase* frame = App().CreateVN2Frame(wxPoint(40, 40));
    // Switching to None must neither close the window nor open another, and must not turn
    // exit-on-last-window off.
    frame->SwitchTo(GuiScreen::None);
    vn2test::PumpEvents(100);
    ASSERT_EQ(MainWindows().size(), 1u);
    EXPECT_EQ(MainWindows()[0], frame);
    EXPECT_TRUE(App().GetExitOnFrameDelete());
}

TEST_F(SwitchTest, ToTOVEKAndBackOpensEachWindowWhereTheOldOneStood) {
    OrvaneFrameBase* vn2 = App().CreateVN2Frame(wxPoint(120, 90));
    // The last screen is written to the settings as the window is created, before any event is
    // pumped.
    EXPECT_EQ(ReadLastScreen(), "VN2");
    vn2test::PumpEvents(100);
    // The position is read after pumping, so it is the one the window actually took.
    const wxPoint vn2_pos = vn2->GetPosition();

    vn2->SwitchTo(GuiScreen::TOVEK);
    // The old window is gone before the new one opens; a switch never ends the application.
    ASSERT_TRUE(vn2test::PumpUntil([] {
        auto w = MainWindows();
        return w.size() == 1 && dynamic_cast<TOVEKMainFrame*>(w[0]);
    }));
    auto* tovek = dynamic_cast<TOVEKMainFrame*>(MainWindows()[0]);
    EXPECT_EQ(tovek->GetTitle(), "Orvane Audio TO-VEK");
    EXPECT_TRUE(tovek->IsShown());
    EXPECT_EQ(tovek->GetPosition(), vn2_pos);
    EXPECT_EQ(ReadLastScreen(), "TOVEK");
    EXPECT_TRUE(App().GetExitOnFrameDelete());

    // "Switch to VN2" from its "&File" menu, as the menu sends it.
    wxMenuBar* bar = tovek->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    wxMenuItem* item = bar->FindItem(tovek->switch_to_vn2_id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText(), "Switch to VN2");
    tovek->Move(wxPoint(200, 150));
    vn2test::PumpEvents(100);
    const wxPoint tovek_pos = tovek->GetPosition();
    // The command event carries the item's id, so the frame's own menu handler runs just as it
    // would for a click.
    wxCommandEvent click(wxEVT_MENU, tovek->switch_to_vn2_id);
    tovek->ProcessWindowEvent(click);

    ASSERT_TRUE(vn2test::PumpUntil([] {
        auto w = MainWindows();
        return w.size() == 1 && dynamic_cast<StandInFrame*>(w[0]);
    }));
    EXPECT_EQ(MainWindows()[0]->GetPosition(), tovek_pos);
    EXPECT_EQ(ReadLastScreen(), "VN2");
    EXPECT_TRUE(App().GetExitOnFrameDelete());
}

TEST_F(SwitchTest, ClosingTheMainWindowQueuesNoSwitch) {
    OrvaneFrameBase* frame = App().CreateVN2Frame(wxPoint(40, 40));
    vn2test::PumpEvents(50);
    // The close is forced, so it cannot be vetoed.
    frame->Close(true);
    vn2test::PumpEvents(200);
    EXPECT_TRUE(MainWindows().empty());
    // Exit-on-last-window stays on: in the running program this close ends it.
    EXPECT_TRUE(App().GetExitOnFrameDelete());
}

TEST_F(SwitchTest, ADestroyedChildQueuesNoSwitch) {
    OrvaneFrameBase* frame = App().CreateVN2Frame(wxPoint(40, 40));
    // Destroying a child panel must not be taken for the frame going away: afterwards the frame is
    // still the only main window.
    auto* child = new wxPanel(frame);
    vn2test::PumpEvents(50);
    child->Destroy();
    vn2test::PumpEvents(200);
    ASSERT_EQ(MainWindows().size(), 1u);
    EXPECT_EQ(MainWindows()[0], frame);
}

TEST_F(SwitchTest, TerminationSignalClosesTheMainWindow) {
    App().CreateVN2Frame(wxPoint(40, 40));
    vn2test::PumpEvents(50);
    // The handler is called directly, because this process has no signal watcher to pass it a real
    // signal.
    App().OnTerminationSignal(SIGTERM);
    EXPECT_TRUE(vn2test::PumpUntil([] { return MainWindows().empty(); }));
}

// ---- the real VN2 window at start ----

class ExpectLoadError : public wxExpectModalBase<wxMessageDialog> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        // The window reports a start file that cannot be loaded; answering OK lets the start go
        // on.
        EXPECT_EQ(dlg->GetCaption(), "Unable to load configuration file.");
        return wxID_OK;
    }
};

class VN2StartTest : public testing::Test {
protected:
    void SetUp() override {
        // With the maker cleared, the real VN2MainFrame is made, and these tests cast to it.
        App().SetVN2FrameMaker({});
        App().SetExitOnFrameDelete(true);
        // A valid configuration file, made by the window itself.
        MainFrameSettings settings;
        // Default settings, so the last file and load flag from an earlier test do not affect the
        // window made below.
        WriteMainFrameSettings(settings);
        {
            // Made with no file, the window holds its default configuration, and that is saved as
            // the known-good file.
            auto* frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxDefaultPosition, ""));
            ASSERT_NE(frame, nullptr);
            good = (dir / "studio.orvane").string();
            SaveConfigFile(good, frame->GetCurrentConfig());
            // Destroyed again, so each test starts with no main window.
            frame->Destroy();
            vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000);
        }
    }
    void TearDown() override {
        for (auto* f : MainWindows())
            f->Destroy();
        vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000);
        App().SetCmdLineConfigFile("");
    }
    // Sets the command-line file, then creates the window; when a load error is expected, creation
    // runs under wxTEST_DIALOG, so the error box is answered and a box that never appears fails
    // the test. Returns null if the window is not a VN2MainFrame.
    VN2MainFrame* Open(const std::string& cmd_line, bool expect_load_error) {
        App().SetCmdLineConfigFile(cmd_line);
        OrvaneFrameBase* frame = nullptr;
        if (expect_load_error) {
            wxTEST_DIALOG(frame = App().CreateVN2Frame(wxPoint(60, 60)), ExpectLoadError());
        } else {
            frame = App().CreateVN2Frame(wxPoint(60, 60));
        }
        return dynamic_cast<VN2MainFrame*>(frame);
    }
    vn2test::TempDir dir;
    std::string good;
};

TEST_F(VN2StartTest, CommandLineFileLoads) {
    MainFrameSettings settings;
    // No remembered file, so only the command line can supply the one that opens.
    settings.last_config = "";
    WriteMainFrameSettings(settings);
    VN2MainFrame* frame = Open(good, false);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetConfigFile(), good);
    EXPECT_EQ(ReadLastScreen(), "VN2");
}

TEST_F(VN2StartTest, FailedCommandLineFileFallsBackToTheLastOne) {
    MainFrameSettings settings;
    settings.last_config = good;
    WriteMainFrameSettings(settings);
    // The missing file raises the error box; the remembered last file is loaded in its place,
    // because load_last_config keeps its default.
    VN2MainFrame* frame = Open((dir / "missing.orvane").string(), true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetConfigFile(), good);
    EXPECT_EQ(frame->GetLastConfig(), good);
}

TEST_F(VN2StartTest, FailedCommandLineFileKeepsTheRememberedLastOne) {
    MainFrameSettings settings;
    settings.last_config = good;
    // With loading of the last file turned off, the window starts with a new configuration, yet
    // the remembered file must survive both the failed load and the close that follows.
    settings.load_last_config = false;
    WriteMainFrameSettings(settings);
    VN2MainFrame* frame = Open((dir / "missing.orvane").string(), true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "New Configuration");
    EXPECT_EQ(frame->GetLastConfig(), good);
    frame->Close(true);
    vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000);
    EXPECT_EQ(ReadMainFrameSettings().last_config, good);
}

TEST_F(VN2StartTest, ALastFileThatNoLongerLoadsIsForgotten) {
    MainFrameSettings settings;
    settings.last_config = (dir / "gone.orvane").string();
    WriteMainFrameSettings(settings);
    // With no command-line file, the start tries the remembered last file; since it is missing, it
    // is reported and then cleared.
    VN2MainFrame* frame = Open("", true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "New Configuration");
    EXPECT_EQ(frame->GetLastConfig(), "");
}

// ---- exit and crash ----

wxString DocumentsFolder() {
    return wxStandardPaths::Get().GetAppDocumentsDir();
}

TEST(AppExit, ProtocolLogWrittenOnlyWhenAskedFor) {
    const std::filesystem::path log = std::filesystem::path(ToUtf8(DocumentsFolder())) / "orvane_log.txt";
    // Removed first, so a log left by an earlier run cannot make the checks pass.
    std::filesystem::remove(log);
    AppendMessageLog("QVR;SPKNAME_GET;1", "QVR;ACK;Left;2");
    SetLogDumpFlag(false);
    // With the flag off, exit writes nothing; with it on, the log holds the entry; after that exit
    // the flag must read off again.
    App().OnExit();
    EXPECT_FALSE(std::filesystem::exists(log));
    SetLogDumpFlag(true);
    App().OnExit();
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_NE(vn2test::ReadFile(log).find("Message: QVR;SPKNAME_GET;1"), std::string::npos);
    EXPECT_FALSE(GetLogDumpFlag());
}

class ExpectReportBox : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit ExpectReportBox(const wxString& folder) : folder(folder) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage(), "Report generated in " + folder);
        EXPECT_EQ(dlg->GetCaption(), "Orvane Audio Fatal Error");
        return wxID_OK;
    }

private:
    wxString folder;
};

TEST(AppCrash, UnhandledExceptionWritesLogAndCompressedReport) {
    const wxString folder = CrashReportFolder();
    const std::filesystem::path dir(ToUtf8(folder));
    std::filesystem::remove(dir / "orvane_log.txt");
    AppendMessageLog("QVR;SPKMUTE_SET;1;9", "QVR;ACK;;1");
    // OnUnhandledException is called inside a catch block, so an exception is in flight for it to
    // handle.
    try {
        throw std::runtime_error("handler failed");
    } catch (...) {
        wxTEST_DIALOG(App().OnUnhandledException(), ExpectReportBox(folder));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "orvane_log.txt"));
    // Report names are not fixed and earlier runs may have left reports, so any .zip in the folder
    // counts and at least one is required.
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        reports += entry.path().extension() == ".zip";
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(CrashReportWritten());
}

TEST(AppCrash, FatalSignalNoteIsPackedAtTheNextStart) {
    vn2test::TempDir dir;
    const wxString folder = FromUtf8(dir.path().string());
    // The note a fatal signal would leave is written by hand after preparing the folder. Packing
    // must produce an existing file and remove the note; a second pack, with no note left, returns
    // an empty name.
    PrepareFatalSignalNote(folder);
    vn2test::WriteFile(dir / ToUtf8(FatalSignalNoteName()), "Application crashed!\n");
    const wxString packed = PackFatalSignalNote(folder);
    ASSERT_FALSE(packed.empty());
    EXPECT_TRUE(wxFileExists(packed));
    EXPECT_FALSE(std::filesystem::exists(dir / ToUtf8(FatalSignalNoteName())));
    EXPECT_TRUE(PackFatalSignalNote(folder).empty());
}

}  // namespace
