// A termination signal while something holds the GUI thread in a loop of its own: a message
// box, a dialog (alone, with a message box inside it, a sliding pop-up, a file dialog), a
// popup menu or a drag. Each is opened from an event handler, as the program opens them, and
// the application's signal step runs while it is open. What must happen: it returns as
// Cancel, nothing more is asked, and only then the main window ends. Before, the window was
// closed from inside the nested loop (deleted under the handler that ran it: the program
// aborted) or the signal waited for a person to answer.
//
// The VN2 window itself (recovery file, settings) and the TOVEK window's programming run
// follow (the run's stages under each signal: tests/tovek/tovek_signal_e2e_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stdpaths.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "QVRConnect/Utf8.h"
#include "TOVEKConnect/programming_sequence.h"
#include "app/framebase/OrvaneFrameBase.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/UiStrings.h"
#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/YButton.h"
#include "shell_windows.h"
#include "support/gui_test_support.h"
#include "support/hex_fixture.h"
#include "support/test_support.h"

namespace {

using appshelltest::App;
using appshelltest::MainWindows;

namespace fs = std::filesystem;
using Kind = ModalDialogs::Kind;

using Log = std::vector<std::string>;

// A main window that notes when it is asked to end.
class RecordingFrame : public OrvaneFrameBase {
public:
    explicit RecordingFrame(Log& log)
        : OrvaneFrameBase(nullptr, wxID_ANY, "stand-in main window", wxPoint(60, 60), wxSize(420, 320)),
          log(log) {
        panel = new wxPanel(this);
    }
    void ShutDown() override { Destroy(); }
    bool ShutDownWithoutQuestions() override {
        log.push_back("window ends");
        return OrvaneFrameBase::ShutDownWithoutQuestions();
    }
    wxPanel* panel;

private:
    Log& log;
};

std::string Answer(int code) {
    switch (code) {
        case wxCANCEL:
            return "Cancel";
        case wxID_CANCEL:
            return "Cancel";
        case wxYES:
        case wxID_YES:
            return "Yes";
        case wxNO:
        case wxID_NO:
            return "No";
        case wxOK:
        case wxID_OK:
            return "OK";
        default:
            return std::to_string(code);
    }
}

// After its own dialog returned, a handler that asks once more (as a flow of pages does):
// the question must come back at once, unasked.
void AskAgain(wxWindow* parent, Log& log) {
    const int answer = wxMessageBox("And now?", "Orvane Audio", wxYES_NO | wxCANCEL, parent);
    log.push_back("asked again: " + Answer(answer));
}

// A dialog that opens a message box from inside its own modal loop.
class DialogWithQuestion : public wxDialog {
public:
    DialogWithQuestion(wxWindow* parent, Log& log) : wxDialog(parent, wxID_ANY, "outer dialog"), log(log) {
        timer.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const int answer = wxMessageBox("Inner question", "Orvane Audio", wxYES_NO, this);
            this->log.push_back("inner message box returned " + Answer(answer));
        });
        timer.StartOnce(50);
    }

private:
    Log& log;
    wxTimer timer;
};

struct OpenCase {
    const char* name;
    // Opens the thing from an event handler and returns when it has ended (notes it in the log).
    std::function<void(RecordingFrame*, Log&)> open;
    // The signal comes once this holds (checked every few milliseconds).
    std::function<bool()> open_now;
    Log expected;
};

bool InnermostIs(Kind kind, std::size_t count = 1) {
    const ModalDialogs* d = App().GetModalDialogs();
    return d && d->OpenCount() >= count && d->Innermost() == kind;
}

Flyout* sliding_popup = nullptr;

