/*
 * Gives each pop-up test a shown frame and an active event loop, plus helpers that type through
 * the simulator and run code inside a modal loop under a deadline. SetUp creates the loop before
 * the frame so the frame's events can be pumped, and TearDown destroys the frame and pumps once
 * more before dropping the loop.
 */
#include "popup_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <wx/app.h>
#include <wx/timer.h>

#include "app/widgets/ThemeColours.h"
#include "support/gui_test_support.h"

void PopupTest::SetUp() {
    event_loop.emplace();
    frame = new wxFrame(nullptr, wxID_ANY, "popups", wxPoint(40, 40), wxSize(700, 500));
    frame->SetBackgroundColour(ThemeColours::WindowBackground);
    frame->Show();
    frame->Raise();
    vn2test::PumpEvents(150);
}

void PopupTest::TearDown() {
    frame->Destroy();
    vn2test::PumpEvents(50);
    event_loop.reset();
}

void PopupTest::TypeInto(wxTextCtrl* box, const std::string& text, int key) {
    box->SetFocus();
    vn2test::PumpEvents(120);  // the focus handler runs and the idle handler selects the text
    box->SelectAll();
    sim.Text(text.c_str());
    vn2test::PumpEvents(80);
    if (key != 0) {
        sim.Char(key);
        vn2test::PumpEvents(80);
    }
}

void PopupTest::WhenModal(std::function<void()> action) {
    // CallAfter's action runs only when an event loop dispatches, so called just before ShowModal
    // it runs inside that modal loop; the pump then lets the dialog map first.
    wxTheApp->CallAfter([action = std::move(action)] {
        vn2test::PumpEvents(150);
        action();
    });
}

int PopupTest::ShowModalBounded(wxDialog& dialog, int deadline_ms) {
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) {
        // The timer ends the loop only if the dialog is still modal, so a test that closed it in
        // time keeps its own result.
        if (dialog.IsModal())
            dialog.EndModal(kModalTimedOut);
    });
    guard.StartOnce(deadline_ms);
    const vn2test::RealDialogs shown(dialog);
    return dialog.ShowModal();
}

void PopupTest::SavePicture(const std::string& name) {
    vn2test::SaveScreenshotIfAsked("VN2_POPUP_PICTURES", name);
}
