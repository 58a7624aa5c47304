/*
 * Exercises the text controls on a real display. A white static label is checked, and a
 * transparent label is checked for ellipsis placement and for showing its parent's pixels,
 * compared in screenshots. The editable label is also tested: a double click opens a modal dialog
 * holding one text box. `Edit` queues, through `WhenModal`, the work done inside that loop before
 * it sends the double click. A guard timer ends any modal dialog still open after 4 seconds. Each
 * change notice reaching the panel is counted in `changes`.
 */
#include "QVRConnect/Utf8.h"
#include "widget_fixture.h"

#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YStaticText.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

// Uses its own frame rather than the fixture, and pumps events after `Destroy` because top-level
// windows are deleted at idle time.
TEST(YStaticText, IsWhite) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "t");
    auto* text = new YStaticText(frame, wxID_ANY, "Mute");
    EXPECT_EQ(text->GetForegroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(text->GetLabel(), "Mute");
    frame->Destroy();
    PumpEvents(20);
}

class TransparentTextTest : public WidgetTest {};

TEST_F(TransparentTextTest, EllipsizedWhereTheFlagSays) {
    const wxString label = "A rather long configuration name";
    struct Row {
        long style;
        const char* what;
    };
    // At 80 pixels the label cannot fit, so each ellipsize style must shorten it and insert "...".
    for (const Row& row : {Row{wxST_ELLIPSIZE_START, "start"}, Row{wxST_ELLIPSIZE_MIDDLE, "middle"},
                           Row{wxST_ELLIPSIZE_END, "end"}}) {
        SCOPED_TRACE(row.what);
        auto* text = new TransparentText(panel, wxID_ANY, label, wxPoint(10, 10), wxSize(80, 20),
                                         row.style | wxST_NO_AUTORESIZE);
        const wxString shown = text->TextToDraw();
        EXPECT_LT(shown.length(), label.length());
        const wxString ellipsis = "...";
        const size_t at = shown.find(ellipsis);
        ASSERT_NE(at, wxString::npos) << ToUtf8(shown);
        // Start puts the ellipsis at index 0, end puts it at length - 3, and middle puts it
        // strictly between those two.
        if (row.style == wxST_ELLIPSIZE_START)
            EXPECT_EQ(at, 0u);
        else if (row.style == wxST_ELLIPSIZE_END)
            EXPECT_EQ(at, shown.length() - 3);
        else
            EXPECT_TRUE(at > 0 && at < shown.length() - 3);
        // Destroying each label before the next row keeps only one on the panel.
        text->Destroy();
    }
}

// One pixel leaves no room even for "...", and the whole label is returned rather than an empty or
// dots-only string.
TEST_F(TransparentTextTest, TooNarrowToEllipsizeShowsTheWholeLabel) {
    auto* text = new TransparentText(panel, wxID_ANY, "Scene 1", wxPoint(10, 10), wxSize(1, 20),
                                     wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    EXPECT_EQ(text->TextToDraw(), "Scene 1");
}

// Without an ellipsize flag, a 20-pixel box still yields the full label, and `TextToDraw` follows
// `SetLabel`.
TEST_F(TransparentTextTest, WithoutEllipsisFlagTheLabelIsDrawnAsIs) {
    auto* text =
        new TransparentText(panel, wxID_ANY, "Scene 1", wxPoint(10, 10), wxSize(20, 20), wxST_NO_AUTORESIZE);
    EXPECT_EQ(text->TextToDraw(), "Scene 1");
    text->SetLabel("Scene 2");
    EXPECT_EQ(text->TextToDraw(), "Scene 2");
}

TEST_F(TransparentTextTest, ShowsTheParentAroundItsLetters) {
    auto* text =
        new TransparentText(panel, wxID_ANY, "x", wxPoint(100, 100), wxSize(120, 30), wxST_NO_AUTORESIZE);
    text->SetForegroundColour(*wxWHITE);
    // Pumping lets the control paint before the screen is grabbed.
    PumpEvents(150);
    if (!vn2test::ScreenshotToolInstalled())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import)";
    const wxImage screen = GrabScreen();
    ASSERT_TRUE(screen.IsOk()) << "the screenshot failed";
    // The right part of the control has no letter: it shows the panel's colour.
    const wxColour seen = PixelAt(screen, text, wxPoint(110, 20));
    EXPECT_EQ(seen, ThemeColours::WindowBackground) << seen.GetAsString(wxC2S_CSS_SYNTAX);
}

