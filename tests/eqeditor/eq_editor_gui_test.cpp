// The EQ editor in a test frame, attached to a fake speaker that records every call: what is
// sent, when, and what the views show. Real input (drags, clicks, keys) goes through the X
// server with wxUIActionSimulator; wheel turns are sent to the handle directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"
#include "eq_test_frame.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using eqparam::Field;
using vn2test::FakeSpeaker;
using vn2test::PumpEvents;
using vn2test::PumpUntil;

namespace {

using Bands = EQWindow::Bands;

Bands ThreeBands() {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 100, 1, 6);
    b[1] = EQInfo(EQType::HPF2, 50, 0.7, 0);
    b[2] = EQInfo(EQType::LSH, 2000, 1, -3);
    return b;
}

Bands EightActive() {
    Bands b{};
    for (int i = 0; i < 8; ++i)
        b[static_cast<std::size_t>(i)] = EQInfo(EQType::PEQ, 100.0 * (i + 1), 1, 3);
    return b;
}

std::string Text(wxTextCtrl* t) {
    return ToUtf8(t->GetValue());
}

// Answers the no-free-slot message with OK and checks its text and caption.
class ExpectNoFreeSlot : public wxExpectModalBase<wxMessageDialog> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(ToUtf8(dlg->GetMessage()),
                  "There are no more free EQ slots. Please clear a band and try again.");
        EXPECT_EQ(ToUtf8(dlg->GetCaption()), "Orvane Audio");
        return wxID_OK;
    }
};

}  // namespace

class EQEditorGui : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new vn2test::EQTestFrame();
        eq = frame->editor;
        plot = eq->GetSpectrum();
    }
    void TearDown() override {
        eq->SetCurrentSpeaker(nullptr);
        frame->Destroy();
        PumpEvents(30);
    }
    void Attach(FakeSpeaker& s, int preset, const Bands& bands) {
        s.SetReportedPreset(preset);
        s.SetBands(PresetType::User, preset, bands);
        eq->SetCurrentSpeaker(&s);
        PumpEvents(20);
        s.ClearCalls();
    }
    int Writes() const { return speaker.Count("SetSpeakerEQParameters"); }
    wxPoint DropCentreOnScreen(int i) const {
        EQDrop* d = eq->GetDrop(i);
        return d->ClientToScreen(wxPoint(d->GetClientSize().x / 2, d->GetClientSize().y / 2));
    }

    vn2test::ActiveEventLoop loop;
    FakeSpeaker speaker{"SPK-A"};
    FakeSpeaker other{"SPK-B"};
    vn2test::EQTestFrame* frame = nullptr;
    EQWindow* eq = nullptr;
    Spectrum* plot = nullptr;
};

TEST_F(EQEditorGui, WithoutASpeakerNothingIsEditableAndNothingIsSent) {
    EXPECT_EQ(eq->GetCurrentSpeaker(), nullptr);
    EXPECT_FALSE(plot->IsEnabled());
    EXPECT_TRUE(eq->GetNoSpeakerText()->IsShown());
    EXPECT_EQ(ToUtf8(eq->GetNoSpeakerText()->GetLabel()), "No Speaker Selected");
    EXPECT_FALSE(eq->GetParamPanel()->IsShown());

    eq->ItemChanged(0, EQInfo(EQType::PEQ, 500, 1, 6));
    PumpEvents(120);
    EXPECT_TRUE(frame->changes.empty());
    EXPECT_FALSE(eq->HasPendingChange());
    EXPECT_TRUE(eq->GetDrop(0)->IsShown());  // the display still follows
}

TEST_F(EQEditorGui, TheRowsAreMadeWhenAPresetFirstBecomesEditable) {
    // Hidden until then, and most of what the editor costs to build.
    wxPanel* rows = eq->GetParamPanel();
    EXPECT_EQ(rows->GetChildren().GetCount(), 0u);
    eq->ItemChanged(2, EQInfo(EQType::PEQ, 500, 1, 6));  // the plot alone follows
    eq->SetCurrentSpeaker(nullptr);
    EXPECT_EQ(rows->GetChildren().GetCount(), 0u);

    speaker.SetReportedPreset(2);
    speaker.SetBands(PresetType::User, 2, ThreeBands());
    eq->SetCurrentSpeaker(&speaker);
    ASSERT_EQ(rows->GetChildren().GetCount(), 8u);
    // They show the speaker's bands, fit their panel, and nothing goes back to the speaker.
    EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Frequency)), "100.0 Hz");
    EXPECT_EQ(Text(eq->GetParams(2)->GetEntry(Field::Gain)), "-3.0 dB");
    EXPECT_EQ(Text(eq->GetParams(3)->GetEntry(Field::Gain)), "0.0 dB");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(eq->GetParams(i)->GetEQ(), plot->Band(i)) << i;
    EXPECT_GE(rows->GetSize().y, rows->GetSizer()->GetMinSize().y);
    PumpEvents(120);
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(frame->changes.empty());
    EXPECT_FALSE(eq->HasPendingChange());
}

