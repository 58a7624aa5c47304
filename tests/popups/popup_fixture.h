#pragma once
// A shown frame to open the pop-ups over, with real key input (wxUIActionSimulator) and the
// helpers that run code from inside a modal loop with a deadline.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include "support/gui_test_support.h"

class PopupTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Focus `box`, select its text, type `text` and, unless `key` is 0, press `key`.
    void TypeInto(wxTextCtrl* box, const std::string& text, int key = WXK_RETURN);

    // Runs `action` from inside the next modal loop, once the dialog has mapped.
    static void WhenModal(std::function<void()> action);
    static constexpr int kModalTimedOut = -12345;
    // ShowModal ended with kModalTimedOut when the dialog is still open after `deadline_ms`:
    // a guard against a dialog that never closes, not a measure of time. It ends the loop
    // under a check that still waits (the window manager on a busy machine may take seconds),
    // so it is longer than every wait a test makes inside the loop.
    static int ShowModalBounded(wxDialog& dialog, int deadline_ms = 60000);

    // With VN2_POPUP_PICTURES set to a folder, saves the screen there as `name`.png.
    static void SavePicture(const std::string& name);

    wxFrame* frame = nullptr;
    wxUIActionSimulator sim;

private:
    // The test main runs no main loop; timers and pending events are dispatched only while
    // some loop is active.
    std::optional<vn2test::ActiveEventLoop> event_loop;
};

// Answers one message box and notes its text and caption ("message|caption").
class NoteMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit NoteMessage(wxString* seen) : seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        *seen = dlg->GetMessage() + "|" + dlg->GetTitle();
        return wxID_OK;
    }

private:
    wxString* seen;
};
