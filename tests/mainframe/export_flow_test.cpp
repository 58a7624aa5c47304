// The USB EQ export of the main window: which locations are exported, the pages in the order
// the answers lead to, the EQ file that lands in the drive's root, the remembered drive found
// again, and the failures. Simulated speakers (offline) placed in the room view; the drives
// are folders of a made-up machine, so every written file can be read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/fstype.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/export_wizard/ExA1.h"
#include "app/export_wizard/ExA1b.h"
#include "app/export_wizard/ExA2.h"
#include "app/export_wizard/ExA5.h"
#include "app/export_wizard/ExB1.h"
#include "app/export_wizard/ExB2.h"
#include "app/export_wizard/ExB3.h"
#include "app/export_wizard/ExB4.h"
#include "app/export_wizard/ExB6.h"
#include "app/export_wizard/ExC5.h"
#include "app/model/EQFile.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/export_test_support.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using exporttest::Answer;
using exporttest::ExpectPage;
using exporttest::Page;
using exporttest::Reply;
using exporttest::TestDrives;

// Reads a window's label as UTF-8 so page texts can be compared with plain std::string literals.
std::string Text(const wxWindow* w) {
    return ToUtf8(w->GetLabel());
}

// Lists only the folder's top-level entries, hidden ones and sub-folders included, and does not
// descend.
std::vector<std::string> RootNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the directory's iteration order, so it can be
    // compared with a literal such as {".hidden", "orvane.oveq"}, where '.' sorts before letters.
    std::sort(names.begin(), names.end());
    return names;
}

// Splits at the first CRLF. Text without one comes back whole as the first part, with an empty
// rest.
std::pair<std::string, std::string> FirstLineAndRest(const std::string& text) {
    const auto end = text.find("\r\n");
    if (end == std::string::npos)
        return {text, std::string()};
    // The rest keeps its leading "\r\n": "A\r\nB" gives {"A", "\r\nB"}, so two files with
    // different line endings after the first line still compare unequal.
    return {text.substr(0, end), text.substr(end)};
}

// The file in the drive's root is what WriteEQFile writes for the speaker now: byte for byte
// apart from the time of writing in the first line.
void ExpectEQFileOf(const fs::path& file, ISpeakerClient* speaker) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    vn2test::TempDir ref;
    // The reference is written into its own temporary folder, so it never lands in the drive
    // folder being checked.
    ASSERT_TRUE(WriteEQFile((ref / "ref.oveq").string(), *speaker, false));
    const auto got = FirstLineAndRest(vn2test::ReadFile(file));
    const auto want = FirstLineAndRest(vn2test::ReadFile(ref / "ref.oveq"));
    EXPECT_EQ(got.second, want.second);
    // Each first line is compared only up to its last " ("; a line without one has rfind give
    // npos, and substr then keeps the whole line.
    EXPECT_EQ(got.first.substr(0, got.first.rfind(" (")), want.first.substr(0, want.first.rfind(" (")));
    // rfind with start position 0 can only match at offset 0, so this is a starts-with check on
    // the export's first line.
    EXPECT_EQ(got.first.rfind("REM EQ Data for speaker ", 0), 0u) << got.first;
}

