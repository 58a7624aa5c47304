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

#include <wx/combobox.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "online_fixture.h"
#include "presets_answers.h"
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
        frame->SetEQFileChooser([this](bool, const std::string&) -> std::optional<std::string> {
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
        frame->SetActiveClient(client);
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
    EXPECT_EQ(speaker.State().preset, 6);
    EXPECT_EQ(Record().SelectedEQ, 6);

    box->SetValue("Mix B");
    SendEnter(box);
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
                  NoteMessageBox(&seen), NoteMessageBox(&seen));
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

    frame->RefreshCurrentScene();
    const auto after = speaker.State();
    EXPECT_NEAR(after.delay_ms, 4.25, 1e-9) << "the refresh does not undo the import";
    EXPECT_NEAR(after.trim_db, -6, 1e-9);
    EXPECT_EQ(after.Band('U', 2, 1), (vn2emu::EmuBand{"HSH", 8000, -3, 0.7}));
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

}  // namespace