TEST_F(EQEditorGui, AttachingShowsTheCurrentPresetAndSendsNothing) {
    speaker.SetReportedPreset(3);
    speaker.SetBands(PresetType::User, 3, ThreeBands());
    eq->SetCurrentSpeaker(&speaker);
    const auto calls = speaker.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "GetCurrentPreset");
    EXPECT_EQ(calls[1].op, "GetSpeakerEQParameters");
    EXPECT_EQ(calls[1].args, "U,3");

    EXPECT_TRUE(eq->IsEditable());
    EXPECT_TRUE(plot->IsEnabled());
    EXPECT_TRUE(eq->GetParamPanel()->IsShown());
    EXPECT_FALSE(eq->GetNoSpeakerText()->IsShown());
    EXPECT_EQ(eq->GetPreset(), 3);
    EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Frequency)), "100.0 Hz");
    EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Gain)), "6.0 dB");
    EXPECT_EQ(Text(eq->GetParams(2)->GetEntry(Field::Q)), "1.000");

    // Handles: the active bands are shown where the mapping puts them, the free slots not.
    const wxSize ps = plot->GetClientSize();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const EQInfo& band = plot->Band(i);
        EXPECT_EQ(eq->GetDrop(i)->IsShown(), i < 3);
        if (i < 3) {
            const auto p = eqplot::PlaceHandle(band, ps.x, ps.y, 10, 10);
            EXPECT_EQ(eq->GetDrop(i)->GetPosition(), wxPoint(p.left, p.top));
        }
    }
    // The high-pass sits on the 0 dB line.
    EXPECT_EQ(eq->GetDrop(1)->GetPosition().y + 5, static_cast<int>(plot->GainToY(0)));

    // Loading bands that differ from the ones shown before never writes them back.
    PumpEvents(150);
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(frame->changes.empty());
}

TEST_F(EQEditorGui, AFactoryPresetIsShownButNeverCopiedIntoAUserPreset) {
    speaker.SetReportedPreset(2, PresetType::F);
    speaker.SetBands(PresetType::F, 2, ThreeBands());
    eq->SetCurrentSpeaker(&speaker);
    EXPECT_EQ(speaker.Calls("GetSpeakerEQParameters").at(0).args, "F,2");
    EXPECT_EQ(plot->Band(0), ThreeBands()[0]);
    PumpEvents(150);
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(frame->changes.empty());
}

TEST_F(EQEditorGui, APresetOutsideOneToEightIsNeverUsed) {
    for (int reported : {0, 9, -1, 1000}) {
        SCOPED_TRACE(reported);
        speaker.ClearCalls();
        speaker.SetReportedPreset(reported);
        eq->SetCurrentSpeaker(&speaker);
        EXPECT_EQ(eq->GetCurrentSpeaker(), &speaker);
        EXPECT_EQ(speaker.Count("GetSpeakerEQParameters"), 0);
        EXPECT_FALSE(eq->IsEditable());
        EXPECT_FALSE(plot->IsEnabled());
        EXPECT_FALSE(eq->GetParamPanel()->IsShown());
        ASSERT_TRUE(eq->GetNoSpeakerText()->IsShown());
        const std::string notice = ToUtf8(eq->GetNoSpeakerText()->GetLabel());
        EXPECT_NE(notice.find("preset " + std::to_string(reported)), std::string::npos) << notice;

        eq->ItemChanged(0, EQInfo(EQType::PEQ, 500, 1, 6));
        eq->ItemDropped(1, EQType::PEQ, wxPoint(100, 100));
        PumpEvents(80);
        EXPECT_EQ(Writes(), 0);
        eq->SetCurrentSpeaker(nullptr);
    }
    // The same through a preset switch.
    Attach(speaker, 1, ThreeBands());
    eq->SetPreset(PresetType::User, 0);
    EXPECT_FALSE(eq->IsEditable());
    EXPECT_EQ(speaker.Count("GetSpeakerEQParameters"), 0);
    eq->SetPreset(PresetType::User, 4);
    EXPECT_TRUE(eq->IsEditable());
    EXPECT_EQ(eq->GetPreset(), 4);
}

TEST_F(EQEditorGui, ABurstOfChangesIsSentOnceAfterTheLastOne) {
    Attach(speaker, 3, ThreeBands());
    eq->SetSendDelay(100ms);
    for (int i = 0; i < 10; ++i)
        eq->ItemChanged(0, EQInfo(EQType::PEQ, 100 + 10 * i, 1, 6));
    const auto last_change = FakeSpeaker::Clock::now();
    EXPECT_EQ(Writes(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    PumpEvents(200);
    const auto writes = speaker.EQWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].preset, 3);
    EXPECT_EQ(writes[0].band, 1);
    EXPECT_EQ(writes[0].info, EQInfo(EQType::PEQ, 190, 1, 6));
    EXPECT_GE(writes[0].at - last_change, 90ms);  // not before the delay has run out

    ASSERT_EQ(frame->changes.size(), 1u);
    const auto& change = frame->changes[0];
    EXPECT_EQ(change.client, &speaker);
    EXPECT_EQ(change.preset, 3);
    EXPECT_EQ(change.band, 1);
    EXPECT_EQ(change.info, EQInfo(EQType::PEQ, 190, 1, 6));
    EXPECT_EQ(change.id, vn2test::EQTestFrame::EditorId);
}

TEST_F(EQEditorGui, ChangesOfTwoBandsWithinTheDelayBothReachTheSpeaker) {
    Attach(speaker, 1, ThreeBands());
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 300, 1, 6));
    eq->ItemChanged(2, EQInfo(EQType::LSH, 3000, 1, -3));
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 2; }, 3000));
    PumpEvents(80);
    const auto bands = speaker.Bands(PresetType::User, 1);
    EXPECT_EQ(bands[0], EQInfo(EQType::PEQ, 300, 1, 6));
    EXPECT_EQ(bands[2], EQInfo(EQType::LSH, 3000, 1, -3));
    EXPECT_EQ(frame->changes.size(), 2u);
}

TEST_F(EQEditorGui, SwitchingSpeakerWithinTheDelayDropsThePendingChange) {
    other.SetReportedPreset(1);
    Attach(speaker, 1, ThreeBands());
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 700, 1, 6));
    eq->SetCurrentSpeaker(&other);
    PumpEvents(150);
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(other.Count("SetSpeakerEQParameters"), 0);
    EXPECT_TRUE(frame->changes.empty());

    // Detaching drops it as well.
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 800, 1, 6));
    eq->SetCurrentSpeaker(nullptr);
    PumpEvents(150);
    EXPECT_EQ(other.Count("SetSpeakerEQParameters"), 0);
}

