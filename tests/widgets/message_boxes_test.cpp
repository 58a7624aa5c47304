#include "widget_fixture.h"

#include <dlfcn.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "app/widgets/EndingWindows.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"

namespace {

// What a box showed, and a hook run while it is open.
struct SeenBox {
    wxString message;
    wxString caption;
    long style = 0;
    wxWindow* parent = nullptr;  // the window the box was shown over
};

class AnswerBox : public wxExpectModalBase<wxMessageDialog> {
public:
    AnswerBox(int answer, SeenBox* seen, std::function<void()> while_open = {})
        : answer(answer), seen(seen), while_open(std::move(while_open)) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        seen->message = dialog->GetMessage();
        seen->caption = dialog->GetTitle();
        seen->style = dialog->GetMessageDialogStyle();
        seen->parent = dialog->GetParent();
        if (while_open)
            while_open();
        return answer;
    }

private:
    int answer;
    SeenBox* seen;
    std::function<void()> while_open;
};

class MessageBoxesTest : public WidgetTest {};

// Both spellings show the text, the caption and the buttons they are given, and hand back what
// wxMessageBox makes of the answer.
TEST_F(MessageBoxesTest, ShowsTextCaptionAndButtonsAndReturnsTheAnswer) {
    struct Case {
        const char* name;
        std::function<int()> show;
        int answer;
        const char* caption;
        long buttons;
        int result;
    };
    const Case cases[] = {
        {"the program's caption",
         [&] { return ShowMessageBox("Save?", wxYES_NO | wxCANCEL | wxICON_QUESTION, frame); }, wxID_NO,
         "Orvane Audio", wxYES_NO | wxCANCEL, wxNO},
        {"a caption of its own",
         [&] { return ShowMessageBox("Save?", "Message", wxOK | wxICON_NONE, nullptr); }, wxID_OK, "Message",
         wxOK, wxOK},
        {"a question with a cause",
         [&] { return ShowMessageBox("Save?", wxYES_NO, frame, MessageCause::SpeakerGone, wxNO); }, wxID_YES,
         "Orvane Audio", wxYES_NO, wxYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        int result = -1;
        wxTEST_DIALOG(result = c.show(), AnswerBox(c.answer, &seen));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seen.message, "Save?");
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.style & (wxYES_NO | wxCANCEL | wxOK), c.buttons);
    }
}

// While a box of one cause is open, another of the same cause is not shown (its caller gets
// `when_busy`); a box of another cause is. Once the box is closed, the cause can show again.
TEST_F(MessageBoxesTest, OneBoxPerCauseAtATime) {
    SeenBox outer;
    SeenBox other;
    int same_cause = -1;
    int other_cause = -1;
    bool open_inside = false;
    wxTEST_DIALOG(
        ShowMessageBox("first", wxOK, frame, MessageCause::DuplicateAnnouncement),
        AnswerBox(wxID_OK, &outer, [&] {
            open_inside = IsMessageBoxOpen(MessageCause::DuplicateAnnouncement);
            // Not shown: no expectation is left for it, so a box would fail the test.
            same_cause = ShowMessageBox("second", wxYES_NO, frame, MessageCause::DuplicateAnnouncement, wxNO);
            wxTEST_DIALOG(other_cause = ShowMessageBox("other", wxOK, frame, MessageCause::LostSpeakers),
                          AnswerBox(wxID_OK, &other));
        }));
    EXPECT_TRUE(open_inside);
    EXPECT_EQ(same_cause, wxNO);
    EXPECT_EQ(outer.message, "first");
    EXPECT_EQ(other.message, "other");
    EXPECT_EQ(other_cause, wxOK);
    EXPECT_FALSE(IsMessageBoxOpen(MessageCause::DuplicateAnnouncement));
    EXPECT_FALSE(IsMessageBoxOpen(MessageCause::None));

    SeenBox again;
    wxTEST_DIALOG(ShowMessageBox("again", wxOK, frame, MessageCause::DuplicateAnnouncement),
                  AnswerBox(wxID_OK, &again));
    EXPECT_EQ(again.message, "again");
}

