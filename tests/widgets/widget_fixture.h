#pragma once
// A shown frame with a dark panel to put controls on, and helpers for real mouse and key
// input (wxUIActionSimulator) and for reading back what the screen shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include "support/gui_test_support.h"

class WidgetTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Real pointer input at a point of `win`'s client area.
    void MoveTo(wxWindow* win, wxPoint client_point);
    void MoveToCentre(wxWindow* win);
    void ClickCentre(wxWindow* win);
    // The simulator's button and key events can sit in its X connection's buffer; a pointer
    // move to where the pointer already is sends them.
    void Flush();

    // A child of the panel that paints a vertical gradient, as the main window does behind
    // its labels and buttons.
    wxWindow* GradientArea(wxPoint pos, wxSize size);

    // The whole screen as an image (Xvfb root window); empty when it cannot be taken.
    wxImage GrabScreen();
    // The colour of the screen pixel at a point of `win`'s client area.
    wxColour PixelAt(const wxImage& screen, wxWindow* win, wxPoint client_point);

    // Runs `action` from inside the next modal loop, once its dialog is on screen.
    void WhenModal(std::function<void()> action);

    // ShowModal, ended with kModalTimedOut when the dialog is still open after `deadline_ms`:
    // a guard against a dialog that never closes, longer than every wait a test makes inside
    // the loop, so that it never ends a check that is still waiting on a busy machine.
    static constexpr int kModalTimedOut = -12345;
    static int ShowModalBounded(wxDialog& dialog, int deadline_ms = 60000);

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxUIActionSimulator sim;
    std::unique_ptr<wxTimer> modal_watch;
    // The test main runs no event loop; without an active one, wxApp::Pending() is false and
    // PumpEvents would deliver no X event and fire no timer.
    std::optional<vn2test::ActiveEventLoop> event_loop;
};

// Collects wxEVT_BUTTON / wxEVT_CHECKBOX / custom command events seen by a window.
struct CommandLog {
    int count = 0;
    int last_id = wxID_NONE;
    int last_int = -1;
    wxString last_string;
    wxObject* last_object = nullptr;
    void Record(wxCommandEvent& e) {
        ++count;
        last_id = e.GetId();
        last_int = e.GetInt();
        last_string = e.GetString();
        last_object = e.GetEventObject();
    }
};
