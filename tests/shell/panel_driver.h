#pragma once
// What the drivers of the whole-panel tables share (signal_panel_main.cpp, box_panel_main.cpp):
// the panel as the program runs it, worked with real clicks and keys by a list of steps that a
// timer takes one after the other, each with a deadline. A driver says what it reached on
// standard output, one line each, which the table test reads: "STEP <name>" when a step is
// done, "FAIL <name>" when it did not come in time (nothing further is done then), and lines of
// its own ("READY ...").
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/timer.h>

#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"

class ISpeakerClient;
class VN2MainFrame;
class wxCheckListBox;
class wxMessageDialog;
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
// A key pressed and released, with modifiers (wxMOD_...).
void Key(int key, int modifiers = wxMOD_NONE);
// The keys that type `text` (printable ASCII) on a US keyboard: {key, modifiers} each, Shift
// for capitals and the upper signs of a key.
std::vector<std::pair<int, int>> KeysOf(const std::string& text);

// A point on speaker list entry `index`, right of its check box.
wxPoint ListEntryOnScreen(wxCheckListBox* list, int index);

// The buttons of a message box (a GTK dialog), by the answer they give.
enum class BoxButton { Ok, Cancel, Yes, No };
// Where that button of the box is on the screen (empty while the box is not on the screen, or
// has no such button).
wxRect BoxButtonOnScreen(wxMessageDialog* box, BoxButton button = BoxButton::Ok);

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

class Steps;
// The first steps of every row: the shown window once its first idle time has chosen its
// address, then a click on Discover, until both emulated speakers ("Speaker A", "Speaker B")
// are listed. The pointers are set as the steps go.
void AddStartAndDiscovery(Steps& steps, VN2MainFrame*& panel, ISpeakerClient*& a, ISpeakerClient*& b);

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