TEST_F(EQEditorGui, SelectingTheSameSpeakerAgainSendsItsPendingChangeFirst) {
    Attach(speaker, 1, ThreeBands());
    eq->SetSendDelay(1000ms);
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 720, 1, 6));
    eq->SetCurrentSpeaker(&speaker);
    ASSERT_EQ(Writes(), 1);
    const auto calls = speaker.Calls();
    EXPECT_EQ(calls.at(0).op, "SetSpeakerEQParameters");  // before the preset is read again
    EXPECT_EQ(plot->Band(0), EQInfo(EQType::PEQ, 720, 1, 6));
    PumpEvents(60);
    EXPECT_EQ(frame->changes.size(), 1u);
    EXPECT_FALSE(eq->HasPendingChange());
}

TEST_F(EQEditorGui, DetachingDuringADragEndsTheDrag) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 6);
    Attach(speaker, 1, b);
    wxUIActionSimulator sim;
    sim.MouseMove(DropCentreOnScreen(0));
    PumpEvents(30);
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return eq->GetDrop(0)->IsDragging(); }, 2000));
    eq->SetCurrentSpeaker(nullptr);
    EXPECT_FALSE(eq->GetDrop(0)->IsDragging());
    EXPECT_FALSE(eq->GetDrop(0)->HasCapture());
    PumpEvents(30);
    EXPECT_EQ(eq->GetParams(0)->GetTypeButton()->GetBackgroundColour(), wxColour(255, 255, 255));
    sim.MouseUp();
    PumpEvents(60);
    EXPECT_EQ(Writes(), 0);
}

TEST_F(EQEditorGui, APendingChangeStaysWithThePresetItWasMadeIn) {
    Attach(speaker, 3, ThreeBands());
    speaker.SetBands(PresetType::User, 5, Bands{});
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 640, 1, 6));
    eq->SetPreset(PresetType::User, 5);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    PumpEvents(60);
    const auto writes = speaker.EQWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].preset, 3);
    ASSERT_EQ(frame->changes.size(), 1u);
    EXPECT_EQ(frame->changes[0].preset, 3);
    EXPECT_EQ(plot->Band(0), EQInfo{});  // preset 5 is shown
}

TEST_F(EQEditorGui, AClickPlacesABandSentOnceAtOnce) {
    Attach(speaker, 2, Bands{});
    eq->SetSendDelay(200ms);
    const wxPoint at(300, 100);
    wxUIActionSimulator sim;
    sim.MouseMove(plot->ClientToScreen(at));
    PumpEvents(30);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    const auto first = speaker.EQWrites();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].preset, 2);
    EXPECT_EQ(first[0].band, 1);  // the first free slot
    EXPECT_NEAR(first[0].info.freq, plot->XToFreq(at.x), 1e-9);
    EXPECT_NEAR(first[0].info.gain, plot->YToGain(at.y), 1e-9);
    EXPECT_EQ(first[0].info.type, EQType::PEQ);

    // Nothing more after the delay: one send, and the main window hears of it once.
    PumpEvents(400);
    EXPECT_EQ(Writes(), 1);
    ASSERT_EQ(frame->changes.size(), 1u);
    EXPECT_EQ(frame->changes[0].info, first[0].info);
    EXPECT_FALSE(eq->HasPendingChange());

    // The handle lands at the mapped point of the band, shown in its row.
    EXPECT_TRUE(eq->GetDrop(0)->IsShown());
    const wxSize ps = plot->GetClientSize();
    const auto p = eqplot::PlaceHandle(first[0].info, ps.x, ps.y, 10, 10);
    EXPECT_EQ(eq->GetDrop(0)->GetPosition(), wxPoint(p.left, p.top));
    EXPECT_EQ(eq->GetParams(0)->GetEQ(), first[0].info);

    // The next drop (from the plot's menu) takes the next free slot, not the slot under it.
    wxCommandEvent pick(wxEVT_MENU, Spectrum::IdDropFirst + 1);  // "First-order HPF"
    plot->ProcessWindowEvent(pick);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 2; }, 3000));
    EXPECT_EQ(speaker.EQWrites()[1].band, 2);
    EXPECT_EQ(speaker.EQWrites()[1].info.type, EQType::HPF1);
    EXPECT_EQ(speaker.EQWrites()[1].info.gain, 0.0);
}

TEST_F(EQEditorGui, WithEveryBandInUseAClickSaysThereIsNoFreeSlot) {
    Attach(speaker, 1, EightActive());
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(wxPoint(200, 100));
    click.SetEventObject(plot);
    wxTEST_DIALOG(plot->ProcessWindowEvent(click), ExpectNoFreeSlot());
    PumpEvents(80);
    EXPECT_EQ(Writes(), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plot->Band(i), EightActive()[static_cast<std::size_t>(i)]);
}

TEST_F(EQEditorGui, ClearingAHandleSendsTheDefaultBandAtOnce) {
    Attach(speaker, 4, ThreeBands());
    eq->SetSendDelay(300ms);
    wxCommandEvent clear(wxEVT_MENU, EQDrop::IdClear);
    eq->GetDrop(2)->ProcessWindowEvent(clear);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 1000));
    EXPECT_EQ(Writes(), 1);  // the immediate send, well before the deferred one
    const auto writes = speaker.EQWrites();
    EXPECT_EQ(writes[0].preset, 4);
    EXPECT_EQ(writes[0].band, 3);
    EXPECT_EQ(writes[0].info, EQInfo{});
    ASSERT_FALSE(frame->changes.empty());
    EXPECT_EQ(frame->changes[0].band, 3);
    EXPECT_FALSE(eq->GetDrop(2)->IsShown());
    EXPECT_EQ(Text(eq->GetParams(2)->GetEntry(Field::Frequency)), "1000.0 Hz");
    // The row showing the cleared band sends nothing of its own.
    PumpEvents(400);
    EXPECT_EQ(Writes(), 1);
    EXPECT_EQ(frame->changes.size(), 1u);
}

