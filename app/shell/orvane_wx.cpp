#include "app/shell/orvane_wx.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <typeinfo>
#include <vector>

#include <wx/cmdline.h>
#include <wx/confbase.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/sysopt.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/Utf8.h"
#include "app/framebase/OrvaneFrameBase.h"
#include "app/mainframe/main_frame.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"
#include "app/shell/CrashReport.h"
#include "app/shell/DisplayLoss.h"
#include "app/shell/EventLoopGapWatch.h"
#include "app/shell/InstanceLock.h"
#include "app/shell/ModalDialogs.h"
#include "app/shell/StartConfiguration.h"
#include "app/shell/StartNotices.h"
#include "app/shell/TerminationSignals.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "platform/allocator_arenas.h"
#include "platform/open_file_limit.h"

namespace {
// Loading the font configuration (parsing the fontconfig files, mapping the font cache) takes
// tens of milliseconds. The toolkit starts it on a thread of its own only when the first
// window measures its first text, and then waits for it. Begun before the toolkit opens the
// display, it is done by then, and the toolkit's own call returns at once. fontconfig comes
// with the toolkit: like the shell's other toolkit calls it is looked up, not linked.
class FontConfigLoad {
public:
    FontConfigLoad() {
        using Init = int (*)();
        if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
            thread = std::thread([init] { init(); });
    }
    ~FontConfigLoad() {
        if (thread.joinable())
            thread.join();
    }
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

private:
    std::thread thread;
};

// The text of the exception being handled, for the crash report.
std::string CurrentExceptionText() {
    try {
        if (std::current_exception())
            std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
    return {};
}
}  // namespace

void WriteLastScreen(const wxString& screen) {
    SettingsFileEdit settings;
    settings.File().Write(UiStrings::KeyLastScreen, screen);
    if (!settings.Save())
        QVR_LOG_DEBUG("settings file not written");
}

wxString ReadLastScreen() {
    return OpenSettingsFile()->Read(UiStrings::KeyLastScreen, wxString());
}

OrvaneFrameBase* FindMainWindow() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* frame = dynamic_cast<OrvaneFrameBase*>(window);
        if (frame && !frame->IsBeingDeleted())
            return frame;
    }
    return nullptr;
}

OrvaneFrameBase* MakeVN2MainWindow(const wxPoint& pos, const std::string& cmd_line_config_file) {
    // The application's watcher takes SIGINT, SIGTERM and SIGHUP for the whole run.
    auto* frame = new VN2MainFrame(pos);
    try {
        frame->UpdateTitle();
        frame->SetBackgroundColour(ThemeColours::WindowBackground);
        frame->FitToControls();
        frame->Show();

        StartConfigurationSteps steps;
        steps.load = [frame](const std::string& path) { return frame->LoadConfiguration(path); };
        steps.get_last_config = [frame] { return frame->GetLastConfig(); };
        steps.set_last_config = [frame](const std::string& path) { frame->SetLastConfig(path); };
        steps.load_last_config_enabled = [frame] { return frame->GetLoadLastConfig(); };
        steps.make_new = [frame] {
            frame->NewConfiguration(ToUtf8(UiStrings::NewConfigurationName),
                                    ToUtf8(UiStrings::FirstSceneTitle));
        };
        LoadStartConfiguration(cmd_line_config_file, steps);
    } catch (...) {
        // A window that failed half-way is not left standing behind the error message, and
        // writes no settings.
        frame->Destroy();
        throw;
    }
    return frame;
}

OrvaneFrameBase* MakeTOVEKMainWindow(const wxPoint& pos) {
    auto* frame = new TOVEKMainFrame(pos);
    frame->SetBackgroundColour(ThemeColours::WindowBackground);
    frame->Show();
    return frame;
}

OrvaneApp::OrvaneApp() = default;

OrvaneApp::~OrvaneApp() {
    to_app.Close();
    gap_watch.reset();
    signal_watcher.reset();
    termination_timer.reset();
    modal_dialogs.reset();
    delete instance_checker;
}

int RunOrvaneProgram(int argc, char** argv) {
    // Before any thread: speaker threads come and go all day, and each would otherwise leave
    // free memory behind in an arena of its own.
    BoundAllocatorArenas(ProgramAllocatorArenas);
    // Every speaker holds a few descriptors: the panel takes all the system lets it have, and
    // the main window bounds its speakers by that.
    RaiseOpenFileLimit();
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    BlockTerminationSignals();
    // After the signal mask: the thread inherits it.
    FontConfigLoad fonts;
    return wxEntry(argc, argv);
}

void OrvaneApp::WatchModalDialogs() {
    if (!modal_dialogs)
        modal_dialogs = std::make_unique<ModalDialogs>();
}

