// The current speaker and its presets: the preset box, picking, renaming and clearing a
// preset, and band changes reaching the current scene. Simulated speakers (offline) and a
// recording fake speaker; no network.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <wx/combobox.h>
#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/model/UiStrings.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "presets_answers.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

using mftest::AnswerConfirm;
using mftest::AnswerNameDialog;
using mftest::ConfirmSeen;
using mftest::NoteMessageBox;
using vn2test::FakeSpeaker;
using vn2test::PumpEvents;

const EQInfo Custom(EQType::LSH, 120, 0.7, -4);

class PresetsTest : public mftest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        MakeFrame();
        box = frame->GetPresetBox();
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        fakes.clear();  // after the window: it may still point at one until it goes
    }

    // A fake speaker with record `id` in the current scene's first location.
    FakeSpeaker& PlacedFake(const std::string& id = "FAKE-0001") {
        // Each fake lives in its own heap object owned by `fakes`, so its address stays valid for
        // `SetActiveClient` even when the vector grows, and until `TearDown`.
        fakes.push_back(std::make_unique<FakeSpeaker>(id));
        // A reference into the frame's own configuration, so the id written below changes the
        // scene the window holds and not a copy.
        auto& records = frame->GetCurrentConfigForEdit().Scenes[0].Layout.Speakers;
        // Only the first record is rebound; with an empty layout the fake stays a speaker no
        // record names, and `FirstRecord` must not be called.
        if (!records.empty())
            records.front().SpeakerId = id;
        return *fakes.back();
    }
    // Precondition: the first scene's layout has at least one record; `front()` on an empty vector
    // is undefined.
    SpeakerInfo& FirstRecord() { return frame->GetCurrentConfigForEdit().Scenes[0].Layout.Speakers.front(); }

    // Offline: every location of the layout holds a simulated speaker that is in the scene.
    ISpeakerClient* GoOfflineAndPickFirst() {
        frame->SetOnline(false, true);
        // Lets the switch to simulated speakers run through the event loop, so the visualizer
        // holds them before `front()` is read.
        PumpEvents(100);
        ISpeakerClient* client = frame->visualizer->GetSpeakers().front()->GetSpeaker();
        // Makes the simulated speaker current for the preset box, the buttons and the editor, as a
        // user's pick would.
        frame->SetActiveClient(client);
        return client;
    }
    // Finds the record by the id the speaker reports; null when no record has it. Tests fetch it
    // again after an action rather than keep an old pointer.
    SpeakerInfo* RecordOf(ISpeakerClient* client) {
        return FindSpeakerInfo(frame->GetCurrentConfigForEdit().Scenes[0].Layout,
                               client->GetFirmwareVersion().speaker_id);
    }
    // A real mouse click through the UI simulator in the middle of the window, so the button's own
    // event handling runs.
    void Click(wxWindow* window) { mftest::ClickMiddle(sim, frame, window, 200); }
    void SendEnter() { mftest::SendEnter(box); }

    EQPresetComboBox* box = nullptr;
    wxUIActionSimulator sim;
    std::vector<std::unique_ptr<FakeSpeaker>> fakes;
};

// Reads the box's entries in order as UTF-8, so they compare directly with `std::string` lists.
std::vector<std::string> Entries(wxComboBox* box) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < box->GetCount(); ++i)
        out.push_back(ToUtf8(box->GetString(i)));
    return out;
}

// ---------------------------------------------------------------------------------------
// The box follows the current speaker