TEST_F(EQEditorGui, AFailedSendQueuesNoChangeEvent) {
    Attach(speaker, 1, ThreeBands());
    speaker.ThrowOn("SetSpeakerEQParameters");
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 250, 1, 6));
    eq->ItemDropped(3, EQType::PEQ, wxPoint(300, 100));
    // Both are tried; a send that went through would have queued its change event then.
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 2 && !eq->HasPendingChange(); }, 10000));
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(frame->changes.empty());
    EXPECT_TRUE(speaker.IsLost());
}

TEST_F(EQEditorGui, DraggingAHandleSendsOnceAfterTheLastMove) {
    using Clock = std::chrono::steady_clock;
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 6);
    Attach(speaker, 1, b);
    // The window sends a delay after the last change it took. Each step of the drag (press,
    // moves, release) is taken between the moment the test makes it and the moment the test
    // sees it taken, so the window can send during the drag only if the test saw a step a
    // delay or more after it made the one before. A drag held up that long (a busy machine)
    // does not tell and is made again; any other must send exactly once, after the release.
    constexpr auto kDelay = 1000ms;
    eq->SetSendDelay(kDelay);
    EQParamWindow* row = eq->GetParams(0);
    wxUIActionSimulator sim;
    wxPoint at;
    double from_freq = 0;
    int dx = 0;
    bool told = false;
    for (int attempt = 0; attempt < 5 && !told; ++attempt) {
        SCOPED_TRACE("drag " + std::to_string(attempt + 1));
        from_freq = plot->Band(0).freq;
        dx = attempt % 2 == 0 ? -20 : 20;  // a drag made again goes back
        speaker.ClearCalls();
        frame->changes.clear();
        Clock::time_point made_before{};
        Clock::duration longest{};
        // Makes one step and waits until the window has taken it.
        const auto step = [&](const std::function<void()>& make, const std::function<bool()>& taken) {
            const Clock::time_point made = Clock::now();
            make();
            const bool ok = PumpUntil(taken, 30000);
            if (made_before != Clock::time_point{})
                longest = std::max(longest, Clock::now() - made_before);
            made_before = made;
            return ok;
        };
        at = DropCentreOnScreen(0);
        sim.MouseMove(at);
        PumpEvents(30);
        ASSERT_TRUE(step([&] { sim.MouseDown(); }, [&] { return eq->GetDrop(0)->IsDragging(); }));
        EXPECT_EQ(row->GetTypeButton()->GetBackgroundColour(), wxColour(192, 192, 192));
        for (int move = 0; move < 10; ++move) {
            at += wxPoint(dx, 4);
            const EQInfo before = plot->Band(0);
            ASSERT_TRUE(step([&] { sim.MouseMove(at); }, [&] { return !(plot->Band(0) == before); }))
                << "move " << move;
        }
        ASSERT_TRUE(step([&] { sim.MouseUp(); }, [&] { return !eq->GetDrop(0)->IsDragging(); }));
        const int writes_at_release = Writes();
        EXPECT_TRUE(PumpUntil(
            [&] { return row->GetTypeButton()->GetBackgroundColour() == wxColour(255, 255, 255); }, 30000))
            << "the row's type button is not white again";
        // Nothing is pending once the drag's sends are made; a send queues its change event.
        ASSERT_TRUE(PumpUntil([&] { return Writes() > 0 && !eq->HasPendingChange(); }, 30000));
        wxTheApp->ProcessPendingEvents();
        if (longest >= kDelay)
            continue;
        told = true;
        EXPECT_EQ(writes_at_release, 0) << "neither the moves nor the release itself send";
        ASSERT_EQ(Writes(), 1);
        ASSERT_EQ(frame->changes.size(), 1u);
    }
    ASSERT_TRUE(told) << "every drag was held up longer than the send delay";
    const EQInfo sent = speaker.EQWrites().back().info;
    const wxPoint in_plot = plot->ScreenToClient(at);
    EXPECT_NEAR(sent.freq, plot->XToFreq(in_plot.x), 1e-6);
    EXPECT_NEAR(sent.gain, plot->YToGain(in_plot.y), 1e-6);
    EXPECT_EQ(sent.freq < from_freq, dx < 0) << sent.freq << " Hz after a drag from " << from_freq << " Hz";
    EXPECT_EQ(plot->Band(0), sent);
    EXPECT_EQ(row->GetEQ(), sent);
    EXPECT_EQ(frame->changes.back().info, sent);
}

