#pragma once
// The application object: one per process. It refuses a second instance of the same user,
// reads the command line (one optional configuration file), opens the VN2 main window, opens
// the next main window when one asks for a switch (RestartGuiEvent), ends the program the
// normal way on SIGINT/SIGTERM, writes the protocol log at exit when asked to, and turns a
// failure that nothing handled into a crash report.
//
// Exit on last window stays on, except during a switch (OrvaneFrameBase::SwitchTo turns it
// off, OnRestartGui turns it on again), so closing the main window ends the program.
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>

#include "app/RestartGuiEvent.h"

class OrvaneFrameBase;
class TerminationSignalWatcher;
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

    // The one way SIGINT and SIGTERM act (GUI thread): the main window is closed the way its
    // close box closes it.
    void OnTerminationSignal(int signal_number);

    // Binds RestartGuiEvent to OnRestartGui (done by OnInit; tests call it themselves).
    void BindRestartGui();

    const std::string& GetCmdLineConfigFile() const { return cmd_line_config_file; }
    void SetCmdLineConfigFile(const std::string& path) { cmd_line_config_file = path; }
    // Replace how each window is built (tests).
    void SetVN2FrameMaker(FrameMaker maker) { vn2_frame_maker = std::move(maker); }
    void SetTOVEKFrameMaker(FrameMaker maker) { tovek_frame_maker = std::move(maker); }

private:
    // The crash path of an exception nothing handled (not in a signal handler).
    void ReportFatalError(const std::string& what);

    wxSingleInstanceChecker* instance_checker = nullptr;
    std::string cmd_line_config_file;
    FrameMaker vn2_frame_maker;
    FrameMaker tovek_frame_maker;
    std::unique_ptr<TerminationSignalWatcher> signal_watcher;
};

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
