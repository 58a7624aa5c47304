// The selection's reads beside the window (SelectionReads): what is asked and in which order,
// what reaches the window, and what never does (an abandoned selection's late answers, a lost
// speaker's); and the window with emulated speakers that answer late or never: a click answers
// at once, another speaker's late answer never fills the window, a lost speaker and the ending
// end the reads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/ThreadToWindow.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/popups/SpeakerTrim.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YStaticText.h"
#include "online_fixture.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::FakeSpeaker;

// A fake whose first preset name is answered only once the test lets it: a request under way.
class HeldFake : public FakeSpeaker {
public:
    using FakeSpeaker::FakeSpeaker;
    std::string GetSpeakerEQName(PresetType type, int preset) override {
        if (preset == 1) {
            std::unique_lock lock(gate_mutex);
            asked = true;
            gate_condition.notify_all();
            gate_condition.wait(lock, [this] { return released; });
        }
        return FakeSpeaker::GetSpeakerEQName(type, preset);
    }
    void WaitUntilAsked() {
        std::unique_lock lock(gate_mutex);
        gate_condition.wait(lock, [this] { return asked; });
    }
    void Release() {
        std::lock_guard lock(gate_mutex);
        released = true;
        gate_condition.notify_all();
    }

private:
    std::mutex gate_mutex;
    std::condition_variable gate_condition;
    bool asked = false;
    bool released = false;
};

struct Arrived {
    ISpeakerClient* client;
    SelectionPart part;
    SelectionValues values;
};

class SelectionReadsTest : public ::testing::Test {
protected:
    void TearDown() override {
        reads.reset();
        to_window.reset();
    }
    void Make() {
        reads = std::make_unique<SelectionReads>(
            to_window->Link(),
            [this](ISpeakerClient* client, SelectionPart part, const SelectionValues& values) {
                arrived.push_back({client, part, values});
            });
    }
    std::vector<std::string> Ops(const FakeSpeaker& speaker) const {
        std::vector<std::string> ops;
        for (const auto& call : speaker.Calls())
            ops.push_back(call.op);
        return ops;
    }
    bool EndedFor(const ISpeakerClient* client) const {
        for (const Arrived& a : arrived)
            if (a.client == client && a.part == SelectionPart::Ended)
                return true;
        return false;
    }

    wxEvtHandler window;
    std::unique_ptr<ThreadToWindow> to_window = std::make_unique<ThreadToWindow>(&window);
    std::unique_ptr<SelectionReads> reads;
    std::vector<Arrived> arrived;
};

// The requests go to the speaker in the order the window asked them itself before it read them
// beside it; each part reaches the window in its turn, as plain values.
TEST_F(SelectionReadsTest, ThePartsComeInTurnAndTheRequestsInTheWindowsOrder) {
    Make();
    FakeSpeaker speaker;
    speaker.SetSpeakerEQName(PresetType::User, 2, "Vocals");
    speaker.SetReportedPreset(3);
    speaker.SetStandbyEnable(true);
    speaker.SetStandbyDelay(65);
    speaker.ClearCalls();
    SelectionAsk ask;
    ask.solo_and_mute = true;
    ask.states = true;
    ask.with_minutes = true;
    ask.trim = true;
    reads->Start(&speaker, ask, true);
    EXPECT_EQ(reads->Reading(), &speaker);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return reads->Settled(); }, 5000));
    EXPECT_EQ(
        Ops(speaker),
        (std::vector<std::string>{
            "GetSpeakerEQName", "GetSpeakerEQName", "GetSpeakerEQName", "GetSpeakerEQName",
            "GetSpeakerEQName", "GetSpeakerEQName", "GetSpeakerEQName", "GetSpeakerEQName",
            "GetCurrentPreset", "GetCurrentPreset", "GetSpeakerEQParameters", "GetSolo", "GetMute", "GetDim",
            "GetStandbyEnable", "GetStandbyDelay", "GetFirmwareVersion", "GetTrimLevel", "GetDelay"}));
    std::vector<SelectionPart> parts;
    for (const Arrived& a : arrived) {
        EXPECT_EQ(a.client, &speaker);
        parts.push_back(a.part);
    }
    EXPECT_EQ(parts, (std::vector<SelectionPart>{SelectionPart::Presets, SelectionPart::Editor,
                                                 SelectionPart::Controls, SelectionPart::Trim,
                                                 SelectionPart::Ended}));
    const SelectionValues& last = arrived.back().values;
    EXPECT_EQ(last.names[1], "Vocals");
    EXPECT_EQ(last.playing.first, 3);
    EXPECT_TRUE(last.bands.has_value());
    EXPECT_EQ(last.states.standby_minutes, 65);
    EXPECT_TRUE(last.call.Done());
    EXPECT_EQ(reads->Reading(), nullptr);
}