// A handle dragged by the pointer and dropped on a grid line takes that line's gain, stays
// under the pointer, and its row shows the gain the speaker was sent. 0 dB comes last: a
// peaking band at 0 dB is inactive and its handle hidden.
TEST_F(EQEditorGui, AHandleDroppedOnAGridLineTakesItsGain) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 3);
    Attach(speaker, 1, b);
    eq->SetSendDelay(5ms);
    const auto lines = eqplot::GainLines(plot->GetClientSize().y);
    wxUIActionSimulator sim;
    for (std::size_t k : {0u, 1u, 2u, 7u, 6u, 5u, 4u, 3u}) {
        const double line_gain = eqplot::TopGain - 6.0 * static_cast<double>(k);
        SCOPED_TRACE(testing::Message()
                     << line_gain << " dB line at y " << lines[k] << " of " << plot->GetClientSize().y);
        ASSERT_TRUE(eq->GetDrop(0)->IsShown());
        const int writes = Writes();
        // The handle's centre, or the nearest point of it that the plot shows.
        wxPoint at = plot->ScreenToClient(DropCentreOnScreen(0));
        at.y = std::clamp(at.y, 0, plot->GetClientSize().y - 1);
        at = plot->ClientToScreen(at);
        sim.MouseMove(at);
        PumpEvents(30);
        // Beyond the double-click time: a press where the last drag ended would be a double click.
        PumpEvents(600);
        sim.MouseDown();
        ASSERT_TRUE(PumpUntil([&] { return eq->GetDrop(0)->IsDragging(); }, 10000));
        const wxPoint target(at.x + 7, plot->ClientToScreen(wxPoint(0, lines[k])).y);
        for (int step = 1; step <= 3; ++step) {
            sim.MouseMove(at + (target - at) * step / 3);
            PumpEvents(10);
        }
        ASSERT_TRUE(PumpUntil([&] { return plot->Band(0).gain == line_gain; }, 10000))
            << plot->Band(0).gain << " dB";
        sim.MouseUp();
        ASSERT_TRUE(PumpUntil([&] { return !eq->GetDrop(0)->IsDragging(); }, 10000));
        ASSERT_TRUE(PumpUntil([&] { return Writes() > writes && !eq->HasPendingChange(); }, 10000));
        EXPECT_EQ(speaker.EQWrites().back().info.gain, line_gain);
        EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Gain)), eqparam::FormatGain(line_gain, true));
        if (k != 3 && k != 7) {
            // The handle's centre is the pointer's row (the bottom line may lie below the plot).
            const wxPoint centre = plot->ScreenToClient(DropCentreOnScreen(0));
            EXPECT_EQ(centre.y, lines[k]);
        }
    }
    EXPECT_FALSE(eq->GetDrop(0)->IsShown()) << "a peaking band at 0 dB is inactive";
}

TEST_F(EQEditorGui, ARowShowsTheGainAsTheSpeakerIsSentIt) {
    Attach(speaker, 1, Bands{});
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 1000, 1, 5.15));
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    EXPECT_EQ(speaker.EQWrites().back().info.ToSpeakerText(), "PEQ,1000,5.15,1");
    EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Gain)), "5.15 dB");
}

TEST_F(EQEditorGui, ABandWithoutGainIsDraggedOnlySideways) {
    Bands b{};
    b[0] = EQInfo(EQType::HPF2, 1000, 0.7, 0);
    Attach(speaker, 1, b);
    const int top_before = eq->GetDrop(0)->GetPosition().y;
    wxUIActionSimulator sim;
    wxPoint at = DropCentreOnScreen(0);
    sim.MouseMove(at);
    PumpEvents(30);
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return eq->GetDrop(0)->IsDragging(); }, 2000));
    for (int step = 0; step < 5; ++step) {
        at += wxPoint(30, -25);
        sim.MouseMove(at);
        PumpEvents(8);
    }
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    EXPECT_GT(plot->Band(0).freq, 1000.0);
    EXPECT_EQ(plot->Band(0).gain, 0.0);
    EXPECT_EQ(eq->GetDrop(0)->GetPosition().y, top_before);
}

TEST_F(EQEditorGui, TheWheelChangesQHalfAStepPerNotch) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1.04, 6);
    b[1] = EQInfo(EQType::PEQ, 2000, 0.1, 6);
    b[2] = EQInfo(EQType::LPF1, 3000, 1, 0);
    Attach(speaker, 1, b);
    auto wheel = [&](int band, int rotation) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        e.SetEventObject(eq->GetDrop(band));
        eq->GetDrop(band)->ProcessWindowEvent(e);
    };
    wheel(0, 120);
    EXPECT_DOUBLE_EQ(plot->Band(0).q, 1.5);
    EXPECT_EQ(Text(eq->GetParams(0)->GetEntry(Field::Q)), "1.500");
    wheel(1, -120);  // already at 0.1: nothing
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    PumpEvents(80);
    ASSERT_EQ(Writes(), 1);
    EXPECT_DOUBLE_EQ(speaker.EQWrites()[0].info.q, 1.5);

    // A first-order band has no Q: the notch reports the band unchanged.
    wheel(2, 120);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 2; }, 3000));
    EXPECT_EQ(speaker.EQWrites()[1].info, b[2]);
}