// Each test gets a freshly made main frame and its own set of made-up drives, and drives the
// frame's export through its button or its public methods.
class ExportFlowTest : public mftest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        MakeFrame();
    }
    // The base teardown runs first and the drive folders are destroyed afterwards, so they still
    // exist while the frame is torn down.
    void TearDown() override {
        MainFrameTest::TearDown();
        drives.reset();
    }
    // Offline in a standard layout: every location holds a simulated speaker.
    void GoOffline(const std::string& layout = "Stereo") {
        // Picks the layout by its index in the config combo. The optional from FindStandardLayout
        // is dereferenced unchecked, so the layout name must exist.
        mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout(layout)));
        // After going offline, pending events are pumped so the room view's icons exist before a
        // test indexes them.
        frame->SetOnline(false, true);
        vn2test::PumpEvents(100);
    }
    std::vector<VisualizedSpeaker*> Icons() {
        const auto& list = frame->visualizer->GetSpeakers();
        // The visualizer's list is copied into a vector so tests can index icons; in Stereo, icon
        // 0 is the left location and icon 1 the right one.
        return std::vector<VisualizedSpeaker*>(list.begin(), list.end());
    }
    // Two speakers with different tunings: Left on preset 3 "Mix", Right on preset 1.
    void TuneSpeakers() {
        // at() rather than [] makes a layout with fewer than two icons fail the test by exception
        // instead of reading past the end.
        ISpeakerClient* left = Icons().at(0)->GetSpeaker();
        left->SetNameAndNotify("Desk L");
        left->SetCurrentPreset(PresetType::User, 3);
        left->SetSpeakerEQName(PresetType::User, 3, "Mix");
        left->SetSpeakerEQParameters(3, 1, EQInfo(EQType::LSH, 120, 0.7, -4));
        ISpeakerClient* right = Icons().at(1)->GetSpeaker();
        right->SetNameAndNotify("Desk R");
        right->SetCurrentPreset(PresetType::User, 1);
        right->SetSpeakerEQParameters(1, 2, EQInfo(EQType::HPF1, 80, 0.5, 0));
    }
    // The export button's click, through its binding.
    void ClickExport() {
        // The event carries the button's id and object, as a real click would, so the frame's
        // bound handler accepts it.
        wxCommandEvent click(wxEVT_BUTTON, frame->export_button->GetId());
        click.SetEventObject(frame->export_button);
        // ProcessEvent runs the handler synchronously, so every modal page it opens must be
        // answered by the surrounding wxTEST_DIALOG or EXPORT_SCRIPT script.
        frame->export_button->GetEventHandler()->ProcessEvent(click);
    }
    // Drive indexes follow the order of drives->Add, so ExportFile(1) is the second drive added.
    fs::path ExportFile(std::size_t drive) { return drives->Get(drive).folder / "orvane.oveq"; }

    // Constructed in place at fixture creation, so tests can call drives-> straight away, and kept
    // in an optional so TearDown can end it at a chosen point.
    std::optional<TestDrives> drives{std::in_place};
};

// Calls the page's handler directly and returns whatever return code it left on the page.
// ExpectPage lambdas return this as the page's answer, so the flow continues exactly as
// OnOverwrite decided.
int Overwrite(ExB2& page) {
    wxCommandEvent click(wxEVT_BUTTON, page.overwrite_button->GetId());
    page.OnOverwrite(click);
    return page.GetReturnCode();
}

// ---------------------------------------------------------------------------------------
// The main road