// A second selection abandons the first: the first speaker is asked nothing after the request
// under way, and its answer, late, never reaches the window (it would fill it with the first
// speaker's values while the second is selected).
TEST_F(SelectionReadsTest, AnotherSelectionAbandonsTheFirstAndItsLateAnswerNeverArrives) {
    Make();
    HeldFake first("FIRST");
    FakeSpeaker second("SECOND");
    second.SetSpeakerEQName(PresetType::User, 1, "Second");
    reads->Start(&first, SelectionAsk{}, true);
    first.WaitUntilAsked();
    reads->Start(&second, SelectionAsk{}, true);
    EXPECT_TRUE(reads->Uses(&first)) << "its request is still under way";
    ASSERT_TRUE(vn2test::PumpUntil([&] { return reads->Settled(); }, 5000));
    first.Release();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !reads->Uses(&first); }, 5000));
    vn2test::PumpEvents(100);
    for (const Arrived& a : arrived)
        EXPECT_EQ(a.client, &second) << "a part of the abandoned selection reached the window";
    EXPECT_TRUE(EndedFor(&second));
    EXPECT_EQ(arrived.front().values.names[0], "Second");
    EXPECT_EQ(first.TotalCalls(), 1) << "asked nothing after its request under way";
}

// A speaker lost during its selection is asked nothing more; the window learns how the reads
// ended and gets none of the parts not read. Abandoning it (the window lets the speaker go)
// leaves its thread to end with its request, and the speaker in use until then.
TEST_F(SelectionReadsTest, ALostSpeakerIsAskedNothingMoreAndAnAbandonedOneIsUsedUntilItsRequestEnds) {
    Make();
    FakeSpeaker lost;
    lost.ThrowOn("GetCurrentPreset");
    reads->Start(&lost, SelectionAsk{true, true, {}, true, true, std::nullopt}, true);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return reads->Settled(); }, 5000));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].part, SelectionPart::Ended);
    EXPECT_TRUE(arrived[0].values.call.Lost());
    EXPECT_EQ(lost.Count("GetCurrentPreset"), 1);
    EXPECT_EQ(lost.TotalCalls(), 9) << "eight names and the preset that failed";

    arrived.clear();
    HeldFake held;
    reads->Start(&held, SelectionAsk{}, true);
    held.WaitUntilAsked();
    reads->Abandon();
    EXPECT_TRUE(reads->Settled());
    EXPECT_EQ(reads->Reading(), nullptr);
    EXPECT_TRUE(reads->Uses(&held));
    held.Release();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !reads->Uses(&held); }, 5000));
    vn2test::PumpEvents(100);
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(held.TotalCalls(), 1);
}

// ---- the window, with emulated speakers ------------------------------------------------------

class SelectionWindowTest : public mftest::LateSpeakersFrameTest {
protected:
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (unsigned i = 0; i < frame->eq_preset_box->GetCount(); ++i)
            entries.push_back(ToUtf8(frame->eq_preset_box->GetString(i)));
        return entries;
    }
    SpeakerTrim* Trim() const { return static_cast<SpeakerTrim*>(frame->GetSpeakerTrim()); }
    // Its OK, and the end of its slide.
    void CloseTrim() {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        Trim()->OnOK(ok);
        ASSERT_TRUE(vn2test::PumpUntil([&] { return Trim() == nullptr; }, 5000));
    }
    static vn2emu::SpeakerState WithDelayAndTrim(double delay_ms, double trim_db) {
        vn2emu::SpeakerState state;
        state.delay_ms = delay_ms;
        state.trim_db = trim_db;
        return state;
    }
    // The values of the slow speaker's reads under way (the pop-up's) have come and been dropped
    // or shown.
    bool TrimReadsOfEnded(ISpeakerClient* client) {
        if (!vn2test::PumpUntil([&] { return !frame->trim_reads->Uses(client); }, 10000))
            return false;
        vn2test::PumpEvents(200);
        return true;
    }
    static vn2emu::SpeakerState Named(const std::string& first_preset, bool mute) {
        vn2emu::SpeakerState state;
        state.preset_names[1][0] = first_preset;
        state.mute = mute;
        return state;
    }
};

