#pragma once
// Helpers for tests that run real windows under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <wx/eventfilter.h>
#include <wx/gdicmn.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/testing.h>

class wxDialog;
class wxWindow;

class wxEventLoopBase;
class wxEventLoopActivator;

namespace vn2test {

// The GUI test main runs no event loop of its own, and without an active one the toolkit
// delivers no timers, paint or X input. A test fixture holds one of these (first, so that it
// outlives the windows) for as long as its test runs; it does nothing when a loop is already
// active.
class ActiveEventLoop {
public:
    ActiveEventLoop();
    ~ActiveEventLoop();
    ActiveEventLoop(const ActiveEventLoop&) = delete;
    ActiveEventLoop& operator=(const ActiveEventLoop&) = delete;

private:
    std::unique_ptr<wxEventLoopBase> loop;
    std::unique_ptr<wxEventLoopActivator> activate;
};

// An assertion handler (wxSetAssertHandler) that turns a toolkit assertion into a test failure
// at the place it names.
void AssertAsTestFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg);

// What every GUI test program sets up before its first test (the test mains call it once): a
// wx assertion fails the running test at the place it names instead of opening the assertion
// dialog, and a modal dialog or message box that nothing of the test answers (wxTEST_DIALOG,
// a test's own modal hook) fails the running test at once, naming its text, and is answered
// Cancel instead of waiting for a person until the test's time runs out. A hook the program
// registers after this call is asked first, as is every hook a test registers.
void FailUnexpectedDialogsAndAssertions();

// While one lives, modal dialogs show for real, for a test that drives a dialog's own modal
// loop (real clicks and keys, a timer that ends it): the one dialog it names, or every dialog
// but message boxes (pop-ups and dialogs the program opens), or every one.
class RealDialogs {
public:
    enum Kinds { ButMessageBoxes, AndMessageBoxes };
    explicit RealDialogs(Kinds kinds = ButMessageBoxes);
    explicit RealDialogs(const wxDialog& only);
    ~RealDialogs();
    RealDialogs(const RealDialogs&) = delete;
    RealDialogs& operator=(const RealDialogs&) = delete;

    bool Allows(const wxDialog* dialog) const;

private:
    const wxDialog* only = nullptr;
    Kinds kinds = ButMessageBoxes;
};

// Expects the program's message box (wxTEST_DIALOG): its text, the caption "Orvane Audio"
// and, when `icon` is given (wxICON_ERROR, wxICON_QUESTION, ...), its icon; answers `answer`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit ExpectMessage(const wxString& text, int answer = wxID_OK, long icon = 0)
        : text(text), answer(answer), icon(icon) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    wxString text;
    int answer;
    long icon;
};

// How many boxes an ExpectMessage has answered in this run: a test waits for it to grow
// where a box comes after events of the system's (keys, focus) that a busy machine delays.
int AnsweredMessages();

// Runs the event loop for about `ms` milliseconds (timers, queued events, paint); activates
// a loop for that time when none is active.
void PumpEvents(int ms = 50);

// Runs the event loop until `done` holds or the deadline passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int deadline_ms = 5000);

// Saves a picture of the whole screen (X root window) as PNG; returns false without a display
// or without the `import` tool. Used to look at what a window draws.
bool SaveScreenshot(const std::string& png_path);
// Whether the tool SaveScreenshot runs is installed (ImageMagick's import): a test that reads
// the screen skips without it, and fails when a screenshot fails with it.
bool ScreenshotToolInstalled();

// With the environment variable `folder_variable` naming a folder, saves a picture of the
// whole screen there as `name`.png (pictures a person asks for to look at a window).
void SaveScreenshotIfAsked(const char* folder_variable, const std::string& name);

// Saves what one window draws as PNG (wxWindowDC blit).
bool SaveWindowPicture(wxWindow* win, const std::string& png_path);

// Whether `box` lies centred over `over` (both on the screen), to the pixel that halving an odd
// size leaves.
testing::AssertionResult IsCentredOver(const wxRect& box, const wxRect& over);

// Whether a window manager manages the display (tests registered with WINDOW_MANAGER run
// under openbox; see tests/support/own_display.sh).
bool WindowManagerRunning();

// What the X server shows of the top-level window titled `title`: the size of the program's
// own window and the frame the window manager puts around it (_NET_FRAME_EXTENTS; zero
// without a manager). Read from outside the toolkit, which may believe another size.
struct ScreenGeometry {
    bool found = false;
    int x = 0, y = 0;  // the program's window on the screen
    int width = 0;
    int height = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
    // Window and frame together: what the toolkit calls the window's size.
    int OuterWidth() const { return width + left + right; }
    int OuterHeight() const { return height + top + bottom; }
};
ScreenGeometry ScreenGeometryOf(const wxString& title);
// The same for a top-level window of this program (found by its X window, so also one
// without a title); not found while it has no X window.
ScreenGeometry ScreenGeometryOf(wxWindow* top_level);
// The size of the X screen (0 x 0 without a display).
wxSize ScreenSize();

// Hands `seen` every event the program processes while this lives, before the event's own
// handlers run (a check made between events therefore comes after them).
//   bool released = false;
//   const EventWatch watch([&](wxEvent& e) { released |= e.GetEventType() == wxEVT_LEFT_UP; });
class EventWatch : public wxEventFilter {
public:
    explicit EventWatch(std::function<void(wxEvent&)> seen) : seen(std::move(seen)) {
        wxEvtHandler::AddFilter(this);
    }
    ~EventWatch() override { wxEvtHandler::RemoveFilter(this); }
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    int FilterEvent(wxEvent& event) override {
        seen(event);
        return Event_Skip;
    }

private:
    std::function<void(wxEvent&)> seen;
};

// Answers one message box with OK and keeps its text (UTF-8); Optional() keeps the type, so a
// box that must not come is caught as text instead of being shown for real.
class CaptureMessage : public wxExpectModalBase<wxMessageDialog, CaptureMessage> {
public:
    explicit CaptureMessage(std::string* text) : text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text = dialog->GetMessage().utf8_string();
        return wxID_OK;
    }

private:
    std::string* text;
};

}  // namespace vn2test
