// The window at its default size shows every control whole: each standard layout, with the EQ
// column shown and slid away, under a real window manager (the title bar and borders are what
// GTK learns only after the window is mapped).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/uiaction.h>

#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

using mftest::MainFrameTest;

struct FitCase {
    const char* layout;
    bool eq_shown;
};

std::string Describe(wxWindow* w) {
    std::ostringstream s;
    const wxRect r = w->GetRect();
    s << ToUtf8(wxString(w->GetClassInfo()->GetClassName())) << " \"" << ToUtf8(w->GetLabel()) << "\" ("
      << ToUtf8(w->GetName()) << ") at " << r.x << "," << r.y << " size " << r.width << "x" << r.height;
    return s.str();
}

class MainFrameFitTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        if (!vn2test::WindowManagerRunning())
            GTEST_SKIP() << "needs a window manager (run through ctest, or own_display.sh --window-manager)";
    }

    // Every shown child of `parent`, except `outside`, lies inside its client area and has at
    // least its minimum size (a sizer short of room squeezes the expanded ones instead of
    // moving them out).
    void ExpectChildrenWhole(wxWindow* parent, const std::set<wxWindow*>& outside, const std::string& where) {
        const wxRect client(wxPoint(0, 0), parent->GetClientSize());
        for (wxWindow* child : parent->GetChildren()) {
            if (!child->IsShown() || child->IsTopLevel() || outside.count(child))
                continue;
            EXPECT_TRUE(client.Contains(child->GetRect()))
                << where << ": " << Describe(child) << " outside the client area " << client.width << "x"
                << client.height << " of " << Describe(parent);
            const wxSize min = child->GetEffectiveMinSize();
            EXPECT_TRUE(child->GetSize().x >= min.x && child->GetSize().y >= min.y)
                << where << ": " << Describe(child) << " squeezed below its minimum " << min.x << "x"
                << min.y;
        }
    }

    wxUIActionSimulator sim;
};

TEST_F(MainFrameFitTest, EveryControlInsideTheClientAreaInEveryLayout) {
    MakeFrame();
    // The size of the window manager's frame reaches the toolkit a moment after the window is
    // mapped; openbox's frame has side borders.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetSize().x > frame->GetClientSize().x; }, 5000))
        << "the window manager did not frame the window";
    vn2test::PumpEvents(100);
    const std::vector<FitCase> cases = {
        {"Stereo", true},  {"Quadraphonic", true},  {"5.1", true},    {"5.1.2", true},  {"7.1", true},
        {"7.1.2", true},   {"7.1.4", true},         {"9.1.4", true},  {"9.1.6", true},  {"Custom", true},
        {"Stereo", false}, {"Quadraphonic", false}, {"5.1", false},   {"5.1.2", false}, {"7.1", false},
        {"7.1.2", false},  {"7.1.4", false},        {"9.1.4", false}, {"9.1.6", false}, {"Custom", false},
    };
    // Slid away, the EQ column lies beyond the window's right edge on purpose.
    const std::set<wxWindow*> eq_column = {frame->eq_preset_box, frame->eq_window, frame->rename_eq_button,
                                           frame->clear_eq_button};
    for (const FitCase& c : cases) {
        if (c.eq_shown != frame->IsEQPanelShown()) {
            mftest::ClickMiddle(sim, frame, frame->eq_toggle_button, 50);
            ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->IsSlideRunning(); }, 8000));
            vn2test::PumpEvents(200);
            ASSERT_EQ(frame->IsEQPanelShown(), c.eq_shown);
        }
        const int index = frame->config_box->FindString(c.layout);
        ASSERT_NE(index, wxNOT_FOUND) << c.layout;
        mftest::SelectInCombo(frame->config_box, index);
        frame->NewConfiguration(std::string("Studio ") + c.layout, "Scene 1");
        vn2test::PumpEvents(60);
        const std::string where = std::string(c.layout) + (c.eq_shown ? ", EQ shown" : ", EQ hidden");
        ExpectChildrenWhole(frame, c.eq_shown ? std::set<wxWindow*>{} : eq_column, where);
        ExpectChildrenWhole(frame->visualizer, {}, where + ", room view");
        vn2test::SaveScreenshotIfAsked("VN2_FIT_PICTURES",
                                       std::string(c.layout) + (c.eq_shown ? "" : "-noeq"));
    }
}

}  // namespace