std::vector<OpenCase> OpenCases() {
    return {
        {"a message box",
         [](RecordingFrame* f, Log& log) {
             const int answer = wxMessageBox(UiStrings::MsgConfigChanged, UiStrings::MessageCaption,
                                             wxYES_NO | wxCANCEL | wxICON_QUESTION, f);
             log.push_back("message box returned " + Answer(answer));
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Dialog); },
         {"message box returned Cancel", "asked again: Cancel", "window ends"}},
        {"a dialog",
         [](RecordingFrame* f, Log& log) {
             wxDialog dialog(f, wxID_ANY, "a dialog");
             log.push_back("dialog returned " + Answer(dialog.ShowModal()));
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Dialog); },
         {"dialog returned Cancel", "asked again: Cancel", "window ends"}},
        {"a message box inside a dialog",
         [](RecordingFrame* f, Log& log) {
             DialogWithQuestion dialog(f, log);
             log.push_back("dialog returned " + Answer(dialog.ShowModal()));
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Dialog, 2); },
         {"inner message box returned Cancel", "dialog returned Cancel", "asked again: Cancel",
          "window ends"}},
        {"a pop-up while it slides open",
         [](RecordingFrame* f, Log& log) {
             Flyout popup(f, wxID_ANY, "pop-up", wxPoint(80, 80), wxSize(388, 198));
             sliding_popup = &popup;
             popup.AnimateOpening();
             const int answer = popup.ShowModal();
             sliding_popup = nullptr;
             log.push_back("pop-up returned " + Answer(answer));
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Dialog) && sliding_popup && sliding_popup->IsSliding(); },
         {"pop-up returned Cancel", "asked again: Cancel", "window ends"}},
        {"a file dialog",
         [](RecordingFrame* f, Log& log) {
             wxFileDialog dialog(f, "Save Configuration File", wxString(), wxString(),
                                 "Orvane Config Files (*.orvane)|*.orvane",
                                 wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
             log.push_back("file dialog returned " + Answer(dialog.ShowModal()));
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Dialog); },
         {"file dialog returned Cancel", "asked again: Cancel", "window ends"}},
        {"a popup menu",
         [](RecordingFrame* f, Log& log) {
             wxMenu menu;
             menu.Append(wxID_ANY, "Locate Speaker");
             menu.Append(wxID_ANY, "Disconnect Speaker");
             f->PopupMenu(&menu, wxPoint(40, 40));
             log.push_back("popup menu returned");
             AskAgain(f, log);
         },
         [] { return InnermostIs(Kind::Menu); },
         {"popup menu returned", "asked again: Cancel", "window ends"}},
        {"nothing",
         [](RecordingFrame*, Log& log) { log.push_back("nothing opened"); },
         [] { return true; },
         {"nothing opened", "window ends"}},
    };
}

class TerminationTest : public testing::Test {
protected:
    // What a termination signal meets is real: dialogs, message boxes and file dialogs in
    // their own loops.
    const vn2test::RealDialogs real_dialogs{vn2test::RealDialogs::AndMessageBoxes};

    void TearDown() override {
        for (auto* f : MainWindows())
            f->Destroy();
        vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000);
        App().ForgetTermination();
        App().SetVN2FrameMaker({});
        App().SetTOVEKFrameMaker({});
    }

    // Starts `open` from a timer (an event handler, as in the program) and sends the signal
    // step once `open_now` holds; returns when the main window is gone (or 8 s passed).
    bool OpenThenSignal(RecordingFrame* frame, const std::function<void()>& open,
                        const std::function<bool()>& open_now) {
        bool opened = false;
        bool signalled = false;
        wxTimer opener;
        opener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            opened = true;
            open();
        });
        wxTimer trigger;
        trigger.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!signalled && opened && open_now()) {
                signalled = true;
                App().OnTerminationSignal(SIGTERM);
            }
        });
        opener.StartOnce(30);
        trigger.Start(10);
        const bool gone = vn2test::PumpUntil([&] { return signalled && MainWindows().empty(); }, 8000);
        trigger.Stop();
        EXPECT_TRUE(signalled) << "the thing never opened";
        (void)frame;
        return gone;
    }
};

class OpenThingTest : public TerminationTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenThingTest, ReturnsAsCancelAndTheWindowEndsAfterwards) {
    const OpenCase& c = GetParam();
    Log log;
    auto* frame = new RecordingFrame(log);
    frame->Show();
    vn2test::PumpEvents(80);
    EXPECT_TRUE(OpenThenSignal(
        frame, [&] { c.open(frame, log); }, c.open_now))
        << "the main window is still open";
    EXPECT_EQ(log, c.expected);
    EXPECT_FALSE(App().GetModalDialogs()->AnyOpen());
}

