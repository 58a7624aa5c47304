// The delay and trim pop-up on a fake speaker: what each box and slider sends, what reaches
// the scene record, and how it copes with a speaker that fails or goes away.
#include "popup_fixture.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/model/ConfigInfo.h"
#include "app/popups/SpeakerTrim.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"
#include "support/slide_wait.h"

namespace {

using vn2test::FakeSpeaker;
using vn2test::PumpEvents;
using vn2test::PumpUntil;

class SpeakerTrimTest : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        speaker = std::make_unique<FakeSpeaker>("SPK-1");
        speaker->SetDelay(1.0);
        speaker->SetTrimLevel(-3.0);
        SpeakerInfo placed;
        placed.SpeakerId = "SPK-1";
        placed.Name = "Left";
        records.push_back(placed);
    }
    void TearDown() override {
        if (trim)
            trim->Destroy();
        PumpEvents(50);
        PopupTest::TearDown();
    }

    // The window's lookup: the first record with the ID, searched at every write.
    SpeakerTrim::SceneRecordLookup Lookup() {
        return [this](const std::string& id) -> SpeakerInfo* {
            ++lookups;
            for (SpeakerInfo& r : records)
                if (r.SpeakerId == id)
                    return &r;
            return nullptr;
        };
    }

    void Open() {
        trim = new SpeakerTrim(
            speaker.get(), Lookup(), [this](const wxString& text) { told.push_back(text); }, frame, wxID_ANY,
            "Delay/Trim", frame->ClientToScreen(wxPoint(40, 40)), 0, "frame");
        trim->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { ++close_requests; });
        // It asks nothing itself: its opener gives it the values (read here).
        trim->SetSpeaker(speaker.get());
        trim->AnimateOpening();
        trim->Show();
        // The slide's end and the window's size as the toolkit reports it.
        ASSERT_TRUE(vn2test::WaitForSlideEnd(*trim));
        speaker->ClearCalls();
    }

    std::vector<std::string> Sent(const std::string& op) const {
        std::vector<std::string> args;
        for (const auto& call : speaker->Calls(op))
            args.push_back(call.args);
        return args;
    }

    static void MoveSlider(wxSlider* slider, int position) {
        slider->SetValue(position);
        wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
        moved.SetEventObject(slider);
        moved.SetInt(position);
        slider->GetEventHandler()->ProcessEvent(moved);
    }

    // Takes the focus from the boxes without landing in another box.
    void LeaveBox() {
        trim->DelaySlider()->SetFocus();
        PumpEvents(120);
    }

    std::unique_ptr<FakeSpeaker> speaker;
    std::vector<SpeakerInfo> records;
    SpeakerTrim* trim = nullptr;
    std::vector<wxString> told;  // the refusals handed to the opener
    int lookups = 0;
    int close_requests = 0;
};

TEST_F(SpeakerTrimTest, OpensWithTheSpeakersValues) {
    Open();
    SavePicture("speaker_trim");
    EXPECT_EQ(trim->MsBox()->GetValue(), "1.00 ms");
    EXPECT_EQ(trim->FeetBox()->GetValue(), "1 ft, 1 inches");  // 1.12533 ft
    EXPECT_EQ(trim->MetersBox()->GetValue(), "0.34 meters");
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 100);
    EXPECT_EQ(trim->TrimBox()->GetValue(), "-3.0 dB");
    EXPECT_EQ(trim->TrimSlider()->GetValue(), -6);
    EXPECT_FALSE(trim->DelayHint()->IsShown());
    EXPECT_FALSE(trim->TrimHint()->IsShown());
    EXPECT_EQ(trim->GetSize(), wxSize(SpeakerTrim::Width, SpeakerTrim::Height));
    EXPECT_EQ(speaker->SubscriberCount(), 1u);
}