// The main window paints a gradient behind its labels; a label shows it around its letters,
// pixel for pixel what the parent painted beside it on the same row.
TEST_F(TransparentTextTest, ShowsTheParentsGradientAroundItsLetters) {
    wxWindow* painted = GradientArea(wxPoint(20, 20), wxSize(360, 200));
    struct Row {
        const char* label;
        long style;
    };
    std::vector<TransparentText*> texts;
    int y = 20;
    // Labels start at y 20, 60, 100 and 140, so the 30-pixel labels fit inside the 200-high area
    // without overlapping; the styles cover left, centred and ellipsized text.
    for (const Row& row : {Row{"Mute", 0}, Row{"Scenes", 0}, Row{"7", wxALIGN_CENTRE_HORIZONTAL},
                           Row{"Standby", wxST_ELLIPSIZE_END}}) {
        auto* text = new TransparentText(painted, wxID_ANY, row.label, wxPoint(20, y), wxSize(200, 30),
                                         row.style | wxST_NO_AUTORESIZE);
        text->SetForegroundColour(wxColour(128, 128, 128));
        texts.push_back(text);
        y += 40;
    }
    PumpEvents(150);
    const wxImage screen = GrabScreen();
    if (!screen.IsOk())
        GTEST_SKIP() << "no screenshot tool";
    for (TransparentText* text : texts) {
        SCOPED_TRACE(ToUtf8(text->GetLabel()));
        // The right end of each label holds no letter; the parent's own pixels just beyond it
        // show what the label must not hide.
        for (const int row : {1, 15, 28}) {
            const wxColour inside = PixelAt(screen, text, wxPoint(195, row));
            const wxColour beside = PixelAt(screen, text, wxPoint(205, row));
            EXPECT_EQ(inside, beside)
                << "row " << row << ": " << inside.GetAsString(wxC2S_CSS_SYNTAX) << " in the label, "
                << beside.GetAsString(wxC2S_CSS_SYNTAX) << " beside it";
        }
        // Top and bottom colours must differ, or equal pixels beside the label could come from a
        // flat fill instead of the gradient.
        EXPECT_NE(PixelAt(screen, text, wxPoint(195, 1)), PixelAt(screen, text, wxPoint(195, 28)))
            << "the gradient runs down through the label";
    }
}

// The text box of the open in-place editor (a modal dialog holding one text box).
wxTextCtrl* EditorBox() {
    // Returns the first modal dialog's text box when that dialog has exactly one child and the
    // child is a `wxTextCtrl`, and nullptr when no such dialog is open.
    for (wxWindow* top : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(top);
        if (!dialog || !dialog->IsModal() || dialog->GetChildren().size() != 1)
            continue;
        if (auto* box = dynamic_cast<wxTextCtrl*>(dialog->GetChildren().front()))
            return box;
    }
    return nullptr;
}

class EditableTextTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Tests rely on this id (777), on the starting label "Scene 1" and on the 30-character
        // limit.
        text = new EditableTransparentText(panel, 777, "Scene 1", 30, wxPoint(80, 80), wxSize(240, 28),
                                           wxALIGN_CENTRE_HORIZONTAL);
        text->SetForegroundColour(*wxWHITE);
        // The change notice is handled on the panel, the text's parent, which the control names as
        // the event's object.
        panel->Bind(EVT_EDITABLE_TEXT_CHANGED, [this](wxCommandEvent& e) { changes.Record(e); });
        PumpEvents(100);
    }

    // Double-clicks the text and, inside the editor, replaces the text and presses `key`.
    void Edit(const wxString& typed, int key, std::function<void()> inside = nullptr) {
        MoveToCentre(text);  // before WhenModal: moving pumps events
        // The body is queued before the double click below that opens the editor's modal loop, and
        // runs inside that loop.
        WhenModal([this, typed, key, inside] {
            wxTextCtrl* box = nullptr;
            // Waits up to 3 s for the editor and then up to 2 s for its focus, so that simulated
            // keys reach the box.
            vn2test::PumpUntil([&box] { return (box = EditorBox()) != nullptr; }, 3000);
            ASSERT_NE(box, nullptr) << "the editor is open";
            vn2test::PumpUntil([box] { return box->HasFocus(); }, 2000);
            // The value and position are read before `ChangeValue` replaces the text, so they show
            // what the editor opened with.
            editor_text_at_open = box->GetValue();
            editor_rect = box->GetScreenRect();
            box->ChangeValue(typed);
            box->SetInsertionPointEnd();
            // A test passing `inside` does its own key presses and must close the editor itself;
            // `key` is then unused.
            if (inside) {
                inside();
            } else {
                sim.Char(key);
                Flush();
                PumpEvents(100);
            }
        });
        // Never wait for ever: an editor still open after the deadline is cancelled.
        wxTimer guard;
        // The timer is a local of `Edit`, so it is destroyed when `Edit` returns and cannot fire
        // in a later test.
        guard.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(top);
                if (dialog && dialog->IsModal())
                    dialog->EndModal(kModalTimedOut);
            }
        });
        guard.StartOnce(4000);
        const vn2test::RealDialogs editor;  // the double-click opens it in a modal loop of its own
        sim.MouseDblClick();
        Flush();
        PumpEvents(200);
    }

    // Set in `SetUp`; the two fields below are filled from inside the editor's loop.
    EditableTransparentText* text = nullptr;
    CommandLog changes;
    wxString editor_text_at_open;
    wxRect editor_rect;
};

