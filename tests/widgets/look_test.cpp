// Not a check: puts every control on screen and saves a picture, to look at by eye.
// Run with --gtest_also_run_disabled_tests; the picture goes to $VN2_WIDGETS_SHOT or /tmp.
#include "widget_fixture.h"

#include <cstdlib>

#include <wx/checkbox.h>

#include "app/widgets/CheckBoxStatic.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/VN2AboutDialog.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/gui_test_support.h"

// Each control is placed at a fixed point on the panel, so the saved picture has the same layout
// on every run.
TEST_F(WidgetTest, DISABLED_ShowEveryControl) {
    frame->SetSize(wxSize(900, 520));
    // An enabled button, a disabled one and a button whose label is wider than its 80 by 21
    // pixels, so clipped text can be seen beside normal text.
    new YButton(panel, wxID_ANY, "Discover", wxPoint(20, 20), wxSize(100, 30));
    auto* disabled = new YButton(panel, wxID_ANY, "Save Current", wxPoint(140, 20), wxSize(100, 30));
    disabled->Enable(false);
    new YButton(panel, wxID_ANY, "A label far too wide", wxPoint(260, 20), wxSize(80, 21));
    new YStaticText(panel, wxID_ANY, "YStaticText: Mute", wxPoint(20, 70));
    auto* tt = new TransparentText(panel, wxID_ANY, "TransparentText centred", wxPoint(20, 100),
                                   wxSize(300, 24), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    tt->SetForegroundColour(*wxWHITE);
    auto* et = new EditableTransparentText(panel, wxID_ANY, "New Configuration", 30, wxPoint(20, 130),
                                           wxSize(300, 28), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    et->SetForegroundColour(*wxWHITE);
    // The editable text is drawn four points larger than its default font.
    wxFont big = et->GetFont();
    big.SetPointSize(big.GetPointSize() + 4);
    et->SetFont(big);
    auto* ell = new TransparentText(panel, wxID_ANY, "An ellipsized long scene title here", wxPoint(20, 165),
                                    wxSize(150, 24), wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    ell->SetForegroundColour(*wxWHITE);
    new CheckBoxStatic(panel, wxID_ANY, " Discover on startup", wxPoint(20, 200));
    auto* ticked =
        new CheckBoxStatic(panel, wxID_ANY, " Snap speakers to grid (Custom config only)", wxPoint(20, 230));
    ticked->SetValue(true);
    const char* icons[] = {"clear_eq.png",       "export_tunings.png", "import_tunings.png",
                           "load_config.png",    "locate_speaker.png", "new_config.png",
                           "rename_eq.png",      "save_config.png",    "speaker_delay.png",
                           "speaker_rename.png", "speaker_trim.png"};
    // Buttons are spaced 56 pixels apart from x 20. The check x == 20 + 56 * 10 = 580 matches only
    // the eleventh button, the last one, so only that button shows its disabled look.
    int x = 20;
    for (const char* icon : icons) {
        auto* b = new ImgButton(icon, panel, wxID_ANY, ThemeColours::WindowBackground, "", wxPoint(x, 280));
        if (x == 20 + 56 * 10)
            b->Enable(false);
        x += 56;
    }
    auto* popup = new Flyout(frame, wxID_ANY, "", wxPoint(450, 400), wxSize(388, 155), wxBORDER_SIMPLE);
    popup->SetBackgroundColour(ThemeColours::PopupBackground);
    new YButton(popup, wxID_OK, "OK", wxPoint(20, 100), wxSize(80, 21));
    new YStaticText(popup, wxID_ANY, "Flyout pop-up", wxPoint(20, 20));
    popup->AnimateOpening();
    popup->Show();
    auto* about = new VN2AboutDialog(frame);
    // x 980 lies beyond the frame's 900-pixel width, so the dialog sits apart from the controls.
    about->Move(wxPoint(980, 40));
    about->Show();
    // The second icon starts at 20 + 56 = 76, so x 100 is 24 pixels inside it; y 300 is 20 pixels
    // below the row's top at 280.
    MoveTo(panel, wxPoint(20 + 56 + 24, 300));  // hover the second icon
    // The 800 ms of events let the flyout, the dialog and the hover paint before the screenshot.
    vn2test::PumpEvents(800);
    // A path in the environment variable wins; without one, the picture goes to the fixed file
    // under /tmp.
    const char* out = std::getenv("VN2_WIDGETS_SHOT");
    EXPECT_TRUE(vn2test::SaveScreenshot(out ? out : "/tmp/widgets-shot.png"));
    // The flyout and the about dialog are top-level windows made by this test, and both are
    // destroyed before it ends.
    about->Destroy();
    popup->Destroy();
}
