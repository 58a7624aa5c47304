#include "widget_fixture.h"

#include <vector>

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/widgets/ThemeColours.h"
#include "app/widgets/VN2AboutDialog.h"
#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

class AboutDialogTest : public WidgetTest {};

TEST_F(AboutDialogTest, ContentsInOrder) {
    VN2AboutDialog dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "About Orvane Audio Control Panel");
    EXPECT_EQ(dialog.GetBackgroundColour(), ThemeColours::PopupBackground);
    EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dialog.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX));

    std::vector<wxWindow*> children(dialog.GetChildren().begin(), dialog.GetChildren().end());
    ASSERT_EQ(children.size(), 8u);

    auto* logo = dynamic_cast<wxStaticBitmap*>(children[0]);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetBitmap().GetSize(), wxSize(69, 82));

    EXPECT_EQ(children[1]->GetLabel(), "Orvane Audio Control Panel");
    EXPECT_TRUE(children[1]->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD);
    EXPECT_EQ(children[1]->GetForegroundColour(), *wxWHITE);

    auto* site = dynamic_cast<wxGenericHyperlinkCtrl*>(children[2]);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->GetURL(), kMakerWebSite);
    for (const wxColour& c : {site->GetNormalColour(), site->GetVisitedColour(), site->GetHoverColour()})
        EXPECT_EQ(c, wxColour(193, 227, 245));

    EXPECT_EQ(children[3]->GetForegroundColour(), *wxWHITE);  // the maker's line
    EXPECT_EQ(children[4]->GetLabel(), "This application uses code from ");
    auto* wx_link = dynamic_cast<wxGenericHyperlinkCtrl*>(children[5]);
    ASSERT_NE(wx_link, nullptr);
    EXPECT_EQ(wx_link->GetLabel(), "wxWidgets");
    EXPECT_EQ(wx_link->GetURL(), kWxWidgetsWebSite);
    EXPECT_EQ(children[6]->GetLabel(), ".");

    auto* ok = dynamic_cast<YButton*>(children[7]);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetId(), wxID_OK);
    EXPECT_EQ(ok->GetLabel(), "OK");
    EXPECT_TRUE(ok->IsDefault());

    // The size is the sizer's minimum: the name line with its 40-pixel margins fits.
    EXPECT_EQ(dialog.GetClientSize(), dialog.GetSizer()->GetMinSize());
    EXPECT_GE(dialog.GetClientSize().x, children[1]->GetSize().x + 80);
}

// On the screen the toolkit measures the heading with the screen's font settings, which may
// need more room than it was measured to need before: the heading is given that room whole,
// with its margins, and is not cut ("Orvane Audio Control").
TEST_F(AboutDialogTest, TheHeadingIsShownWhole) {
    VN2AboutDialog dialog(frame);
    wxWindow* name = dialog.GetChildren()[1];
    ASSERT_EQ(name->GetLabel(), "Orvane Audio Control Panel");
    WhenModal([&] {
        vn2test::PumpUntil([&] { return dialog.IsShownOnScreen(); }, 3000);
        name->InvalidateBestSize();
        const wxSize needed = name->GetBestSize();
        EXPECT_GE(name->GetSize().x, needed.x) << "the heading is cut";
        EXPECT_GE(name->GetSize().y, needed.y) << "the heading is cut";
        EXPECT_EQ(dialog.GetClientSize(), dialog.GetSizer()->GetMinSize());
        EXPECT_GE(dialog.GetClientSize().x, name->GetSize().x + 80);
        dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
}

// The box opens over the window that opens it, wherever that is: placed there by the program
// before it is shown, not left where the toolkit or the window manager puts a new window (a
// corner of the screen under some).
TEST_F(AboutDialogTest, OpensCentredOverItsWindow) {
    frame->Move(300, 200);
    vn2test::PumpEvents(50);
    VN2AboutDialog dialog(frame);
    EXPECT_TRUE(vn2test::IsCentredOver(dialog.GetRect(), frame->GetRect()));
    WhenModal([&] {
        EXPECT_TRUE(vn2test::IsCentredOver(dialog.GetScreenRect(), frame->GetScreenRect()));
        dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
}

TEST_F(AboutDialogTest, EnterEndsWithOk) {
    VN2AboutDialog dialog(frame);
    WhenModal([&] {
        MoveToCentre(&dialog);
        EXPECT_EQ(wxWindow::FindFocus(), dialog.GetChildren().back()) << "OK has the focus";
        sim.Char(WXK_RETURN);
        Flush();
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
}

TEST_F(AboutDialogTest, ClickOnOkEndsWithOk) {
    VN2AboutDialog dialog(frame);
    wxWindow* ok = dialog.GetChildren().back();
    WhenModal([&] { ClickCentre(ok); });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
}

TEST_F(AboutDialogTest, CloseRequestEndsWithCancel) {
    VN2AboutDialog dialog(frame);
    WhenModal([&] { dialog.Close(); });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_CANCEL);
}

}  // namespace