TEST_F(ExportFlowTest, TwoLocationsOnOneDriveBroughtBackBetweenThem) {
    GoOffline();
    TuneSpeakers();
    ISpeakerClient* left = Icons()[0]->GetSpeaker();
    ISpeakerClient* right = Icons()[1]->GetSpeaker();
    drives->Add("VN2USB", "stick");
    const fs::path root = drives->Get(0).folder;
    // A visible file makes the root non-empty, so the overwrite page ExB2 is shown. The hidden
    // entry tests that the erase keeps dot-files, as the final RootNames check expects.
    vn2test::WriteFile(root / "old.txt", "x");
    vn2test::WriteFile(root / ".hidden", "kept");
    const std::string d = drives->DisplayName(0);
    const std::string left_name = Icons()[0]->GetLocationName();
    const std::string right_name = Icons()[1]->GetLocationName();

    // Page order for two locations on one drive: ExA1b, ExB2, ExB3 and ExB4 for the left speaker,
    // then ExA5, and ExB3, ExB4 and ExB6 for the right one.
    wxTEST_DIALOG(ClickExport(), ExpectPage<ExA1b>([&](ExA1b& page) {
                      EXPECT_EQ(Text(page.message_text),
                                "Removable drive \"" + d + "\" will be\nused for exporting.");
                      return wxID_FORWARD;
                  }),
                  ExpectPage<ExB2>([&](ExB2& page) {
                      EXPECT_EQ(page.GetItemCount(), 1);
                      EXPECT_EQ(Text(page.message_text), ExB2Message(d, left_name, "Mix"));
                      // Checked apart from ExB2Message, so the preset name's placement is pinned
                      // even if that helper changes.
                      EXPECT_NE(Text(page.message_text).find(", \"Mix\"."), std::string::npos);
                      return Overwrite(page);
                  }),
                  ExpectPage<ExB3>([&](ExB3& page) {
                      ExpectEQFileOf(root / "orvane.oveq", left);
                      // The switch expectations across the tests fit switches 1 to 3 showing the
                      // preset minus one in binary, with switch 1 as the lowest bit and UP for 1:
                      // preset 3 gives 2, so DOWN UP DOWN; preset 6 gives 5, so UP DOWN UP; preset
                      // 1 gives 0, so all DOWN.
                      EXPECT_EQ(Text(page.switch_texts[0]), "Switch 1: DOWN");
                      EXPECT_EQ(Text(page.switch_texts[1]), "Switch 2: UP");
                      EXPECT_EQ(Text(page.switch_texts[2]), "Switch 3: DOWN");
                      EXPECT_EQ(Text(page.switch_texts[3]), "Switch 4: UP");
                      return wxID_OK;
                  }),
                  Answer<ExB4>(wxID_OK), ExpectPage<ExA5>([&](ExA5& page) {
                      EXPECT_EQ(Text(page.message_text), "Insert \"" + d + "\" back into your computer.");
                      return wxID_FORWARD;
                  }),
                  // Found again without a page; only the export file and a hidden entry in the root,
                  // so no overwrite question either.
                  ExpectPage<ExB3>([&](ExB3& page) {
                      ExpectEQFileOf(root / "orvane.oveq", right);
                      EXPECT_EQ(Text(page.switch_texts[0]), "Switch 1: DOWN") << "preset 1: dip0";
                      EXPECT_EQ(Text(page.switch_texts[1]), "Switch 2: DOWN");
                      EXPECT_EQ(Text(page.switch_texts[2]), "Switch 3: DOWN");
                      return wxID_OK;
                  }),
                  ExpectPage<ExB4>([&](ExB4& page) {
                      EXPECT_EQ(page.GetTitle(), "Insert USB Drive into Speaker");
                      return wxID_OK;
                  }),
                  Answer<ExB6>(wxID_OK));

    ExpectEQFileOf(root / "orvane.oveq", right);
    // The first export erased old.txt, and the second overwrote orvane.oveq in place.
    EXPECT_EQ(RootNames(root), (std::vector<std::string>{".hidden", "orvane.oveq"}))
        << "old files erased, hidden ones kept, no temporary file left";
    (void)right_name;
}

TEST_F(ExportFlowTest, PresetOneShowsNoPresetNameOnTheOverwritePage) {
    GoOffline();
    TuneSpeakers();
    drives->Add("VN2USB", "stick");
    vn2test::WriteFile(drives->Get(0).folder / "song.wav", "x");
    VisualizedSpeaker* right = Icons()[1];
    // DoEQExport is called with one location, so the script covers only that location's pages.
    wxTEST_DIALOG(
        frame->DoEQExport(right, nullptr), Answer<ExA1b>(wxID_FORWARD), ExpectPage<ExB2>([&](ExB2& page) {
            const std::string text = Text(page.message_text);
            // Without a preset name, the message's last line ends right after the quoted location
            // name and its period.
            EXPECT_EQ(text.substr(text.rfind('\n') + 1), "for speaker \"" + right->GetLocationName() + "\".");
            return wxID_CANCEL;
        }));
    // The file is written only after OVERWRITE, so cancelling ExB2 leaves the drive untouched,
    // including song.wav.
    EXPECT_FALSE(fs::exists(ExportFile(0))) << "cancelled before writing";
    EXPECT_TRUE(fs::exists(drives->Get(0).folder / "song.wav"));
}

