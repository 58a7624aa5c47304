// What a click asks a speaker after its first request runs beside the window: the window with
// emulated speakers that answer late. The handler returns with its first answer, the controls
// show meanwhile that they wait, and end up showing the speaker's values; the icon of a placed
// speaker paints at once and learns its states beside the window.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/ThreadToWindow.h"
#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "online_fixture.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::FakeSpeaker;

// ---- the errands against a fake ---------------------------------------------------------------

// An errand abandoned while its request is under way never reaches the window, and keeps its
// speaker in use until its request has ended; one not abandoned reaches it with its values.
TEST(SpeakerErrandsTest, AnAbandonedErrandNeverReachesTheWindowAndUsesItsSpeakerUntilItEnds) {
    wxEvtHandler sink;
    ThreadToWindow link(&sink);
    SpeakerErrands errands(link.Link());
    FakeSpeaker speaker("A");
    std::atomic<bool> release{false};
    std::atomic<bool> asking{false};
    int done = 0;
    errands.Start(
        &speaker,
        [&](const std::function<bool()>& go_on) {
            asking = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_FALSE(go_on());
        },
        [&] { ++done; }, true);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return asking.load(); }, 3000));
    EXPECT_TRUE(errands.Running(&speaker));
    errands.Abandon();
    EXPECT_FALSE(errands.Running(&speaker));
    EXPECT_TRUE(errands.Uses(&speaker)) << "its request is still under way";
    release = true;
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !errands.Uses(&speaker); }, 3000));
    vn2test::PumpEvents(100);
    EXPECT_EQ(done, 0);

    auto value = std::make_shared<int>(0);
    errands.Start(
        &speaker, [value](const std::function<bool()>&) { *value = 7; }, [&, value] { done = *value; }, true);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !errands.Running(&speaker); }, 3000));
    EXPECT_EQ(done, 7);
    EXPECT_FALSE(errands.Uses(&speaker));
}

// ---- the window, with emulated speakers -------------------------------------------------------

class ErrandWindowTest : public mftest::LateSpeakersFrameTest {
protected:
    static void Press(wxWindow* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    // What it was asked since its commands were last cleared.
    static std::size_t Count(const vn2emu::EmulatedSpeaker& speaker, const std::string& word) {
        return speaker.Commands(word).size();
    }
    static std::string Log(const vn2emu::EmulatedSpeaker& speaker) {
        std::string log;
        for (const auto& command : speaker.Commands())
            log += command.word + " " + command.data + "\n";
        return log;
    }
    // The client the window holds for `speaker`.
    ISpeakerClient* ClientOf(const vn2emu::EmulatedSpeaker& speaker) const {
        for (ISpeakerClient* client : frame->GetClients())
            if (client->GetIPAddress() == speaker.Address())
                return client;
        return nullptr;
    }
    static void Click(wxWindow* box) {
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(event);
    }
    double ShownGain(int band) const {
        return frame->eq_window->GetSpectrum()->Bands()[static_cast<std::size_t>(band)].gain;
    }
};

// A preset picked in the box is set at once; its bands come beside the window, the editor and
// the box waiting for them, and then show the preset's own bands.
TEST_F(ErrandWindowTest, APickedPresetsBandsComeBesideTheWindow) {
    vn2emu::SpeakerState state;
    state.preset = 1;
    state.banks[1][2][0].gain = 6.0;  // user preset 3, band 1
    auto& speaker = Announce(state);
    mftest::SelectAndWait(frame, Client(0));
    ASSERT_TRUE(frame->eq_window->IsEditable());
    speaker.SetLatency(std::chrono::milliseconds(600));
    speaker.ClearCommands();

    mftest::SelectInCombo(frame->eq_preset_box, 2);
    // The handler has had its one answer; the bands are still on their way.
    EXPECT_EQ(Count(speaker, "SPKPRESET_SET"), 1u);
    EXPECT_TRUE(frame->eq_errands->Running(Client(0)));
    EXPECT_FALSE(frame->eq_window->IsEditable());
    EXPECT_FALSE(frame->eq_preset_box->IsEnabled());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());

    ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->eq_errands->Running(); }, 5000));
    EXPECT_EQ(Count(speaker, "SPKEQPARAMSBULK_GET"), 1u) << Log(speaker);
    EXPECT_TRUE(frame->eq_window->IsEditable());
    EXPECT_EQ(frame->eq_window->GetPreset(), 3);
    EXPECT_DOUBLE_EQ(ShownGain(0), 6.0);
    EXPECT_TRUE(frame->eq_preset_box->IsEnabled());
    EXPECT_EQ(frame->eq_preset_box->GetSelection(), 2);
}