// A click on a speaker that answers late returns at once: the box, the editor and the
// controls say that they are being read and cannot be used. A click on another speaker
// meanwhile: the window shows that one's values, and the first one's late answer changes
// nothing of them; the first is asked nothing more.
TEST_F(SelectionWindowTest, AClickAnswersAtOnceAndALateAnswerNeverFillsTheWindowOfAnother) {
    auto& slow = Announce(Named("Slow", true));
    Announce(Named("Quick", false));
    slow.SetLatency(std::chrono::milliseconds(300));
    slow.ClearCommands();
    ASSERT_EQ(frame->GetClients().size(), 2u);

    frame->SetActiveClient(Client(0));
    EXPECT_EQ(frame->GetActiveClient(), Client(0));
    EXPECT_EQ(ToUtf8(frame->eq_preset_box->GetValue()), "Reading...");
    EXPECT_FALSE(frame->eq_preset_box->IsEnabled());
    EXPECT_FALSE(frame->mute_box->IsEnabled());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());
    EXPECT_FALSE(frame->eq_window->IsEditable());
    EXPECT_EQ(ToUtf8(frame->eq_window->GetNoSpeakerText()->GetLabel()), EQWindow::SpeakerBeingReadText);

    // Its first request under way (a busy machine may take a while to send it), the other
    // speaker is selected.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return slow.CommandCount("SPKEQNAME_GET") >= 1; }, 5000));
    const std::size_t asked = slow.CommandCount("SPKEQNAME_GET");
    frame->SetActiveClient(Client(1));
    ASSERT_TRUE(mftest::WaitForSelection(frame));
    // The slow speaker's answer under way comes now, and nothing after it.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->selection->Uses(Client(0)); }, 5000));
    vn2test::PumpEvents(400);
    EXPECT_EQ(frame->GetActiveClient(), Client(1));
    ASSERT_EQ(Entries().size(), 8u);
    EXPECT_EQ(Entries()[0], "Quick");
    EXPECT_TRUE(frame->mute_box->IsEnabled());
    EXPECT_FALSE(frame->mute_box->GetValue()) << "the quick speaker's mute, not the slow one's";
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), Client(1));
    EXPECT_TRUE(frame->eq_window->IsEditable());
    // (At most the one request its answer could have ended before the new selection began.)
    EXPECT_LE(slow.CommandCount("SPKEQNAME_GET"), asked + 1) << "the abandoned selection asked on";

    // Selected again, the slow speaker's own values fill the window once they have come.
    frame->SetActiveClient(Client(0));
    ASSERT_TRUE(mftest::WaitForSelection(frame));
    EXPECT_EQ(Entries()[0], "Slow");
    EXPECT_TRUE(frame->mute_box->GetValue());
}

// A speaker lost while its selection is read leaves the window; the reads end with it, and the
// window lets go of it once its request under way has ended.
TEST_F(SelectionWindowTest, ALostSpeakerEndsItsSelection) {
    auto& speaker = Announce(Named("Lost", false));
    speaker.SetLatency(std::chrono::milliseconds(300));
    frame->SetActiveClient(Client(0));
    speaker.DropConnections();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_TRUE(frame->selection->Settled());
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_FALSE(frame->eq_preset_box->IsEnabled());
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), nullptr);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000));
}