TEST_F(ExportFlowTest, UnnamedPresetIsShownByItsNumber) {
    GoOffline();
    drives->Add("VN2USB", "stick");
    vn2test::WriteFile(drives->Get(0).folder / "song.wav", "x");
    VisualizedSpeaker* left = Icons()[0];
    left->GetSpeaker()->SetCurrentPreset(PresetType::User, 6);
    // An empty preset name makes the page fall back to "Preset N" with the preset's number.
    left->GetSpeaker()->SetSpeakerEQName(PresetType::User, 6, "");
    wxTEST_DIALOG(frame->DoEQExport(left, nullptr), Answer<ExA1b>(wxID_FORWARD),
                  ExpectPage<ExB2>([&](ExB2& page) {
                      const std::string text = Text(page.message_text);
                      EXPECT_EQ(text.substr(text.rfind('\n') + 1),
                                "for speaker \"" + left->GetLocationName() + "\", \"Preset 6\".");
                      return Overwrite(page);
                  }),
                  ExpectPage<ExB3>([&](ExB3& page) {
                      EXPECT_EQ(Text(page.switch_texts[0]), "Switch 1: UP") << "preset 6: dip5";
                      EXPECT_EQ(Text(page.switch_texts[1]), "Switch 2: DOWN");
                      EXPECT_EQ(Text(page.switch_texts[2]), "Switch 3: UP");
                      return wxID_OK;
                  }),
                  Answer<ExB4>(wxID_OK));
    ExpectEQFileOf(ExportFile(0), left->GetSpeaker());
}

// The DIP switches select presets 1 to 8 only: another preset is said and nothing written.
TEST_F(ExportFlowTest, PresetTheSwitchesCannotSelectIsRefused) {
    GoOffline();
    drives->Add("VN2USB", "stick");
    // Both values run in one fixture; 0 and 9 sit just outside the range 1 to 8, and each must
    // show the box without creating the export file.
    for (int preset : {0, 9}) {
        SCOPED_TRACE(preset);
        Icons()[0]->GetSpeaker()->SetCurrentPreset(PresetType::User, preset);
        // The box names the refused preset number, so "reports preset 9" is expected on the second
        // pass.
        wxTEST_DIALOG(ClickExport(), ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
                          EXPECT_NE(box.GetMessage().find("reports preset " + std::to_string(preset)),
                                    wxString::npos);
                          return wxID_OK;
                      }));
        EXPECT_FALSE(fs::exists(ExportFile(0)));
    }
}

// ---------------------------------------------------------------------------------------
// Waiting for and choosing a drive

TEST_F(ExportFlowTest, NoDriveAtFirstThenOneIsPluggedIn) {
    GoOffline();
    TuneSpeakers();
    // With no drive, ExA1 comes first; its Forward finds nothing and shows ExA2.
    wxTEST_DIALOG(ClickExport(), Answer<ExA1>(wxID_FORWARD), ExpectPage<ExA2>([&](ExA2& page) {
                      EXPECT_EQ(Text(page.message_text),
                                "No drive detected.\n\nInsert a USB drive into your computer.");
                      // A drive added while ExA2 is open is found by that page's Forward, which
                      // leads to ExA1b.
                      drives->Add("LATE", "late");
                      return wxID_FORWARD;
                  }),
                  Answer<ExA1b>(wxID_FORWARD), Answer<ExB3>(wxID_CANCEL));
    // Cancelled after writing: the file stays, and the run ended (no further page).
    ExpectEQFileOf(ExportFile(0), Icons()[0]->GetSpeaker());
}