// A box runs a loop of its own and returns into the window that asked: it is shown over a window
// that cannot go while it is open. A modeless dialog (as the delay and trim pop-up, which the
// main window destroys once it has slid closed) may go; a dialog running its modal loop cannot
// end before the box inside that loop has returned. Of two such dialogs, one opened inside the
// other's loop, the box goes over the inner one: the outer one takes no click meanwhile; once the
// inner one has begun to end, over the outer one.
TEST_F(MessageBoxesTest, ABoxIsShownOverAWindowThatOutlivesIt) {
    auto* modeless = new wxDialog(frame, wxID_ANY, "modeless");
    auto* modeless_control = new wxPanel(modeless);
    modeless->Show();
    vn2test::PumpEvents(100);
    struct Case {
        const char* name;
        wxWindow* asker;
        wxWindow* shown_over;
    };
    const Case cases[] = {
        {"a control of the frame", panel, frame},
        {"a modeless dialog", modeless, frame},
        {"a control of a modeless dialog", modeless_control, frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoxParentFor(c.asker), c.shown_over);
        SeenBox seen;
        wxTEST_DIALOG(ShowMessageBox("refused", wxOK, c.asker), AnswerBox(wxID_OK, &seen));
        EXPECT_EQ(seen.parent, c.shown_over);
    }

    wxDialog modal(frame, wxID_ANY, "modal");
    auto* modal_control = new wxPanel(&modal);
    auto* over_modal = new wxDialog(&modal, wxID_ANY, "over the modal one");
    // Where a box asked for by each of these is shown, and where one was shown.
    const auto shown_over = [&] {
        std::vector<wxWindow*> parents;
        for (wxWindow* asker : std::vector<wxWindow*>{&modal, modal_control, over_modal, panel, modeless})
            parents.push_back(BoxParentFor(asker));
        SeenBox seen;
        wxTEST_DIALOG(ShowMessageBox("refused", wxOK, panel), AnswerBox(wxID_OK, &seen));
        parents.push_back(seen.parent);
        return parents;
    };
    std::vector<wxWindow*> inside_loop;
    bool nested_ran = false;
    WhenModal([&] {
        over_modal->Show();
        // The main window's own controls too: while the modal dialog runs, a box under it
        // could not be answered.
        inside_loop = shown_over();
        // A modal dialog opened from inside it (as a pop-up asks a question of its own): two
        // loops run, and a box goes over the inner one, in whose loop it runs.
        wxDialog nested(&modal, wxID_ANY, "modal inside the modal one");
        wxTimer nested_watch;
        nested_watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!nested.IsModal())
                return;
            nested_watch.Stop();
            nested_ran = true;
            EXPECT_EQ(shown_over(), std::vector<wxWindow*>(6, &nested)) << "shown over the outer of two";
            // The inner one has begun to end while its loop still runs (a pop-up whose owner
            // ends it): it goes at the next idle time, which a box's loop reaches, so a box goes
            // over the outer one.
            EndingWindows::Begin(&nested);
            EXPECT_EQ(shown_over(), std::vector<wxWindow*>(6, &modal)) << "shown over one that is ending";
            nested.EndModal(wxID_OK);
        });
        nested_watch.Start(20);
        EXPECT_EQ(ShowModalBounded(nested), wxID_OK);
        modal.EndModal(wxID_OK);
    });
    ASSERT_EQ(ShowModalBounded(modal), wxID_OK);
    EXPECT_TRUE(nested_ran);
    EXPECT_EQ(inside_loop, std::vector<wxWindow*>(6, &modal));
    EXPECT_EQ(BoxParentFor(&modal), frame) << "its loop has ended";
    modeless->Destroy();
}

// A window that has begun to end goes at the next idle time, which a box's own loop reaches: a
// box asked for by it, or shown over it, would return into a window that is gone. No box is shown
// then (an unanswered one would fail the test): the text goes to the log and the answer is
// Cancel.
TEST_F(MessageBoxesTest, AWindowThatIsEndingShowsNoBoxAndCarriesNone) {
    auto* ending = new wxFrame(nullptr, wxID_ANY, "ending");
    auto* ending_control = new wxPanel(ending);
    auto* going = new wxFrame(nullptr, wxID_ANY, "destroyed, not yet deleted");
    auto* going_control = new wxPanel(going);
    ending->Show();
    going->Show();
    vn2test::PumpEvents(100);
    EndingWindows::Begin(ending);
    going->Destroy();
    for (wxWindow* asker : std::vector<wxWindow*>{ending, ending_control, going_control}) {
        SCOPED_TRACE(asker->GetName().utf8_string());
        EXPECT_EQ(BoxParentFor(asker), nullptr);
        EXPECT_EQ(ShowMessageBox("refused", wxOK, asker), wxCANCEL);
        EXPECT_EQ(ShowMessageBox("refused", "caption", wxOK, asker), wxCANCEL);
    }
    // The frame that stays still carries the boxes its controls ask for.
    EXPECT_EQ(BoxParentFor(panel), frame);
    ending->Destroy();
    vn2test::PumpEvents(50);
}