// The ending cuts short a selection's wait for a speaker that never answers, long before the
// request's time-out, without counting the speaker lost: it is still sent its DISCONNECT.
TEST_F(SelectionWindowTest, AnEndingCutsShortTheSelectionsWaitAndTheSpeakerStillHearsDisconnect) {
    auto& silent = Announce();
    silent.AddFault(vn2emu::Fault::NoReplyTo("SPKEQNAME_GET", 100));
    ISpeakerClient* client = Client(0);
    frame->SetActiveClient(client);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return silent.CommandCount("SPKEQNAME_GET") == 1; }, 3000));
    CutShortSpeakerWaits();
    // The request time-out is 3 s; the cut ends it at once.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->selection->Uses(client); }, 1000));
    EXPECT_FALSE(client->IsLost());
    EXPECT_EQ(silent.CommandCount("SPKEQNAME_GET"), 1u);
    frame->DisconnectAllClients();
    EXPECT_EQ(silent.CommandCount("DISCONNECT"), 1u);
}

// A click on the delay button for a speaker that answers late opens the pop-up at once: it says
// that its values are being read, and its boxes and sliders cannot be used. The answers fill it
// with that speaker's values when they come; it asked them as it always did, the trim first.
TEST_F(SelectionWindowTest, TheDelayAndTrimPopUpOpensAtOnceAndTheLateAnswersFillIt) {
    auto& slow = Announce(WithDelayAndTrim(4.5, -3));
    mftest::SelectAndWait(frame, Client(0));
    slow.SetLatency(std::chrono::milliseconds(1500));
    slow.ClearCommands();

    frame->ShowSpeakerTrim(frame->speaker_delay_button);
    SpeakerTrim* trim = Trim();
    ASSERT_NE(trim, nullptr) << "it opens before the speaker has answered";
    EXPECT_TRUE(trim->BeingRead());
    EXPECT_TRUE(trim->IsShown());
    for (wxWindow* control : std::vector<wxWindow*>{trim->MsBox(), trim->FeetBox(), trim->MetersBox(),
                                                    trim->TrimBox(), trim->DelaySlider(), trim->TrimSlider()})
        EXPECT_FALSE(control->IsEnabled());
    EXPECT_EQ(ToUtf8(trim->MsBox()->GetValue()), "");
    EXPECT_EQ(ToUtf8(trim->DelayHint()->GetLabel()), "Reading...");
    EXPECT_EQ(ToUtf8(trim->TrimHint()->GetLabel()), "Reading...");

    ASSERT_TRUE(mftest::WaitForErrands(frame));
    ASSERT_EQ(Trim(), trim);
    EXPECT_FALSE(trim->BeingRead());
    EXPECT_EQ(trim->Client(), Client(0));
    EXPECT_EQ(trim->SpeakerId(), slow.State().speaker_id);
    EXPECT_EQ(ToUtf8(trim->MsBox()->GetValue()), "4.50 ms");
    EXPECT_EQ(ToUtf8(trim->TrimBox()->GetValue()), "-3.0 dB");
    EXPECT_TRUE(trim->MsBox()->IsEnabled());
    EXPECT_TRUE(trim->TrimSlider()->IsEnabled());
    EXPECT_FALSE(trim->DelayHint()->IsShown());
    EXPECT_EQ(slow.CommandCount("SPKTRIMLEVEL_GET"), 1u);
    EXPECT_EQ(slow.CommandCount("SPKDELAY_GET"), 1u);
}