INSTANTIATE_TEST_SUITE_P(Open, OpenThingTest, testing::ValuesIn(OpenCases()),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(TerminationTest, ADragFromTheWindowIsCancelled) {
    Log log;
    auto* frame = new RecordingFrame(log);
    frame->Show();
    vn2test::PumpEvents(150);
    int drag_result = -100;
    frame->panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        wxTextDataObject data("10.211.0.2");
        wxDropSource source(data, frame->panel);
        drag_result = source.DoDragDrop(wxDrag_AllowMove);
        log.push_back("drag returned");
    });
    // The press that starts the drag; the button stays down, as a user's does mid-drag.
    const wxRect r = frame->panel->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    vn2test::PumpEvents(80);
    bool signalled = false;
    wxTimer trigger;
    int moves = 0;
    trigger.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!signalled && InnermostIs(Kind::Drag)) {
            if (++moves < 4) {
                wxUIActionSimulator().MouseMove(r.GetPosition() +
                                                wxPoint(r.width / 2 + 10 * moves, r.height / 2));
                return;
            }
            signalled = true;
            App().OnTerminationSignal(SIGTERM);
        }
    });
    trigger.Start(30);
    sim.MouseDown();
    const bool gone = vn2test::PumpUntil([&] { return signalled && MainWindows().empty(); }, 8000);
    trigger.Stop();
    sim.MouseUp();
    vn2test::PumpEvents(50);
    ASSERT_TRUE(signalled) << "no drag began";
    EXPECT_TRUE(gone);
    EXPECT_EQ(log, (Log{"drag returned", "window ends"}));
    EXPECT_NE(drag_result, wxDragMove);
}

TEST_F(TerminationTest, AWindowHoldingTheMouseIsToldItLostIt) {
    Log log;
    auto* frame = new RecordingFrame(log);
    frame->Show();
    vn2test::PumpEvents(80);
    frame->panel->Bind(wxEVT_MOUSE_CAPTURE_LOST,
                       [&](wxMouseCaptureLostEvent&) { log.push_back("capture lost"); });
    // What a press on a room-view icon or an EQ handle does; the drag has not ended.
    frame->panel->CaptureMouse();
    ASSERT_TRUE(frame->panel->HasCapture());
    App().OnTerminationSignal(SIGTERM);
    EXPECT_TRUE(vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000));
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    EXPECT_EQ(log, (Log{"capture lost", "window ends"}));
}

TEST_F(TerminationTest, ASecondSignalChangesNothing) {
    Log log;
    auto* frame = new RecordingFrame(log);
    frame->Show();
    vn2test::PumpEvents(50);
    EXPECT_TRUE(OpenThenSignal(
        frame,
        [&] {
            wxDialog dialog(frame, wxID_ANY, "a dialog");
            log.push_back("dialog returned " + Answer(dialog.ShowModal()));
        },
        [&] {
            if (!InnermostIs(Kind::Dialog))
                return false;
            App().OnTerminationSignal(SIGINT);  // the first one; the trigger sends SIGTERM next
            return true;
        }));
    EXPECT_EQ(log, (Log{"dialog returned Cancel", "window ends"}));
}

// ---- the VN2 window: unsaved changes go to a recovery file, the settings are written ----

class VN2TerminationTest : public TerminationTest {
protected:
    void SetUp() override {
        MainFrameSettings settings;
        settings.discover_on_start = false;
        WriteMainFrameSettings(settings);
        documents = ToUtf8(wxStandardPaths::Get().GetDocumentsDir());
        for (const fs::path& p : RecoveryFiles())
            fs::remove(p);
        ForgetRecoveredConfigs(RecoveredConfigs());
        // Written again by the shutdown: its absence tells an orderly end.
        wxFileConfig(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                     wxCONFIG_USE_LOCAL_FILE)
            .DeleteEntry(UiStrings::KeyConfirmClearEq);
    }
    std::vector<fs::path> RecoveryFiles() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(documents))
            if (e.path().filename().string().find("(recovered ") != std::string::npos)
                found.push_back(e.path());
        return found;
    }
    static bool SettingsWritten() {
        return wxFileConfig(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                            wxCONFIG_USE_LOCAL_FILE)
            .HasEntry(UiStrings::KeyConfirmClearEq);
    }
    std::string documents;
};

struct VN2Case {
    const char* name;
    bool dirty;
    // The user's action that opens something: the close box, or the settings item.
    bool close_box;
};

class VN2OpenTest : public VN2TerminationTest, public testing::WithParamInterface<VN2Case> {};

