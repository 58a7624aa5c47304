// The speaker pop-ups as a user's desktop shows them: under a window manager (the program runs
// under openbox, see tests/popups/CMakeLists.txt), each opened once after the program's start,
// and measured by the X server, not by the toolkit. The manager frames a window only after it
// is mapped, and the toolkit learns the frame's size the first time it maps a window of that
// kind: that first opening is where a pop-up can come out too small.
//
// Each pop-up has a test suite of its own, so that each runs in a fresh process (ctest starts
// one per suite) and meets the toolkit with nothing learnt yet.
#include "popup_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/FlyoutSlide.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpUntil;
using vn2test::ScreenGeometry;
using vn2test::ScreenGeometryOf;

// How long a check waits for a window to show as asked (the window manager's framing, a
// slide's ticks): only a bound on a fault, as each wait ends as soon as the screen shows it;
// generous for a busy machine, and two such waits fit inside the modal guard of
// ShowModalBounded.
constexpr int kShownWaitMs = 20000;

// What the process writes to its standard error while this lives: GTK reports there a window
// size it refuses ("Gtk-CRITICAL ... gtk_window_resize: assertion 'height > 0' failed").
class StandardErrorText {
public:
    StandardErrorText() {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        file = std::tmpfile();
        if (saved >= 0 && file)
            dup2(fileno(file), STDERR_FILENO);
    }
    ~StandardErrorText() { Take(); }
    StandardErrorText(const StandardErrorText&) = delete;
    StandardErrorText& operator=(const StandardErrorText&) = delete;

    // Ends the capture (the text also goes on to the real standard error) and returns it.
    std::string Take() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
        if (file) {
            std::rewind(file);
            char buf[512];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
                text.append(buf, n);
            std::fclose(file);
            file = nullptr;
            std::fputs(text.c_str(), stderr);
        }
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
    std::string text;
};

