// The speaker pop-ups opened from the window, with emulated speakers on loopback: the rename
// pop-up (name sent as UTF-8, list entry rewritten with its check mark), the delay and trim
// pop-up (one at a time, follows the active speaker, writes the scene record it looks up when
// it writes, forgets a speaker that goes) and the standby-time pop-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/Utf8.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "speakerlist_fixture.h"

namespace {

using namespace std::chrono_literals;
using sltest::EntryPoint;
using sltest::SendMouse;
using sltest::WhenModal;

template <typename T>
T* OpenDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && !wxTheApp->IsScheduledForDestruction(d))
            return d;
    return nullptr;
}

class PopupsOnlineTest : public sltest::SpeakerListTest {
protected:
    VisualizedSpeaker* Icon(int index) { return *std::next(frame->visualizer->GetSpeakers().begin(), index); }
    // Puts speaker `index` on room-view location `location`, as a drop does.
    void Place(int index, int location) {
        Icon(location)->SetSpeaker(Client(index));
        ASSERT_TRUE(vn2test::PumpUntil(
            [&] { return frame->speaker_list->IsChecked(static_cast<unsigned>(index)); }, 3000));
    }
    void Select(int index) {
        frame->SetSpeakerDragStarter([](wxDataObject&) { return 1; });
        SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, index));
        ASSERT_EQ(frame->GetActiveClient(), Client(index));
        ASSERT_TRUE(mftest::WaitForSelection(frame));
    }
    void ClickButton(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    SpeakerTrim* Trim() const { return static_cast<SpeakerTrim*>(frame->GetSpeakerTrim()); }
    // A click on the delay or the trim button; the pop-up's values are read beside the window,
    // and this waits for them.
    void OpenTrim(wxWindow* button) {
        ClickButton(button);
        ASSERT_TRUE(mftest::WaitForErrands(frame));
    }
    const SpeakerInfo* Record(const std::string& id) const {
        for (const SpeakerInfo& r : frame->GetCurrentConfig().Scenes[0].Layout.Speakers)
            if (r.SpeakerId == id)
                return &r;
        return nullptr;
    }
    void MoveTrimSlider(int position) {
        Trim()->TrimSlider()->SetValue(position);
        wxCommandEvent moved(wxEVT_SLIDER, Trim()->TrimSlider()->GetId());
        moved.SetInt(position);
        moved.SetEventObject(Trim()->TrimSlider());
        Trim()->TrimSlider()->GetEventHandler()->ProcessEvent(moved);
    }
    wxUIActionSimulator sim;
};

// ---- rename -------------------------------------------------------------------------------

TEST_F(PopupsOnlineTest, ARealClickOnRenameSendsTheNameAsUtf8AndKeepsTheCheckMark) {
    Announce();
    auto& second = Announce();
    Place(1, 0);
    Select(1);
    frame->Raise();
    vn2test::PumpEvents(150);
    const wxString new_name = FromUtf8(
        "K\xC3\xBC"
        "che 2");
    bool opened = false;
    sltest::WhenReady type_name(
        [] {
            auto* dialog = OpenDialog<SpeakerNameDialog>();
            return dialog && dialog->IsModal() && !dialog->IsSliding();
        },
        [&] {
            auto* dialog = OpenDialog<SpeakerNameDialog>();
            opened = true;
            vn2test::SaveScreenshotIfAsked("VN2_SPEAKERLIST_PICTURES", "rename_popup");
            dialog->NameText()->SetFocus();
            dialog->NameText()->ChangeValue(new_name);
            vn2test::PumpEvents(80);
            sim.Char(WXK_RETURN);
        });
    sltest::ModalGuard guard(8000);
    const wxPoint button = frame->rename_button->GetScreenRect().GetPosition() + wxPoint(20, 20);
    sim.MouseMove(button);
    vn2test::PumpEvents(100);
    sim.MouseClick();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !second.Commands("SPKNAME_SET").empty(); }, 6000));
    EXPECT_TRUE(opened);
    EXPECT_EQ(second.Commands("SPKNAME_SET")[0].data,
              "K\xC3\xBC"
              "che 2")
        << "UTF-8 bytes on the wire";
    EXPECT_EQ(second.State().name,
              "K\xC3\xBC"
              "che 2");
    EXPECT_EQ(frame->speaker_list->GetString(1), new_name);
    EXPECT_TRUE(frame->speaker_list->IsChecked(1)) << "renaming does not unplace the speaker";
    EXPECT_FALSE(frame->speaker_list->IsChecked(0));
    EXPECT_EQ(frame->speaker_list->GetSelection(), 1);
    EXPECT_EQ(Client(1)->CachedName(),
              "K\xC3\xBC"
              "che 2");
}