TEST_F(ExportFlowTest, CancelWhileWaitingEndsTheRun) {
    GoOffline();
    wxTEST_DIALOG(ClickExport(), Answer<ExA1>(wxID_CANCEL));

    // Each fruitless look shows ExA2 in place of ExA1; Cancel gives no drives.
    VN2MainFrame::DriveWaitResult result;
    // Preset to true so the test can see WaitForDrives actually set it to false.
    result.found = true;
    // The first fruitless look replaces ExA1 with ExA2, the next look shows ExA2 again, and its
    // Cancel returns found false with no drives.
    wxTEST_DIALOG(result = frame->WaitForDrives(nullptr), Answer<ExA1>(wxID_FORWARD),
                  Answer<ExA2>(wxID_FORWARD), Answer<ExA2>(wxID_CANCEL));
    EXPECT_FALSE(result.found);
    EXPECT_TRUE(result.drives.empty());
}

TEST_F(ExportFlowTest, SeveralDrivesOfferTheChoice) {
    GoOffline();
    TuneSpeakers();
    drives->Add("ONE", "one");
    drives->Add("TWO", "two");
    // Two drives skip ExA1b and go straight to the choice page ExB1.
    wxTEST_DIALOG(ClickExport(), ExpectPage<ExB1>([&](ExB1& page) {
                      EXPECT_EQ(page.drive_list->GetCount(), 2u);
                      // The selection is set on the page's field, not in the list box, and picks
                      // the second drive, so only drive 1 receives the file.
                      page.cur_sel = 1;
                      return wxID_FORWARD;
                  }),
                  Answer<ExB3>(wxID_CANCEL));
    EXPECT_FALSE(fs::exists(ExportFile(0)));
    ExpectEQFileOf(ExportFile(1), Icons()[0]->GetSpeaker());
}

TEST_F(ExportFlowTest, DriveBackUnderAnotherMountPointIsOfferedAsAnotherDrive) {
    GoOffline();
    TuneSpeakers();
    drives->Add("STICK", "first-place");
    const std::string old_display = drives->DisplayName(0);
    EXPORT_SCRIPT(ClickExport(), Reply<ExA1b>(wxID_FORWARD), Reply<ExB3>(wxID_OK), Reply<ExB4>(wxID_OK),
                  Page<ExA5>([&](ExA5&) {
                      // The same drive reappears under another folder, so the remembered volume no
                      // longer matches by name.
                      drives->MoveTo(0, "second-place");
                      return wxID_FORWARD;
                  }),
                  Page<ExC5>([&](ExC5& page) {
                      // ExC5 names the drive by the display name it had before the move.
                      EXPECT_NE(Text(page.message_text).find("(" + old_display + ") was not found."),
                                std::string::npos);
                      return wxID_FORWARD;  // "Use another drive"
                  }),
                  Page<ExA1b>([&](ExA1b& page) {
                      EXPECT_EQ(Text(page.message_text), "Removable drive \"" + drives->DisplayName(0) +
                                                             "\" will be\nused for exporting.");
                      return wxID_FORWARD;
                  }),
                  Reply<ExB3>(wxID_OK), Reply<ExB4>(wxID_OK), Reply<ExB6>(wxID_OK));
    ExpectEQFileOf(ExportFile(0), Icons()[1]->GetSpeaker());
}

TEST_F(ExportFlowTest, NoDriveForTheSecondLocationThenTryAgainFindsIt) {
    GoOffline();
    TuneSpeakers();
    drives->Add("STICK", "stick");
    EXPORT_SCRIPT(ClickExport(), Reply<ExA1b>(wxID_FORWARD), Reply<ExB3>(wxID_OK), Reply<ExB4>(wxID_OK),
                  Page<ExA5>([&](ExA5&) {
                      // Unplugged before ExA5's Forward, so the look for the remembered drive
                      // fails and ExA1 is shown.
                      drives->Plug(0, false);
                      return wxID_FORWARD;
                  }),
                  Page<ExA1>([&](ExA1&) {
                      // The drive is plugged back while ExA1 is open; the next page is ExC5, whose
                      // Back answer leads to ExB3 for the right speaker.
                      drives->Plug(0, true);
                      return wxID_FORWARD;
                  }),
                  // A drive inserted while waiting is not recognised in that pass.
                  Reply<ExC5>(wxID_BACKWARD), Reply<ExB3>(wxID_OK), Reply<ExB4>(wxID_OK),
                  Reply<ExB6>(wxID_OK));
    ExpectEQFileOf(ExportFile(0), Icons()[1]->GetSpeaker());
}

