/*
 * Drives Flyout pop-ups in a live window. A pop-up starts at full width and no height, and
 * AnimateOpening with Show slides it open tick by tick. AnimateClosing slides it shut before the
 * modal loop ends, or, for a modeless pop-up, before a close request is sent. TestPopUp records
 * the slide height and window height at the moment EndModal runs, so the tests can show the result
 * comes only after the closing slide.
 */
#include "widget_fixture.h"

#include <vector>

#include <wx/app.h>
#include <wx/timer.h>

#include "app/widgets/Flyout.h"
#include "support/gui_test_support.h"
#include "support/slide_wait.h"

namespace {

using vn2test::PumpEvents;
using vn2test::PumpUntil;

// A pop-up like the room view's: OK sets the result and slides closed. It notes the height
// the pop-up had when its modal loop ended.
class TestPopUp : public Flyout {
public:
    TestPopUp(wxWindow* parent, const wxSize& size)
        : Flyout(parent, wxID_ANY, "", wxPoint(100, 100), size, wxBORDER_SIMPLE) {
        SetBackgroundColour(wxColour(84, 86, 89));
    }
    void Ok() {
        return_code = wxID_OK;
        AnimateClosing();
    }
    void Cancel() {
        return_code = wxID_CANCEL;
        AnimateClosing();
    }
    // Samples the heights before handing on to the base class, so they show the state at the
    // moment the modal loop is ended.
    void EndModal(int code) override {
        height_at_end = SlideHeight();
        window_height_at_end = GetSize().y;
        Flyout::EndModal(code);
    }
    int height_at_end = -1;
    int window_height_at_end = -1;
};

class FlyoutTest : public WidgetTest {};

TEST_F(FlyoutTest, StartsWithFullWidthAndNoHeight) {
    auto* popup = new TestPopUp(frame, wxSize(446, 155));
    EXPECT_EQ(popup->SlideHeight(), 0);
    EXPECT_EQ(popup->GetSize().x, 446);
    // At most one rather than exactly zero, since a top-level window may be held at one pixel
    // high.
    EXPECT_LE(popup->GetSize().y, 1);
    EXPECT_FALSE(popup->IsSliding());
    popup->Destroy();
}

TEST_F(FlyoutTest, OpensToItsFullHeightAndStops) {
    auto* popup = new TestPopUp(frame, wxSize(446, 155));
    const wxPoint position = popup->GetPosition();
    popup->AnimateOpening();
    popup->Show();
    ASSERT_TRUE(vn2test::WaitForSlideEnd(*popup));
    EXPECT_EQ(popup->SlideHeight(), 165) << "the last tick overshoots by less than a step";
    EXPECT_EQ(popup->GetSize(), wxSize(446, 165));
    EXPECT_EQ(popup->GetPosition(), position) << "only the height moves";
    popup->Destroy();
}

TEST_F(FlyoutTest, ModalResultComesOnlyAfterTheClosingSlide) {
    TestPopUp popup(frame, wxSize(388, 198));
    popup.AnimateOpening();
    // CallAfter runs once the modal loop is pumping events; the lambda waits for the opening slide
    // to finish before pressing OK.
    wxTheApp->CallAfter([&popup] {
        PumpUntil([&popup] { return !popup.IsSliding(); }, 3000);
        popup.Ok();
    });
    EXPECT_EQ(ShowModalBounded(popup), wxID_OK);
    EXPECT_EQ(popup.height_at_end, 0);
    // The slide height reaches 0 while the window itself stays one pixel high.
    EXPECT_EQ(popup.window_height_at_end, 1);
}

TEST_F(FlyoutTest, CancelDuringTheOpeningSlideClosesCleanly) {
    TestPopUp popup(frame, wxSize(388, 220));
    popup.AnimateOpening();
    wxTheApp->CallAfter([&popup] {
        // 44 is the second opening tick of a 220 pop-up, so Cancel comes in the middle of the
        // opening slide.
        PumpUntil([&popup] { return popup.SlideHeight() >= 44; }, 3000);
        popup.Cancel();  // the opening slide stops; the two never fight
    });
    EXPECT_EQ(ShowModalBounded(popup), wxID_CANCEL);
    EXPECT_EQ(popup.height_at_end, 0);
    EXPECT_FALSE(popup.IsSliding());
}

TEST_F(FlyoutTest, ModelessPopUpGetsACloseRequest) {
    auto* popup = new TestPopUp(frame, wxSize(388, 220));
    bool close_requested = false;
    // The handler destroys the pop-up itself, so the test must not destroy it again; the flag
    // shows that a modeless close ends in a close request.
    popup->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) {
        close_requested = true;
        popup->Destroy();
    });
    popup->AnimateOpening();
    popup->Show();
    ASSERT_TRUE(PumpUntil([&] { return !popup->IsSliding(); }, 3000));
    popup->Cancel();
    EXPECT_TRUE(PumpUntil([&] { return close_requested; }, 3000));
}

}  // namespace