// The editor must open over the label at the label's own screen position and width.
TEST_F(EditableTextTest, EnterSendsTheAcceptedTextToTheParent) {
    Edit("Live Room", WXK_RETURN);
    EXPECT_EQ(editor_text_at_open, "Scene 1");
    EXPECT_EQ(editor_rect.GetPosition(), text->GetScreenPosition());
    // As wide as the text; higher where its box needs more to show the text whole.
    EXPECT_EQ(editor_rect.width, text->GetClientSize().x);
    EXPECT_GE(editor_rect.height, text->GetClientSize().y);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.last_id, 777);
    EXPECT_EQ(changes.last_string, "Live Room");
    // It names its receiver, which a window that has begun to end keeps from it.
    EXPECT_EQ(changes.last_object, text->GetParent());
    // The label is unchanged after Enter because the control only reports the text.
    EXPECT_EQ(text->GetLabel(), "Scene 1") << "the receiver decides what to show";
}

TEST_F(EditableTextTest, EscapeSendsNothing) {
    Edit("Something else", WXK_ESCAPE);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(text->GetLabel(), "Scene 1");
}

// Neither an unchanged text nor an empty one is filtered out: both edits count, giving 2.
TEST_F(EditableTextTest, UnchangedAndEmptyTextsAreSent) {
    Edit("Scene 1", WXK_RETURN);
    PumpEvents(600);  // past the double-click time, or GTK counts a triple click
    Edit("", WXK_RETURN);
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(changes.last_string, "");
}

// 30 characters, equal to the limit given in `SetUp`, passes.
TEST_F(EditableTextTest, ExactlyMaxLengthIsAccepted) {
    const wxString thirty(30, 'a');
    Edit(thirty, WXK_RETURN);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.last_string, thirty);
}

// Answers the length message and checks its text.
class ExpectLengthMessage : public wxExpectModal<wxMessageDialog> {
public:
    // Stores "message|title" so one comparison checks both the text and the caption.
    explicit ExpectLengthMessage(wxString* seen) : wxExpectModal<wxMessageDialog>(wxID_OK), seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        *seen = dlg->GetMessage() + "|" + dlg->GetTitle();
        return wxID_OK;
    }

private:
    wxString* seen;
};

// 31 characters is one over the limit. Enter raises the message box answered by
// `ExpectLengthMessage`; afterwards the editor must still hold the 31 characters, and Escape
// closes it without sending anything.
TEST_F(EditableTextTest, OneCharacterTooManyShowsTheLimitAndKeepsTheEditorOpen) {
    wxString message;
    bool still_open = false;
    Edit(wxString(31, 'b'), 0, [&] {
        wxTEST_DIALOG(
            {
                sim.Char(WXK_RETURN);
                Flush();
                PumpEvents(150);
            },
            ExpectLengthMessage(&message));
        wxTextCtrl* box = EditorBox();
        still_open = box && box->GetValue() == wxString(31, 'b');
        sim.Char(WXK_ESCAPE);
        Flush();
        PumpEvents(100);
    });
    EXPECT_EQ(message, "The name can only be 30 characters.|Orvane Audio");
    EXPECT_TRUE(still_open);
    EXPECT_EQ(changes.count, 0);
}

TEST_F(EditableTextTest, NonAsciiLabelSurvivesTheEditor) {
    // The label is set from UTF-8 bytes that hold non-ASCII characters. The test checks that the
    // editor opens with the same string, and Escape sends nothing.
    text->SetLabel(FromUtf8("Salle \xC3\xA9t\xC3\xA9"));
    PumpEvents(50);
    Edit("", 0, [this] {
        sim.Char(WXK_ESCAPE);
        Flush();
        PumpEvents(100);
    });
    EXPECT_EQ(editor_text_at_open, FromUtf8("Salle \xC3\xA9t\xC3\xA9"));
}

}  // namespace