// Clear EQ returns once the speaker has told its preset; the preset is asked again and its
// eight bands cleared beside the window, in the order the window always asked them, and the
// editor then shows the cleared bands.
TEST_F(ErrandWindowTest, ClearEQWritesItsBandsBesideTheWindow) {
    vn2emu::SpeakerState state;
    state.preset = 2;
    state.banks[1][1][0].gain = 4.0;
    auto& speaker = Announce(state);
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_clear_eq = false;
    frame->SetSettings(settings);
    mftest::SelectAndWait(frame, Client(0));
    ASSERT_DOUBLE_EQ(ShownGain(0), 4.0);
    speaker.SetLatency(std::chrono::milliseconds(300));
    speaker.ClearCommands();

    Press(frame->clear_eq_button);
    EXPECT_LT(Count(speaker, "SPKEQPARAMS_SET"), 8u) << "the handler waited for the writes";
    EXPECT_TRUE(frame->eq_errands->Running(Client(0)));
    EXPECT_FALSE(frame->eq_window->IsEditable());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());

    ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->eq_errands->Running(); }, 10000));
    EXPECT_EQ(Count(speaker, "SPKPRESET_GET"), 2u) << Log(speaker);
    EXPECT_EQ(Count(speaker, "SPKEQPARAMS_SET"), 8u);
    EXPECT_DOUBLE_EQ(speaker.State().banks[1][1][0].gain, 0.0);
    EXPECT_TRUE(frame->eq_window->IsEditable());
    EXPECT_DOUBLE_EQ(ShownGain(0), 0.0);
    EXPECT_TRUE(frame->clear_eq_button->IsEnabled());
}

// A speaker lost while a Clear EQ writes its bands leaves the window; the errand asks nothing
// more and the window lets go of the speaker once its request has ended.
TEST_F(ErrandWindowTest, ASpeakerLostDuringAClearLeavesTheWindow) {
    auto& speaker = Announce();
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_clear_eq = false;
    frame->SetSettings(settings);
    mftest::SelectAndWait(frame, Client(0));
    speaker.SetLatency(std::chrono::milliseconds(300));
    Press(frame->clear_eq_button);
    ASSERT_TRUE(frame->eq_errands->Running(Client(0)));
    speaker.DropConnections();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000));
    EXPECT_FALSE(frame->eq_errands->Running());
}

