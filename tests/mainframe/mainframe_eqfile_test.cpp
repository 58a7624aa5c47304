// EQ text files from the main window: the File menu's export of the EQ editor's speaker, and
// the import of one file into each placed speaker with its questions and messages. Simulated
// speakers (offline); the file chooser is replaced, so no toolkit file dialog is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <wx/testing.h>
#include <wx/uiaction.h>

#include <wx/combobox.h>
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/eqeditor/EQWindow.h"
#include "app/model/EQFile.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "presets_answers.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

namespace fs = std::filesystem;
using mftest::AnswerConfirm;
using mftest::NoteMessageBox;
using vn2test::PumpEvents;

using mftest::ReadAll;
using mftest::WriteAll;

// One request seen by the replaced file chooser: whether it asked for a file to save to, and its
// title converted to UTF-8. The tests compare these to count the file dialogs that would have been
// shown and to check their titles.
struct ChooserCall {
    bool save;
    std::string message;
};

// Builds the main frame, gives each test its own empty folder, and swaps the file dialog for a
// chooser that answers from a queue the test fills in advance.
class EQFileTest : public mftest::MainFrameTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up before MakeFrame, and `frame` must exist before the
        // chooser can be installed on it.
        MainFrameTest::SetUp();
        MakeFrame();
        // The counter makes each test's folder distinct, for example "eqfiles-1" and then
        // "eqfiles-2". Removing the folder first clears anything a previous run left there, which
        // the checks on an empty or one-entry folder depend on.
        folder = fs::path(mftest::TempPath("x")).parent_path() / ("eqfiles-" + std::to_string(++counter));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Every request is recorded, including those that find no answer left in the queue. Each
        // request must be for an EQ file; any other kind fails the test at that point.
        frame->SetFileChooser([this](const FileRequest& request) -> std::optional<std::string> {
            EXPECT_EQ(request.kind, FileKind::EQ);
            calls.push_back({request.save, ToUtf8(request.title)});
            // An empty queue gives nullopt, the same result as a user cancelling the dialog.
            if (answers.empty())
                return std::nullopt;
            // Answers are taken from the front, so the queue {a, b} answers the first request with
            // a and the second with b.
            std::optional<std::string> next = answers.front();
            answers.erase(answers.begin());
            return next;
        });
    }

    // Offline in a standard layout: every location holds a simulated speaker.
    void GoOffline(const std::string& layout = "Stereo") {
        // The combo box index is the layout's enumerator cast to int. Going offline afterwards
        // fills each location of that layout with a simulated speaker.
        mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout(layout)));
        frame->SetOnline(false, true);
        // Lets queued events run so the visualizer holds the new layout's speakers before a test
        // reads them.
        PumpEvents(100);
    }
    std::vector<VisualizedSpeaker*> Icons() {
        // The visualizer's list is copied into a vector so tests can index it and keep it across
        // later calls.
        const auto& list = frame->visualizer->GetSpeakers();
        return std::vector<VisualizedSpeaker*>(list.begin(), list.end());
    }
    // Searches the records of scene 0 in the editable configuration and returns a pointer into
    // them, or null when no record has that name.
    SpeakerInfo* RecordNamed(const std::string& name) {
        for (SpeakerInfo& r : frame->GetCurrentConfigForEdit().Scenes[0].Layout.Speakers)
            if (r.Name == name)
                return &r;
        return nullptr;
    }
    // Writes the exact bytes given, line ends included, so the import's handling of CRLF, CR and
    // LF can be tested.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = (folder / name).string();
        WriteAll(path, bytes);
        return path;
    }
    // A simulated mouse click goes through real event dispatch, unlike Import and Export, which
    // call the handlers directly.
    void Click(wxWindow* window) { mftest::ClickMiddle(sim, frame, window, 200); }
    void Import() {
        // A synthetic event carrying the button's id, passed straight to the handler.
        wxCommandEvent click(wxEVT_BUTTON, frame->import_button->GetId());
        frame->OnClickImport(click);
    }
    void Export() {
        wxCommandEvent item(wxEVT_MENU, frame->export_menu_id);
        frame->OnMenuExportEq(item);
    }

    // Shared by every test in the process, so no two tests share a folder.
    static inline int counter = 0;
    fs::path folder;
    std::vector<ChooserCall> calls;
    // A nullopt entry answers that request as a cancel.
    std::vector<std::optional<std::string>> answers;
    wxUIActionSimulator sim;
};