TEST_F(PopupsOnlineTest, ACancelledRenameSendsNothing) {
    auto& speaker = Announce();
    Select(0);
    WhenModal([&] {
        if (auto* dialog = OpenDialog<SpeakerNameDialog>()) {
            dialog->NameText()->ChangeValue("Other");
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            dialog->OnCancel(cancel);
        }
    });
    sltest::ModalGuard guard(6000);
    ClickButton(frame->rename_button);
    EXPECT_TRUE(speaker.Commands("SPKNAME_SET").empty());
    EXPECT_EQ(frame->speaker_list->GetString(0), "VN2 Speaker");
}

TEST_F(PopupsOnlineTest, ASpeakerLostWhileItsRenamePopUpIsOpenIsNotTouched) {
    auto& speaker = Announce();
    Select(0);
    WhenModal([&] {
        auto* dialog = OpenDialog<SpeakerNameDialog>();
        if (!dialog)
            return;
        speaker.DropConnections();
        ISpeakerClient* client = Client(0);
        IgnoreEx([&] { client->GetDelay(); });
        vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000);
        dialog->NameText()->ChangeValue("Gone");
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog->OnOK(ok);
    });
    sltest::ModalGuard guard(8000);
    ClickButton(frame->rename_button);
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_TRUE(speaker.Commands("SPKNAME_SET").empty());
}

// A name is the speaker's own text: shown on one line wherever it stands (the list, the room
// view, the rename pop-up), and left as the speaker has it unless the user gives it another.
TEST_F(PopupsOnlineTest, ANameWithControlCharactersIsShownOnOneLineAndKeptOnTheWire) {
    vn2emu::SpeakerState state;
    state.name = "Fr\r\nnt\x1B[2J\tL";
    auto& speaker = Announce(state);
    const wxString shown = "Fr  nt [2J L";
    EXPECT_EQ(frame->speaker_list->GetString(0), shown);
    Place(0, 0);
    EXPECT_EQ(Icon(0)->GetToolTipText(), "Name: " + shown);
    Select(0);
    bool current_shown = false;
    WhenModal([&] {
        if (auto* dialog = OpenDialog<SpeakerNameDialog>()) {
            for (wxWindow* child : dialog->GetChildren())
                current_shown = current_shown || child->GetLabel() == shown;
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            dialog->OnCancel(cancel);
        }
    });
    {
        sltest::ModalGuard guard(6000);
        ClickButton(frame->rename_button);
    }
    EXPECT_TRUE(current_shown) << "the pop-up's current name";
    vn2test::PumpEvents(100);
    EXPECT_TRUE(speaker.Commands("SPKNAME_SET").empty());
    EXPECT_EQ(speaker.State().name, state.name);
    EXPECT_EQ(Client(0)->CachedName(), state.name);
    EXPECT_EQ(frame->speaker_list->GetString(0), shown);
}

// The pop-up refuses such names itself; should one get through, the speaker is still asked
// nothing and the user is told why.
TEST_F(PopupsOnlineTest, ANameTheCommandCannotCarryIsRefusedWithAMessage) {
    auto& speaker = Announce();
    Select(0);
    class SmuggleName : public wxExpectModalBase<SpeakerNameDialog> {
    protected:
        int OnInvoked(SpeakerNameDialog* dialog) const override {
            dialog->NameText()->ChangeValue("myQVRbox");
            dialog->TransferDataFromWindow();  // past the pop-up's own checks
            return wxID_OK;
        }
    };
    wxString message;
    class NoteError : public wxExpectModalBase<wxMessageDialog> {
    public:
        explicit NoteError(wxString* seen) : seen(seen) {}

    protected:
        int OnInvoked(wxMessageDialog* dialog) const override {
            *seen = dialog->GetMessage() + "|" + dialog->GetTitle() +
                    ((dialog->GetMessageDialogStyle() & wxICON_ERROR) ? "|error" : "|no icon");
            return wxID_OK;
        }

    private:
        wxString* seen;
    };
    wxTEST_DIALOG(ClickButton(frame->rename_button), SmuggleName(), NoteError(&message));
    EXPECT_EQ(message,
              "A speaker name must not contain \";\", \"QVR\" or NUL characters.|Orvane Audio|error");
    EXPECT_TRUE(speaker.Commands("SPKNAME_SET").empty());
    vn2test::PumpEvents(200);
    ASSERT_EQ(frame->GetClients().size(), 1u) << "refusing a name does not lose the speaker";
    EXPECT_EQ(frame->speaker_list->GetString(0), "VN2 Speaker");
}

