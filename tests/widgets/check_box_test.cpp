/*
 * Checks CheckBoxStatic, a container holding a check box and a separate label. The caller's id
 * must go to the inner check box. A click on the label must toggle the box, focus it and send the
 * same wxEVT_CHECKBOX command that a click on the box itself would send.
 */
#include "widget_fixture.h"

#include <wx/checkbox.h>

#include "app/widgets/CheckBoxStatic.h"
#include "app/widgets/ThemeColours.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

class CheckBoxStaticTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        box = new CheckBoxStatic(panel, 3131, " Discover on startup", wxPoint(40, 40));
        panel->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { events.Record(e); });
        PumpEvents(100);
    }

    // The tests take the label to be the container's second child, after the check box.
    wxWindow* Label() const { return box->GetChildren()[1]; }

    CheckBoxStatic* box = nullptr;
    CommandLog events;
};

TEST_F(CheckBoxStaticTest, TheCallersIdBelongsToTheBoxOnly) {
    // The container itself gets another id, so commands carrying 3131 come only from the inner
    // box.
    EXPECT_NE(box->GetId(), 3131);
    EXPECT_EQ(box->GetCheckBox()->GetId(), 3131);
    EXPECT_EQ(box->GetBackgroundColour(), ThemeColours::WindowBackground);
    EXPECT_EQ(Label()->GetLabel(), " Discover on startup");
    EXPECT_GT(Label()->GetPosition().x, box->GetCheckBox()->GetPosition().x);
}

TEST_F(CheckBoxStaticTest, ClickOnTheLabelTogglesTheBox) {
    ClickCentre(Label());
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(wxWindow::FindFocus(), box->GetCheckBox());
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(events.last_id, 3131);
    // The command's integer is 1 when the box becomes checked and 0 when it is unchecked.
    EXPECT_EQ(events.last_int, 1);

    ClickCentre(Label());
    EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(events.count, 2);
    EXPECT_EQ(events.last_int, 0);
}

TEST_F(CheckBoxStaticTest, PressOnTheLabelReleasedOutsideDoesNothing) {
    MoveToCentre(Label());
    sim.MouseDown();
    Flush();
    PumpEvents(80);
    // The release point lies past the label's right edge and below it, so it is outside and must
    // neither toggle nor send.
    MoveTo(Label(), wxPoint(Label()->GetSize().x + 60, 80));
    sim.MouseUp();
    Flush();
    PumpEvents(120);
    EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(events.count, 0);
}

TEST_F(CheckBoxStaticTest, ClickOnTheBoxIsTheBoxesOwn) {
    ClickCentre(box->GetCheckBox());
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(events.last_id, 3131);
}

}  // namespace
