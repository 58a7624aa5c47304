#pragma once
// What the drivers of the whole-panel tables share (signal_panel_main.cpp, box_panel_main.cpp,
// ending_panel_main.cpp, and the TOVEK window's and the USB copy's in tests/tovek and
// tests/delivery): the panel as the program runs it, worked with real clicks and keys by a list
// of steps that a timer takes one after the other, each with a deadline. A driver says
// what it reached on standard output, one line each, which the table test reads: "STEP <name>"
// when a step is done, "FAIL <name>" when it did not come in time (nothing further is done
// then), and lines of its own ("READY ...").
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"

class ISpeakerClient;
class SpeakerTrim;
class VN2MainFrame;
class wxCheckListBox;
class wxDialog;
class wxFrame;
class wxMessageDialog;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

namespace paneldriver {

// One line on standard output, at once.
void Say(const std::string& line);
// `text` on one line: its line breaks as "|".
std::string OneLine(const wxString& text);
std::string Home();
// The parts of a row's description ("action,flag,flag"), split at the commas; empty parts stay,
// and empty ones are added up to `fields` parts.
std::vector<std::string> RowParts(const char* variable, std::size_t fields = 1);
// The value of the environment variable `variable` (a row's description as it was given, a file
// the test names), empty when it is not set.
std::string Env(const char* variable);

// The shown main window, or null (also once it has been closed).
VN2MainFrame* Panel();
// The dialog of type T that runs its modal loop, or null.
template <typename T>
T* OpenModal() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->IsModal())
            return dialog;
    return nullptr;
}
// The delay and trim pop-up while it is open, or null.
SpeakerTrim* TrimPopup(VN2MainFrame* panel);
// The text box of the open delay and trim pop-up that the word names: ms, feet, metres, trim.
wxTextCtrl* TrimPopupBox(VN2MainFrame* panel, const std::string& name);
// The pop-up the word names while it is open, or null: trim (the delay and trim pop-up), rename,
// standby, info (the speaker information dialog).
wxDialog* PopupNamed(VN2MainFrame* panel, const std::string& name);
// Whether `window` is shown, and a pop-up that slides open has slid open and stands still.
bool ShownStill(wxWindow* window);
// A click on what opens the pop-up the word names (trim, rename, standby; nothing for others).
void ClickOpener(VN2MainFrame* panel, const std::string& name);
// The modal loops the program follows (OrvaneApp's ModalDialogs).
const ModalDialogs& Loops();
bool InnermostIs(ModalDialogs::Kind kind);

// Real pointer input: the pointer goes to the point, rests a moment, and the button clicks.
void ClickAt(const wxPoint& screen_point, bool right = false);
void ClickCentre(wxWindow* window, bool right = false);
// A point on speaker list entry `index`, right of its check box.
wxPoint ListEntryOnScreen(wxCheckListBox* list, int index);

// Keys as a user presses them (the toolkit's simulated input); `TypeText` types printable ASCII
// as KeysOf has it.
void PressKey(int key, int modifiers = 0);
void TypeText(const std::string& text);
// The keys that type `text` (printable ASCII) on a US keyboard: {key, modifiers} each, Shift
// for capitals and the upper signs of a key.
std::vector<std::pair<int, int>> KeysOf(const std::string& text);

// Where the button of a message box (the toolkit's own dialog) that answers `answer` (wxID_OK,
// wxID_YES, wxID_NO, wxID_CANCEL) is on the screen; empty while the box is not on the screen.
wxRect BoxButtonOnScreen(wxMessageDialog* box, int answer);
// The close button in the title bar the window manager (openbox) draws over `window`, on the
// screen: the top-right corner of the frame around it.
wxPoint CloseButtonOnScreen(wxTopLevelWindow* window);
// A point on the first title of `frame`'s menu bar (File), on the screen.
wxPoint MenuTitleOnScreen(wxFrame* frame);
// Whether the window manager has framed `window` (a title bar above it): until then it may still
// move to where the manager places it. Without a window manager, whether there is a window.
bool Framed(wxTopLevelWindow* window);

// Follows the message boxes, answering none of them: every box opens for real. "BOX <text>"
// (line breaks as "|") is said once a box has closed, or as it opens (`Said::opening`: for a
// program whose boxes nobody answers, which the test ends while one is open).
class BoxLog : public wxModalDialogHook {
public:
    enum class Said { closing, opening };
    explicit BoxLog(Said said = Said::closing) : said(said) { Register(); }
    ~BoxLog() override { Unregister(); }
    // The innermost box open now, or null.
    wxMessageDialog* Open() const { return open.empty() ? nullptr : open.back(); }
    int Closed() const { return closed; }
    // Whether the innermost box is open, on the screen and where the window manager put it: framed,
    // and its OK, Yes or Cancel button in the same place for a few calls (a step's ticks).
    bool Ready();
    // A real click on the innermost box's button that answers `answer`, from an event of its own
    // (none while the box has no such button on the screen).
    void Click(int answer);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    Said said;
    std::vector<wxMessageDialog*> open;
    int closed = 0;
    wxRect ready_button;
    int ready_still = 0;
};

ISpeakerClient* ClientNamed(VN2MainFrame* panel, const std::string& name);
int IndexOf(VN2MainFrame* panel, ISpeakerClient* client);
// What a drop of the speaker's list entry on room-view location `location` hands to it.
void Place(VN2MainFrame* panel, ISpeakerClient* client, std::size_t location);
bool Placed(VN2MainFrame* panel, ISpeakerClient* client);