// ---- delay and trim -------------------------------------------------------------------------

TEST_F(PopupsOnlineTest, OnePopUpFollowsTheActiveSpeakerAndWritesItsCurrentRecord) {
    vn2emu::SpeakerState state;
    state.trim_db = -1.5;
    auto& first = Announce();
    auto& second = Announce(state);
    Place(0, 0);
    Place(1, 1);
    Select(0);
    OpenTrim(frame->speaker_delay_button);
    ASSERT_NE(Trim(), nullptr);
    SpeakerTrim* opened = Trim();
    if (const char* folder = std::getenv("VN2_SPEAKERLIST_PICTURES"); folder && *folder) {
        vn2test::PumpUntil([&] { return !opened->IsSliding(); }, 3000);
        vn2test::SaveScreenshot((std::filesystem::path(folder) / "trim_popup.png").string());
    }
    ClickButton(frame->speaker_trim_button);  // already open: nothing new
    EXPECT_EQ(Trim(), opened);
    int popups = 0;
    for (wxWindow* w : wxTopLevelWindows)
        popups += dynamic_cast<SpeakerTrim*>(w) ? 1 : 0;
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(Trim()->Client(), Client(0));

    Select(1);
    ASSERT_EQ(Trim(), opened) << "the pop-up stays open for the new active speaker";
    EXPECT_EQ(Trim()->Client(), Client(1));
    EXPECT_EQ(Trim()->SpeakerId(), second.State().speaker_id);
    EXPECT_EQ(Trim()->TrimSlider()->GetValue(), -3);

    // The scene's records are rebuilt after the pop-up opened; it still writes the live one.
    frame->RefreshCurrentScene();
    MoveTrimSlider(-8);
    EXPECT_DOUBLE_EQ(second.State().trim_db, -4.0);
    EXPECT_DOUBLE_EQ(first.State().trim_db, 0.0);
    const SpeakerInfo* record = Record(second.State().speaker_id);
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(record->Trim, -4.0);
    EXPECT_DOUBLE_EQ(Record(first.State().speaker_id)->Trim, 0.0);
}

TEST_F(PopupsOnlineTest, ASpeakerThatIsNotPlacedGetsThePopUpWithoutARecord) {
    auto& speaker = Announce();
    Select(0);
    OpenTrim(frame->speaker_trim_button);
    ASSERT_NE(Trim(), nullptr);
    MoveTrimSlider(4);
    EXPECT_DOUBLE_EQ(speaker.State().trim_db, 2.0);
    EXPECT_EQ(Record(speaker.State().speaker_id), nullptr);
}

TEST_F(PopupsOnlineTest, ThePopUpForgetsAGoneSpeakerAtOnceAndCloses) {
    auto& speaker = Announce();
    Select(0);
    OpenTrim(frame->speaker_delay_button);
    ASSERT_NE(Trim(), nullptr);
    SpeakerTrim* popup = Trim();
    speaker.DropConnections();
    ISpeakerClient* client = Client(0);
    IgnoreEx([&] { client->GetDelay(); });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    // The client is deleted by now; the pop-up must not hold it any more.
    if (frame->GetSpeakerTrim() == popup) {
        EXPECT_EQ(popup->Client(), nullptr);
    }
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetSpeakerTrim() == nullptr; }, 3000));
    EXPECT_TRUE(vn2test::PumpUntil([&] { return OpenDialog<SpeakerTrim>() == nullptr; }, 3000));
}