// The toolkit wraps a box's text where a word ends: a long file name in an error made the box
// 2000 pixels wide, far beyond a laptop's screen. A word longer than a line wraps too (the box
// is measured as the X server shows it), and the text stays as it was given.
TEST_F(MessageBoxesTest, ABoxWithAWordLongerThanALineFitsTheScreen) {
    vn2test::RealDialogs real(vn2test::RealDialogs::AndMessageBoxes);
    class OpenBox : public wxModalDialogHook {
    public:
        OpenBox() { Register(); }
        ~OpenBox() override { Unregister(); }
        wxMessageDialog* box = nullptr;

    protected:
        int Enter(wxDialog* dialog) override {
            box = dynamic_cast<wxMessageDialog*>(dialog);
            return wxID_NONE;
        }
        void Exit(wxDialog*) override { box = nullptr; }
    } open;
    using Respond = void (*)(void*, int);
    const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    ASSERT_NE(respond, nullptr);

    for (const std::size_t length : {20u, 250u}) {
        const std::string path = "/home/someone/Documents/" + std::string(length, 'n') + ".orvane";
        const wxString text = wxString::FromUTF8("Unable to save file " + path + ": File name too long.");
        SCOPED_TRACE(path);
        vn2test::ScreenGeometry seen;
        int same = 0;
        wxString shown;
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!open.box || !open.box->GetHandle()) {
                look.StartOnce(100);
                return;
            }
            const vn2test::ScreenGeometry now = vn2test::ScreenGeometryOf(wxString("Orvane Audio"));
            same = now.found && now.width == seen.width && now.height == seen.height ? same + 1 : 0;
            seen = now;
            if (same >= 3) {
                shown = open.box->GetMessage();
                respond(open.box->GetHandle(), -5);  // OK
                return;
            }
            // The next look a while after this one has ended: on a busy machine a look (two
            // programs started) takes longer than the interval, and a timer always due would
            // keep the toolkit from ever settling the box's size (its resizing waits for idle).
            look.StartOnce(100);
        });
        look.StartOnce(100);
        EXPECT_EQ(ShowMessageBox(text, wxOK, frame), wxOK);
        look.Stop();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(shown, text);
        EXPECT_LT(seen.OuterWidth(), 800) << seen.width << " pixels wide";
        EXPECT_LT(seen.OuterHeight(), 800) << seen.height << " pixels high";
    }
}

// A click on a picture button is handled once the event that made it is over. A box that
// opens first runs the window's events in its loop: the click, made on the window as it was
// before the box, is not handled there (it could open a pop-up over the box, which then could
// not be answered until the pop-up closed). Without a box it is handled.
TEST_F(MessageBoxesTest, AButtonClickedJustBeforeABoxOpensIsNotHandledInsideIt) {
    auto* button =
        new ImgButton("speaker_rename.png", panel, wxID_ANY, *wxBLACK, wxString(), wxPoint(20, 20));
    vn2test::PumpEvents(100);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    bool box_due = true;
    int clicks_in_box = -1;
    // As the release comes, a box is due (a refusal that a timer tells): it opens before the
    // click is handled.
    button->Bind(wxEVT_LEFT_UP, [&](wxMouseEvent& event) {
        event.Skip();
        if (std::exchange(box_due, false))
            panel->CallAfter([&] { ShowMessageBox("refused", wxOK, panel); });
    });
    SeenBox seen;
    wxTEST_DIALOG(
        {
            ClickCentre(button);
            vn2test::PumpUntil([&] { return !seen.message.empty(); }, 5000);
        },
        AnswerBox(wxID_OK, &seen, [&] {
            vn2test::PumpEvents(200);  // the box's loop runs the window's events
            clicks_in_box = clicks;
        }));
    EXPECT_EQ(seen.message, "refused");
    EXPECT_EQ(clicks_in_box, 0);
    vn2test::PumpEvents(100);
    EXPECT_EQ(clicks, 0) << "handled once the box had closed";

    ClickCentre(button);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return clicks == 1; }, 5000)) << "without a box";
}

}  // namespace
