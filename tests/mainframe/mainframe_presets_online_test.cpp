// Presets and EQ text files against emulated speakers on loopback: what the window does must
// arrive at the speaker. The window's own announcement server listens on a free port and each
// emulated speaker announces itself to it directly; no broadcast is ever sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/model/ConfigFile.h"
#include "app/popups/SpeakerTrim.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/SpeakerDataObject.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "online_fixture.h"
#include "presets_answers.h"
#include "speakerlist_support.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using mftest::AnswerConfirm;
using mftest::NoteMessageBox;
using mftest::SendEnter;
using vn2test::PumpEvents;
using vn2test::PumpUntil;

const vn2emu::EmuBand DefaultBand{};

class PresetsOnlineTest : public mftest::OnlineFrameTest {
protected:
    void SetUp() override {
        OnlineFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        frame->SetFileChooser([this](const FileRequest&) -> std::optional<std::string> {
            if (answers.empty())
                return std::nullopt;
            std::optional<std::string> next = answers.front();
            answers.erase(answers.begin());
            return next;
        });
    }

    // Announces a speaker, places it on the first location of the scene and makes it current.
    vn2emu::EmulatedSpeaker& PlacedSpeaker(vn2emu::SpeakerState state = {}) {
        auto& speaker = Announce(std::move(state));
        client = frame->GetClients().back();
        frame->visualizer->GetSpeakers().front()->SetSpeaker(client);
        PumpEvents(200);  // the scene takes the speaker and its tuning
        mftest::SelectAndWait(frame, client);
        return speaker;
    }
    SpeakerInfo& Record() { return frame->GetCurrentConfigForEdit().Scenes[0].Layout.Speakers.front(); }
    void Click(wxWindow* window) { mftest::ClickMiddle(sim, frame, window, 300); }
    std::string TempFile(const std::string& name, const std::string& bytes) {
        const std::string path = mftest::TempPath(name);
        mftest::WriteAll(path, bytes);
        return path;
    }

    ISpeakerClient* client = nullptr;
    std::vector<std::optional<std::string>> answers;
    wxUIActionSimulator sim;
};

TEST_F(PresetsOnlineTest, AClearedPresetIsClearedOnTheSpeakerAndStaysSo) {
    vn2emu::SpeakerState state;
    state.preset = 3;
    for (int b = 1; b <= 8; ++b)
        state.Band('U', 3, b) = {"LSH", 100.0 * b, -2, 0.7};
    state.Band('U', 4, 1) = {"HSH", 9000, 3, 0.7};
    auto& speaker = PlacedSpeaker(state);
    ASSERT_EQ(Record().SpeakerId, speaker.State().speaker_id);
    ASSERT_EQ(Record().Presets[2].Bands[0], EQInfo(EQType::LSH, 100, 0.7, -2));

    wxTEST_DIALOG(Click(frame->clear_eq_button), AnswerConfirm(ConfirmCancelDialog::ContinueId, false));
    const auto s = speaker.State();
    for (int b = 1; b <= 8; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(s.Band('U', 3, b), DefaultBand);
        EXPECT_EQ(Record().Presets[2].Bands[static_cast<std::size_t>(b - 1)], EQInfo());
    }
    EXPECT_EQ(s.Band('U', 4, 1).type, "HSH") << "only the current preset";

    // The next scene refresh pushes the scene to the speaker: the cleared bands stay cleared.
    frame->RefreshCurrentScene();
    EXPECT_EQ(speaker.State().Band('U', 3, 1), DefaultBand);
}

TEST_F(PresetsOnlineTest, PickingAndRenamingReachTheSpeaker) {
    auto& speaker = PlacedSpeaker();
    EQPresetComboBox* box = frame->GetPresetBox();
    mftest::SelectInCombo(box, 5);
    ASSERT_TRUE(mftest::WaitForErrands(frame));
    EXPECT_EQ(speaker.State().preset, 6);
    EXPECT_EQ(Record().SelectedEQ, 6);

    box->SetValue("Mix B");
    SendEnter(box);
    ASSERT_TRUE(mftest::WaitForErrands(frame));
    EXPECT_EQ(speaker.State().PresetName('U', 6), "Mix B");
    EXPECT_EQ(Record().Presets[5].Name, "Mix B");

    // A name with a comma would split the command: refused before anything is sent.
    speaker.ClearCommands();
    box->SetValue("Mix,C");
    std::vector<std::string> seen;
    wxTEST_DIALOG(SendEnter(box), NoteMessageBox(&seen));
    EXPECT_TRUE(speaker.Commands("SPKEQNAME_SET").empty());
    EXPECT_EQ(speaker.State().PresetName('U', 6), "Mix B");
}