TEST_F(EQEditorGui, TypedValuesAreAppliedOnEnterAndOnFocusLoss) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 3);
    Attach(speaker, 1, b);
    EQParamWindow* row = eq->GetParams(0);
    wxTextCtrl* freq = row->GetEntry(Field::Frequency);
    wxTextCtrl* gain = row->GetEntry(Field::Gain);
    wxTextCtrl* q = row->GetEntry(Field::Q);

    freq->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Text(freq) == "1000.0"; }, 10000)) << Text(freq);
    PumpEvents(30);
    long from = 0, to = 0;
    freq->GetSelection(&from, &to);
    EXPECT_EQ(to - from, freq->GetLastPosition());  // typing replaces the old value

    wxUIActionSimulator sim;
    sim.Text("2000");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return plot->Band(0).freq == 2000.0; }, 10000)) << Text(freq);
    PumpEvents(30);
    EXPECT_EQ(Text(freq), "2000.0");  // no unit while the field is edited

    // Out of range: the user is told the range and the previous value comes back.
    sim.Text("50000");
    ASSERT_TRUE(PumpUntil([&] { return Text(freq) == "50000"; }, 10000)) << Text(freq);
    const int answered = vn2test::AnsweredMessages();
    wxTEST_DIALOG(
        {
            sim.Char(WXK_RETURN);
            EXPECT_TRUE(PumpUntil([&] { return vn2test::AnsweredMessages() > answered; }, 10000));
        },
        vn2test::ExpectMessage("Enter a value between 10 and 40000 Hz.", wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(plot->Band(0).freq, 2000.0);
    EXPECT_EQ(Text(freq), "2000.0");

    gain->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Text(freq) == "2000.0 Hz"; }, 10000)) << Text(freq);

    // Pasted text: the number in front is taken.
    gain->ChangeValue("12abc");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, gain->GetId());
    enter.SetEventObject(gain);
    gain->ProcessWindowEvent(enter);
    EXPECT_EQ(plot->Band(0).gain, 12.0);

    // The new frequency may reach the speaker on its own or together with the gain, as the
    // send delay runs out before or after the gain is taken: the speaker ends with both.
    const EQInfo typed(EQType::PEQ, 2000, 1, 12);
    EXPECT_TRUE(PumpUntil(
        [&] { return speaker.Bands(PresetType::User, 1)[0] == typed && !eq->HasPendingChange(); }, 10000));
    EXPECT_EQ(speaker.Bands(PresetType::User, 1)[0], typed);
    const int sent = Writes();

    // 1.04 equals Q 1 after rounding: nothing is reported, the text is put back.
    q->ChangeValue("1.04");
    wxCommandEvent enter_q(wxEVT_TEXT_ENTER, q->GetId());
    enter_q.SetEventObject(q);
    q->ProcessWindowEvent(enter_q);
    EXPECT_FALSE(eq->HasPendingChange());
    PumpEvents(80);
    EXPECT_EQ(Writes(), sent);
    EXPECT_EQ(Text(q), "1.000");
}

// A number out of a field's range names the range, as the delay and trim boxes do, whether it
// is confirmed with Enter or by leaving the field; the field shows its value again.
TEST_F(EQEditorGui, ANumberOutOfRangeNamesTheRange) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 2, 3);
    Attach(speaker, 1, b);
    EQParamWindow* row = eq->GetParams(0);
    struct Case {
        Field field;
        const char* typed;
        bool by_enter;
        const char* told;
        const char* shown_after;
    } cases[] = {
        {Field::Gain, "18.5", true, "Enter a value between -24 and 18 dB.", "3.0"},
        {Field::Gain, "-30", false, "Enter a value between -24 and 18 dB.", "3.0 dB"},
        {Field::Q, "0.05", true, "Enter a value between 0.1 and 15.", "2.000"},
        {Field::Q, "20", false, "Enter a value between 0.1 and 15.", "2.000"},
        {Field::Frequency, "5", false, "Enter a value between 10 and 40000 Hz.", "1000.0 Hz"},
    };
    // Focuses a field and waits until its whole text is selected: typing replaces it.
    const auto edit = [](wxTextCtrl* field) {
        field->SetFocus();
        return PumpUntil(
            [&] {
                long from = 0, to = 0;
                field->GetSelection(&from, &to);
                return field->HasFocus() && Text(field).find(' ') == std::string::npos &&
                       to - from == field->GetLastPosition();
            },
            10000);
    };
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.by_enter ? " and Enter" : " and a click elsewhere"));
        wxTextCtrl* field = row->GetEntry(c.field);
        ASSERT_TRUE(edit(field)) << Text(field);
        sim.Text(c.typed);
        ASSERT_TRUE(PumpUntil([&] { return Text(field) == c.typed; }, 10000)) << Text(field);
        const int answered = vn2test::AnsweredMessages();
        wxTEST_DIALOG(
            {
                if (c.by_enter) {
                    sim.Char(WXK_RETURN);
                } else {
                    // The next field of the row takes the focus, as a click on it would.
                    row->GetEntry(c.field == Field::Q ? Field::Frequency : Field::Q)->SetFocus();
                }
                EXPECT_TRUE(PumpUntil([&] { return vn2test::AnsweredMessages() > answered; }, 10000));
            },
            vn2test::ExpectMessage(c.told, wxID_OK, wxICON_INFORMATION));
        PumpEvents(60);
        EXPECT_EQ(Text(field), c.shown_after);
        EXPECT_EQ(plot->Band(0), b[0]);
    }
    PumpEvents(80);
    EXPECT_EQ(Writes(), 0);

    // A number in range says nothing (a box would fail the test: none is expected).
    wxTextCtrl* gain = row->GetEntry(Field::Gain);
    ASSERT_TRUE(edit(gain)) << Text(gain);
    sim.Text("-23.95");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(plot->Band(0).gain + 23.95) < 1e-5; }, 10000)) << Text(gain);
    PumpEvents(60);
    EXPECT_EQ(Text(gain), "-23.95");
    row->GetEntry(Field::Q)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Text(gain) == "-23.95 dB"; }, 10000)) << Text(gain);
    // A gain of a tenth keeps its one decimal when the field is left.
    ASSERT_TRUE(edit(gain)) << Text(gain);
    sim.Text("-3.5");
    ASSERT_TRUE(PumpUntil([&] { return Text(gain) == "-3.5"; }, 10000)) << Text(gain);
    row->GetEntry(Field::Q)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Text(gain) == "-3.5 dB"; }, 10000)) << Text(gain);
}

