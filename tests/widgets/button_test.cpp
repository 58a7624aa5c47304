/*
 * Exercises YButton through simulated mouse and keyboard input on a live window. Each test builds
 * either a button in the fixture's panel or a dialog holding two of them, then drives the pointer
 * or keys with the fixture's simulator and pumps the event loop. It then checks the commands a
 * panel handler logged, the face colour the button reports, or pixels grabbed from the screen.
 * Dialog tests queue their input with WhenModal so it runs inside the modal loop that
 * ShowModalBounded starts, and then read the end code that loop returns.
 */
#include "QVRConnect/Utf8.h"
#include "widget_fixture.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

// Compares each channel within a tolerance rather than exactly, since a grabbed screen pixel can
// differ by a few steps from the painted colour; an invalid colour on either side, as from a
// failed grab, is never near.
bool Near(const wxColour& a, const wxColour& b, int tolerance = 6) {
    return a.IsOk() && b.IsOk() && std::abs(a.Red() - b.Red()) <= tolerance &&
           std::abs(a.Green() - b.Green()) <= tolerance && std::abs(a.Blue() - b.Blue()) <= tolerance;
}

// Used only in failure messages: prints the colour in CSS syntax, or the word invalid when the
// grab gave no colour.
std::string Rgb(const wxColour& c) {
    return c.IsOk() ? ToUtf8(c.GetAsString(wxC2S_CSS_SYNTAX)) : "invalid";
}

class YButtonTest : public WidgetTest {
protected:
    // Each test gets a fresh 120 by 40 button at a fixed place; button commands reach the panel's
    // handler, so the log counts clicks, and the pump lets the window appear before any pointer is
    // moved onto it.
    void SetUp() override {
        WidgetTest::SetUp();
        button = new YButton(panel, 4242, "Press", wxPoint(60, 60), wxSize(120, 40));
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.Record(e); });
        PumpEvents(100);
    }
    YButton* button = nullptr;
    CommandLog clicks;
};

TEST_F(YButtonTest, ClickSendsOneCommandWithItsId) {
    ClickCentre(button);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return clicks.count > 0; }, 2000));
    // The extra pump after the first command gives a duplicate command time to arrive before the
    // count is checked.
    PumpEvents(100);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last_id, 4242);
    EXPECT_EQ(clicks.last_object, button);
}

TEST_F(YButtonTest, PressInsideReleaseOutsideSendsNothing) {
    MoveToCentre(button);
    sim.MouseDown();
    Flush();
    PumpEvents(80);
    // The button is still held when the pointer leaves it, so the release outside must cancel the
    // press and send no command.
    MoveTo(button, wxPoint(-30, -30));
    sim.MouseUp();
    Flush();
    PumpEvents(120);
    EXPECT_EQ(clicks.count, 0);
}

TEST_F(YButtonTest, FaceColoursFollowHoverAndEnabledState) {
    // Reads the colour the button would paint rather than the screen, so no screenshot tool is
    // needed; the pointer starts off the button so the normal face is seen.
    MoveTo(button, wxPoint(-40, -40));
    EXPECT_EQ(button->CurrentFaceColour(), wxColour(83, 186, 235));

    MoveToCentre(button);
    EXPECT_TRUE(button->IsHover());
    EXPECT_EQ(button->CurrentFaceColour(), wxColour(153, 217, 234));

    // Disabled wins over hover.
    button->Enable(false);
    EXPECT_EQ(button->CurrentFaceColour(), wxColour(192, 192, 192));

    // A disabled parent disables the look too.
    button->Enable(true);
    // Only the panel is disabled and the button itself stays enabled, so the grey face must come
    // from the parent's state.
    panel->Enable(false);
    EXPECT_EQ(button->CurrentFaceColour(), wxColour(192, 192, 192));
    panel->Enable(true);
}