TEST(FindSpeakerInfoRule, FirstExactMatchOrNothing) {
    LayoutInfo layout;
    // Records: 0 has an empty id, 1 and 3 both "A-1", 2 "B-2". The rows below then show that "A-1"
    // gives record 1, not 3 (first match), that "a-1" and "A-1 " match nothing (no case folding or
    // trimming), and that "" matches nothing despite record 0.
    for (const char* id : {"", "A-1", "B-2", "A-1"}) {
        SpeakerInfo r;
        r.SpeakerId = id;
        // The size suffix makes the two "A-1" records differ, and the check compares addresses, so
        // a later duplicate can never pass for the first.
        r.Name = std::string("loc ") + id + std::to_string(layout.Speakers.size());
        layout.Speakers.push_back(r);
    }
    struct Row {
        const char* id;
        int index;  // -1: none
    } rows[] = {{"A-1", 1}, {"B-2", 2}, {"a-1", -1}, {"A-1 ", -1}, {"C", -1}, {"", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const SpeakerInfo* found = FindSpeakerInfo(layout, row.id);
        if (row.index < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, &layout.Speakers[static_cast<std::size_t>(row.index)]);
    }
}

// The entries are the user presets; one is current only when the speaker plays it. For any
// other preset the box names that one and no entry is current, so nothing can rename one.
TEST_F(PresetsTest, TheBoxListsTheEightNamesAndShowsTheCurrentPreset) {
    // `reported` and `bank` are what the speaker says it plays; `entry` is the zero-based box
    // index, set only for user presets 1 to 8, so user 3 gives entry 2. User 0 and 9 fall outside
    // the eight entries and show "User n", like other banks.
    struct Row {
        int reported;
        PresetType bank;
        int entry;          // -1: none
        const char* shown;  // the box's text
    } rows[] = {{3, PresetType::User, 2, "Preset 3"}, {8, PresetType::User, 7, "Preset 8"},
                {1, PresetType::User, 0, "Preset 1"}, {0, PresetType::User, -1, "User 0"},
                {9, PresetType::User, -1, "User 9"},  {3, PresetType::F, -1, "Factory 3"},
                {2, PresetType::F, -1, "Factory 2"},  {4, PresetType::N, -1, "N 4"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        // A new fake for each row, with its own id placed on the first record; earlier fakes stay
        // alive in `fakes`, as the window may still point at one.
        FakeSpeaker& speaker = PlacedFake("FAKE-" + std::string(row.shown));
        // Naming user preset 2 shows that entries take the speaker's names: entry 1 reads "Vocals"
        // instead of "Preset 2".
        speaker.SetSpeakerEQName(PresetType::User, 2, "Vocals");
        speaker.SetReportedPreset(row.reported, row.bank);
        frame->SetActiveClient(&speaker);
        EXPECT_EQ(Entries(box), (std::vector<std::string>{"Preset 1", "Vocals", "Preset 3", "Preset 4",
                                                          "Preset 5", "Preset 6", "Preset 7", "Preset 8"}));
        EXPECT_EQ(box->GetSelection(), row.entry);
        // `last_index` is the box's accepted entry and follows the selection, -1 included.
        EXPECT_EQ(box->last_index, row.entry);
        EXPECT_EQ(ToUtf8(box->GetValue()), row.shown);
        // Only a user preset is edited in the editor.
        EXPECT_EQ(frame->eq_window->IsEditable(), row.entry >= 0);
        // With a current speaker its presets can be picked, renamed and cleared.
        EXPECT_TRUE(box->IsEnabled());
        EXPECT_TRUE(frame->rename_eq_button->IsEnabled());
        EXPECT_TRUE(frame->clear_eq_button->IsEnabled());
        EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), &speaker);
        EXPECT_EQ(frame->GetActiveClient(), &speaker);
    }
}

TEST_F(PresetsTest, NoSpeakerEmptiesAndDisablesTheBox) {
    FakeSpeaker& speaker = PlacedFake();
    frame->SetActiveClient(&speaker);
    // Selecting a speaker first, then none, checks that the box is emptied, not merely that it
    // starts empty.
    frame->SetActiveClient(nullptr);
    EXPECT_EQ(box->GetCount(), 0u);
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_FALSE(frame->rename_eq_button->IsEnabled());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), nullptr);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
}

TEST_F(PresetsTest, AFailingSpeakerLeavesItsControlsUnusableUntilSelectedAgain) {
    FakeSpeaker& speaker = PlacedFake();
    // Every attempt to read the current preset fails until `StopThrowing`, so the selection cannot
    // finish its reads.
    speaker.RefuseOn("GetCurrentPreset");
    // The selection's reads end where the speaker failed; nothing reaches the caller.
    EXPECT_NO_THROW(frame->SetActiveClient(&speaker));
    // No busy cursor is left on after the failed reads.
    EXPECT_FALSE(wxIsBusy());
    // The failing speaker still becomes current; only its controls stay off.
    EXPECT_EQ(frame->GetActiveClient(), &speaker);
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_FALSE(frame->clear_eq_button->IsEnabled());
    EXPECT_FALSE(frame->eq_window->IsEditable());
    speaker.StopThrowing("GetCurrentPreset");
    // Selecting the same speaker again reads it anew, and now its controls come on.
    frame->SetActiveClient(&speaker);
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_TRUE(frame->clear_eq_button->IsEnabled());
    // Clears the current speaker before the fake is destroyed in `TearDown`.
    frame->SetActiveClient(nullptr);
}