TEST_F(ExportFlowTest, RemembersTheDriveObjectItFindsAgain) {
    drives->Add("STICK", "stick");
    // A real scan of the made-up machine supplies the drive object to remember.
    const DriveList scanned = GetRemovableDrives();
    ASSERT_EQ(scanned.size(), 1u);
    const auto remembered = scanned[0];
    // With a remembered drive that is still present, found is true and the remembered shared
    // pointer itself comes back.
    const VN2MainFrame::DriveWaitResult again = frame->WaitForDrives(remembered);
    EXPECT_TRUE(again.found);
    ASSERT_EQ(again.drives.size(), 1u);
    EXPECT_EQ(again.drives[0], remembered) << "the remembered object itself, not the new scan's";
    // With nothing remembered, found stays false, and the single drive is a new object from a
    // fresh scan, so its pointer differs.
    const VN2MainFrame::DriveWaitResult fresh = frame->WaitForDrives(nullptr);
    EXPECT_FALSE(fresh.found);
    ASSERT_EQ(fresh.drives.size(), 1u);
    EXPECT_NE(fresh.drives[0], remembered);
}

TEST(FindMatchingVolume, NeedsBothNamesExactly) {
    auto make = [](const std::string& name, const std::string& display) {
        return std::make_shared<DriveVolume>(name, display, "/dev/x", DriveVolumeMounted,
                                             DriveVolumeKind::Disk);
    };
    // Entries 1 and 2 are identical, so a match must report the first of them, index 1.
    const DriveList list = {make("/media/a", "A (/media/a)"), make("/media/b", "B (/media/b)"),
                            make("/media/b", "B (/media/b)")};
    struct Row {
        const char* what;
        std::shared_ptr<DriveVolume> remembered;
        std::ptrdiff_t index;  // -1: not found
    };
    // Name and display name must both equal the remembered volume's, with case counted. A null
    // remembered volume yields the end iterator.
    const std::vector<Row> rows = {
        {"both equal", make("/media/b", "B (/media/b)"), 1},
        {"display name differs", make("/media/b", "b (/media/b)"), -1},
        {"name differs in case", make("/media/B", "B (/media/b)"), -1},
        {"none remembered", nullptr, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Finding nothing returns cend, which the check maps to -1.
        const auto found = FindMatchingVolume(list.cbegin(), list.cend(), row.remembered);
        EXPECT_EQ(found == list.cend() ? -1 : found - list.cbegin(), row.index);
    }
}

// ---------------------------------------------------------------------------------------
// Failures

TEST_F(ExportFlowTest, NtfsDriveIsRefusedAndOkLooksAgain) {
    GoOffline();
    TuneSpeakers();
    // The extra arguments give this drive an NTFS filesystem, which export refuses.
    drives->Add("WINDOWS", "ntfs", "ntfs", "");
    wxTEST_DIALOG(
        ClickExport(), Answer<ExA1b>(wxID_FORWARD), ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
            EXPECT_EQ(box.GetMessage(),
                      "The selected drive is formatted with the NTFS filesystem. Export only supports "
                      "the FAT32 filesystem. Please selected another drive.");
            EXPECT_EQ(box.GetTitle(), "Orvane Audio");
            EXPECT_TRUE(box.GetMessageDialogStyle() & wxICON_ERROR);
            EXPECT_TRUE(box.GetMessageDialogStyle() & wxCANCEL);
            // While the box is open, the NTFS drive is unplugged and a FAT drive added. OK then
            // looks again and offers drive 1 on ExA1b.
            drives->Plug(0, false);
            drives->Add("FAT", "fat");
            return wxID_OK;
        }),
        ExpectPage<ExA1b>([&](ExA1b& page) {
            EXPECT_NE(Text(page.message_text).find(drives->DisplayName(1)), std::string::npos);
            return wxID_FORWARD;
        }),
        Answer<ExB3>(wxID_CANCEL));
    EXPECT_FALSE(fs::exists(ExportFile(0)));
    EXPECT_TRUE(fs::exists(ExportFile(1)));
}