TEST_F(PresetsOnlineTest, APresetIsPickedAndRenamedWithTheMouseAndKeys) {
    vn2emu::SpeakerState state;
    state.preset = 1;
    state.Band('U', 2, 1) = {"LSH", 120, -3, 0.7};
    auto& speaker = PlacedSpeaker(state);
    EQPresetComboBox* box = frame->GetPresetBox();
    ASSERT_TRUE(box->IsEnabled());
    ASSERT_TRUE(frame->rename_eq_button->IsEnabled());
    ASSERT_EQ(box->GetSelection(), 0);
    speaker.ClearCommands();

    // Open the box's list at its arrow, go one entry down and take it; the keys go out once
    // the list is open and holds the keyboard.
    bool dropped_down = false;
    box->Bind(wxEVT_COMBOBOX_DROPDOWN, [&](wxCommandEvent& event) {
        dropped_down = true;
        event.Skip();
    });
    frame->Raise();
    PumpEvents(100);
    const wxRect r = box->GetScreenRect();
    sim.MouseMove(r.GetRight() - 8, r.y + r.height / 2);
    PumpEvents(100);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return dropped_down; }, 10000)) << "the list did not open";
    PumpEvents(100);
    sim.Char(WXK_DOWN);
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !speaker.Commands("SPKPRESET_SET").empty(); }, 10000));
    PumpEvents(100);
    const auto picks = speaker.Commands("SPKPRESET_SET");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].word + ";" + picks[0].data, "SPKPRESET_SET;U,2");
    EXPECT_EQ(speaker.State().preset, 2);
    EXPECT_EQ(box->GetSelection(), 1);
    EXPECT_EQ(frame->eq_window->GetPreset(), 2);
    EXPECT_EQ(frame->eq_window->GetSpectrum()->Band(0), EQInfo(EQType::LSH, 120, 0.7, -3));
    EXPECT_EQ(Record().SelectedEQ, 2);
    vn2test::SaveScreenshotIfAsked("VN2_EQ_PICTURES", "main-window-preset-2");

    // Renamed through the button and its pop-up.
    mftest::NameDialogSeen dialog;
    wxTEST_DIALOG(Click(frame->rename_eq_button), mftest::AnswerNameDialog("Vocal", &dialog));
    EXPECT_EQ(dialog.title, "EQ Name");
    EXPECT_EQ(speaker.State().PresetName('U', 2), "Vocal");
    EXPECT_EQ(ToUtf8(box->GetString(1)), "Vocal");
    EXPECT_EQ(box->GetSelection(), 1);
    EXPECT_EQ(Record().Presets[1].Name, "Vocal");

    // Without a current speaker neither can be used.
    frame->SetActiveClient(nullptr);
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_FALSE(frame->rename_eq_button->IsEnabled());
}