// A Solo click returns with the active speaker's own answer: whether each speaker is soloed, and
// its solo-mute, are asked beside the window, where a late speaker keeps nobody waiting, and the
// solo box waits for them. A speaker that refuses its solo-mute keeps its own and is told of once,
// when the update has ended; the others are set all the same.
TEST_F(ErrandWindowTest, ASoloClickSetsTheSoloMuteOfEverySpeakerBesideTheWindow) {
    vn2emu::SpeakerState state;
    state.name = "Late";
    auto& late = Announce(state);
    auto& prompt = Announce();
    ISpeakerClient* soloed = ClientOf(prompt);
    ASSERT_NE(soloed, nullptr);
    mftest::SelectAndWait(frame, soloed);
    ASSERT_TRUE(frame->solo_box->IsEnabled());
    late.SetLatency(std::chrono::milliseconds(1500));
    late.ClearCommands();
    prompt.ClearCommands();

    frame->solo_box->SetValue(true);
    Click(frame->solo_box);
    // The handler has had its one answer; the late speaker's solo-mute is still on its way.
    EXPECT_EQ(Count(prompt, "SPKSOLO_SET"), 1u);
    EXPECT_TRUE(prompt.State().solo);
    EXPECT_EQ(Count(late, "SPKSOLOMUTE_SET"), 0u) << "the handler waited for the late speaker\n" << Log(late);
    EXPECT_TRUE(frame->solo_mute_updates->Running());
    EXPECT_FALSE(frame->solo_box->IsEnabled());

    ASSERT_TRUE(mftest::WaitForErrands(frame));
    EXPECT_EQ(Count(late, "SPKSOLO_GET"), 1u) << Log(late);
    EXPECT_EQ(Count(late, "SPKSOLOMUTE_SET"), 1u);
    EXPECT_TRUE(late.State().solo_mute);
    EXPECT_FALSE(prompt.State().solo_mute);
    EXPECT_TRUE(frame->solo_box->IsEnabled());
    EXPECT_TRUE(frame->solo_box->GetValue());

    // Nobody soloed any more: the late speaker refuses to leave its solo-mute.
    late.SetLatency(std::chrono::milliseconds(0));
    late.AddFault(vn2emu::Fault::NackTo("SPKSOLOMUTE_SET", "busy", -1));
    const int answered = vn2test::AnsweredMessages();
    frame->solo_box->SetValue(false);
    wxTEST_DIALOG(
        {
            Click(frame->solo_box);
            EXPECT_TRUE(mftest::WaitForErrands(frame));
            vn2test::PumpEvents(100);
        },
        vn2test::ExpectMessage(
            "The speaker \"Late\" (" + late.Address() + ") refused the new solo-mute setting.", wxID_OK,
            wxICON_ERROR));
    EXPECT_EQ(vn2test::AnsweredMessages(), answered + 1);
    EXPECT_FALSE(prompt.State().solo);
    EXPECT_FALSE(prompt.State().solo_mute);
    EXPECT_TRUE(late.State().solo_mute) << "the refusing speaker keeps its own";
    EXPECT_TRUE(frame->solo_box->IsEnabled());
}

// The icon of a placed speaker paints without asking: the states it does not know are asked
// beside the window (mute first, as the paint asked them), and the icon shows them once they
// have come.
TEST_F(ErrandWindowTest, AnIconPaintsAtOnceAndLearnsItsStatesBesideTheWindow) {
    vn2emu::SpeakerState state;
    state.mute = true;
    state.solo = true;
    auto& speaker = Announce(state);
    ISpeakerClient* client = Client(0);
    ASSERT_FALSE(client->KnownMute());
    ASSERT_FALSE(frame->visualizer->GetSpeakers().empty());
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    // Placed out of sight first: the scene reads the placed speaker (on the GUI thread for
    // now), and the icon is to paint once that is over.
    icon->Hide();
    icon->SetSpeaker(client);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return Count(speaker, "SPKTRIMLEVEL_GET") == 1; }, 5000));
    vn2test::PumpEvents(200);
    ASSERT_FALSE(client->KnownMute());
    speaker.SetLatency(std::chrono::milliseconds(600));
    speaker.ClearCommands();

    icon->Show();
    icon->Refresh();
    icon->Update();
    // Each check runs between two events: a paint that asked would have had both answers.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return Count(speaker, "SPKMUTE_GET") == 1; }, 5000));
    EXPECT_FALSE(client->KnownSolo()) << "the paint waited for the speaker\n" << Log(speaker);
    EXPECT_TRUE(frame->icon_state_reads->Running(client));

    ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->icon_state_reads->Running(); }, 5000));
    EXPECT_EQ(client->KnownMute(), std::optional<bool>(true));
    EXPECT_EQ(client->KnownSolo(), std::optional<bool>(true));
    EXPECT_TRUE(client->KnownDim().has_value());
    // Known now: painted again, the icon asks nothing more.
    speaker.ClearCommands();
    icon->Refresh();
    icon->Update();
    vn2test::PumpEvents(200);
    EXPECT_EQ(Count(speaker, "SPKMUTE_GET") + Count(speaker, "SPKSOLO_GET"), 0u);
}

}  // namespace
