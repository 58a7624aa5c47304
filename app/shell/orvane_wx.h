#pragma once
// The application object: one per process. It refuses a second instance of the same user
// (its lock where the program may write: InstanceLock.h), reads the command line (one
// optional configuration file), opens the VN2 main window and then tells what the start found
// (StartNotices.h: a crash report, unsaved changes kept by a signal, settings that cannot be
// kept), opens the next main window when one asks for a switch (RestartGuiEvent), ends the
// program without a question on SIGINT, SIGTERM and SIGHUP, and without the toolkit when the
// display goes (DisplayLoss.h), writes the protocol log at exit when asked
// to, and turns a failure that nothing handled into a crash report.
//
// SIGINT, SIGTERM and SIGHUP come from a logout, a shutdown or a closed terminal, and whoever
// sent them kills the program soon after; nobody is there to answer. So a signal ends the program promptly
// and without asking, also while a dialog, a popup menu or a drag holds the GUI thread in a loop of its own:
// every dialog that would open from then on is refused (ShowModal returns Cancel), what is open is ended as
// Cancel, innermost first (ModalDialogs), and only once the event loop is back at its outermost level, inside
// no handler, does the main window end (OrvaneFrameBase::ShutDownWithoutQuestions). Ending it from inside a
// nested loop would delete the window under the handler that runs that loop.
//
// Exit on last window stays on, except during a switch (OrvaneFrameBase::SwitchTo turns it
// off, OnRestartGui turns it on again), so closing the main window ends the program.
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>

#include "QVRConnect/ThreadToWindow.h"
#include "app/framebase/RestartGuiEvent.h"

class EventLoopGapWatch;
class ModalDialogs;
class OrvaneFrameBase;
class TerminationSignalWatcher;
class wxTimer;
class wxTimerEvent;
class wxCmdLineParser;
class wxSingleInstanceChecker;

class OrvaneApp : public wxApp {
public:
    // Builds one main window at a position, shown and prepared (tests put their own frames in).
    using FrameMaker = std::function<OrvaneFrameBase*(const wxPoint& pos)>;

    OrvaneApp();
    ~OrvaneApp() override;

    bool OnInit() override;
    int OnExit() override;
    // The main loop's result, or 1 when a window ended without keeping the user's work.
    int OnRun() override;
    void OnFatalException() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    void OnUnhandledException() override;
    bool OnExceptionInMainLoop() override;
    bool StoreCurrentException() override;

    void OnRestartGui(RestartGuiEvent& event);

    // Open, prepare and show one main window at `pos` and write "/last_screen". The window
    // belongs to the framework from then on.
    OrvaneFrameBase* CreateVN2Frame(const wxPoint& pos);
    OrvaneFrameBase* CreateTOVEKFrame(const wxPoint& pos);

    // The one way SIGINT, SIGTERM and SIGHUP act (GUI thread; see above). A repeated signal changes
    // nothing: the ending is under way.
    void OnTerminationSignal(int signal_number);
    // Tests: the ending is over (its window went), the next case runs in the same process.
    void ForgetTermination();
    // The display has gone (DisplayLoss.h): the main window keeps what it can without the
    // toolkit (OrvaneFrameBase::EndWithoutDisplay); the program then ends with
    // DisplayLostStatus.
    static void EndWithoutDisplay();
    static constexpr int DisplayLostStatus = 1;
    // Follows modal dialogs, popup menus and drags (done by OnInit; tests call it themselves).
    void WatchModalDialogs();
    const ModalDialogs* GetModalDialogs() const { return modal_dialogs.get(); }

    // Counts the event handlers running on the stack: more than the one that asks means a
    // handler below it runs a nested loop.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;

    // Binds RestartGuiEvent to OnRestartGui (done by OnInit; tests call it themselves).
    void BindRestartGui();

    void SetCmdLineConfigFile(const std::string& path) { cmd_line_config_file = path; }
    // Replace how each window is built (tests).
    void SetVN2FrameMaker(FrameMaker maker) { vn2_frame_maker = std::move(maker); }
    void SetTOVEKFrameMaker(FrameMaker maker) { tovek_frame_maker = std::move(maker); }

private:
    // The crash path of an exception nothing handled (not in a signal handler).
    void ReportFatalError(const std::string& what);
    // One step of the ending on a signal, every few milliseconds until the main window ended.
    void OnTerminationTick(wxTimerEvent& event);
    bool AtOutermostLevel() const;

    wxSingleInstanceChecker* instance_checker = nullptr;
    std::string cmd_line_config_file;
    FrameMaker vn2_frame_maker;
    FrameMaker tovek_frame_maker;
    std::unique_ptr<TerminationSignalWatcher> signal_watcher;
    std::unique_ptr<ModalDialogs> modal_dialogs;
    std::unique_ptr<EventLoopGapWatch> gap_watch;
    std::unique_ptr<wxTimer> termination_timer;
    bool terminating = false;
    mutable int handler_depth = 0;
    // The signal watcher's way to the GUI thread.
    ThreadToWindow to_app{this};
};

// The program's entry after the application factory: the allocator bounded to a few arenas,
// assertions off and informational logging for the whole run, SIGINT, SIGTERM and SIGHUP blocked before any
// thread exists (a watcher thread of OrvaneApp takes them), the font configuration loading on a thread of its
// own while the framework starts, then the framework's entry.
int RunOrvaneProgram(int argc, char** argv);

// Writes "/last_screen" ("VN2" or "TOVEK") to the settings file.
void WriteLastScreen(const wxString& screen);
// Reads "/last_screen" (empty when missing).
wxString ReadLastScreen();

// The VN2 window as the application opens it: built at `pos`, titled, coloured, sized, shown,
// then loaded with the first configuration that succeeds (LoadStartConfiguration).
OrvaneFrameBase* MakeVN2MainWindow(const wxPoint& pos, const std::string& cmd_line_config_file);
// The TOVEK window as the application opens it: built at `pos`, coloured and shown.
OrvaneFrameBase* MakeTOVEKMainWindow(const wxPoint& pos);

// The main window among the top-level windows (null in the gap of a switch).
OrvaneFrameBase* FindMainWindow();