// ---------------------------------------------------------------------------------------
// Picking a preset

TEST_F(PresetsTest, PickingAnEntryMakesItCurrentOnTheSpeakerTheEditorAndTheScene) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    ASSERT_NE(client, nullptr);
    client->SetSpeakerEQParameters(5, 2, Custom);
    // Entries are zero-based and presets one-based: entry 4 is preset 5, as the checks below
    // expect on the speaker, the editor and the record.
    mftest::SelectInCombo(box, 4);
    EXPECT_EQ(client->GetCurrentPreset().first, 5);
    EXPECT_EQ(frame->eq_window->GetPreset(), 5);
    ASSERT_NE(RecordOf(client), nullptr);
    EXPECT_EQ(RecordOf(client)->SelectedEQ, 5);
    EXPECT_EQ(box->last_index, 4);
    // The scene's `SelectedEQ` changed, so the configuration is marked unsaved.
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(PresetsTest, AFailedPickStillMovesTheAcceptedEntry) {
    FakeSpeaker& speaker = PlacedFake();
    speaker.SetReportedPreset(2);
    frame->SetActiveClient(&speaker);
    // The scene and the speaker agree on preset 2 before the pick, so an unchanged 2 afterwards
    // shows the scene was not updated.
    FirstRecord().SelectedEQ = 2;
    speaker.ThrowOn("SetCurrentPreset");
    // A baseline: the record is looked up by the speaker's reported id, so an unchanged count
    // shows the lookup after the failed pick was never reached.
    const int id_requests = speaker.Count("GetFirmwareVersion");
    mftest::SelectInCombo(box, 6);
    EXPECT_EQ(box->last_index, 6);
    EXPECT_EQ(FirstRecord().SelectedEQ, 2) << "the rest of the work is skipped";
    EXPECT_EQ(speaker.Count("GetFirmwareVersion"), id_requests);
}

// ---------------------------------------------------------------------------------------
// Renaming

TEST_F(PresetsTest, EnterWithTwelveCharactersRenamesTheShownPresetInPlace) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    // Entry 3 is user preset 4, the one renamed below.
    mftest::SelectInCombo(box, 3);
    // Exactly twelve characters, accepted; thirteen are refused in the next test.
    box->SetValue("Twelve chars");
    SendEnter();
    EXPECT_EQ(client->GetSpeakerEQName(PresetType::User, 4), "Twelve chars");
    EXPECT_EQ(box->GetString(3), "Twelve chars");
    EXPECT_EQ(box->GetSelection(), 3);
    // The rename replaces the entry; the box still holds eight.
    EXPECT_EQ(box->GetCount(), 8u);
    EXPECT_EQ(box->last_value, "Twelve chars");
    // The record's preset list is zero-based: `Presets[3]` is preset 4.
    EXPECT_EQ(RecordOf(client)->Presets[3].Name, "Twelve chars");
}