// The window manager grants each height of the slide later than the pop-up asks for it, so
// the toolkit reports heights that do not yet cover every shown child: they keep their size.
TEST_F(SpeakerTrimTest, ChildrenKeepTheirSizeWhateverHeightTheWindowIsGiven) {
    Open();
    std::vector<std::pair<wxWindow*, wxRect>> laid_out;
    for (wxWindow* child : trim->GetChildren())
        laid_out.emplace_back(child, child->GetRect());
    for (const int granted : {60, 72, 120}) {
        trim->SetSize(trim->GetPosition().x, trim->GetPosition().y, trim->FullSize().x, granted);
        for (const auto& [child, rect] : laid_out)
            EXPECT_EQ(child->GetRect(), rect)
                << "at a window height of " << granted << ": " << child->GetClassInfo()->GetClassName();
    }
}

TEST_F(SpeakerTrimTest, MsEntryOnEnterSendsAndShowsAllUnits) {
    Open();
    TypeInto(trim->MsBox(), "1.15");
    EXPECT_EQ(Sent("SetDelay"), std::vector<std::string>{"1.150000"});
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 115);
    EXPECT_EQ(trim->FeetBox()->GetValue(), "1 ft, 3 inches");
    EXPECT_EQ(trim->MetersBox()->GetValue(), "0.39 meters");
    EXPECT_EQ(trim->MsBox()->GetValue(), "1.15") << "units stripped while the box is edited";
    EXPECT_NEAR(records[0].Delay, 1.15, 1e-6);
    EXPECT_TRUE(trim->DelayHint()->IsShown());
    EXPECT_EQ(trim->DelayHint()->GetLabel(), "Enter a value between 0 and 12 ms.");
    SavePicture("speaker_trim_ms_hint");
    PumpEvents(50);
    long from = 0, to = 0;
    trim->MsBox()->GetSelection(&from, &to);
    EXPECT_EQ(to - from, 4) << "the text is selected again";
}

TEST_F(SpeakerTrimTest, OutOfRangeMsEntryIsRestoredOnFocusLoss) {
    Open();
    TypeInto(trim->MsBox(), "12.5", 0);
    LeaveBox();
    EXPECT_EQ(speaker->Count("SetDelay"), 0);
    EXPECT_EQ(trim->MsBox()->GetValue(), "1.00 ms");
    EXPECT_FALSE(trim->DelayHint()->IsShown());
    EXPECT_DOUBLE_EQ(records[0].Delay, 0.0);
}

struct MetersCase {
    const char* typed;
    int slider;
    int sends;
};

TEST_F(SpeakerTrimTest, MetersEntryWithinTwelveMs) {
    Open();
    const MetersCase cases[] = {{"4.11", 1198, 1}, {"4.12", 1198, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        speaker->ClearCalls();
        TypeInto(trim->MetersBox(), c.typed);
        EXPECT_EQ(speaker->Count("SetDelay"), c.sends);
        EXPECT_EQ(trim->DelaySlider()->GetValue(), c.slider);
    }
    EXPECT_EQ(trim->MsBox()->GetValue(), "11.98 ms");
    EXPECT_EQ(trim->DelayHint()->GetLabel(), "Enter a value between 0 and 4.12 meters.");
}

TEST_F(SpeakerTrimTest, FeetEntryNeedsBothMarksAndARangeTheSpeakerTakes) {
    Open();
    // Away from 1 ms first: the box shows 1' 1" for it, which typed again is no new value.
    MoveSlider(trim->DelaySlider(), 500);
    speaker->ClearCalls();
    TypeInto(trim->FeetBox(), "1' 1\"");
    EXPECT_EQ(Sent("SetDelay"), std::vector<std::string>{"0.999708"});
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 99);
    EXPECT_EQ(trim->FeetBox()->GetValue(), "1' 1\"");

    speaker->ClearCalls();
    TypeInto(trim->FeetBox(), "1' 1");     // no inch mark
    TypeInto(trim->FeetBox(), "13' 6\"");  // 12.03 ms: refused like the other boxes
    EXPECT_EQ(speaker->Count("SetDelay"), 0);
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 99);
    EXPECT_EQ(trim->MsBox()->GetValue(), "0.99 ms");
}