TEST_F(EQEditorGui, FirstOrderTypesDisableGainAndQ) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 6);
    Attach(speaker, 1, b);
    EQParamWindow* row = eq->GetParams(0);
    // Rows of the type menu, in the order of the type table.
    struct Row {
        int item;
        EQType type;
        const char* label;
        bool gain;
        bool q;
    } rows[] = {
        {0, EQType::PEQ, "Peaking\nEQ", true, true},
        {1, EQType::HPF1, "First\norder HPF", false, false},
        {2, EQType::HPF2, "Second\norder HPF", false, true},
        {3, EQType::LPF1, "First\norder LPF", false, false},
        {4, EQType::LPF2, "Second\norder LPF", false, true},
        {5, EQType::LSH, "Low\nshelf", true, true},
        {6, EQType::HSH, "High\nshelf", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        wxCommandEvent pick(wxEVT_MENU, EQParamWindow::IdTypeFirst + r.item);
        row->ProcessWindowEvent(pick);
        EXPECT_EQ(plot->Band(0).type, r.type);
        EXPECT_EQ(ToUtf8(row->GetTypeButton()->GetLabel()), r.label);
        EXPECT_TRUE(row->GetEntry(Field::Frequency)->IsEnabled());
        EXPECT_EQ(row->GetEntry(Field::Gain)->IsEnabled(), r.gain);
        EXPECT_EQ(row->GetEntry(Field::Q)->IsEnabled(), r.q);
    }
}

TEST_F(EQEditorGui, TheTypeMenuOfARow) {
    Bands b{};
    b[0] = EQInfo(EQType::PEQ, 1000, 1, 6);
    Attach(speaker, 1, b);
    EQParamWindow* row = eq->GetParams(0);
    EXPECT_EQ(ToUtf8(row->GetTypeButton()->GetLabel()), "Peaking\nEQ");
    wxCommandEvent pick(wxEVT_MENU, EQParamWindow::IdTypeFirst + 3);  // "First-order LPF"
    row->ProcessWindowEvent(pick);
    EXPECT_EQ(plot->Band(0).type, EQType::LPF1);
    EXPECT_EQ(plot->Band(0).gain, 0.0);
    EXPECT_EQ(ToUtf8(row->GetTypeButton()->GetLabel()), "First\norder LPF");
    EXPECT_TRUE(row->GetEntry(Field::Frequency)->IsEnabled());
    EXPECT_FALSE(row->GetEntry(Field::Gain)->IsEnabled());
    EXPECT_FALSE(row->GetEntry(Field::Q)->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 1; }, 3000));
    EXPECT_EQ(speaker.EQWrites()[0].info.type, EQType::LPF1);
    // The handle of a band without gain sits on the 0 dB line.
    EXPECT_EQ(eq->GetDrop(0)->GetPosition().y + 5, static_cast<int>(plot->GainToY(0)));

    // The handle's "Change EQ" with the current type reports the band unchanged.
    wxCommandEvent same(wxEVT_MENU, EQDrop::IdTypeFirst + 3);
    eq->GetDrop(0)->ProcessWindowEvent(same);
    ASSERT_TRUE(PumpUntil([&] { return Writes() >= 2; }, 3000));
    EXPECT_EQ(speaker.EQWrites()[1].info, plot->Band(0));
}

TEST_F(EQEditorGui, SortingLeavesTheSpeakerWithTheBandsThePlotShows) {
    Bands b{};
    b[1] = EQInfo(EQType::PEQ, 500, 1, 3);
    b[4] = EQInfo(EQType::HPF2, 100, 0.7, 0);
    b[7] = EQInfo(EQType::LSH, 2000, 1, -6);
    Attach(speaker, 6, b);
    speaker.SetBands(PresetType::User, 6, b);
    wxCommandEvent sort(wxEVT_MENU, Spectrum::IdSort);
    plot->ProcessWindowEvent(sort);
    EXPECT_EQ(plot->Band(0), b[4]);
    EXPECT_EQ(plot->Band(1), b[1]);
    EXPECT_EQ(plot->Band(2), b[7]);
    ASSERT_TRUE(PumpUntil([&] { return speaker.Bands(PresetType::User, 6) == plot->Bands(); }, 3000));
    PumpEvents(60);
    EXPECT_EQ(speaker.Bands(PresetType::User, 6), plot->Bands());
    // The scene hears of every band that reached the speaker.
    Bands scene = b;
    for (const auto& c : frame->changes)
        scene[static_cast<std::size_t>(c.band - 1)] = c.info;
    EXPECT_EQ(scene, plot->Bands());
}

TEST_F(EQEditorGui, BandsThatAreNotFiniteNeverReachTheDrawing) {
    Attach(speaker, 1, ThreeBands());
    Bands b = ThreeBands();
    b[0].freq = std::numeric_limits<double>::quiet_NaN();
    b[2].gain = std::numeric_limits<double>::infinity();
    eq->SetEQ(b);
    eq->ItemChanged(1, EQInfo(EQType::HPF2, 50, std::numeric_limits<double>::quiet_NaN(), 0));
    plot->Refresh();
    plot->Update();
    PumpEvents(50);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const EQInfo& band = plot->Band(i);
        EXPECT_TRUE(std::isfinite(band.freq) && std::isfinite(band.gain) && std::isfinite(band.q));
        EXPECT_EQ(eq->GetParams(i)->GetEQ(), band);
    }
    EXPECT_EQ(plot->Band(0).freq, 1000.0);  // the default band's value stands in
    EXPECT_EQ(plot->Band(2).gain, 0.0);
    EXPECT_EQ(plot->Band(1).q, 1.0);
    for (float y : eqplot::ResponseCurve(plot->Bands(), plot->GetClientSize().x, plot->GetClientSize().y))
        ASSERT_TRUE(std::isfinite(y));
    const vn2test::TempDir dir;
    EXPECT_TRUE(vn2test::SaveWindowPicture(plot, (dir / "plot.png").string()));
}

TEST_F(EQEditorGui, SetEQAfterAClearShowsTheBandsAndSendsNothing) {
    Attach(speaker, 2, ThreeBands());
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 900, 1, 6));  // made before the clear
    eq->SetEQ(Bands{});
    PumpEvents(120);
    EXPECT_EQ(Writes(), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(eq->GetDrop(i)->IsShown());
}