TEST_F(PopupsOnlineTest, NoActiveSpeakerClosesThePopUpAndTheButtonsOpenItAgain) {
    Announce();
    Select(0);
    OpenTrim(frame->speaker_trim_button);
    ASSERT_NE(Trim(), nullptr);
    frame->SetActiveClient(nullptr);
    EXPECT_EQ(Trim() ? Trim()->Client() : nullptr, nullptr);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetSpeakerTrim() == nullptr; }, 3000));
    Select(0);
    ClickButton(frame->speaker_trim_button);
    EXPECT_NE(Trim(), nullptr);
}

TEST_F(PopupsOnlineTest, OkSlidesThePopUpClosedAndTheWindowDestroysIt) {
    Announce();
    Select(0);
    OpenTrim(frame->speaker_delay_button);
    ASSERT_NE(Trim(), nullptr);
    SpeakerTrim* popup = Trim();
    vn2test::PumpUntil([&] { return !popup->IsSliding(); }, 3000);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    popup->OnOK(ok);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetSpeakerTrim() == nullptr; }, 3000));
    EXPECT_TRUE(vn2test::PumpUntil([&] { return OpenDialog<SpeakerTrim>() == nullptr; }, 3000));
}

// ---- standby time ---------------------------------------------------------------------------

struct StandbyCase {
    const char* what;
    bool ok;
    const char* hours;
    const char* minutes;
    const char* sent;  // nullptr: nothing
    const char* shown;
    int opened_with;  // the slider when the pop-up opens: the speaker's time
};

TEST_F(PopupsOnlineTest, AClickOnTheStandbyTimeOpensItsPopUp) {
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    state.standby_delay = 5;
    auto& speaker = Announce(state);
    Select(0);
    ASSERT_EQ(frame->standby_text->GetLabel(), "0:05");
    frame->Raise();
    vn2test::PumpEvents(150);
    const StandbyCase cases[] = {
        {"cancelled", false, "1", "0", nullptr, "0:05", 5},
        {"one and a half hours", true, "1", "30", "90", "1:30", 5},
        {"beyond the range", true, "3", "0", "120", "2:00", 90},
    };
    for (const StandbyCase& c : cases) {
        SCOPED_TRACE(c.what);
        speaker.ClearCommands();
        int initial = -1;
        sltest::WhenReady answer(
            [] {
                auto* dialog = OpenDialog<StandbyDialog>();
                return dialog && dialog->IsModal() && !dialog->IsSliding();
            },
            [&] {
                auto* dialog = OpenDialog<StandbyDialog>();
                initial = dialog->Slider()->GetValue();
                dialog->HoursBox()->ChangeValue(c.hours);
                dialog->MinutesBox()->ChangeValue(c.minutes);
                wxCommandEvent button(wxEVT_BUTTON, c.ok ? wxID_OK : wxID_CANCEL);
                if (c.ok)
                    dialog->OnOK(button);
                else
                    dialog->OnCancel(button);
            });
        sltest::ModalGuard guard(6000);
        const wxRect text = frame->standby_text->GetScreenRect();
        sim.MouseMove(text.GetPosition() + wxPoint(text.width / 2, text.height / 2));
        vn2test::PumpEvents(80);
        sim.MouseClick();
        vn2test::PumpUntil([&] { return initial != -1 && OpenDialog<StandbyDialog>() == nullptr; }, 5000);
        vn2test::PumpEvents(100);
        EXPECT_EQ(initial, c.opened_with);
        const auto sent = speaker.Commands("SPKSTANDBYDLY_SET");
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, c.sent);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(frame->standby_text->GetLabel(), c.shown);
    }
}

// ---- a speaker that will not give what a pop-up shows ------------------------------------

// Pressing the button of a pop-up whose values the speaker refuses to give opens nothing; the
// user is told which speaker said no (its name and address), and the speaker stays. Before,
// nothing opened and nothing was said. A "NACK" with an error text is no value either.
struct RefusedReadCase {
    const char* name;
    const char* command;
    const char* error;  // the "NACK"'s text ("" for none)
    enum class Press { DelayButton, TrimButton, StandbyTime } press;
    const char* refused;  // what the message says was refused
};

void PrintTo(const RefusedReadCase& c, std::ostream* os) {
    *os << c.name;
}

using vn2test::CaptureMessage;