struct TrimCase {
    const char* typed;
    const char* sent;  // nullptr: nothing sent
    const char* shown_after_enter;
};

TEST_F(SpeakerTrimTest, TrimEntryRoundsToHalfDecibels) {
    Open();
    const TrimCase cases[] = {
        // The box takes one decimal, so 1.35 cannot be typed.
        {"1.4", "1.500000", "1.5"}, {"-1.2", "-1.500000", "-1.5"}, {"1.3", "1.000000", "1.0"},
        {"6.5", nullptr, "1.0"},    {"-12.5", nullptr, "1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        speaker->ClearCalls();
        TypeInto(trim->TrimBox(), c.typed);
        EXPECT_EQ(Sent("SetTrimLevel"),
                  c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        EXPECT_EQ(trim->TrimBox()->GetValue(), c.shown_after_enter);
    }
    EXPECT_DOUBLE_EQ(records[0].Trim, 1.0);
    EXPECT_EQ(trim->TrimHint()->GetLabel(), "Enter a value between -12 and 6 dB. (0.5 dB increments)");
    SavePicture("speaker_trim_trim_hint");
    LeaveBox();
    EXPECT_EQ(trim->TrimBox()->GetValue(), "1.0 dB");
    EXPECT_FALSE(trim->TrimHint()->IsShown());
}

TEST_F(SpeakerTrimTest, SlidersSendEveryPosition) {
    Open();
    MoveSlider(trim->TrimSlider(), -24);
    EXPECT_EQ(Sent("SetTrimLevel"), std::vector<std::string>{"-12.000000"});
    EXPECT_EQ(trim->TrimBox()->GetValue(), "-12.0 dB");
    EXPECT_DOUBLE_EQ(records[0].Trim, -12.0);

    MoveSlider(trim->DelaySlider(), 250);
    EXPECT_EQ(Sent("SetDelay"), std::vector<std::string>{"2.500000"});
    EXPECT_EQ(trim->MsBox()->GetValue(), "2.50 ms");
    EXPECT_DOUBLE_EQ(records[0].Delay, 2.5);
}

// A real click on a slider's track moves it to a new position, and GTK reports that position
// again when the button comes up: the speaker gets one request per position.
TEST_F(SpeakerTrimTest, AClickOnASliderSendsItsValueOnce) {
    Open();
    struct Row {
        const char* what;
        wxSlider* slider;
        const char* op;
    };
    for (const Row& row :
         {Row{"trim", trim->TrimSlider(), "SetTrimLevel"}, Row{"delay", trim->DelaySlider(), "SetDelay"}}) {
        SCOPED_TRACE(row.what);
        speaker->ClearCalls();
        const int before = row.slider->GetValue();
        const wxSize size = row.slider->GetClientSize();
        sim.MouseMove(row.slider->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2)));
        PumpEvents(80);
        sim.MouseClick();
        ASSERT_TRUE(PumpUntil([&] { return row.slider->GetValue() != before; }, 3000))
            << "the click moved the slider";
        PumpEvents(300);  // the release and anything it sends
        EXPECT_EQ(Sent(row.op).size(), 1u) << "position " << row.slider->GetValue();
    }
}

TEST_F(SpeakerTrimTest, TheSceneRecordIsLookedUpAtEveryWrite) {
    Open();
    MoveSlider(trim->DelaySlider(), 200);
    EXPECT_DOUBLE_EQ(records[0].Delay, 2.0);
    // A scene refresh rebuilds the records: the old address is gone, the ID still finds it.
    std::vector<SpeakerInfo> rebuilt(3);
    rebuilt[2].SpeakerId = "SPK-1";
    records = rebuilt;
    MoveSlider(trim->DelaySlider(), 300);
    EXPECT_DOUBLE_EQ(records[2].Delay, 3.0);
    EXPECT_DOUBLE_EQ(records[0].Delay, 0.0);
    // Not placed in the scene: the speaker still gets the value, no record is written.
    records.clear();
    MoveSlider(trim->DelaySlider(), 400);
    EXPECT_EQ(speaker->Count("SetDelay"), 3);
}