// ---------------------------------------------------------------------------------------
// Export

TEST_F(EQFileTest, ExportWritesTheEditorsSpeakerToTheChosenFile) {
    GoOffline();
    ISpeakerClient* client = Icons().front()->GetSpeaker();
    client->SetNameAndNotify("Desk L");
    // The speaker is put on user preset 2, and its bands 1 and 8 are set in that preset, so the
    // export has to read the current preset.
    client->SetCurrentPreset(PresetType::User, 2);
    client->SetSpeakerEQParameters(2, 1, EQInfo(EQType::LSH, 1234.56, 0.707, 1.23));
    client->SetSpeakerEQParameters(2, 8, EQInfo(EQType::HPF1, 80, 0.5, 0));
    client->SetDelay(2.5);
    client->SetTrimLevel(-3);
    // Export writes the EQ editor's speaker, which this makes the speaker set up above.
    frame->SetActiveClient(client);
    const std::string path = (folder / "desk.oveq").string();
    answers = {path};
    // A successful export shows no message box at all.
    EXPECT_NO_DIALOG(Export());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].message, "Select exported EQ output file");

    // The file is read back as raw bytes so that the CRLF line ends are checked too.
    const std::string text = ReadAll(path);
    const std::string header = "REM EQ Data for speaker Desk L (";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    const std::size_t first_end = text.find("\r\n");
    ASSERT_NE(first_end, std::string::npos);
    // The first line runs 20 characters past the header: a 19-character timestamp and the closing
    // bracket.
    EXPECT_EQ(first_end, header.size() + 19 + 1) << "mm-dd-yyyy hh:mm:ss and the bracket";
    // Worked by hand: 1234.56 Hz to 1234.6, 1.23 dB to 1.25, Q 0.707 to 0.7; offline, delay
    // and trim are written as 0.
    EXPECT_EQ(text.substr(first_end + 2),
              "#1,LSHE,1234.60,1.25,0.70\r\n"
              "#2,PEAK,1000.00,0.00,1.00\r\n"
              "#3,PEAK,1000.00,0.00,1.00\r\n"
              "#4,PEAK,1000.00,0.00,1.00\r\n"
              "#5,PEAK,1000.00,0.00,1.00\r\n"
              "#6,PEAK,1000.00,0.00,1.00\r\n"
              "#7,PEAK,1000.00,0.00,1.00\r\n"
              "#8,HPI,80.00,0.00,0.50\r\n"
              "#9,DELAY,0\r\n"
              "#10,TRIM,0\r\n");
}

TEST_F(EQFileTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNothing) {
    GoOffline();
    frame->SetActiveClient(Icons().front()->GetSpeaker());
    // A directory with the target's name makes that write fail.
    fs::create_directories(folder / "a folder.oveq");
    struct Row {
        const char* what;
        std::string path;
    } rows[] = {{"missing folder", (folder / "missing" / "x.oveq").string()},
                {"a folder in the way", (folder / "a folder.oveq").string()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        answers = {row.path};
        std::vector<std::string> seen;
        // Exactly one message box is expected for each failed path, and its text is noted into
        // `seen`.
        wxTEST_DIALOG(Export(), NoteMessageBox(&seen));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::string(EQFileWriteFailedText) + "|Orvane Audio");
    }
    // The directory in the way is neither removed nor replaced by the failed export.
    EXPECT_TRUE(fs::is_directory(folder / "a folder.oveq"));
    std::vector<std::string> left;
    // After both failures, the folder holds only the prepared directory: no "missing" folder was
    // created and no partial file was left.
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a folder.oveq"}) << "no temporary file stays behind";
}