TEST_F(ExportFlowTest, NtfsDriveCancelEndsTheRun) {
    GoOffline();
    drives->Add("WINDOWS", "ntfs", "ntfs", "");
    wxTEST_DIALOG(ClickExport(), Answer<ExA1b>(wxID_FORWARD), Answer<wxMessageDialog>(wxID_CANCEL));
    EXPECT_FALSE(fs::exists(ExportFile(0)));
}

TEST_F(ExportFlowTest, FileThatCannotBeWrittenIsSaidAndTheRunStops) {
    GoOffline();
    TuneSpeakers();
    drives->Add("STICK", "stick");
    // A folder in the export file's place: the rename onto it fails.
    fs::create_directories(ExportFile(0) / "inside");
    // A folder named like the export file is the root's only entry, so no overwrite page appears
    // and the failure shows at write time.
    wxTEST_DIALOG(
        ClickExport(), Answer<ExA1b>(wxID_FORWARD), ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
            EXPECT_EQ(box.GetMessage(),
                      "Unable to open the file on the removable drive. Please check that the drive is "
                      "available and that it is not read-only.");
            EXPECT_TRUE(box.GetMessageDialogStyle() & wxICON_ERROR);
            return wxID_OK;
        }));
    // The failed rename leaves no temporary file beside the folder.
    EXPECT_EQ(RootNames(drives->Get(0).folder), (std::vector<std::string>{"orvane.oveq"}))
        << "no temporary file left";
    EXPECT_TRUE(fs::is_directory(ExportFile(0)));
}

TEST_F(ExportFlowTest, FailedEraseKeepsTheOverwritePageOpenWithItsMessage) {
    GoOffline();
    TuneSpeakers();
    drives->Add("STICK", "stick");
    exporttest::CaptureLog log;
    // A sub-folder makes the root non-empty, so ExB2 is shown.
    fs::create_directories(drives->Get(0).folder / "Folder");
    wxTEST_DIALOG(
        ClickExport(), Answer<ExA1b>(wxID_FORWARD), ExpectPage<ExB2>([&](ExB2& page) {
            // The root vanishes before OVERWRITE: the erase fails and says so.
            page.path += "-gone";
            // The path was changed just before this call, so the erase inside OnOverwrite fails.
            // The message box below opens during this call, while ExB2 is still showing, and the
            // lambda then answers Cancel.
            wxCommandEvent click(wxEVT_BUTTON, page.overwrite_button->GetId());
            page.OnOverwrite(click);
            return wxID_CANCEL;
        }),
        ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
            // This box has the generic "Message" title and no icon, unlike the error boxes
            // elsewhere.
            EXPECT_EQ(box.GetMessage(),
                      "Unable to completely erase the drive. Please erase all files on the drive "
                      "manually and select \"Overwrite\" again.");
            EXPECT_EQ(box.GetTitle(), "Message");
            EXPECT_FALSE(box.GetMessageDialogStyle() & (wxICON_ERROR | wxICON_INFORMATION | wxICON_WARNING));
            return wxID_OK;
        }));
    EXPECT_FALSE(fs::exists(ExportFile(0)));
    EXPECT_TRUE(fs::exists(drives->Get(0).folder / "Folder"));
    // The failed erase also writes at least one error to the log that CaptureLog collects.
    EXPECT_FALSE(log.Errors().empty());
}