bool OrvaneApp::OnInit() {
    // The display is open: its loss ends the program the panel's way from now on, not the
    // toolkit's (which ends it at once, keeping nothing).
    const char* display = std::getenv("DISPLAY");
    TakeDisplayLoss(display ? display : "", &OrvaneApp::EndWithoutDisplay, DisplayLostStatus);
    // First: a signal during the instance check's message box must find the box and be taken
    // while it is up (the box's own loop runs the signal's handler), so that it ends the box
    // and the start.
    WatchModalDialogs();
    signal_watcher =
        std::make_unique<TerminationSignalWatcher>([this, link = to_app.Link()](int signal_number) {
            // Whatever waits for a speaker's answer, on the GUI thread or beside it, gives up at
            // once: the ending below must not wait for it.
            CutShortSpeakerWaits();
            link.Post([this, signal_number] { OnTerminationSignal(signal_number); });
        });
    delete instance_checker;
    // The lock's name is the framework's default one (the program's name and the user's ID).
    const std::vector<std::string> lock_folders = InstanceLockFolders();
    instance_checker = MakeInstanceChecker(GetAppName() + "-" + wxGetUserId(), lock_folders).release();
    if (instance_checker && instance_checker->IsAnotherRunning()) {
        ShowMessageBox(UiStrings::MsgAnotherInstance, wxOK | wxICON_ERROR, nullptr);
        return false;
    }
    std::vector<wxString> limits;
    if (instance_checker) {
        // This is the only instance: what an earlier one left half written is nobody's now.
        RemoveSettingsFileLeftovers();
    } else {
        limits.push_back(FromUtf8(NoInstanceLockText(lock_folders)));
    }
    if (const std::string folder = UnwritableSettingsFolder(); !folder.empty())
        limits.push_back(FromUtf8(SettingsNotKeptText(folder)));
    SetAppDisplayName(UiStrings::ProgramName);
    // A frozen window is reported at exit (how long the event loop stood still at most).
    gap_watch = std::make_unique<EventLoopGapWatch>();

    try {
        wxInitAllImageHandlers();
        wxHandleFatalExceptions(true);
        const wxString crash_folder = CrashReportFolder();
        PrepareFatalSignalNote(crash_folder);
        // A bad command line has shown the framework's usage text; start without a file.
        (void)wxApp::OnInit();
        wxSystemOptions::SetOption("msw.window.no-clip-children", 1);
        BindRestartGui();
        CreateVN2Frame(wxDefaultPosition);
        // A fatal signal of the last run left only a note (nothing more is safe in a signal
        // handler); pack it now, in ordinary code.
        const wxString packed = PackFatalSignalNote(crash_folder);
        if (!packed.empty())
            QVR_LOG_DEBUG("Report generated in \"" + ToUtf8(packed) + "\".");
        // Once the window is up, in one handler: each box waits for the one before it.
        CallAfter([this, crash_folder, crashed = !packed.empty(), limits] {
            if (crashed)
                ShowMessageBox(CrashReportMessage(crash_folder), CrashReportCaption(), wxOK, nullptr);
            if (auto* frame = dynamic_cast<VN2MainFrame*>(FindMainWindow()); frame && !terminating)
                OfferRecoveredChanges(frame, [this] { return terminating; });
            for (const wxString& text : limits)
                if (!terminating)
                    ShowMessageBox(text, wxOK | wxICON_WARNING, FindMainWindow());
        });
        return true;
    } catch (const std::exception& e) {
        ShowMessageBox(UiStrings::MsgUnrecoverableError + FromUtf8(e.what()), wxOK | wxICON_ERROR, nullptr);
        signal_watcher.reset();
        return false;
    }
}

void OrvaneApp::BindRestartGui() {
    Bind(EVT_RESTART_GUI, &OrvaneApp::OnRestartGui, this);
}

int OrvaneApp::OnRun() {
    const int status = wxApp::OnRun();
    return OrvaneFrameBase::ProgramExitStatus() != 0 ? OrvaneFrameBase::ProgramExitStatus() : status;
}