// The import lists only *.oveq: a name typed without an extension gets it, and a file of that
// name is replaced only when the user says so.
TEST_F(EQFileTest, ANameTypedWithoutAnExtensionGetsOveq) {
    GoOffline();
    frame->SetActiveClient(Icons().front()->GetSpeaker());
    // The chooser returns a name without an extension, and the export adds ".oveq" to it.
    answers = {(folder / "leftmain").string()};
    EXPECT_NO_DIALOG(Export());
    EXPECT_TRUE(fs::is_regular_file(folder / "leftmain.oveq"));
    EXPECT_FALSE(fs::exists(folder / "leftmain"));

    // "left.txt" already has an extension, so it is written under that exact name.
    answers = {(folder / "left.txt").string()};
    EXPECT_NO_DIALOG(Export());
    EXPECT_TRUE(fs::is_regular_file(folder / "left.txt")) << "a name with an extension is kept";

    // Answering No comes first, so the Yes pass still starts from the "old" contents and shows
    // that the replacement really overwrote them.
    WriteAll((folder / "leftmain.oveq").string(), "old");
    for (const int answer : {wxID_NO, wxID_YES}) {
        SCOPED_TRACE(answer == wxID_YES ? "Yes" : "No");
        answers = {(folder / "leftmain").string()};
        std::vector<std::string> seen;
        // The second argument is the button the noted message box returns, which answers the
        // replace question.
        wxTEST_DIALOG(Export(), NoteMessageBox(&seen, answer));
        EXPECT_EQ(seen, std::vector<std::string>{
                            "A file named \"leftmain.oveq\" already exists. Do you want to replace it?"
                            "|Orvane Audio"});
        const std::string text = ReadAll((folder / "leftmain.oveq").string());
        if (answer == wxID_NO)
            EXPECT_EQ(text, "old");
        else
            EXPECT_EQ(text.rfind("REM EQ Data for speaker ", 0), 0u) << text;
    }
}

TEST_F(EQFileTest, ACancelledExportWritesNothing) {
    GoOffline();
    frame->SetActiveClient(Icons().front()->GetSpeaker());
    // A cancel shows no message and leaves the folder empty after a single chooser call.
    answers = {std::nullopt};
    EXPECT_NO_DIALOG(Export());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(fs::is_empty(folder));
}

// ---------------------------------------------------------------------------------------
// Import

TEST_F(EQFileTest, ImportReadsOneFileIntoEachPlacedSpeaker) {
    GoOffline();
    const auto icons = Icons();
    // The stereo layout places exactly two speakers, both simulated.
    ASSERT_EQ(icons.size(), 2u);
    const std::string first = icons[0]->GetLocationName();
    const std::string second = icons[1]->GetLocationName();
    ISpeakerClient* left = icons[0]->GetSpeaker();
    ISpeakerClient* right = icons[1]->GetSpeaker();
    // User preset 4 becomes the target of the first file's band lines, since import writes into
    // the speaker's current preset.
    left->SetCurrentPreset(PresetType::User, 4);
    frame->SetActiveClient(left);

    answers = {File("a.oveq",
                    // The header names a speaker whose name looks like data: never read as data.
                    "REM EQ Data for speaker DELAY,5 TRIM,3 (01-02-2026 10:11:12)\r\n"
                    "#3,PEAK,500,2.5,2\r\n"
                    "#3,HSHE,8000,-3,0.7\r\n"  // a second line for band 3 wins
                    "#1,LSHE,120,4,0.7\r\n"
                    "#12,LPII,200,0,0.7\r\n"  // band 12, not band 1: left out, and the user told
                    "#9,PEAK,100,1,1\r\n"     // no band 9 in a preset
                    "#0,PEAK,100,1,1\r\n"
                    "#2,PEAK,5,1,1\r\n"  // frequency out of range
                    "#9,DELAY,12.5\r\n#10,TRIM,6.5\r\n"
                    "#9,DELAY,12\r\n#10,TRIM,-12\r\n"),
               File("b.oveq", "#1,PEAK,100,3,1\n#9,DELAY,1.5\r#10,TRIM,-2.25")};
    std::vector<std::string> seen;
    // A real click on the import button.
    wxTEST_DIALOG(Click(frame->import_button), NoteMessageBox(&seen), NoteMessageBox(&seen),
                  NoteMessageBox(&seen), NoteMessageBox(&seen));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Ready to import into speaker \"" + first + "\".|Orvane Audio",
                        "These lines of the EQ file for \"" + first +
                            "\" name no band from 1 to 8. They were skipped:\n"
                            "\nLine 5: #12,LPII,200,0,0.7\nLine 6: #9,PEAK,100,1,1\nLine 7: #0,PEAK,100,1,1"
                            "|Orvane Audio",
                        "Import complete. Press OK to move to Speaker \"" + second + "\".|Orvane Audio",
                        "Import complete for all speakers.|Orvane Audio"}));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].save);
    EXPECT_EQ(calls[0].message, "Select EQ file for \"" + first + "\"");
    EXPECT_EQ(calls[1].message, "Select EQ file for \"" + second + "\"");

    // The first speaker's current preset took the band lines; nothing else changed.
    EXPECT_EQ(left->GetSpeakerEQParameters(PresetType::User, 4, 3), EQInfo(EQType::HSH, 8000, 0.7, -3));
    EXPECT_EQ(left->GetSpeakerEQParameters(PresetType::User, 4, 1), EQInfo(EQType::LSH, 120, 0.7, 4));
    // Band 2 keeps its default because its only line had an out-of-range frequency.
    EXPECT_EQ(left->GetSpeakerEQParameters(PresetType::User, 4, 2), EQInfo());
    // Preset 1 is untouched, since only the current preset, 4, takes band lines.
    EXPECT_EQ(left->GetSpeakerEQParameters(PresetType::User, 1, 3), EQInfo());
    EXPECT_DOUBLE_EQ(left->GetDelay(), 12);
    EXPECT_DOUBLE_EQ(left->GetTrimLevel(), -12);
    EXPECT_EQ(right->GetSpeakerEQParameters(PresetType::User, 1, 1), EQInfo(EQType::PEQ, 100, 1, 3));
    EXPECT_DOUBLE_EQ(right->GetDelay(), 1.5);
    EXPECT_DOUBLE_EQ(right->GetTrimLevel(), -2.25);

    // The scene's records took the same, delay and trim included.
    const SpeakerInfo* a = RecordNamed(first);
    const SpeakerInfo* b = RecordNamed(second);
    ASSERT_TRUE(a && b);
    // The record arrays are zero-based: Presets[3] is preset 4 and Bands[2] is band 3.
    EXPECT_EQ(a->Presets[3].Bands[2], EQInfo(EQType::HSH, 8000, 0.7, -3));
    EXPECT_EQ(a->Presets[3].Bands[0], EQInfo(EQType::LSH, 120, 0.7, 4));
    EXPECT_DOUBLE_EQ(a->Delay, 12);
    EXPECT_DOUBLE_EQ(a->Trim, -12);
    EXPECT_EQ(b->Presets[0].Bands[0], EQInfo(EQType::PEQ, 100, 1, 3));
    EXPECT_DOUBLE_EQ(b->Delay, 1.5);
    EXPECT_DOUBLE_EQ(b->Trim, -2.25);
    EXPECT_TRUE(frame->IsConfigDirty());

    // A scene refresh pushes the records to the speakers: the import stays.
    frame->RefreshCurrentScene();
    EXPECT_DOUBLE_EQ(left->GetDelay(), 12);
    EXPECT_EQ(left->GetSpeakerEQParameters(PresetType::User, 4, 3), EQInfo(EQType::HSH, 8000, 0.7, -3));
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), left);
}