TEST_F(ExportFlowTest, SpeakerThatLeavesItsLocationWhileAPageIsOpenIsNotExported) {
    GoOffline();
    TuneSpeakers();
    drives->Add("STICK", "stick");
    VisualizedSpeaker* left = Icons()[0];
    wxTEST_DIALOG(ClickExport(), ExpectPage<ExA1b>([&](ExA1b&) {
                      // The location loses its speaker while ExA1b is open, so the export must
                      // check again after the page closes.
                      left->SetSpeaker(nullptr);
                      return wxID_FORWARD;
                  }),
                  ExpectPage<wxMessageDialog>([&](wxMessageDialog& box) {
                      EXPECT_NE(box.GetMessage().find("is no longer available"), wxString::npos);
                      return wxID_OK;
                  }));
    EXPECT_FALSE(fs::exists(ExportFile(0)));
}

// ---------------------------------------------------------------------------------------
// Which locations

TEST_F(ExportFlowTest, LfeLocationsAreNotExported) {
    GoOffline("5.1");
    // In 5.1, the export list must hold exactly the non-LFE locations.
    const std::vector<VisualizedSpeaker*> list = frame->GetSpeakersToExport();
    std::size_t non_lfe = 0;
    for (VisualizedSpeaker* icon : Icons())
        if (icon->type() != SpeakerType::LFE)
            ++non_lfe;
    EXPECT_EQ(list.size(), non_lfe);
    // This guards against a pass with no LFE location, which would make the checks above
    // meaningless.
    EXPECT_LT(non_lfe, Icons().size()) << "the layout has an LFE location";
    for (VisualizedSpeaker* icon : list)
        EXPECT_NE(icon->type(), SpeakerType::LFE);
}

TEST_F(ExportFlowTest, EmptyRoomViewDoesNothingVisible) {
    GoOffline();
    // With no locations, the click must open nothing.
    frame->visualizer->ClearSpeakers();
    ASSERT_TRUE(Icons().empty());
    EXPORT_NO_DIALOG(ClickExport());

    // Only an LFE location, without a speaker: no question either.
    SpeakerPosInfo lfe;
    lfe.Name = "LFE";
    lfe.WidthOffset = 0.5;
    lfe.HeightOffset = 0.3;
    lfe.Type = SpeakerType::LFE;
    // A location holding no speaker would normally ask first, but as an LFE it is excluded from
    // export, so nothing is asked.
    frame->visualizer->AddSpeaker(lfe, false);
    ASSERT_EQ(Icons().size(), 1u);
    EXPORT_NO_DIALOG(ClickExport());
}

TEST_F(ExportFlowTest, LocationsWithoutSpeakersAskFirst) {
    // Unlike GoOffline, the frame stays online, so the layout's locations hold no speakers.
    mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Stereo")));
    vn2test::PumpEvents(50);
    ASSERT_TRUE(frame->IsOnline());
    ASSERT_FALSE(Icons().empty());
    drives->Add("STICK", "stick");

    // Cancel: nothing is exported, the question stays on.
    wxTEST_DIALOG(ClickExport(), Answer<ConfirmCancelDialog>(ConfirmCancelDialog::CancelId));
    // Cancel ends the export and leaves the confirmation setting on.
    EXPECT_TRUE(frame->GetSettings().confirm_export_missing_speakers);

    // Continue with the box ticked: nothing to export and nothing else shown; the question
    // is off from now on.
    wxTEST_DIALOG(ClickExport(), ExpectPage<ConfirmCancelDialog>([](ConfirmCancelDialog& dialog) {
                      EXPECT_EQ(dialog.GetTitle(), "Orvane Audio");
                      EXPECT_NE(dialog.dont_show_box, nullptr);
                      // The page's field is set directly; Continue then turns the setting off.
                      dialog.dont_show_again = true;
                      return ConfirmCancelDialog::ContinueId;
                  }));
    EXPECT_FALSE(frame->GetSettings().confirm_export_missing_speakers);
    // With the question off and no speakers to export, a further click opens nothing and writes no
    // file.
    EXPORT_NO_DIALOG(ClickExport());
    EXPECT_FALSE(fs::exists(ExportFile(0)));
}

}  // namespace