struct Step {
    std::string name;
    std::function<bool()> done;  // run each tick until true
    int deadline_ms = 20000;
};

// Runs `act` once, from a fresh event of its own (it may open a modal loop, as a click would),
// then waits for `until`.
Step Once(const std::string& name, std::function<void()> act, std::function<bool()> until,
          int deadline_ms = 20000);
// Runs `act` as Once does, and again every 2 s (and ten ticks) while `until` does not hold (and
// `again`, when given, allows it): for an action a busy machine may lose or hold up (a click made
// as the window manager moves its window) and that does no harm when it comes twice. Bounded by
// 30 s.
Step Repeated(const std::string& name, std::function<void()> act, std::function<bool()> until,
              std::function<bool()> again = {});
// Waits `ms` milliseconds (for what must not come, e.g. a second box).
Step Pause(const std::string& name, int ms);
// Says `line` (for the test: "READY <row>", a cue), and is done.
Step Saying(const std::string& name, const std::string& line);
// Waits until `window` is on the screen where the window manager put it, slid open when it is a
// pop-up that slides (ShownStill): the same rectangle for a few ticks (a click aimed at a window
// that still moves lands elsewhere).
Step Settled(const std::string& name, std::function<wxWindow*()> window);
// The box open when the step begins (BoxLog::Ready) answered with `answer`: its button clicked,
// again while the box is still open a second (and ten ticks) later, until it has closed (within
// 30 s).
Step BoxAnswered(const std::string& name, BoxLog& boxes, int answer);

class Steps;
// The first steps of every row: the shown window once its first idle time has chosen its
// address and the window manager has framed and placed it, then a click on Discover (again until
// the button has taken one), until both emulated speakers ("Speaker A", "Speaker B") are listed
// (within 30 s). The pointers are set as the steps go.
void AddStartAndDiscovery(Steps& steps, VN2MainFrame*& panel, ISpeakerClient*& a, ISpeakerClient*& b);

// A click on `client`'s speaker list entry, until it is the active speaker.
Step Select(const std::string& name, VN2MainFrame*& panel, ISpeakerClient*& client);
// The speaker list's menu for `client` (Locate, AES/EBU Channels, Speaker Information) opened
// with a right click on its entry, and its last item chosen with the keys, until `opened`. The
// right click comes again while no menu and no `dialog` (the speaker information's) are open:
// the click before it may still be ending its drag.
Step OpenInfo(VN2MainFrame*& panel, ISpeakerClient*& client, std::function<bool()> opened,
              std::function<wxWindow*()> dialog);
// The configuration saved through the program's Save As, its file chooser answering `path`.
Step SaveAs(VN2MainFrame*& panel, const std::string& path);
// What a drop of `client`'s list entry on room-view location `location` does, until it is
// placed there (and, with `unsaved`, the configuration has a change that is not saved).
Step Placing(const std::string& name, VN2MainFrame*& panel, ISpeakerClient*& client, std::size_t location,
             bool unsaved);
// "VANISH A" said (the test drops speaker A's connections then), until the panel has let A go.
Step Vanish(const std::string& name, VN2MainFrame*& panel);

// A click into a text box, until it has the keyboard focus, and then until the box's text is
// all selected (the pop-ups and the EQ rows select it at their next idle time; Ctrl+A when
// they have not): what is typed next replaces it.
void AddFocus(Steps& steps, const std::string& name, std::function<wxTextCtrl*()> box);
// AddFocus, then `text` typed, until the box shows it.
void AddTyping(Steps& steps, const std::string& name, std::function<wxTextCtrl*()> box,
               const std::string& text);

// Takes the steps one after the other, every 40 ms. A step may run a modal loop of its own (a
// click that opens a dialog): the timer keeps ticking inside it, and the next step waits for
// the loop to be there.
class Steps {
public:
    Steps();
    void Add(Step step) { steps.push_back(std::move(step)); }

private:
    void Tick();

    std::vector<Step> steps;
    wxTimer timer;
    std::size_t next = 0;
    bool ticking = false;
    bool started = false;
    std::chrono::steady_clock::time_point step_start;
};

// The program's own application object with a driver (made from nothing once the program has
// started: it reads its row itself), which goes before the program ends ("EXIT"). A driver with a
// static BeforeStart() sets there what the program reads as it starts (made-up drives, the serial
// ports).
template <typename Driver>
class DrivenApp : public OrvaneApp {
public:
    bool OnInit() override {
        if constexpr (requires { Driver::BeforeStart(); })
            Driver::BeforeStart();
        if (!OrvaneApp::OnInit())
            return false;
        driver = std::make_unique<Driver>();
        return true;
    }
    int OnExit() override {
        driver.reset();
        Say("EXIT");
        return OrvaneApp::OnExit();
    }

private:
    std::unique_ptr<Driver> driver;
};

}  // namespace paneldriver

// The program with `Driver` (DrivenApp): its own start, windows and ending.
#define VN2_PANEL_DRIVER_PROGRAM(Driver)        \
    using App = paneldriver::DrivenApp<Driver>; \
    wxIMPLEMENT_APP_NO_MAIN(App);               \
    int main(int argc, char** argv) {           \
        return RunOrvaneProgram(argc, argv);    \
    }