// The message a real click on what `press` names brings (a failure when none comes).
std::string MessageOfPress(VN2MainFrame* frame, wxUIActionSimulator& sim, RefusedReadCase::Press press) {
    wxWindow* target = frame->standby_text;
    if (press == RefusedReadCase::Press::DelayButton)
        target = frame->speaker_delay_button;
    else if (press == RefusedReadCase::Press::TrimButton)
        target = frame->speaker_trim_button;
    std::string message;
    wxTEST_DIALOG(
        {
            const wxRect r = target->GetScreenRect();
            sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
            vn2test::PumpEvents(80);
            sim.MouseClick();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 8000)) << "no message";
        },
        CaptureMessage(&message));
    return message;
}

class RefusedReadTest : public PopupsOnlineTest, public testing::WithParamInterface<RefusedReadCase> {};

TEST_P(RefusedReadTest, NothingOpensAndTheSpeakerIsNamed) {
    const RefusedReadCase& c = GetParam();
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    auto& speaker = Announce(state);
    Select(0);
    speaker.AddFault(vn2emu::Fault::NackTo(c.command, c.error, -1));
    frame->Raise();
    vn2test::PumpEvents(150);
    const std::string message = MessageOfPress(frame, sim, c.press);
    EXPECT_FALSE(speaker.Commands(c.command).empty()) << "the speaker was not asked";
    EXPECT_EQ(message, "The speaker \"VN2 Speaker\" (" + speaker.Address() + ") refused to report its " +
                           c.refused + ".");
    EXPECT_EQ(Trim(), nullptr);
    EXPECT_EQ(OpenDialog<StandbyDialog>(), nullptr);
    vn2test::PumpEvents(200);
    ASSERT_EQ(frame->GetClients().size(), 1u) << "a refusal does not lose the speaker";
    EXPECT_EQ(frame->GetActiveClient(), Client(0));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedReadTest,
    testing::Values(RefusedReadCase{"DelayRead", "SPKDELAY_GET", "", RefusedReadCase::Press::DelayButton,
                                    "delay and trim"},
                    RefusedReadCase{"DelayReadWithAnError", "SPKDELAY_GET", "ERROR",
                                    RefusedReadCase::Press::DelayButton, "delay and trim"},
                    RefusedReadCase{"TrimRead", "SPKTRIMLEVEL_GET", "", RefusedReadCase::Press::TrimButton,
                                    "delay and trim"},
                    RefusedReadCase{"StandbyTimeRead", "SPKSTANDBYDLY_GET", "",
                                    RefusedReadCase::Press::StandbyTime, "standby time"}),
    [](const testing::TestParamInfo<RefusedReadCase>& info) { return std::string(info.param.name); });