TEST_P(VN2OpenTest, EndsWithoutAskingAndKeepsUnsavedChanges) {
    const VN2Case& c = GetParam();
    auto* frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxPoint(40, 40), std::string()));
    ASSERT_NE(frame, nullptr);
    vn2test::PumpEvents(150);
    if (c.dirty) {
        frame->GetCurrentConfigForEdit().Name = "Studio B";
        ASSERT_TRUE(frame->IsConfigDirty());
    }
    const ConfigInfo unsaved = frame->GetCurrentConfig();
    bool signalled = false;
    wxTimer opener;
    opener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (c.close_box) {
            frame->Close();  // the save question when there are changes
        } else {
            wxCommandEvent settings(wxEVT_MENU, wxID_PREFERENCES);
            frame->ProcessWindowEvent(settings);
        }
    });
    wxTimer trigger;
    trigger.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!signalled && InnermostIs(Kind::Dialog)) {
            signalled = true;
            App().OnTerminationSignal(SIGTERM);
        }
    });
    opener.StartOnce(30);
    trigger.Start(10);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return signalled && MainWindows().empty(); }, 8000))
        << (signalled ? "the window is still open" : "nothing opened");
    trigger.Stop();
    EXPECT_TRUE(SettingsWritten());
    const auto files = RecoveryFiles();
    if (!c.dirty) {
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(RecoveredConfigs().empty());
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    // Remembered for the next start to offer.
    EXPECT_EQ(RecoveredConfigs(), std::vector<std::string>{files[0].string()});
    EXPECT_EQ(files[0].filename().string().rfind("Studio B (recovered ", 0), 0u) << files[0];
    EXPECT_EQ(LoadConfigFile(files[0].string()), unsaved);
}

INSTANTIATE_TEST_SUITE_P(VN2, VN2OpenTest,
                         testing::Values(VN2Case{"SaveQuestionWithChanges", true, true},
                                         VN2Case{"SettingsWithChanges", true, false},
                                         VN2Case{"SettingsWithoutChanges", false, false}),
                         [](const testing::TestParamInfo<VN2Case>& info) {
                             return std::string(info.param.name);
                         });

// The documents folder may not take the file (a read-only home, a full disk): the next folder
// that does keeps the changes, and the log says where; when none does, an error is logged and
// the program ends with status 1. The folders are paths that cannot be made: below a regular
// file (permissions would not stop root).
class CaptureLog : public wxLog {
public:
    explicit CaptureLog(std::shared_ptr<std::vector<std::string>> lines) : lines(std::move(lines)) {}

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { lines->push_back(ToUtf8(text)); }

private:
    std::shared_ptr<std::vector<std::string>> lines;
};

struct FallbackCase {
    const char* what;
    std::vector<bool> usable;  // documents, settings, temporary folder
    int taken;                 // index of the folder that holds the file; -1: none
};

TEST_F(VN2TerminationTest, UnsavedChangesGoToTheFirstFolderThatTakesThem) {
    const std::vector<FallbackCase> cases = {
        {"documents folder unwritable", {false, true, true}, 1},
        {"documents and settings folders unwritable", {false, false, true}, 2},
        {"no folder takes it", {false, false, false}, -1},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        vn2test::TempDir dir;
        vn2test::WriteFile(dir / "plain-file", "x");
        std::vector<std::string> folders;
        for (std::size_t i = 0; i < c.usable.size(); ++i) {
            const std::string name = "folder" + std::to_string(i);
            folders.push_back(((c.usable[i] ? dir.path() : dir / "plain-file") / name).string());
        }
        auto* frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxPoint(40, 40), std::string()));
        ASSERT_NE(frame, nullptr);
        vn2test::PumpEvents(100);
        frame->GetCurrentConfigForEdit().Name = "Studio C";
        const ConfigInfo unsaved = frame->GetCurrentConfig();
        frame->SetRecoveryFolders(folders);
        auto lines = std::make_shared<std::vector<std::string>>();
        wxTimer signal;
        signal.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            App().OnTerminationSignal(SIGTERM);
            delete wxLog::SetActiveTarget(new CaptureLog(lines));
        });
        signal.StartOnce(20);
        ASSERT_TRUE(vn2test::PumpUntil([] { return MainWindows().empty(); }, 8000));
        App().ForgetTermination();

        std::vector<fs::path> files;
        for (const std::string& folder : folders)
            if (fs::is_directory(folder))
                for (const auto& e : fs::directory_iterator(folder))
                    files.push_back(e.path());
        std::string log;
        for (const std::string& line : *lines)
            log += line + "\n";
        if (c.taken < 0) {
            EXPECT_TRUE(files.empty());
            EXPECT_EQ(OrvaneFrameBase::ProgramExitStatus(), 1);
            EXPECT_NE(log.find("could not be written anywhere"), std::string::npos) << log;
            for (const std::string& folder : folders)
                EXPECT_NE(log.find(folder), std::string::npos) << "why each folder failed\n" << log;
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].parent_path(), fs::path(folders[static_cast<std::size_t>(c.taken)]));
            EXPECT_EQ(LoadConfigFile(files[0].string()), unsaved);
            EXPECT_EQ(OrvaneFrameBase::ProgramExitStatus(), 0);
            EXPECT_NE(log.find("written to \"" + files[0].string() + "\""), std::string::npos) << log;
        }
        OrvaneFrameBase::ForgetProgramExitStatus();
    }
}