TEST_F(EQFileTest, LfeLocationsAreLeftOutAndAnEmptyFileStillCompletes) {
    // The 5.1 layout has six locations, one of them LFE. Only the five others are asked for a
    // file, in icon order.
    GoOffline("5.1");
    std::vector<std::string> names;
    for (VisualizedSpeaker* icon : Icons())
        if (icon->type() != SpeakerType::LFE)
            names.push_back(icon->GetLocationName());
    ASSERT_EQ(names.size(), 5u);
    ASSERT_EQ(Icons().size(), 6u);
    const std::string empty = File("empty.oveq", "");
    answers = {empty, empty, empty, empty, empty};
    std::vector<std::string> seen;
    // Six boxes: the ready question, four moves to the next speaker, and the final note. An empty
    // file imports nothing but does not stop the run.
    wxTEST_DIALOG(Import(), NoteMessageBox(&seen), NoteMessageBox(&seen), NoteMessageBox(&seen),
                  NoteMessageBox(&seen), NoteMessageBox(&seen), NoteMessageBox(&seen));
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(calls[i].message, "Select EQ file for \"" + names[i] + "\"");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.back(), "Import complete for all speakers.|Orvane Audio");
}

TEST_F(EQFileTest, EveryCancelEndsTheImport) {
    GoOffline();
    const std::string file = File("a.oveq", "#9,DELAY,3\r\n");
    ISpeakerClient* right = Icons()[1]->GetSpeaker();
    {
        SCOPED_TRACE("the ready question");
        std::vector<std::string> seen;
        // Cancelling the ready question ends the import before any file is requested.
        wxTEST_DIALOG(Import(), NoteMessageBox(&seen, wxID_CANCEL));
        EXPECT_TRUE(calls.empty());
    }
    {
        SCOPED_TRACE("the first file dialog");
        calls.clear();
        // Cancelling the first file dialog ends the import; only the ready question was shown.
        answers = {std::nullopt};
        std::vector<std::string> seen;
        wxTEST_DIALOG(Import(), NoteMessageBox(&seen));
        EXPECT_EQ(calls.size(), 1u);
    }
    {
        SCOPED_TRACE("the move to the next speaker");
        calls.clear();
        answers = {file, file};
        std::vector<std::string> seen;
        // The first speaker took delay 3. Cancelling the move prompt stops the import before the
        // second speaker's file is asked for, so its delay stays 0.
        wxTEST_DIALOG(Import(), NoteMessageBox(&seen), NoteMessageBox(&seen, wxID_CANCEL));
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_DOUBLE_EQ(Icons()[0]->GetSpeaker()->GetDelay(), 3);
        EXPECT_DOUBLE_EQ(right->GetDelay(), 0);
    }
}