TEST_F(PresetsOnlineTest, AnImportedFileReachesTheSpeakerAndStaysAfterARefresh) {
    vn2emu::SpeakerState state;
    state.preset = 2;
    auto& speaker = PlacedSpeaker(state);
    frame->ShowSpeakerTrim(frame->speaker_trim_button);
    ASSERT_TRUE(mftest::WaitForErrands(frame));  // its values, read beside the window
    auto* popup = dynamic_cast<SpeakerTrim*>(frame->GetSpeakerTrim());
    ASSERT_NE(popup, nullptr);
    speaker.ClearCommands();
    answers = {TempFile("import.oveq",
                        "REM EQ Data for speaker X (01-02-2026 10:11:12)\r\n"
                        "#1,HSHE,8000.00,-3.00,0.70\r\n"
                        "#4,PEAK,250.00,4.50,2.00\r\n"
                        "#9,PEAK,100,1,1\r\n"
                        "#5,PEAK,100,30,1\r\n"
                        "#9,DELAY,4.25\r\n"
                        "#10,TRIM,-6\r\n")};
    std::vector<std::string> seen;
    // The other location of the layout has no speaker: the user agrees to go on without it.
    wxTEST_DIALOG(Click(frame->import_button), AnswerConfirm(ConfirmCancelDialog::ContinueId, false),
                  NoteMessageBox(&seen), NoteMessageBox(&seen), NoteMessageBox(&seen));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1],
              "These lines of the EQ file for \"L\" name no band from 1 to 8. They were skipped:\n"
              "\nLine 4: #9,PEAK,100,1,1|Orvane Audio");
    EXPECT_EQ(seen.back(), "Import complete for all speakers.|Orvane Audio");

    const auto s = speaker.State();
    EXPECT_EQ(s.Band('U', 2, 1), (vn2emu::EmuBand{"HSH", 8000, -3, 0.7}));
    EXPECT_EQ(s.Band('U', 2, 4), (vn2emu::EmuBand{"PEQ", 250, 4.5, 2}));
    EXPECT_EQ(s.Band('U', 2, 5), DefaultBand) << "gain out of range";
    EXPECT_NEAR(s.delay_ms, 4.25, 1e-9);
    EXPECT_NEAR(s.trim_db, -6, 1e-9);
    EXPECT_EQ(speaker.Commands("SPKEQPARAMS_SET").size(), 2u) << "only bands 1 to 8 with values in range";
    EXPECT_DOUBLE_EQ(Record().Delay, 4.25);
    EXPECT_DOUBLE_EQ(Record().Trim, -6);
    EXPECT_EQ(Record().Presets[1].Bands[3], EQInfo(EQType::PEQ, 250, 2, 4.5));
    // The editor and the open delay and trim pop-up show what the speaker holds now.
    EXPECT_EQ(frame->eq_window->GetSpectrum()->Band(3), EQInfo(EQType::PEQ, 250, 2, 4.5));
    ASSERT_EQ(frame->GetSpeakerTrim(), popup);
    EXPECT_EQ(ToUtf8(popup->MsBox()->GetValue()), "4.25 ms");
    EXPECT_EQ(ToUtf8(popup->TrimBox()->GetValue()), "-6.0 dB");

    frame->RefreshCurrentScene();
    const auto after = speaker.State();
    EXPECT_NEAR(after.delay_ms, 4.25, 1e-9) << "the refresh does not undo the import";
    EXPECT_NEAR(after.trim_db, -6, 1e-9);
    EXPECT_EQ(after.Band('U', 2, 1), (vn2emu::EmuBand{"HSH", 8000, -3, 0.7}));

    // A file the speaker takes only in part (it refuses the trim): the editor and the open pop-up
    // show the part it took.
    speaker.AddFault(vn2emu::Fault::NackTo("SPKTRIMLEVEL_SET", "", -1));
    answers = {TempFile("partly.oveq", "#4,PEAK,500.00,-2.00,1.00\r\n#9,DELAY,2.5\r\n#10,TRIM,-3\r\n")};
    seen.clear();
    wxTEST_DIALOG(Click(frame->import_button), AnswerConfirm(ConfirmCancelDialog::ContinueId, false),
                  NoteMessageBox(&seen), NoteMessageBox(&seen));
    EXPECT_EQ(seen.back(), "The speaker \"VN2 Speaker\" (127.0.0.1) refused the imported EQ.|Orvane Audio");
    EXPECT_EQ(speaker.State().Band('U', 2, 4), (vn2emu::EmuBand{"PEQ", 500, -2, 1}));
    EXPECT_EQ(frame->eq_window->GetSpectrum()->Band(3), EQInfo(EQType::PEQ, 500, 1, -2));
    ASSERT_EQ(frame->GetSpeakerTrim(), popup);
    EXPECT_EQ(ToUtf8(popup->MsBox()->GetValue()), "2.50 ms");
    EXPECT_EQ(ToUtf8(popup->TrimBox()->GetValue()), "-6.0 dB") << "the speaker kept its trim";
}