int OrvaneApp::OnExit() {
    signal_watcher.reset();
    if (gap_watch) {
        gap_watch->Stop();
        const std::string line = gap_watch->Gaps().Summary();
        QVR_LOG_DEBUG(line);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    if (GetLogDumpFlag())
        WriteProtocolLogFile();
    return wxApp::OnExit();
}

void OrvaneApp::OnInitCmdLine(wxCmdLineParser& parser) {
    // Only the file: no help or verbose switches.
    parser.AddParam("Configuration file name", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool OrvaneApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    if (parser.GetParamCount() == 1)
        cmd_line_config_file = ToUtf8(parser.GetParam(0));
    return true;
}

void OrvaneApp::OnRestartGui(RestartGuiEvent& event) {
    QVR_LOG_DEBUG("Got restart gui");
    SetExitOnFrameDelete(true);
    if (terminating) {
        // The window being replaced has gone; no other opens once the program is ending.
        ExitMainLoop();
        return;
    }
    switch (event.screen) {
        case GuiScreen::VN2:
            CreateVN2Frame(event.position);
            break;
        case GuiScreen::TOVEK:
            CreateTOVEKFrame(event.position);
            break;
        default:
            wxFAIL_MSG("unknown screen");
            break;
    }
}

OrvaneFrameBase* OrvaneApp::CreateVN2Frame(const wxPoint& pos) {
    OrvaneFrameBase* frame =
        vn2_frame_maker ? vn2_frame_maker(pos) : MakeVN2MainWindow(pos, cmd_line_config_file);
    WriteLastScreen(UiStrings::LastScreenVN2);
    return frame;
}

OrvaneFrameBase* OrvaneApp::CreateTOVEKFrame(const wxPoint& pos) {
    OrvaneFrameBase* frame = tovek_frame_maker ? tovek_frame_maker(pos) : MakeTOVEKMainWindow(pos);
    WriteLastScreen(UiStrings::LastScreenTOVEK);
    return frame;
}

void OrvaneApp::OnTerminationSignal(int signal_number) {
    if (terminating) {
        QVR_LOG_DEBUG("Signal " + std::to_string(signal_number) + ": the program is ending already");
        return;
    }
    terminating = true;
    // Nothing may be shown any more: log lines go to standard error, the session's log.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    QVR_LOG_DEBUG("Signal " + std::to_string(signal_number) + ": ending without questions");
    WatchModalDialogs();
    modal_dialogs->RefuseNew();
    termination_timer = std::make_unique<wxTimer>(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, &OrvaneApp::OnTerminationTick, this, termination_timer->GetId());
    termination_timer->Start(20);
}

void OrvaneApp::EndWithoutDisplay() {
    // Nothing may be shown any more: log lines go to standard error. The old target is not
    // deleted: it may hold messages it would show in a window.
    wxLog::SetActiveTarget(new wxLogStderr);
    if (OrvaneFrameBase* frame = FindMainWindow())
        frame->EndWithoutDisplay();
}

void OrvaneApp::ForgetTermination() {
    terminating = false;
    if (termination_timer) {
        Unbind(wxEVT_TIMER, &OrvaneApp::OnTerminationTick, this, termination_timer->GetId());
        termination_timer.reset();
    }
    if (modal_dialogs)
        modal_dialogs->AcceptNew();
}

void OrvaneApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const {
    ++handler_depth;
    const ScopeExit depth([this] { --handler_depth; });
    wxApp::CallEventHandler(handler, functor, event);
}

bool OrvaneApp::AtOutermostLevel() const {
    // Only the termination timer's own handler may be running: any other handler below it
    // is inside a loop of its own (a dialog, a menu, a drag, a yield) and returns into the
    // window later. Once the main loop exists it must be the active one; before it (start-up
    // runs no loop of its own but the dialogs, which are ended first) and in tests that run
    // their own loop, the active loop is the outermost.
    if (handler_depth != 1)
        return false;
    wxEventLoopBase* const active = wxEventLoopBase::GetActive();
    return active && (!GetMainLoop() || active == GetMainLoop());
}

void OrvaneApp::OnTerminationTick(wxTimerEvent&) {
    // Innermost first: an outer loop can end only once the inner one has returned to it.
    if (modal_dialogs->EndInnermost())
        return;
    if (!AtOutermostLevel())
        return;
    // A drag in the window (mouse captured) ends like a lost capture; the window goes next.
    for (int i = 0; i < 8 && wxWindow::GetCapture(); ++i) {
        wxWindow* captured = wxWindow::GetCapture();
        captured->ReleaseMouse();
        wxMouseCaptureLostEvent lost(captured->GetId());
        lost.SetEventObject(captured);
        captured->GetEventHandler()->ProcessEvent(lost);
    }
    OrvaneFrameBase* frame = FindMainWindow();
    if (!frame) {
        // Between two windows of a switch, or before the first: nothing to keep.
        termination_timer->Stop();
        SetExitOnFrameDelete(true);
        ExitMainLoop();
        return;
    }
    if (!frame->ShutDownWithoutQuestions())
        return;  // asked again on the next tick
    termination_timer->Stop();
}

bool OrvaneApp::OnExceptionInMainLoop() {
    // Never survived: the framework goes on to OnUnhandledException and ends the process.
    throw;
}

bool OrvaneApp::StoreCurrentException() {
    return false;
}

void OrvaneApp::OnUnhandledException() {
    ReportFatalError(CurrentExceptionText());
}

void OrvaneApp::OnFatalException() {
    // Called from inside the framework's fatal-signal handler: async-signal-safe work only.
    WriteFatalSignalNote();
}

void OrvaneApp::ReportFatalError(const std::string& what) {
    wxLogError("Application crashed!");
    const wxString folder = CrashReportFolder();
    WriteCrashReport(folder, what);
    ShowMessageBox(CrashReportMessage(folder), CrashReportCaption(), wxOK, nullptr);
}