TEST_F(YButtonTest, ScreenShowsFaceAndDisabledGrey) {
    MoveTo(button, wxPoint(-40, -40));
    PumpEvents(100);
    // A point on the face away from the label.
    const wxPoint face_point(8, 20);
    // Skips rather than fails where no screenshot tool exists, since no pixel can be read there.
    if (!vn2test::ScreenshotToolInstalled())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import)";
    wxImage screen = GrabScreen();
    ASSERT_TRUE(screen.IsOk()) << "the screenshot failed";
    EXPECT_TRUE(Near(PixelAt(screen, button, face_point), wxColour(83, 186, 235)))
        << Rgb(PixelAt(screen, button, face_point));

    button->Enable(false);
    // Repaints do not happen at once, so the grab is retried up to ten times, 100 ms apart, until
    // the grey shows; the check after the loop reports the last grab if it never does.
    for (int attempt = 0; attempt < 10; ++attempt) {
        PumpEvents(100);
        screen = GrabScreen();
        if (Near(PixelAt(screen, button, face_point), wxColour(192, 192, 192)))
            break;
    }
    EXPECT_TRUE(Near(PixelAt(screen, button, face_point), wxColour(192, 192, 192)))
        << Rgb(PixelAt(screen, button, face_point));
}

TEST_F(YButtonTest, EnableReportsWhetherTheStateChanged) {
    EXPECT_FALSE(button->Enable(true));  // already enabled: still repaints, reports false
    EXPECT_TRUE(button->Enable(false));
    EXPECT_FALSE(button->Enable(false));
    EXPECT_TRUE(button->Enable(true));
}

TEST_F(YButtonTest, DisabledButtonSendsNothing) {
    button->Enable(false);
    ClickCentre(button);
    EXPECT_EQ(clicks.count, 0);
}

TEST_F(YButtonTest, SpaceActivatesTheFocusedButton) {
    MoveToCentre(button);
    // Focus is set explicitly and pumped so the simulated space key goes to the button.
    button->SetFocus();
    PumpEvents(80);
    sim.Char(' ');
    Flush();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return clicks.count > 0; }, 2000));
    PumpEvents(100);
    EXPECT_EQ(clicks.count, 1);
}

// A dialog built like the program's: a text box, OK as the default button and Cancel.
class ButtonDialog : public wxDialog {
public:
    // Lays out the text box, OK and Cancel vertically and makes OK the default. Cancel gets an
    // extra handler for its id that counts calls and skips, so the dialog's standard handling
    // still ends the modal loop with wxID_CANCEL.
    ButtonDialog() : wxDialog(nullptr, wxID_ANY, "Buttons", wxPoint(80, 80), wxSize(320, 160)) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        text = new wxTextCtrl(this, wxID_ANY, "abc");
        sizer->Add(text, wxSizerFlags().Expand().Border());
        ok = new YButton(this, wxID_OK, "OK", wxDefaultPosition, wxSize(80, 21));
        cancel = new YButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxSize(80, 21));
        sizer->Add(ok, wxSizerFlags().Border());
        sizer->Add(cancel, wxSizerFlags().Border());
        SetSizer(sizer);
        ok->SetDefault();
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent& e) {
                ++cancel_handler_calls;
                e.Skip();  // the framework's standard handling ends the dialog
            },
            wxID_CANCEL);
    }
    wxTextCtrl* text;
    YButton* ok;
    YButton* cancel;
    // Lets a test prove that Escape went through the Cancel button's command and did not close the
    // dialog some other way.
    int cancel_handler_calls = 0;
};

class YButtonDialogTest : public WidgetTest {};

// Enter typed in a text box that does not consume it must reach the default button and end the
// dialog with OK.
TEST_F(YButtonDialogTest, EnterInATextBoxActivatesTheDefaultButton) {
    ButtonDialog dialog;
    EXPECT_TRUE(dialog.ok->IsDefault());
    WhenModal([&] {
        MoveToCentre(dialog.text);
        dialog.text->SetFocus();
        PumpEvents(80);
        sim.Char(WXK_RETURN);
        Flush();
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
}

TEST_F(YButtonDialogTest, EscapeRunsTheCancelButton) {
    ButtonDialog dialog;
    WhenModal([&] {
        MoveToCentre(dialog.text);
        dialog.text->SetFocus();
        PumpEvents(80);
        sim.Char(WXK_ESCAPE);
        Flush();
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_CANCEL);
    // Exactly one call shows that Escape ran the Cancel command once.
    EXPECT_EQ(dialog.cancel_handler_calls, 1);
}

// Enter on a focused button runs that button and not the default, so the dialog ends with Cancel
// even though OK is the default.
TEST_F(YButtonDialogTest, EnterOnAFocusedButtonActivatesThatButton) {
    ButtonDialog dialog;
    WhenModal([&] {
        MoveToCentre(dialog.cancel);
        dialog.cancel->SetFocus();
        PumpEvents(80);
        sim.Char(WXK_RETURN);
        Flush();
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_CANCEL);
}

}  // namespace
