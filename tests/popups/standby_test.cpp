// The standby pop-up: slider and boxes agree, typed values apply on focus loss and on OK.
#include "popup_fixture.h"

#include "app/popups/StandbyDialog.h"
#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"
#include "support/slide_wait.h"

namespace {

using vn2test::PumpEvents;

// Fixture for the standby dialog. Open gives a dialog that is shown and animated, Then queues work
// to run inside its modal loop, and Cancel closes it without a result.
class StandbyTest : public PopupTest {
protected:
    // Builds the dialog at (40, 80) in the frame's client area and starts its opening slide. The
    // unique_ptr keeps the dialog alive after ShowModalBounded returns, so a test can still read
    // its boxes and result afterwards.
    std::unique_ptr<StandbyDialog> Open(int minutes) {
        auto dlg = std::make_unique<StandbyDialog>(minutes, frame, wxID_ANY, "Standby Time",
                                                   frame->ClientToScreen(wxPoint(40, 80)), 0);
        dlg->AnimateOpening();
        return dlg;
    }
    // Runs the action only once the dialog is modal and its slide has ended, so typed keys and
    // focus changes reach a dialog that has settled. The lambda holds dlg by reference, so the
    // dialog must outlive the modal run.
    void Then(StandbyDialog& dlg, std::function<void()> action) {
        WhenModal([&dlg, action = std::move(action)] {
            EXPECT_TRUE(vn2test::WaitForSlideEnd(dlg));
            action();
        });
    }
    // Calls the cancel handler directly with a synthetic button event, which ends the modal loop
    // with wxID_CANCEL.
    static void Cancel(StandbyDialog& dlg) {
        wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
        dlg.OnCancel(event);
    }
};

struct OpenCase {
    int minutes;
    int slider;
    const char* hours;
    const char* mins;
};

TEST_F(StandbyTest, OpensAtTheNearestAllowedTime) {
    // Each case is {start, slider, hours box, minutes box}. 0 rises to the lower limit 5, shown as
    // "0" and "5". 200 is cut to 120, shown as "2" and "0". 90 is kept and split into 1 hour and
    // 30 minutes.
    const OpenCase cases[] = {{0, 5, "0", "5"}, {200, 120, "2", "0"}, {90, 90, "1", "30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        StandbyDialog dlg(c.minutes, frame, wxID_ANY, "Standby Time");
        EXPECT_EQ(dlg.Slider()->GetValue(), c.slider);
        EXPECT_EQ(dlg.HoursBox()->GetValue(), c.hours);
        EXPECT_EQ(dlg.MinutesBox()->GetValue(), c.mins);
        // A dialog that was only constructed was never confirmed, so it has no result yet.
        EXPECT_FALSE(dlg.HasMinutes());
    }
}

TEST_F(StandbyTest, LeavingABoxAppliesBothBoxes) {
    auto dlg = Open(60);
    int slider = 0;
    wxString hours, minutes;
    Then(*dlg, [&] {
        SavePicture("standby");
        TypeInto(dlg->MinutesBox(), "75", 0);
        dlg->Slider()->SetFocus();  // the Minutes box loses the focus
        // Lets the focus-loss handler run before the slider and boxes are read.
        PumpEvents(120);
        slider = dlg->Slider()->GetValue();
        hours = dlg->HoursBox()->GetValue();
        minutes = dlg->MinutesBox()->GetValue();
        Cancel(*dlg);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_CANCEL);
    // The two boxes combine as 60 + 75 = 135 minutes, which is over 120, so the value is clamped.
    EXPECT_EQ(slider, 120) << "1 hour and 75 minutes end at the upper limit";
    EXPECT_EQ(hours, "2");
    EXPECT_EQ(minutes, "0");
    EXPECT_FALSE(dlg->HasMinutes()) << "Cancel leaves no result";
}

TEST_F(StandbyTest, OkAppliesTheTypedValueWithoutLeavingTheBox) {
    auto dlg = Open(60);
    wxString after_letters;
    Then(*dlg, [&] {
        TypeInto(dlg->HoursBox(), "0", 0);
        TypeInto(dlg->MinutesBox(), "4a5", 0);  // letters cannot be typed
        after_letters = dlg->MinutesBox()->GetValue();
        // Return triggers OK while the Minutes box still has the focus. The typed 0 hours and 45
        // minutes must still be applied, giving 45.
        sim.Char(WXK_RETURN);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(after_letters, "45");
    ASSERT_TRUE(dlg->HasMinutes());
    EXPECT_EQ(dlg->Minutes(), 45);
}

TEST_F(StandbyTest, TooShortATimeEndsAtFiveMinutes) {
    auto dlg = Open(60);
    Then(*dlg, [&] {
        // ChangeValue sets the text without sending text events, and OnOK is called directly. So
        // the 3 reaches OK with no focus loss in between, and OK alone must clamp it to 5 and
        // rewrite the box.
        dlg->HoursBox()->ChangeValue("0");
        dlg->MinutesBox()->ChangeValue("3");
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dlg->OnOK(ok);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(dlg->Minutes(), 5);
    EXPECT_EQ(dlg->MinutesBox()->GetValue(), "5");
}

TEST_F(StandbyTest, MovingTheSliderRewritesTheBoxes) {
    StandbyDialog dlg(60, frame, wxID_ANY, "Standby Time");
    // SetValue sends no wxEVT_SLIDER event, so the test builds one and processes it by hand. 95
    // minutes is shown as 1 hour and 35 minutes.
    dlg.Slider()->SetValue(95);
    wxCommandEvent moved(wxEVT_SLIDER, dlg.Slider()->GetId());
    moved.SetEventObject(dlg.Slider());
    dlg.Slider()->GetEventHandler()->ProcessEvent(moved);
    EXPECT_EQ(dlg.HoursBox()->GetValue(), "1");
    EXPECT_EQ(dlg.MinutesBox()->GetValue(), "35");
}

}  // namespace
