#pragma once
// What the drivers of the whole-panel tables share (signal_panel_main.cpp, box_panel_main.cpp,
// ending_panel_main.cpp): the panel as the program runs it, worked with real clicks and keys by
// a list of steps that a timer takes one after the other, each with a deadline. A driver says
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

#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"

class ISpeakerClient;
class VN2MainFrame;
class wxCheckListBox;
class wxMessageDialog;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

namespace paneldriver {

// One line on standard output, at once.
void Say(const std::string& line);
std::string Home();
// The parts of a row's description ("action,flag,flag"), split at the commas; empty parts stay.
std::vector<std::string> RowParts(const char* variable);

// The shown main window, or null (also once it has been closed).
VN2MainFrame* Panel();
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

// Follows the message boxes, answering none of them: every box opens for real. "BOX <text>"
// (line breaks as "|") is said once a box has closed.
class BoxLog : public wxModalDialogHook {
public:
    BoxLog() { Register(); }
    ~BoxLog() override { Unregister(); }
    // The innermost box open now, or null.
    wxMessageDialog* Open() const { return open.empty() ? nullptr : open.back(); }
    int Closed() const { return closed; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxMessageDialog*> open;
    int closed = 0;
};

ISpeakerClient* ClientNamed(VN2MainFrame* panel, const std::string& name);
int IndexOf(VN2MainFrame* panel, ISpeakerClient* client);
// What a drop of the speaker's list entry on room-view location `location` hands to it.
void Place(VN2MainFrame* panel, ISpeakerClient* client, std::size_t location);
bool Placed(VN2MainFrame* panel, ISpeakerClient* client);

struct Step {
    std::string name;
    std::function<bool()> done;  // run each tick until true
    int deadline_ms = 8000;
};

// Runs `act` once, from a fresh event of its own (it may open a modal loop, as a click would),
// then waits for `until`.
Step Once(const std::string& name, std::function<void()> act, std::function<bool()> until,
          int deadline_ms = 8000);
// Waits `ms` milliseconds (for what must not come, e.g. a second box).
Step Pause(const std::string& name, int ms);
// Waits until `window` is on the screen where the window manager put it: the same rectangle
// for a few ticks (a click aimed at a window that still moves lands elsewhere).
Step Settled(const std::string& name, std::function<wxWindow*()> window);

class Steps;
// The first steps of every row: the shown window once its first idle time has chosen its
// address, then a click on Discover, until both emulated speakers ("Speaker A", "Speaker B")
// are listed. The pointers are set as the steps go.
void AddStartAndDiscovery(Steps& steps, VN2MainFrame*& panel, ISpeakerClient*& a, ISpeakerClient*& b);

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
// started: it reads its row itself), which goes before the program ends ("EXIT").
template <typename Driver>
class DrivenApp : public OrvaneApp {
public:
    bool OnInit() override {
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