TEST_F(PresetsOnlineTest, TheExportWritesWhatTheSpeakerReports) {
    vn2emu::SpeakerState state;
    state.name = "Desk";
    state.preset = 7;
    state.Band('U', 7, 2) = {"PEQ", 1234.56, 1.23, 0.707};
    state.delay_ms = 1.5;
    state.trim_db = -3;
    PlacedSpeaker(state);
    const std::string path = mftest::TempPath("export.oveq");
    std::filesystem::remove(path);
    answers = {path};
    EXPECT_NO_DIALOG({
        wxCommandEvent item(wxEVT_MENU, frame->export_menu_id);
        frame->OnMenuExportEq(item);
    });
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("REM EQ Data for speaker Desk (", 0), 0u) << text;
    const std::size_t body = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(body),
              "#1,PEAK,1000.00,0.00,1.00\r\n"
              "#2,PEAK,1234.60,1.25,0.70\r\n"
              "#3,PEAK,1000.00,0.00,1.00\r\n"
              "#4,PEAK,1000.00,0.00,1.00\r\n"
              "#5,PEAK,1000.00,0.00,1.00\r\n"
              "#6,PEAK,1000.00,0.00,1.00\r\n"
              "#7,PEAK,1000.00,0.00,1.00\r\n"
              "#8,PEAK,1000.00,0.00,1.00\r\n"
              "#9,DELAY,1.5\r\n"
              "#10,TRIM,-3\r\n");
}

TEST_F(PresetsOnlineTest, ASpeakerThatStopsAnsweringDuringAClearChangesNothingElse) {
    vn2emu::SpeakerState state;
    state.Band('U', 1, 1) = {"LSH", 80, 4, 0.7};
    auto& speaker = PlacedSpeaker(state);
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_clear_eq = false;
    frame->SetSettings(settings);
    speaker.AddFault(vn2emu::Fault::NoReplyTo("SPKEQPARAMS_SET", 100));
    EXPECT_NO_DIALOG(Click(frame->clear_eq_button));
    EXPECT_EQ(Record().Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4)) << "the scene keeps its bands";
    // The lost speaker leaves the window; its location keeps the ID.
    EXPECT_TRUE(PumpUntil([&] { return frame->GetClients().empty(); }, 3000));
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_FALSE(frame->GetPresetBox()->IsEnabled());
}

// ---- the preset a speaker plays ---------------------------------------------------------

// The list entry's middle on the screen: where a user clicks to make the speaker current.
void ClickListEntry(wxUIActionSimulator& sim, VN2MainFrame* frame, int index) {
    const wxPoint at = sltest::EntryPoint(frame->speaker_list, index);
    ASSERT_NE(at.y, -1);
    frame->Raise();
    PumpEvents(100);
    sim.MouseMove(frame->speaker_list->ClientToScreen(at));
    PumpEvents(100);
    sim.MouseClick();
    PumpEvents(400);
}