TEST_F(EQFileTest, AFileThatCannotBeOpenedEndsTheImportWithAMessage) {
    GoOffline();
    // The first path does not exist. Its error box follows the ready question, and the second
    // answer is never used.
    answers = {(folder / "not there.oveq").string(), File("b.oveq", "")};
    std::vector<std::string> seen;
    wxTEST_DIALOG(Import(), NoteMessageBox(&seen), NoteMessageBox(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "Unable to open the specified file. Please check it and try again.|Orvane Audio");
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(EQFileTest, LocationsWithoutASpeakerAreAskedAboutOnce) {
    GoOffline();
    const auto icons = Icons();
    // Removing the second location's speaker is what triggers the missing-speaker question.
    icons[1]->SetSpeaker(nullptr);
    const std::string file = File("a.oveq", "#10,TRIM,-1\r\n");
    mftest::ConfirmSeen confirm;
    {
        SCOPED_TRACE("Cancel");
        // Cancel with the box ticked: no file is requested, and the setting stays on because only
        // Continue saves the tick.
        wxTEST_DIALOG(Import(), AnswerConfirm(ConfirmCancelDialog::CancelId, true, &confirm));
        EXPECT_EQ(confirm.title, "Orvane Audio");
        EXPECT_NE(
            std::find(confirm.labels.begin(), confirm.labels.end(),
                      "Not all locations in the current configuration have a speaker\nassigned. Only those "
                      "with speakers assigned will be imported."),
            confirm.labels.end());
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(frame->GetSettings().confirm_export_missing_speakers);
    }
    {
        SCOPED_TRACE("Continue, ticked: only the placed speaker, and no question next time");
        answers = {file};
        std::vector<std::string> seen;
        // Continue with the box ticked imports only the placed speaker and turns the question off
        // in the settings.
        wxTEST_DIALOG(Import(), AnswerConfirm(ConfirmCancelDialog::ContinueId, true), NoteMessageBox(&seen),
                      NoteMessageBox(&seen));
        EXPECT_EQ(seen.back(), "Import complete for all speakers.|Orvane Audio");
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_DOUBLE_EQ(icons[0]->GetSpeaker()->GetTrimLevel(), -1);
        EXPECT_FALSE(frame->GetSettings().confirm_export_missing_speakers);
        answers = {file};
        seen.clear();
        // With the setting off, the next import shows only the ready question and the final note.
        wxTEST_DIALOG(Import(), NoteMessageBox(&seen), NoteMessageBox(&seen));
        EXPECT_EQ(seen.size(), 2u);
    }
}

// A speaker on a factory preset has no preset an EQ file can go into: it gets nothing (its user
// preset of the same number and its delay stay), it is named, and the others are imported. One
// found on a factory preset when its file has been chosen is refused the same way.
TEST_F(EQFileTest, ASpeakerOnAFactoryPresetIsLeftOutAndNamed) {
    GoOffline("Quadraphonic");
    const auto icons = Icons();
    ASSERT_EQ(icons.size(), 4u);
    std::vector<ISpeakerClient*> speakers;
    for (VisualizedSpeaker* icon : icons)
        speakers.push_back(icon->GetSpeaker());
    // The speaker at "L" starts on factory preset 3, so it is left out before any file is
    // requested.
    speakers[0]->SetCurrentPreset(PresetType::F, 3);
    // The speaker at "LR" starts on a user preset and is switched to a factory preset only by the
    // chooser below.
    speakers[2]->SetCurrentPreset(PresetType::User, 5);
    const std::string file = File("a.oveq", "#1,PEAK,100,3,1\r\n#9,DELAY,2\r\n");
    // The second request is for "LR", because "R" is asked first and "L" is not asked at all.
    const auto switch_on_choice = [&](const FileRequest& request) -> std::optional<std::string> {
        calls.push_back({request.save, ToUtf8(request.title)});
        // The speaker of "LR" is switched to a factory preset while its file is chosen.
        if (calls.size() == 2)
            speakers[2]->SetCurrentPreset(PresetType::F, 5);
        return file;
    };
    // This chooser replaces the fixture's, so the answers queue and the EQ-kind check are not used
    // here.
    frame->SetFileChooser(switch_on_choice);
    std::vector<std::string> seen;
    // Five boxes: the up-front notice naming "L", the ready question for "R", the move to "LR",
    // the refusal of "LR" with the move to "RR", and a final note naming both speakers left out.
    wxTEST_DIALOG(Import(), NoteMessageBox(&seen), NoteMessageBox(&seen), NoteMessageBox(&seen),
                  NoteMessageBox(&seen), NoteMessageBox(&seen));
    const std::string only_user =
        "which is not one of its user presets. Only a user preset can be imported into: pick one in the "
        "preset box first.";
    EXPECT_EQ(seen,
              (std::vector<std::string>{"The speaker of \"L\" plays preset \"Factory 3\", " + only_user +
                                            "\n\nThe other speakers are imported.|Orvane Audio",
                                        "Ready to import into speaker \"R\".|Orvane Audio",
                                        "Import complete. Press OK to move to Speaker \"LR\".|Orvane Audio",
                                        "The speaker of \"LR\" plays preset \"Factory 5\", " + only_user +
                                            "\n\nPress OK to move to Speaker \"RR\".|Orvane Audio",
                                        "Import complete for all speakers but \"L\", \"LR\".|Orvane Audio"}));
    // Calls go to "R", "LR" and "RR". The file chosen for "LR" is refused after it was picked.
    ASSERT_EQ(calls.size(), 3u) << "no file is asked for the speaker of \"L\"";
    EXPECT_EQ(calls[0].message, "Select EQ file for \"R\"");
    for (std::size_t i : {0u, 2u}) {
        SCOPED_TRACE("left out: " + icons[i]->GetLocationName());
        // Both speakers left out stay on their factory presets.
        EXPECT_EQ(speakers[i]->GetCurrentPreset().second, PresetType::F);
        // No user preset received band 1, including user presets 3 and 5, which share the factory
        // presets' numbers.
        for (int p = 1; p <= NumPresets; ++p)
            EXPECT_EQ(speakers[i]->GetSpeakerEQParameters(PresetType::User, p, 1), EQInfo()) << p;
        EXPECT_DOUBLE_EQ(speakers[i]->GetDelay(), 0);
        const SpeakerInfo* record = RecordNamed(icons[i]->GetLocationName());
        ASSERT_NE(record, nullptr);
        // The scene records for user presets 3 and 5 and the recorded delay also stay at their
        // defaults.
        EXPECT_EQ(record->Presets[2].Bands[0], EQInfo());
        EXPECT_EQ(record->Presets[4].Bands[0], EQInfo());
        EXPECT_DOUBLE_EQ(record->Delay, 0);
    }
    for (std::size_t i : {1u, 3u}) {
        SCOPED_TRACE("imported: " + icons[i]->GetLocationName());
        // "R" and "RR" took the file into their current preset, user preset 1 here.
        EXPECT_EQ(speakers[i]->GetSpeakerEQParameters(PresetType::User, 1, 1),
                  EQInfo(EQType::PEQ, 100, 1, 3));
        EXPECT_DOUBLE_EQ(speakers[i]->GetDelay(), 2);
    }

    // Every speaker on a factory preset: nothing is asked for.
    for (ISpeakerClient* speaker : speakers)
        speaker->SetCurrentPreset(PresetType::F, 1);
    calls.clear();
    seen.clear();
    wxTEST_DIALOG(Import(), NoteMessageBox(&seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("The speaker of \"RR\" plays preset \"Factory 1\""), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("Nothing is imported.|"), std::string::npos) << seen[0];
    EXPECT_TRUE(calls.empty());
}

TEST_F(EQFileTest, NoPlacedSpeakerAtAllEndsWithoutAWord) {
    // Online without speakers: every location is empty.
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_export_missing_speakers = false;
    frame->SetSettings(settings);
    EXPECT_NO_DIALOG(Import());
    EXPECT_TRUE(calls.empty());
}

}  // namespace