TEST_F(PresetsTest, NamesTheSpeakerCannotCarryChangeNothing) {
    struct Row {
        const char* what;
        const char* text;
        // Whether a message box is expected: the length and empty cases are refused silently, the
        // separator characters with a note.
        bool message;
    } rows[] = {{"13 characters", "Thirteen char", false},
                {"empty", "", false},
                {"comma", "Rock,Pop", true},
                {"semicolon", "a;b", true}};
    // Nothing is picked, so every row's Enter targets preset 1 (entry 0), and each check shows it
    // still unnamed on the speaker, in the box and in the record.
    ISpeakerClient* client = GoOfflineAndPickFirst();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> seen;
        box->SetValue(FromUtf8(row.text));
        if (row.message) {
            // Runs the Enter and answers the one expected message box, recording its text in
            // `seen`; a missing or extra dialog fails the test.
            wxTEST_DIALOG(SendEnter(), NoteMessageBox(&seen));
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0],
                      "A preset name must not contain \";\", \",\", \"QVR\" or NUL characters.|Orvane Audio");
        } else {
            EXPECT_NO_DIALOG(SendEnter());
        }
        EXPECT_EQ(client->GetSpeakerEQName(PresetType::User, 1), "");
        EXPECT_EQ(box->GetValue(), FromUtf8(row.text)) << "the typed text stays";
        EXPECT_EQ(box->GetString(0), "Preset 1");
        EXPECT_EQ(RecordOf(client)->Presets[0].Name, "");
    }
}

TEST_F(PresetsTest, TypedTextGoesWithEscapeAndWithTheFocus) {
    GoOfflineAndPickFirst();
    // The window never enables the box; its handlers still keep to their rules once it is.
    box->Enable();
    mftest::SelectInCombo(box, 2);
    // The frame is brought forward so it can take keyboard focus before the box is given it.
    frame->Raise();
    box->SetFocus();
    PumpEvents(150);
    // `focus_child_id` is the box's id only while it holds the focus; without it the simulated
    // Escape would go elsewhere, so the test stops here.
    ASSERT_EQ(box->focus_child_id, box->GetId()) << "the box watches its own focus";
    box->SetValue("Thirteen char");
    // Thirteen characters are refused, so the typed text stays and Escape's reset can be seen.
    SendEnter();
    EXPECT_EQ(box->GetValue(), "Thirteen char");
    // Sent as a real key press to the focused box.
    sim.Char(WXK_ESCAPE);
    PumpEvents(150);
    // Entry 2 is preset 3, the one accepted by the pick above.
    EXPECT_EQ(box->GetValue(), "Preset 3") << "Escape in the box puts the accepted entry back";

    box->SetValue("Not accepted");
    // Moving the focus to another control is the second way to drop unaccepted text.
    frame->eq_toggle_button->SetFocus();
    PumpEvents(150);
    EXPECT_EQ(box->GetValue(), "Preset 3") << "leaving the box puts the accepted entry back";
    EXPECT_EQ(box->GetSelection(), 2);
    EXPECT_EQ(box->focus_child_id, -1);
}

TEST_F(PresetsTest, EscapeElsewhereGoesOnToItsNormalHandling) {
    GoOfflineAndPickFirst();
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    frame->eq_toggle_button->SetFocus();
    // The focus change is processed before the handler runs, so it sees the focus away from the
    // box.
    PumpEvents(100);
    // The handler is called directly with a char-hook Escape; a skipped event is passed on to the
    // window's usual key handling.
    frame->OnEQPresetKey(key);
    EXPECT_TRUE(key.GetSkipped());
}

TEST_F(PresetsTest, TheRenameButtonAsksForTheNameOfTheCurrentPreset) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    // The window never enables the button; its handler still keeps to its rules once it is.
    frame->rename_eq_button->Enable();
    mftest::SelectInCombo(box, 1);
    // Set on the speaker after the pick, yet the dialog shows it: the name offered is read from
    // the speaker when the button is clicked.
    client->SetSpeakerEQName(PresetType::User, 2, "Old");
    mftest::NameDialogSeen seen;
    // A name with a two-byte UTF-8 character: the speaker and the record get the UTF-8 bytes, the
    // box the converted wide text.
    wxTEST_DIALOG(Click(frame->rename_eq_button), AnswerNameDialog("Caf\xC3\xA9 mix", &seen));
    EXPECT_EQ(seen.title, "EQ Name");
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "Old"), seen.labels.end());
    EXPECT_EQ(client->GetSpeakerEQName(PresetType::User, 2), "Caf\xC3\xA9 mix");
    EXPECT_EQ(box->GetString(1), FromUtf8("Caf\xC3\xA9 mix"));
    EXPECT_EQ(box->GetSelection(), 1);
    EXPECT_EQ(RecordOf(client)->Presets[1].Name, "Caf\xC3\xA9 mix");

    // Cancel changes nothing; an unnamed preset is offered as "Preset n".
    mftest::SelectInCombo(box, 5);
    // The third argument answers the dialog with Cancel.
    wxTEST_DIALOG(Click(frame->rename_eq_button), AnswerNameDialog("x", &seen, true));
    // Entry 5 is preset 6, unnamed, so the dialog offers "Preset 6".
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "Preset 6"), seen.labels.end());
    EXPECT_EQ(client->GetSpeakerEQName(PresetType::User, 6), "");
    EXPECT_EQ(box->GetString(5), "Preset 6");
}