// A placed speaker that will not give its delay (a bare "NACK"), or gives a trim that is no
// number: its location keeps a value of its own, marked as not read, and the delay and trim
// pop-up opens on that value and says beside it that it was not read from the speaker; the
// other value is the speaker's. The user's own value is sent as any setting and is the
// location's from then on, no longer marked.
TEST_F(PopupsOnlineTest, APlacedSpeakersValueThatWasNotReadIsShownAsTheLocationsOwn) {
    struct Case {
        const char* name;
        vn2emu::Fault fault;
        bool delay;  // the value not read: the delay, else the trim
    };
    const std::vector<Case> cases = {
        {"delay refused", vn2emu::Fault::NackTo("SPKDELAY_GET", "", -1), true},
        {"trim no number", vn2emu::Fault::ReplyTo("SPKTRIMLEVEL_GET", "ACK", "inf", -1), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        vn2emu::SpeakerState state;
        state.delay_ms = 4.5;
        state.trim_db = -3;
        auto& speaker = Announce(state);
        const std::string id = speaker.State().speaker_id;
        speaker.AddFault(c.fault);
        frame->NewConfiguration("Studio", "Scene 1");
        vn2test::PumpEvents(100);
        std::string told;
        wxTEST_DIALOG(
            {
                Place(static_cast<int>(i), 0);
                EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.empty(); }, 5000));
            },
            vn2test::CaptureMessage(&told));
        ASSERT_NE(Record(id), nullptr) << "placed";
        ASSERT_EQ(Record(id)->NotRead.delay, c.delay);
        ASSERT_EQ(Record(id)->NotRead.trim, !c.delay);
        Select(static_cast<int>(i));
        OpenTrim(frame->speaker_delay_button);
        ASSERT_NE(Trim(), nullptr) << "the pop-up opens on the location's value";
        ASSERT_TRUE(vn2test::PumpUntil([&] { return !Trim()->IsSliding(); }, 3000));
        const std::string not_read = "The location's value, not read from the speaker";
        YStaticText* marked = c.delay ? Trim()->DelayHint() : Trim()->TrimHint();
        YStaticText* other = c.delay ? Trim()->TrimHint() : Trim()->DelayHint();
        EXPECT_TRUE(marked->IsShown());
        EXPECT_EQ(ToUtf8(marked->GetLabel()), not_read);
        EXPECT_FALSE(other->IsShown());
        EXPECT_EQ(Trim()->DelayNotRead(), c.delay);
        EXPECT_EQ(Trim()->TrimNotRead(), !c.delay);
        // The location's own (0) where the speaker gave nothing; the speaker's own elsewhere.
        EXPECT_DOUBLE_EQ(std::stod(ToUtf8(Trim()->MsBox()->GetValue())), c.delay ? 0 : 4.5);
        EXPECT_DOUBLE_EQ(std::stod(ToUtf8(Trim()->TrimBox()->GetValue())), c.delay ? -3 : 0);

        // The user's own value: sent, the location's, and no longer marked.
        wxSlider* slider = c.delay ? Trim()->DelaySlider() : Trim()->TrimSlider();
        const int position = c.delay ? 250 : -4;  // 2.50 ms, -2 dB
        slider->SetValue(position);
        wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
        moved.SetInt(position);
        moved.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(moved);
        const auto sent = speaker.Commands(c.delay ? "SPKDELAY_SET" : "SPKTRIMLEVEL_SET");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data, c.delay ? "2.50" : "-2.00");
        EXPECT_FALSE(marked->IsShown());
        EXPECT_FALSE(c.delay ? Trim()->DelayNotRead() : Trim()->TrimNotRead());
        EXPECT_FALSE(c.delay ? Record(id)->NotRead.delay : Record(id)->NotRead.trim);
        EXPECT_DOUBLE_EQ(c.delay ? Record(id)->Delay : Record(id)->Trim, c.delay ? 2.5 : -2);
        ClickButton(Trim()->OkButton());
        EXPECT_TRUE(vn2test::PumpUntil([&] { return Trim() == nullptr; }, 3000));
    }
}

// A speaker that answers a pop-up's read with what is no number ("nan", an infinity) opens
// nothing either: the user is told which speaker reported what, and the speaker stays. Before,
// the pop-up showed "nan ms" and "inf dB".
TEST_F(PopupsOnlineTest, AValueThatIsNoNumberOpensNoPopUpAndIsTold) {
    struct Case {
        const char* command;
        const char* reply;
        RefusedReadCase::Press press;
        std::string told;  // after the speaker's name and address
    };
    const std::vector<Case> cases = {
        {"SPKDELAY_GET", "nan", RefusedReadCase::Press::DelayButton,
         "reported its delay as \"nan\", which is not a number the panel can read. The delay and trim pop-up "
         "cannot show it."},
        {"SPKTRIMLEVEL_GET", "inf", RefusedReadCase::Press::TrimButton,
         "reported its trim as \"inf\", which is not a number the panel can read. The delay and trim pop-up "
         "cannot show it."},
        {"SPKSTANDBYDLY_GET", "nan", RefusedReadCase::Press::StandbyTime,
         "reported its standby time as \"nan\", which is not a number the panel can read. Its standby time "
         "cannot be shown."},
    };
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    auto& speaker = Announce(state);
    Select(0);
    frame->Raise();
    vn2test::PumpEvents(150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        speaker.ClearFaults();
        speaker.AddFault(vn2emu::Fault::ReplyTo(c.command, "ACK", c.reply, -1));
        const std::string message = MessageOfPress(frame, sim, c.press);
        EXPECT_EQ(message, "The speaker \"VN2 Speaker\" (" + speaker.Address() + ") " + c.told);
        EXPECT_EQ(Trim(), nullptr);
        EXPECT_EQ(OpenDialog<StandbyDialog>(), nullptr);
        ASSERT_EQ(frame->GetClients().size(), 1u);
        EXPECT_EQ(frame->GetActiveClient(), Client(0));
        EXPECT_FALSE(Client(0)->IsLost());
    }
}

}  // namespace