TEST_F(EQEditorGui, ThePlotTakesWhatTheRowsLeaveAndKeepsItsLeastSize) {
    Attach(speaker, 1, EightActive());
    // The two lines of rows keep their height under the plot, whatever the editor's size.
    const int rows = eq->GetParamPanel()->GetSize().y;
    frame->SetClientSize(400, 500);
    PumpEvents(50);
    EXPECT_EQ(plot->GetSize(), wxSize(480, 220));
    frame->SetClientSize(1000, 800);
    PumpEvents(50);
    EXPECT_EQ(eq->GetParamPanel()->GetSize().y, rows);
    EXPECT_EQ(plot->GetSize(), wxSize(1000 - 26 - 8, 800 - 22 - 20 - rows - 8));
    // The rows span the plot, under its frequency labels.
    const wxRect panel = eq->GetParamPanel()->GetRect();
    EXPECT_EQ(panel.x, plot->GetPosition().x);
    EXPECT_EQ(panel.width, plot->GetSize().x);
    EXPECT_EQ(panel.y, plot->GetRect().GetBottom() + 1 + 20);
}

TEST_F(EQEditorGui, TabAndShiftTabWalkEachRowsControlsInOrder) {
    Attach(speaker, 1, EightActive());
    // The order the keyboard must follow: type button, frequency, gain, Q; row after row.
    std::vector<wxWindow*> order;
    for (int i = 0; i < 8; ++i) {
        EQParamWindow* row = eq->GetParams(i);
        order.push_back(row->GetTypeButton());
        for (Field f : {Field::Frequency, Field::Gain, Field::Q})
            order.push_back(row->GetEntry(f));
    }
    auto where = [&](wxWindow* w) -> std::string {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == w)
                return "row " + std::to_string(i / 4 + 1) + " control " + std::to_string(i % 4 + 1);
        return w ? ToUtf8(w->GetClassInfo()->GetClassName()) + " " + ToUtf8(w->GetName()) : "nothing";
    };
    frame->Raise();
    // Without a window manager the keys reach the frame through the window under the pointer:
    // it rests on the first row (without a click).
    wxUIActionSimulator sim;
    sim.MouseMove(order.front()->GetScreenRect().GetBottomRight() - wxPoint(3, 3));
    order.front()->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == order.front(); }, 2000));
    for (std::size_t i = 1; i < order.size(); ++i) {
        sim.Char(WXK_TAB);
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == order[i]; }, 2000))
            << "Tab " << i << ": expected " << where(order[i]) << ", focus on "
            << where(wxWindow::FindFocus());
    }
    for (std::size_t i = order.size() - 1; i-- > 0;) {
        sim.Char(WXK_TAB, wxMOD_SHIFT);
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == order[i]; }, 2000))
            << "Shift+Tab to " << where(order[i]) << ", focus on " << where(wxWindow::FindFocus());
    }
    // Walking applied nothing: no value was typed.
    PumpEvents(100);
    EXPECT_EQ(Writes(), 0);
}

TEST_F(EQEditorGui, EachFieldShowsItsLongestValueWhole) {
    // The least size the main window gives the editor.
    frame->SetClientSize(eq->GetMinSize());
    // What a field needs for a text, measured on a left-aligned field of the same font.
    auto* probe = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxDefaultSize, 0);
    probe->Hide();
    Bands b{};
    for (auto& band : b)
        band = EQInfo(EQType::PEQ, 40000, 15, -23.95);
    Attach(speaker, 1, b);
    PumpEvents(100);
    const wxRect editor(wxPoint(0, 0), eq->GetClientSize());
    for (int i = 0; i < 8; ++i) {
        EQParamWindow* row = eq->GetParams(i);
        EXPECT_EQ(Text(row->GetEntry(Field::Frequency)), "40000.0 Hz");
        EXPECT_EQ(Text(row->GetEntry(Field::Gain)), "-23.95 dB");
        EXPECT_EQ(Text(row->GetEntry(Field::Q)), "15.000");
        for (Field f : {Field::Frequency, Field::Gain, Field::Q}) {
            wxTextCtrl* entry = row->GetEntry(f);
            SCOPED_TRACE("row " + std::to_string(i + 1) + " " + Text(entry));
            EXPECT_GE(entry->GetSize().x, probe->GetSizeFromText(entry->GetValue()).x);
            // And the whole field lies inside the editor.
            const wxRect in_editor(eq->ScreenToClient(entry->GetScreenPosition()), entry->GetSize());
            EXPECT_TRUE(editor.Contains(in_editor)) << in_editor.GetRight() << " > " << editor.GetRight();
        }
    }
    probe->Destroy();
    EXPECT_TRUE(vn2test::SaveScreenshot((vn2test::BinaryDir() / "eqeditor-longest-values.png").string()));
}

// Checks nothing of what is drawn: pictures of the editor with bands, and of the notice at the
// narrowest plot, left in the build folder for a person to look at.
TEST_F(EQEditorGui, OnlyMakesPicturesForAPersonToLookAt) {
    Bands b = ThreeBands();
    b[3] = EQInfo(EQType::PEQ, 400, 4, -9);
    b[4] = EQInfo(EQType::HSH, 8000, 0.7, 4.5);
    b[5] = EQInfo(EQType::LPF2, 18000, 0.7, 0);
    Attach(speaker, 1, b);
    PumpEvents(200);
    const auto out = vn2test::BinaryDir() / "eqeditor-screenshot.png";
    EXPECT_TRUE(vn2test::SaveScreenshot(out.string()));

    // The notice of a preset the editor may not write, at the narrowest plot.
    frame->SetClientSize(400, 500);
    speaker.SetReportedPreset(0);
    eq->SetCurrentSpeaker(&speaker);
    PumpEvents(200);
    const auto notice = vn2test::BinaryDir() / "eqeditor-screenshot-notice.png";
    EXPECT_TRUE(vn2test::SaveScreenshot(notice.string()));
}