TEST_F(PresetsTest, ARenameTheSpeakerRefusesChangesNeitherBoxNorScene) {
    FakeSpeaker& speaker = PlacedFake();
    speaker.SetReportedPreset(3);
    frame->SetActiveClient(&speaker);
    // The speaker refuses the name, so the box and the record must keep the old state.
    speaker.ThrowOn("SetSpeakerEQName");
    box->SetValue("Refused");
    SendEnter();
    // Preset 3 is current, so entry 2 is the one that would have been renamed.
    EXPECT_EQ(box->GetString(2), "Preset 3");
    EXPECT_EQ(box->GetSelection(), 2);
    EXPECT_EQ(FirstRecord().Presets[2].Name, "");
}

// ---------------------------------------------------------------------------------------
// Clearing

TEST_F(PresetsTest, ClearingAsksFirstAndCancelChangesNothing) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    client->SetSpeakerEQParameters(1, 4, Custom);
    // Speaker numbers are one-based, record indices zero-based: preset 1 band 4 on the speaker is
    // `Presets[0].Bands[3]` in the record.
    RecordOf(client)->Presets[0].Bands[3] = Custom;
    ConfirmSeen seen;
    // A real click on the button; the question is answered Cancel with the box ticked.
    wxTEST_DIALOG(Click(frame->clear_eq_button), AnswerConfirm(ConfirmCancelDialog::CancelId, true, &seen));
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, "Confirm Clearing of EQ");
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(),
                        "You are about to reset the current EQ preset. This cannot be undone."),
              seen.labels.end());
    // The dialog's bottom-left corner is placed at the button's screen position.
    EXPECT_EQ(seen.bottom_left, frame->clear_eq_button->GetScreenPosition()) << "it sits on the button";
    EXPECT_EQ(client->GetSpeakerEQParameters(PresetType::User, 1, 4), Custom);
    EXPECT_EQ(RecordOf(client)->Presets[0].Bands[3], Custom);
    EXPECT_TRUE(frame->GetSettings().confirm_clear_eq) << "Cancel leaves the option alone";
}

TEST_F(PresetsTest, ContinueClearsTheSpeakersCurrentPresetEverywhere) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    // Entry 2 makes preset 3 current on the speaker, the preset cleared below.
    mftest::SelectInCombo(box, 2);
    for (int b = 1; b <= 8; ++b)
        client->SetSpeakerEQParameters(3, b, Custom);
    client->SetSpeakerEQParameters(5, 1, Custom);
    SpeakerInfo* record = RecordOf(client);
    for (EQInfo& band : record->Presets[2].Bands)
        band = Custom;
    // A name on the cleared preset shows that clearing resets the bands and keeps the name.
    record->Presets[2].Name = "Keep me";
    // Preset 5 is filled on the speaker and in the record, so its surviving values show only the
    // current preset was cleared.
    record->Presets[4].Bands[0] = Custom;
    // The scene names another preset than the speaker: the speaker's is the one cleared.
    record->SelectedEQ = 5;

    wxTEST_DIALOG(Click(frame->clear_eq_button), AnswerConfirm(ConfirmCancelDialog::ContinueId, false));
    // Fetched again after the clear rather than trusting the earlier pointer.
    record = RecordOf(client);
    for (int b = 1; b <= 8; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(client->GetSpeakerEQParameters(PresetType::User, 3, b), EQInfo());
        EXPECT_EQ(record->Presets[2].Bands[static_cast<std::size_t>(b - 1)], EQInfo());
    }
    EXPECT_EQ(record->Presets[2].Name, "Keep me");
    EXPECT_EQ(client->GetSpeakerEQParameters(PresetType::User, 5, 1), Custom) << "other presets stay";
    EXPECT_EQ(record->Presets[4].Bands[0], Custom);
    EXPECT_TRUE(frame->GetSettings().confirm_clear_eq);
}