TEST_F(VN2TerminationTest, TheCloseBoxStillAsksTheSaveQuestion) {
    auto* frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxPoint(40, 40), std::string()));
    ASSERT_NE(frame, nullptr);
    vn2test::PumpEvents(100);
    frame->GetCurrentConfigForEdit().Name = "Edited";
    wxString asked;
    class Stay : public wxExpectModalBase<wxMessageDialog> {
    public:
        explicit Stay(wxString* text) : text(text) {}

    protected:
        int OnInvoked(wxMessageDialog* dlg) const override {
            *text = dlg->GetMessage();
            return wxID_CANCEL;
        }

    private:
        wxString* text;
    };
    wxTEST_DIALOG(frame->Close(), Stay(&asked));
    EXPECT_EQ(asked, UiStrings::MsgConfigChanged);
    vn2test::PumpEvents(100);
    EXPECT_EQ(MainWindows().size(), 1u) << "Cancel keeps the window";
    EXPECT_TRUE(RecoveryFiles().empty());
}

// ---- the TOVEK window: the window waits for its run (told to stop) ----

TEST_F(TerminationTest, TheTOVEKWindowWaitsForItsRunAndShowsNoResult) {
    App().SetTOVEKFrameMaker({});
    auto* tovek = dynamic_cast<TOVEKMainFrame*>(App().CreateTOVEKFrame(wxPoint(50, 50)));
    ASSERT_NE(tovek, nullptr);
    vn2test::TempDir dir;
    const fs::path hex = dir / "firmware.hex";
    vn2test::WriteFile(hex, hexfix::Image(0x08000000u, hexfix::Pattern(1024)));
    // The run stops at opening the port until the test lets it go on (then the port fails).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Whatever way the test ends, the run goes on and ends before its window is destroyed.
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void Now() {
            if (!done)
                p.set_value();
            done = true;
        }
        ~Release() { Now(); }
    } let_go{release};
    std::atomic<bool> port_opened{false};
    tovek->programming_options.pause = std::chrono::milliseconds(1);
    tovek->programming_options.open_port = [&, released](const std::string&) -> std::unique_ptr<ISerialLink> {
        port_opened = true;
        released.wait();

        throw std::runtime_error("the port went away");
    };
    tovek->port_list->Append("ttyUSB0");
    tovek->port_list->SetSelection(0);
    tovek->file_text->SetValue(FromUtf8(hex.string()));
    wxCommandEvent program(wxEVT_BUTTON, tovek->program_button->GetId());
    tovek->program_button->GetEventHandler()->ProcessEvent(program);
    ASSERT_TRUE(tovek->IsProgramming());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return port_opened.load(); }, 3000));

    App().OnTerminationSignal(SIGTERM);
    vn2test::PumpEvents(300);
    EXPECT_EQ(MainWindows().size(), 1u) << "the window went while its run goes on";
    EXPECT_TRUE(tovek->IsProgramming());

    let_go.Now();
    // The done message would wait for a person; refused, the window ends right after it.
    EXPECT_TRUE(vn2test::PumpUntil([] { return MainWindows().empty(); }, 5000));
}

}  // namespace
