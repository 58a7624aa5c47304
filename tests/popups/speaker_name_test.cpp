// The rename pop-up: typing limits, the checks on OK, and the UTF-8 result.
#include "QVRConnect/Utf8.h"
#include "popup_fixture.h"

#include <wx/display.h>
#include <wx/testing.h>

#include "app/popups/SpeakerName.h"
#include "app/widgets/YButton.h"
#include "support/gui_test_support.h"
#include "support/slide_wait.h"

namespace {

using vn2test::PumpEvents;

class SpeakerNameTest : public PopupTest {
protected:
    // The pop-up as the main window opens it, below a point of the frame.
    std::unique_ptr<SpeakerNameDialog> Open(const std::string& current,
                                            popup_math::NameKind kind = popup_math::NameKind::Speaker) {
        // The pop-up opens below frame point (60, 60) in screen coordinates, the same way the main
        // window opens it.
        auto dlg =
            std::make_unique<SpeakerNameDialog>(current, frame, wxID_ANY, "Speaker Name",
                                                frame->ClientToScreen(wxPoint(60, 60)), 0, "frame", kind);
        // The opening slide starts here, and Then waits for it to finish before it acts, so the
        // action never meets a half-open pop-up.
        dlg->AnimateOpening();
        return dlg;
    }
    // Waits for the slide, then runs `action` inside the modal loop.
    void Then(SpeakerNameDialog& dlg, std::function<void()> action) {
        WhenModal([&dlg, action = std::move(action)] {
            // If the slide never ends, this expectation fails but the action still runs, so the
            // modal loop can still close.
            EXPECT_TRUE(vn2test::WaitForSlideEnd(dlg));
            action();
        });
    }
};

TEST_F(SpeakerNameTest, TypedNameAndReturnCloseWithTheName) {
    auto dlg = Open("Left");
    Then(*dlg, [&] {
        SavePicture("speaker_name");
        TypeInto(dlg->NameText(), "Front Left", 0);
        sim.Char(WXK_RETURN);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(dlg->NewNameUtf8(), "Front Left");
    EXPECT_EQ(dlg->SlideHeight(), 0) << "the result comes after the closing slide";
}

TEST_F(SpeakerNameTest, TypingStopsAtTwelveCharactersAndBackspaceStillWorks) {
    auto dlg = Open("Left");
    wxString after_typing, after_backspace;
    Then(*dlg, [&] {
        // Fourteen characters are typed and the box keeps only the first twelve, "ABCDEFGHIJKL".
        TypeInto(dlg->NameText(), "ABCDEFGHIJKLMN", 0);
        after_typing = dlg->NameText()->GetValue();
        // The caret goes to the end so that backspace removes the twelfth character and leaves
        // eleven.
        dlg->NameText()->SetInsertionPointEnd();
        sim.Char(WXK_BACK);
        PumpEvents(80);
        after_backspace = dlg->NameText()->GetValue();
        sim.Char(WXK_RETURN);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(after_typing, "ABCDEFGHIJKL");
    EXPECT_EQ(after_backspace, "ABCDEFGHIJK");
    EXPECT_EQ(dlg->NewNameUtf8(), "ABCDEFGHIJK");
}

TEST_F(SpeakerNameTest, SemicolonCannotBeTyped) {
    auto dlg = Open("Left");
    wxString typed;
    Then(*dlg, [&] {
        // The box drops the semicolon as it is typed, so "a;b" becomes "ab".
        TypeInto(dlg->NameText(), "a;b", 0);
        typed = dlg->NameText()->GetValue();
        dlg->OkButton()->Click();
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(typed, "ab");
}

// The message field is only the start of the text NoteMessage records, and it is checked with
// StartsWith.
struct RefusedCase {
    const char* what;
    wxString text;
    popup_math::NameKind kind;
    const char* message;
};

TEST_F(SpeakerNameTest, RefusedNamesKeepThePopUpOpenAndSaySo) {
    const RefusedCase cases[] = {
        {"empty", "", popup_math::NameKind::Speaker,
         "The name can be no longer than 12 characters.|Orvane Audio"},
        {"13 pasted", "ABCDEFGHIJKLM", popup_math::NameKind::Speaker,
         "The name can be no longer than 12 characters.|Orvane Audio"},
        {"QVR", "myQVRbox", popup_math::NameKind::Speaker,
         "A speaker name must not contain \";\", \"QVR\" or NUL characters.|Orvane Audio"},
        // Pasted characters that cannot be typed are refused by the framework's own check.
        {"comma in a preset", "Rock,Pop", popup_math::NameKind::Preset, "'Rock,Pop' "},
        {"semicolon pasted", "a;b", popup_math::NameKind::Speaker, "'a;b' "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dlg = Open("Left", c.kind);
        wxString seen;
        bool still_open = false;
        Then(*dlg, [&] {
            // ChangeValue puts text in without key events, the way a paste would, so it gets past
            // the typing filters that would stop 13 characters or a semicolon.
            dlg->NameText()->ChangeValue(c.text);
            // Return only reaches the name box if the box has the focus.
            dlg->NameText()->SetFocus();
            PumpEvents(80);
            // wxTEST_DIALOG expects the block to bring up a message box, and NoteMessage answers
            // it and keeps its text in seen.
            wxTEST_DIALOG(
                {
                    sim.Char(WXK_RETURN);
                    PumpEvents(150);
                },
                NoteMessage(&seen));
            // This pause gives a closing slide time to start, so a wrongly accepted name would
            // show up as sliding or at height zero.
            PumpEvents(300);
            still_open = dlg->IsShown() && !dlg->IsSliding() && dlg->SlideHeight() > 0;
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            // OnCancel is called directly so that each case's modal loop ends with wxID_CANCEL.
            dlg->OnCancel(cancel);
        });
        EXPECT_EQ(ShowModalBounded(*dlg), wxID_CANCEL);
        EXPECT_TRUE(seen.StartsWith(c.message)) << seen;
        EXPECT_TRUE(still_open);
        EXPECT_TRUE(dlg->NewName().empty()) << "a refused or cancelled rename gives no name";
    }
}

TEST_F(SpeakerNameTest, NamesTravelAsUtf8) {
    auto dlg = Open("Salle \xC3\xA9t\xC3\xA9");
    Then(*dlg, [&] {
        // The new name is set as a decoded wide string, and NewNameUtf8 must encode it back to the
        // same bytes.
        dlg->NameText()->ChangeValue(FromUtf8("Caf\xC3\xA9 gauche"));
        dlg->OkButton()->Click();
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_OK);
    EXPECT_EQ(dlg->NewNameUtf8(), "Caf\xC3\xA9 gauche");
    // The current name is decoded as UTF-8 for display.
    bool shown = false;
    // The current name counts as shown if the label of any direct child equals its decoded form.
    for (wxWindow* child : dlg->GetChildren())
        shown = shown || child->GetLabel() == FromUtf8("Salle \xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(shown);
}

TEST_F(SpeakerNameTest, CancelGivesNoName) {
    auto dlg = Open("Left");
    Then(*dlg, [&] {
        dlg->NameText()->ChangeValue("Typed");
        sim.Char(WXK_ESCAPE);
    });
    EXPECT_EQ(ShowModalBounded(*dlg), wxID_CANCEL);
    EXPECT_TRUE(dlg->NewName().empty());
}

}  // namespace

namespace {

class PlacementTest : public PopupTest {};

TEST_F(PlacementTest, APopUpNearTheBottomOfTheScreenMovesUp) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxSize rename(SpeakerNameDialog::Width, SpeakerNameDialog::Height);
    // This point is 50 pixels above the bottom of the client area, too low for the rename pop-up
    // to fit below it.
    const wxPoint low(120, area.GetBottom() - 50);
    // The x stays the same and y is raised until the pop-up ends one pixel above the bottom. For
    // an area at y 0 with height 1000, y becomes 999 minus the pop-up's height.
    EXPECT_EQ(popup_math::AdjustStartPoint(frame, low, rename),
              wxPoint(120, area.y + area.height - rename.y - 1));
    const wxPoint high(120, area.y + 10);
    EXPECT_EQ(popup_math::AdjustStartPoint(frame, high, rename), high);

    // Below a control: the middle of its bottom edge.
    auto* button = new YButton(frame, wxID_ANY, "Rename", wxPoint(30, 40), wxSize(80, 20));
    // The events are pumped so the button has its real screen position before it is read.
    PumpEvents(50);
    const wxPoint origin = button->GetScreenPosition();
    // The 80x20 button gives the middle of its bottom edge, which is the origin plus (40, 20).
    EXPECT_EQ(popup_math::PointBelow(button), wxPoint(origin.x + 40, origin.y + 20));
}

}  // namespace