TEST_F(PresetsTest, TickedContinueNeverAsksAgainAlsoAfterARestart) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    client->SetSpeakerEQParameters(1, 1, Custom);
    // Continue with the box ticked turns the question off in the settings.
    wxTEST_DIALOG(Click(frame->clear_eq_button), AnswerConfirm(ConfirmCancelDialog::ContinueId, true));
    EXPECT_FALSE(frame->GetSettings().confirm_clear_eq);
    EXPECT_EQ(client->GetSpeakerEQParameters(PresetType::User, 1, 1), EQInfo());

    client->SetSpeakerEQParameters(1, 1, Custom);
    // With the question off, a click clears at once.
    EXPECT_NO_DIALOG(Click(frame->clear_eq_button));  // no question
    EXPECT_EQ(client->GetSpeakerEQParameters(PresetType::User, 1, 1), EQInfo());

    // The settings are written when the frame is destroyed, so the file read next already holds
    // the choice.
    DestroyFrame();
    EXPECT_FALSE(ReadMainFrameSettings().confirm_clear_eq) << "written at shutdown";
    // A new frame reads the setting back from the file.
    MakeFrame();
    EXPECT_FALSE(frame->GetSettings().confirm_clear_eq);
}

TEST_F(PresetsTest, AClearThatFailsLeavesEditorAndSceneAsTheyWere) {
    FakeSpeaker& speaker = PlacedFake();
    speaker.SetReportedPreset(2);
    // All eight bands of the speaker's preset 2 become `Custom`, and the record's first band of
    // preset 2 too, so any clear would show.
    ISpeakerClient::PresetBands bands;
    bands.fill(Custom);
    speaker.SetBands(PresetType::User, 2, bands);
    FirstRecord().Presets[1].Bands[0] = Custom;
    frame->SetActiveClient(&speaker);
    MainFrameSettings settings = frame->GetSettings();
    // Turns the question off so the click goes straight to the clear without a dialog.
    settings.confirm_clear_eq = false;
    frame->SetSettings(settings);
    // The first band write fails; the record's band must stay `Custom` and no busy cursor be left
    // on.
    speaker.ThrowOn("SetSpeakerEQParameters");
    EXPECT_NO_DIALOG(Click(frame->clear_eq_button));
    EXPECT_EQ(FirstRecord().Presets[1].Bands[0], Custom);
    EXPECT_FALSE(wxIsBusy());
}

// ---------------------------------------------------------------------------------------
// Band changes into the scene

TEST_F(PresetsTest, ABandChangeOfAPlacedSpeakerReachesTheScene) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    // The scene starts unchanged, so the dirty flag below comes only from the event.
    ASSERT_FALSE(frame->IsConfigDirty());
    // Preset and band are one-based in the event: preset 6 band 7 lands in `Presets[5].Bands[6]`.
    EQChangeEvent change(client, 6, 7, Custom);
    frame->GetEventHandler()->ProcessEvent(change);
    EXPECT_EQ(RecordOf(client)->Presets[5].Bands[6], Custom);
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(PresetsTest, ABandChangeOfASpeakerNotInTheSceneChangesNothing) {
    ISpeakerClient* client = GoOfflineAndPickFirst();
    // The record now names another speaker, so no record holds this speaker's id.
    RecordOf(client)->SpeakerId = "somebody else";
    // A full copy of the configuration, compared whole after each event.
    const ConfigInfo before = frame->GetCurrentConfig();
    EQChangeEvent change(client, 1, 1, Custom);
    frame->GetEventHandler()->ProcessEvent(change);
    EXPECT_TRUE(frame->GetCurrentConfig() == before);

    // Nor does one of a speaker the window no longer holds.
    VirtualClient stranger{std::string()};
    EQChangeEvent gone(&stranger, 1, 1, Custom);
    frame->GetEventHandler()->ProcessEvent(gone);
    EXPECT_TRUE(frame->GetCurrentConfig() == before);
}

}  // namespace