// The pop-up's late values never fill it for another speaker: not once another is selected
// (the pop-up follows that one), nor once the pop-up has closed and been opened again for
// another.
TEST_F(SelectionWindowTest, ThePopUpsLateValuesNeverFillItForAnotherSpeaker) {
    auto& slow = Announce(WithDelayAndTrim(4.5, -3));
    auto& quick = Announce(WithDelayAndTrim(2.0, 1.5));
    enum class Then { SelectAnother, CloseAndOpenForAnother };
    for (const Then then : {Then::SelectAnother, Then::CloseAndOpenForAnother}) {
        SCOPED_TRACE(then == Then::SelectAnother ? "another selected" : "closed and opened for another");
        slow.SetLatency(std::chrono::milliseconds(0));
        mftest::SelectAndWait(frame, Client(0));
        slow.SetLatency(std::chrono::milliseconds(1500));
        frame->ShowSpeakerTrim(frame->speaker_trim_button);
        ASSERT_NE(Trim(), nullptr);
        ASSERT_TRUE(Trim()->BeingRead());
        if (then == Then::SelectAnother) {
            mftest::SelectAndWait(frame, Client(1));
        } else {
            CloseTrim();
            mftest::SelectAndWait(frame, Client(1));
            frame->ShowSpeakerTrim(frame->speaker_trim_button);
            ASSERT_TRUE(mftest::WaitForErrands(frame));
        }
        ASSERT_NE(Trim(), nullptr);
        ASSERT_TRUE(TrimReadsOfEnded(Client(0))) << "the slow speaker's answers did not come";
        ASSERT_NE(Trim(), nullptr);
        EXPECT_EQ(Trim()->Client(), Client(1));
        EXPECT_EQ(Trim()->SpeakerId(), quick.State().speaker_id);
        EXPECT_EQ(ToUtf8(Trim()->MsBox()->GetValue()), "2.00 ms");
        EXPECT_EQ(ToUtf8(Trim()->TrimBox()->GetValue()), "1.5 dB");
        EXPECT_FALSE(Trim()->BeingRead());
        CloseTrim();
    }
}

// A speaker that answers late and refuses its trim: the pop-up that opened at once goes when
// the refusal comes, and the user is told which speaker said no, as when nothing opened; its
// delay is not asked.
TEST_F(SelectionWindowTest, ALateRefusalOfThePopUpsValuesIsToldAndThePopUpGoes) {
    auto& slow = Announce();
    mftest::SelectAndWait(frame, Client(0));
    slow.SetLatency(std::chrono::milliseconds(300));
    slow.AddFault(vn2emu::Fault::NackTo("SPKTRIMLEVEL_GET", "", -1));
    slow.ClearCommands();
    std::string message;
    wxTEST_DIALOG(
        {
            frame->ShowSpeakerTrim(frame->speaker_trim_button);
            EXPECT_NE(Trim(), nullptr);
            EXPECT_TRUE(message.empty());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 8000)) << "no message";
        },
        vn2test::CaptureMessage(&message));
    EXPECT_EQ(message,
              "The speaker \"VN2 Speaker\" (" + slow.Address() + ") refused to report its delay and trim.");
    EXPECT_EQ(Trim(), nullptr);
    EXPECT_EQ(slow.CommandCount("SPKDELAY_GET"), 0u);
    ASSERT_EQ(frame->GetClients().size(), 1u) << "a refusal does not lose the speaker";
}

// The pop-up's reads come in beside the window one request apart: what they bring into range
// (a trim and a delay beyond what the panel can set) is told in one box once both are read. A
// second box of the kind for the speaker within a minute would not be shown, and the delay
// would go untold.
TEST_F(SelectionWindowTest, ThePopUpsValuesBroughtIntoRangeAreToldInOneBox) {
    auto& odd = Announce();
    mftest::SelectAndWait(frame, Client(0));
    odd.SetLatency(std::chrono::milliseconds(300));
    odd.AddFault(vn2emu::Fault::ReplyTo("SPKTRIMLEVEL_GET", "ACK", "-1e300"));
    odd.AddFault(vn2emu::Fault::ReplyTo("SPKDELAY_GET", "ACK", "1e300"));
    std::vector<std::string> messages;
    wxTEST_DIALOG(
        {
            frame->ShowSpeakerTrim(frame->speaker_trim_button);
            EXPECT_TRUE(mftest::WaitForErrands(frame));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !messages.empty(); }, 8000)) << "no message";
            vn2test::PumpEvents(500);
        },
        vn2test::CaptureMessage(&messages.emplace_back()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The speaker \"VN2 Speaker\" (" + odd.Address() +
                               ") reported its trim as -1e+300 dB, beyond what the panel can set; the panel "
                               "takes -12 dB in its place.\nIt reported its delay as 1e+300 ms, beyond what "
                               "the panel can set; the panel takes 12 ms in its place.");
    ASSERT_NE(Trim(), nullptr);
    EXPECT_EQ(ToUtf8(Trim()->TrimBox()->GetValue()), "-12.0 dB");
}

}  // namespace