// A window size GTK refuses ("CRITICAL"), and a control given less room than it needs to draw
// itself ("Negative content height ... owner GtkScale").
::testing::AssertionResult NoToolkitComplaint(const std::string& text) {
    if (text.find("CRITICAL") == std::string::npos && text.find("Negative content") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the toolkit complained:\n" << text;
}

std::string Describe(const ScreenGeometry& g) {
    std::ostringstream s;
    if (!g.found)
        return "not on the screen";
    s << g.width << "x" << g.height << " at " << g.x << "," << g.y << " in a frame of " << g.left << ","
      << g.right << "," << g.top << "," << g.bottom << " (left, right, top, bottom)";
    return s.str();
}

class FirstOpeningTest : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        if (!vn2test::WindowManagerRunning())
            GTEST_SKIP() << "needs a window manager (run through ctest, or own_display.sh --window-manager)";
    }

    // Waits until `popup` has slid open and the X server shows it, frame included, at the
    // size the slide gave it: the pop-up's full width and the height of its last step.
    ::testing::AssertionResult ShownWhole(Flyout& popup) {
        const wxString title = popup.GetTitle();
        ScreenGeometry seen;
        const auto whole = [&] {
            if (popup.IsSliding())
                return false;
            seen = ScreenGeometryOf(title);
            return seen.found && seen.OuterWidth() == popup.FullSize().x &&
                   seen.OuterHeight() == FlyoutWindowHeight(popup.SlideHeight()) &&
                   wxPoint(seen.x - seen.left, seen.y - seen.top) == popup.GetPosition();
        };
        if (PumpUntil(whole, kShownWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "\"" << ToUtf8(title) << "\" should show " << popup.FullSize().x << "x"
               << FlyoutWindowHeight(popup.SlideHeight()) << " with its frame at " << popup.GetPosition().x
               << "," << popup.GetPosition().y << "; the screen shows " << Describe(seen)
               << "; the toolkit believes " << popup.GetSize().x << "x" << popup.GetSize().y
               << (popup.IsSliding() ? ", still sliding" : "");
    }

    // Opens a modal pop-up, checks it from inside its modal loop and cancels it.
    void CheckModal(Flyout& popup) {
        StandardErrorText complaints;
        popup.AnimateOpening();
        WhenModal([this, &popup] {
            EXPECT_TRUE(ShownWhole(popup));
            SavePicture("first_opening_" + ToUtf8(popup.GetTitle()));
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            cancel.SetEventObject(popup.FindWindow(wxID_CANCEL));
            popup.FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(cancel);
        });
        EXPECT_EQ(ShowModalBounded(popup), wxID_CANCEL);
        EXPECT_TRUE(NoToolkitComplaint(complaints.Take()));
    }

    wxPoint Below(int y) const { return frame->ClientToScreen(wxPoint(40, y)); }
};

class StandbyFirstOpening : public FirstOpeningTest {};
class RenameFirstOpening : public FirstOpeningTest {};
class TrimFirstOpening : public FirstOpeningTest {};
class InformationFirstOpening : public FirstOpeningTest {};

TEST_F(StandbyFirstOpening, ShowsTheWholePopUp) {
    StandbyDialog popup(60, frame, wxID_ANY, UiStrings::TitleStandbyTime, Below(60), 0);
    CheckModal(popup);
}

TEST_F(RenameFirstOpening, ShowsTheWholePopUp) {
    SpeakerNameDialog popup("Left", frame, wxID_ANY, "Speaker Name", Below(60), 0, "frame");
    CheckModal(popup);
}

TEST_F(TrimFirstOpening, ShowsTheWholePopUp) {
    vn2test::FakeSpeaker speaker("SPK-1");
    StandardErrorText complaints;
    auto* popup = new SpeakerTrim(
        &speaker, [](const std::string&) { return nullptr; }, [](const wxString&) {}, frame, wxID_ANY,
        "Delay/Trim", Below(60), 0, "frame");
    popup->SetSpeaker(&speaker);
    popup->AnimateOpening();
    popup->Show();
    EXPECT_TRUE(ShownWhole(*popup));
    SavePicture("first_opening_trim");
    // Every box, slider and the OK button lie inside the pop-up, at least as high as they were
    // made (a squeezed button loses the bottom of its picture); the boxes and sliders, which
    // the toolkit draws, as high as it needs.
    const wxRect inside(wxPoint(0, 0), popup->FullSize());
    for (const wxWindow* child : popup->GetChildren()) {
        const bool toolkit_drawn =
            child->IsKindOf(wxCLASSINFO(wxSlider)) || child->IsKindOf(wxCLASSINFO(wxTextCtrl));
        const int least = std::max(child->GetMinSize().y, toolkit_drawn ? child->GetBestSize().y : 0);
        if (child->IsShown()) {
            EXPECT_TRUE(inside.Contains(child->GetRect()) && child->GetSize().y >= least)
                << ToUtf8(child->GetClassInfo()->GetClassName()) << " \"" << ToUtf8(child->GetLabel())
                << "\" at " << child->GetRect().x << "," << child->GetRect().y << " size "
                << child->GetRect().width << "x" << child->GetRect().height << " in " << inside.width << "x"
                << inside.height;
        }
    }
    // And it slides closed as cleanly.
    bool closed = false;
    popup->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) { closed = true; });
    popup->AnimateClosing();
    EXPECT_TRUE(PumpUntil([&] { return closed; }, kShownWaitMs));
    popup->Destroy();
    vn2test::PumpEvents(50);
    EXPECT_TRUE(NoToolkitComplaint(complaints.Take()));
}

// Not a sliding pop-up: a framed dialog sized to its content, which must show whole too.
TEST_F(InformationFirstOpening, ShowsAllItsLines) {
    vn2test::FakeSpeaker speaker("SPK-1", "192.0.2.7");
    speaker.SetName("Centre");
    SpeakerInfoDialog dialog(&speaker, frame, wxID_ANY);
    const wxSize content = dialog.GetSizer()->GetMinSize();
    StandardErrorText complaints;
    WhenModal([&] {
        ScreenGeometry seen;
        const bool whole = PumpUntil(
            [&] {
                seen = ScreenGeometryOf(dialog.GetTitle());
                return seen.found && seen.width >= content.x && seen.height >= content.y;
            },
            kShownWaitMs);
        EXPECT_TRUE(whole) << "the lines need " << content.x << "x" << content.y << "; the screen shows "
                           << Describe(seen);
        EXPECT_TRUE(PumpUntil(
            [&] {
                seen = ScreenGeometryOf(dialog.GetTitle());
                return seen.width == dialog.GetClientSize().x && seen.height == dialog.GetClientSize().y;
            },
            kShownWaitMs))
            << "the toolkit believes " << dialog.GetClientSize().x << "x" << dialog.GetClientSize().y
            << "; the screen shows " << Describe(seen);
        dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(ShowModalBounded(dialog), wxID_OK);
    EXPECT_TRUE(NoToolkitComplaint(complaints.Take()));
}

}  // namespace