TEST_F(SpeakerTrimTest, ASpeakerThatFailsOnASliderClosesThePopUp) {
    Open();
    speaker->ThrowOn("SetDelay");
    MoveSlider(trim->DelaySlider(), 500);
    EXPECT_DOUBLE_EQ(records[0].Delay, 0.0) << "a failed request writes no record";
    ASSERT_TRUE(PumpUntil([this] { return close_requests > 0; }, 3000));
    EXPECT_EQ(trim->ReturnCode(), 0);
}

TEST_F(SpeakerTrimTest, ASpeakerThatFailsOnTextChangesNothing) {
    Open();
    speaker->ThrowOn("SetDelay");
    TypeInto(trim->MsBox(), "5");
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 100);
    EXPECT_EQ(trim->MsBox()->GetValue(), "1.00");
    EXPECT_DOUBLE_EQ(records[0].Delay, 0.0);
    EXPECT_EQ(close_requests, 0);
}

struct RefusalCase {
    const char* what;
    std::function<void(SpeakerTrim&)> send;
    const char* op;
    const char* told;  // the end of the text handed to the opener
};

// A refused value is told by the pop-up's opener, never in a box of the pop-up's own: the pop-up
// may be closing, and go, while the box is open. The test main fails on any box no test answers.
TEST_F(SpeakerTrimTest, ARefusalIsHandedToTheOpenerToTell) {
    Open();
    const RefusalCase cases[] = {
        {"ms", [this](SpeakerTrim& t) { TypeInto(t.MsBox(), "2"); }, "SetDelay", "refused the new delay."},
        {"feet", [this](SpeakerTrim& t) { TypeInto(t.FeetBox(), "2' 3\""); }, "SetDelay",
         "refused the new delay."},
        {"metres", [this](SpeakerTrim& t) { TypeInto(t.MetersBox(), "0.5"); }, "SetDelay",
         "refused the new delay."},
        {"trim", [this](SpeakerTrim& t) { TypeInto(t.TrimBox(), "-4"); }, "SetTrimLevel",
         "refused the new trim."},
        {"delay slider", [](SpeakerTrim& t) { MoveSlider(t.DelaySlider(), 600); }, "SetDelay",
         "refused the new delay."},
        {"trim slider", [](SpeakerTrim& t) { MoveSlider(t.TrimSlider(), 4); }, "SetTrimLevel",
         "refused the new trim."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        speaker->RefuseOn(c.op);
        speaker->ClearCalls();
        told.clear();
        c.send(*trim);
        PumpEvents(100);
        EXPECT_EQ(speaker->Count(c.op), 1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].EndsWith(c.told)) << told[0];
        EXPECT_NE(told[0].Find("(127.0.0.1)"), wxNOT_FOUND) << told[0];
        // The pop-up stays open on what the speaker has.
        EXPECT_EQ(trim->DelaySlider()->GetValue(), 100);
        EXPECT_EQ(trim->TrimSlider()->GetValue(), -6);
        EXPECT_EQ(close_requests, 0);
        speaker->StopThrowing(c.op);
    }
}

struct UntypedCase {
    const char* what;
    std::function<wxTextCtrl*(SpeakerTrim&)> box;
    const char* typed;  // nullptr: the box only gets and loses the focus
    const char* op;
};