// A speaker on a factory preset: the box lists the user presets and shows none of them as
// current, nothing typed or picked renames one, the editor shows the factory bands without
// writing them into a user preset, and the clear button clears nothing.
TEST_F(PresetsOnlineTest, ASpeakerOnAFactoryPresetIsNeverTakenForAUserPreset) {
    vn2emu::SpeakerState state;
    state.preset_bank = 'F';
    state.preset = 3;
    state.Band('F', 3, 1) = {"LSH", 90, 2, 0.7};
    state.Band('U', 3, 1) = {"HSH", 9000, -2, 0.7};
    auto& speaker = Announce(state);
    frame->SetSpeakerDragStarter([](wxDataObject&) { return static_cast<int>(wxDragNone); });
    ClickListEntry(sim, frame, 0);
    ASSERT_EQ(frame->GetActiveClient(), frame->GetClients().at(0));
    EQPresetComboBox* box = frame->GetPresetBox();
    EXPECT_EQ(box->GetCount(), 8u);
    EXPECT_EQ(box->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(ToUtf8(box->GetValue()), "Factory 3");
    EXPECT_EQ(box->last_index, -1);
    EXPECT_FALSE(frame->eq_window->IsEditable());
    EXPECT_EQ(frame->eq_window->GetSpectrum()->Band(0), EQInfo(EQType::LSH, 90, 0.7, 2)) << "what it plays";
    speaker.ClearCommands();

    // A name typed into the box and Enter; the rename button; the clear button.
    box->SetValue("Mix");
    SendEnter(box);
    ASSERT_TRUE(mftest::WaitForErrands(frame));
    std::vector<std::string> seen;
    wxTEST_DIALOG(Click(frame->rename_eq_button), NoteMessageBox(&seen));
    wxTEST_DIALOG(Click(frame->clear_eq_button), NoteMessageBox(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        seen[0],
        "The speaker plays preset \"Factory 3\", which is not one of its user presets. Only a user preset "
        "can be renamed: pick one in the preset box first.|Orvane Audio");
    EXPECT_NE(seen[1].find("Only a user preset can be cleared"), std::string::npos) << seen[1];
    EXPECT_TRUE(speaker.Commands("SPKEQNAME_SET").empty());
    EXPECT_TRUE(speaker.Commands("SPKEQPARAMS_SET").empty());
    EXPECT_TRUE(speaker.Commands("SPKPRESET_SET").empty());
    const auto s = speaker.State();
    EXPECT_EQ(s.PresetName('U', 3), "");
    EXPECT_EQ(s.Band('U', 3, 1), (vn2emu::EmuBand{"HSH", 9000, -2, 0.7})) << "user preset 3 untouched";
    EXPECT_EQ(s.preset_bank, 'F');

    // Picking a user preset makes it the one played, shown and edited.
    mftest::SelectInCombo(box, 1);
    ASSERT_TRUE(mftest::WaitForErrands(frame));
    EXPECT_EQ(speaker.State().preset_bank, 'U');
    EXPECT_EQ(speaker.State().preset, 2);
    EXPECT_EQ(box->GetSelection(), 1);
    EXPECT_EQ(box->last_index, 1);
    EXPECT_TRUE(frame->eq_window->IsEditable());
    EXPECT_EQ(frame->eq_window->GetPreset(), 2);

    // The speaker goes to factory preset 2 of its own accord (its front panel): a name typed
    // into the box, which still shows user preset 2, renames nothing.
    speaker.UpdateState([](vn2emu::SpeakerState& s) { s.preset_bank = 'F'; });
    speaker.ClearCommands();
    box->SetValue("Mix");
    EXPECT_NO_DIALOG(SendEnter(box));
    EXPECT_TRUE(speaker.Commands("SPKEQNAME_SET").empty());
    EXPECT_EQ(speaker.State().PresetName('U', 2), "");
    EXPECT_EQ(ToUtf8(box->GetValue()), "Factory 2");
    EXPECT_EQ(box->last_index, -1);
}

// A speaker dragged from the list onto another location (and "Yes" to taking it from its
// own) plays that location's tuning: the editor, the preset box and the delay and trim pop-up
// show what it holds now, and a band dragged in the editor goes to the preset it plays.
TEST_F(PresetsOnlineTest, AfterASpeakerMovesTheWindowShowsAndEditsWhatItNowPlays) {
    auto& speaker = Announce();
    const std::string id = speaker.State().speaker_id;
    ConfigInfo config;
    config.Name = "Move";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Main";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    for (const char* name : {"L", "R"}) {
        SpeakerInfo r;
        r.Name = name;
        r.WidthOffset = name[0] == 'L' ? 0.2 : 0.8;
        r.HeightOffset = 0.2;
        config.Scenes[0].Layout.Speakers.push_back(r);
    }
    SpeakerInfo& left = config.Scenes[0].Layout.Speakers[0];
    left.SpeakerId = id;
    left.SelectedEQ = 2;
    left.Presets[1].Bands[0] = EQInfo(EQType::PEQ, 300, 2, 4);
    left.Delay = 1;
    left.Trim = -1;
    SpeakerInfo& right = config.Scenes[0].Layout.Speakers[1];
    right.SpeakerId = "0b5e1bb4-8fd1-4d6b-a2b5-4c1bc1f0ffff";  // a speaker not connected now
    right.SelectedEQ = 1;
    right.Presets[0].Bands[0] = EQInfo(EQType::PEQ, 150, 1, -5);
    right.Delay = 3.5;
    right.Trim = -4;
    const std::string path = mftest::TempPath("move.orvane");
    SaveConfigFile(path, config);
    ASSERT_TRUE(frame->LoadConfiguration(path));
    PumpEvents(200);
    ASSERT_EQ(speaker.State().preset, 2);

    VisualizedSpeaker* right_icon = *std::next(frame->visualizer->GetSpeakers().begin());
    // The toolkit's drag ends on the right location: its drop target gets the dragged speaker.
    bool dropped = false;
    frame->SetSpeakerDragStarter([&](wxDataObject& data) {
        if (!dropped) {
            dropped = true;
            auto* target = dynamic_cast<HeldSpeakerDropTarget*>(right_icon->GetDropTarget());
            EXPECT_NE(target, nullptr);
            if (target)
                target->OnDropSpeaker(5, 5, static_cast<SpeakerDataObject&>(data).Speaker());
        }
        return static_cast<int>(wxDragMove);
    });
    // Made current first, with the delay and trim pop-up open.
    mftest::SelectAndWait(frame, frame->GetClients().at(0));
    frame->ShowSpeakerTrim(frame->speaker_trim_button);
    ASSERT_TRUE(mftest::WaitForErrands(frame));  // its values, read beside the window
    auto* popup = dynamic_cast<SpeakerTrim*>(frame->GetSpeakerTrim());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(frame->eq_window->GetPreset(), 2);
    ASSERT_EQ(ToUtf8(popup->MsBox()->GetValue()), "1.00 ms");

    std::vector<std::string> seen;
    wxTEST_DIALOG(
        {
            ClickListEntry(sim, frame, 0);
            vn2test::PumpUntil([&] { return right_icon->GetSpeaker() != nullptr; }, 3000);
            PumpEvents(300);
        },
        NoteMessageBox(&seen, wxID_YES));
    ASSERT_EQ(right_icon->GetSpeaker(), frame->GetClients().at(0));
    ASSERT_TRUE(vn2test::PumpUntil([&] { return speaker.State().preset == 1; }, 3000));
    PumpEvents(200);
    EXPECT_EQ(speaker.State().delay_ms, 3.5);

    EXPECT_EQ(frame->GetActiveClient(), frame->GetClients().at(0));
    EXPECT_EQ(frame->eq_window->GetPreset(), 1);
    EXPECT_TRUE(frame->eq_window->IsEditable());
    EXPECT_EQ(frame->eq_window->GetSpectrum()->Band(0), EQInfo(EQType::PEQ, 150, 1, -5));
    EXPECT_EQ(frame->GetPresetBox()->GetSelection(), 0);
    EXPECT_EQ(frame->GetPresetBox()->last_index, 0);
    ASSERT_EQ(frame->GetSpeakerTrim(), popup);
    EXPECT_EQ(ToUtf8(popup->MsBox()->GetValue()), "3.50 ms");
    EXPECT_EQ(ToUtf8(popup->TrimBox()->GetValue()), "-4.0 dB");

    // A band dragged with the mouse goes to the preset the speaker plays, and into the
    // location it stands on now.
    speaker.ClearCommands();
    EQDrop* drop = frame->eq_window->GetDrop(0);
    frame->Raise();
    PumpEvents(100);
    wxPoint at = drop->ClientToScreen(wxPoint(5, 5));
    sim.MouseMove(at);
    PumpEvents(30);
    sim.MouseDown();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return drop->IsDragging(); }, 2000));
    for (int step = 0; step < 6; ++step) {
        at += wxPoint(20, -5);
        sim.MouseMove(at);
        PumpEvents(8);
    }
    sim.MouseUp();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return !speaker.Commands("SPKEQPARAMS_SET").empty(); }, 3000));
    PumpEvents(200);
    for (const auto& c : speaker.Commands("SPKEQPARAMS_SET"))
        EXPECT_EQ(c.data.rfind("1,1,", 0), 0u) << c.data;
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].SpeakerId, id);
    EXPECT_EQ(records[1].Presets[0].Bands[0], frame->eq_window->GetSpectrum()->Band(0));
    EXPECT_NE(records[1].Presets[0].Bands[0], EQInfo(EQType::PEQ, 150, 1, -5));
}

}  // namespace