// What a box shows after the pop-up wrote it (the speaker's value, or the value restored after a
// refusal) is not sent again when the box takes Enter or loses the focus: a refused value would
// be refused, and told, once more (Return, the box's OK, then the pop-up's OK), and a delay
// shown in feet and inches would move to the middle of its inch.
TEST_F(SpeakerTrimTest, ABoxNotTypedIntoSendsNothing) {
    Open();
    const UntypedCase cases[] = {
        {"ms, refused on Enter", [](SpeakerTrim& t) { return t.MsBox(); }, "2", "SetDelay"},
        {"feet, refused on Enter", [](SpeakerTrim& t) { return t.FeetBox(); }, "2' 3\"", "SetDelay"},
        {"metres, refused on Enter", [](SpeakerTrim& t) { return t.MetersBox(); }, "0.5", "SetDelay"},
        {"trim, refused on Enter", [](SpeakerTrim& t) { return t.TrimBox(); }, "-4", "SetTrimLevel"},
        {"ms, passed through", [](SpeakerTrim& t) { return t.MsBox(); }, nullptr, "SetDelay"},
        {"feet, passed through", [](SpeakerTrim& t) { return t.FeetBox(); }, nullptr, "SetDelay"},
        {"metres, passed through", [](SpeakerTrim& t) { return t.MetersBox(); }, nullptr, "SetDelay"},
        {"trim, passed through", [](SpeakerTrim& t) { return t.TrimBox(); }, nullptr, "SetTrimLevel"},
    };
    for (const UntypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        speaker->RefuseOn(c.op);
        speaker->ClearCalls();
        told.clear();
        wxTextCtrl* box = c.box(*trim);
        if (c.typed) {
            TypeInto(box, c.typed);
        } else {
            box->SetFocus();
            PumpEvents(120);
        }
        const int sent = c.typed ? 1 : 0;
        EXPECT_EQ(speaker->Count(c.op), sent);
        // Enter once more, then the focus goes.
        sim.Char(WXK_RETURN);
        PumpEvents(80);
        LeaveBox();
        EXPECT_EQ(speaker->Count(c.op), sent);
        EXPECT_EQ(told.size(), static_cast<std::size_t>(sent));
        EXPECT_EQ(trim->DelaySlider()->GetValue(), 100);
        speaker->StopThrowing(c.op);
    }
}

TEST_F(SpeakerTrimTest, ForgetsASpeakerThatGoes) {
    Open();
    speaker.reset();  // the client's destructor tells its subscribers
    EXPECT_EQ(trim->Client(), nullptr);
    MoveSlider(trim->DelaySlider(), 700);  // must not reach the deleted speaker
    TypeInto(trim->MsBox(), "3");
    ASSERT_TRUE(PumpUntil([this] { return close_requests > 0; }, 3000));
}

TEST_F(SpeakerTrimTest, FollowsTheActiveSpeaker) {
    Open();
    FakeSpeaker other("SPK-2");
    other.SetDelay(12.0);
    other.SetTrimLevel(6.0);
    SpeakerInfo second;
    second.SpeakerId = "SPK-2";
    records.push_back(second);
    trim->SetSpeaker(&other);
    EXPECT_EQ(trim->MsBox()->GetValue(), "12.00 ms");
    EXPECT_EQ(trim->FeetBox()->GetValue(), "13 ft, 6 inches");
    EXPECT_EQ(trim->TrimBox()->GetValue(), "6.0 dB");
    EXPECT_EQ(speaker->SubscriberCount(), 0u);
    EXPECT_EQ(other.SubscriberCount(), 1u);
    MoveSlider(trim->TrimSlider(), 2);
    EXPECT_DOUBLE_EQ(records[1].Trim, 1.0);
    EXPECT_EQ(speaker->Count("SetTrimLevel"), 0);

    speaker->ThrowOn("GetFirmwareVersion");
    EXPECT_THROW(trim->SetSpeaker(speaker.get()), std::runtime_error) << "reading a speaker that fails";
    trim->SetSpeaker(nullptr);
    EXPECT_EQ(other.SubscriberCount(), 0u);
    ASSERT_TRUE(PumpUntil([this] { return close_requests > 0; }, 3000));
}

TEST_F(SpeakerTrimTest, OkSlidesClosedAndAsksToBeClosed) {
    Open();
    trim->OkButton()->Click();
    ASSERT_TRUE(PumpUntil([this] { return close_requests > 0; }, 3000));
    EXPECT_EQ(trim->SlideHeight(), 0);
}

}  // namespace
