// The USB firmware disk dialog against a made-up machine whose drives are folders of the
// test; its message boxes are answered with wxTEST_DIALOG.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "QVRConnect/Utf8.h"
#include "app/delivery/NewFWUSB.h"
#include "app/widgets/YButton.h"
#include "stalled_mount.h"
#include "support/fake_drive_system.h"
#include "support/gui_test_support.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/release_watchdog.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using vn2test::FakeDriveSystem;

namespace {

// Message texts the tests compare verbatim through ExpectMessage, so a change of even one
// character in the dialog's wording fails the test that expects that message.
const char* const kNoDrives = "No USB drives found. Please insert one and try again.";
const char* const kNtfs =
    "The selected drive is formatted with the NTFS filesystem. Firmware updates require the FAT32 "
    "filesystem.";
const char* const kUnknown =
    "Unable to determine the filesystem on the selected drive. Please insert a drive formatted with the "
    "FAT32 "
    "filesystem.";
// Shown when the chosen drive already holds files the cleanup would remove; the tests answer it
// with Yes or No and check the drive's contents afterwards.
const char* const kReplace =
    "The selected drive already has a firmware file or an exported EQ file on it. If you continue, it will "
    "be "
    "deleted and replaced with the new one. Are you sure you want to do this?";
// Used as the start of a longer message: a blank line, the name of the file that stayed and the
// system's reason follow it (see FilesThatCannotBeDeletedStopTheCopy).
const char* const kDeleteFailed =
    "Unable to delete the firmware files. Please make sure you have write access to the drive and try again.";
const char* const kCopied =
    "Firmware file copied successfully. You can now eject it and upgrade firmware on your speakers.";
const char* const kCopyFailed =
    "Unable to copy the firmware file. Please check that the source file exists and that you have write "
    "access to "
    "the drive.";

using vn2test::ExpectMessage;

// Each test gets a fresh fake drive system, a temporary source folder holding one firmware file,
// and a shown parent frame; the dialog under test is made per test, mostly through MakeDialog, and
// drives are added only by the tests that need them.
class NewFWUSBTest : public testing::Test {
protected:
    // The firmware file has known content, so that later checks can tell a fresh copy ("firmware
    // 1.3.0") from older files left on a drive.
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(40, 40), wxSize(300, 200));
        frame->Show();
        firmware = source.path() / "VN2V130.bin";
        vn2test::WriteFile(firmware, "firmware 1.3.0");
    }
    // Destroy on a top-level window only schedules its deletion, so events are pumped to let the
    // frame and its child dialog go away before the next test starts.
    void TearDown() override {
        frame->Destroy();
        vn2test::PumpEvents(20);
    }

    // A PC with a system disk and the given USB drives: "E" FAT32 (label VN2USB), "F" NTFS,
    // "G" a FAT drive whose FAT type cannot be found out.
    void AddSystemDisk() {
        // The system disk sits on major 254 and is not removable; its partition is mounted both at
        // "/" and at a drive folder, and neither mount may show up in the list, which holds USB
        // drives only (two entries in ListsTheRemovableDrivesInTableOrder).
        fake.AddDisk({"vda", FakeDriveSystem::Bus::Sata, false, false}, 254, 0);
        fake.AddPartition("vda", "vda1", 254, 1);
        fake.AddMount(254, 1, "/", "ext4", "/dev/vda1");
        fake.AddMount(254, 1, fake.MakeDriveFolder("fixed").string(), "ext4", "/dev/vda1");
    }
    // Adds USB disk "sd<name>" at major 8, minor_base, with one partition at minor_base + 1
    // mounted at a fresh folder; for example AddDrive("E", 16, ...) gives sdE at 8:16 and sdE1 at
    // 8:17, mounted from /dev/sdE1. Returns the folder that tests write into and inspect.
    fs::path AddDrive(const std::string& name, unsigned minor_base, const std::string& type,
                      const std::string& udev) {
        fake.AddDisk({"sd" + name, FakeDriveSystem::Bus::Usb, true, false}, 8, minor_base);
        fake.AddPartition("sd" + name, "sd" + name + "1", 8, minor_base + 1);
        const fs::path folder = fake.MakeDriveFolder(name);
        fake.AddMount(8, minor_base + 1, folder.string(), type, "/dev/sd" + name + "1");
        // With empty udev text the partition has no udev data at all, which is how drive G ends up
        // with a FAT type that cannot be found out.
        if (!udev.empty())
            fake.SetUdev(8, minor_base + 1, udev);
        return folder;
    }
    // The order of the calls fixes the list indices used by Select: 0 is E (FAT32, labelled), 1 is
    // F (NTFS, mounted as fuseblk and known as NTFS only through udev), 2 is G (unknown). Commit
    // comes after all additions; tests that build their own drives call it themselves.
    void AddStandardDrives() {
        AddSystemDisk();
        drive_e =
            AddDrive("E", 16, "vfat", "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=VN2USB\n");
        drive_f = AddDrive("F", 32, "fuseblk", "E:ID_FS_TYPE=ntfs\n");
        drive_g = AddDrive("G", 48, "vfat", "");
        fake.Commit();
    }

    // The chooser replaces the real file dialog: it checks that the dialog asks to open a firmware
    // file, never to save one, and answers with `chosen`, where an empty optional stands for a
    // cancelled file dialog.
    NewFWUSB* MakeDialog() {
        dialog = new NewFWUSB(frame, wxID_ANY);
        dialog->SetFileChooser([this](const FileRequest& request) {
            EXPECT_EQ(request.kind, FileKind::Firmware);
            EXPECT_FALSE(request.save);
            return chosen;
        });
        return dialog;
    }
    // SetSelection alone sends no event in wxWidgets, so a wxEVT_LISTBOX event carrying the index
    // is built and sent by hand, to run the dialog's selection handler as a user's click would.
    void Select(int n) {
        dialog->drive_list->SetSelection(n);
        wxCommandEvent event(wxEVT_LISTBOX, dialog->drive_list->GetId());
        event.SetEventObject(dialog->drive_list);
        event.SetInt(n);
        dialog->drive_list->HandleWindowEvent(event);
    }
    // The answer is set first, because the click runs the dialog's browse handler at once, and
    // that handler asks the chooser and fills the text field.
    void Browse(const fs::path& file) {
        chosen = file.string();
        dialog->browse_button->Click();
    }
    // While the dialog is busy (checking a drive, copying) only "Close" takes a click.
    void ExpectOnlyCloseEnabled() const {
        // Streaming the window's name after each check tells which control was still enabled when
        // one fails.
        for (wxWindow* w :
             std::initializer_list<wxWindow*>{dialog->create_button, dialog->refresh_button,
                                              dialog->browse_button, dialog->drive_list, dialog->file_text})
            EXPECT_FALSE(w->IsEnabled()) << w->GetName();
        EXPECT_TRUE(dialog->close_button->IsEnabled());
    }
    // Shows the dialog for real and returns how it ended; a dialog still open after `ms` is ended
    // with -1, so that a test that fails cannot hang.
    int ShowModalAtMost(int ms) {
        // The guard fires once; a dialog that already ended is left alone, so a normal end keeps
        // its own return code.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (dialog->IsModal())
                dialog->EndModal(-1);
        });
        guard.StartOnce(ms);
        const vn2test::RealDialogs shown(*dialog);
        return dialog->ShowModal();
    }
    // "Create" pressed, and the drive's check and the copy it starts waited for (the messages
    // come from their ends).
    void CreateAndWait() {
        // Create only starts the work, which goes on in the background; events are pumped until
        // IsBusy turns false, within a limit of 20000, so that the message boxes raised at the end
        // are shown and answered by wxTEST_DIALOG.
        dialog->create_button->Click();
        EXPECT_TRUE(vn2test::PumpUntil([&] { return !dialog->IsBusy(); }, 20000)) << "the copy never ended";
    }
    // Fills the list, picks drive `n` and the firmware file.
    void Prepare(int n, const fs::path& file) {
        // The order is needed: the list must be filled before Select can pick an entry, and Create
        // becomes enabled only once both a drive and a file are chosen; the ASSERT stops the test
        // there if it is not.
        MakeDialog();
        dialog->FillDriveListBox();
        Select(n);
        Browse(file);
        ASSERT_TRUE(dialog->create_button->IsEnabled());
    }

    // `fake` holds the drives the dialog sees, `source` the folder holding the firmware file;
    // drive_e, drive_f and drive_g stay empty paths unless a test adds those drives.
    FakeDriveSystem fake;
    vn2test::TempDir source;
    fs::path firmware;
    fs::path drive_e, drive_f, drive_g;
    wxFrame* frame = nullptr;
    NewFWUSB* dialog = nullptr;         // a child of the frame
    std::optional<std::string> chosen;  // UTF-8
};

// No drive is set up, and the constructor does not fill the list: it stays empty until
// FillDriveListBox or ShowModal fills it (CloseEndsTheModalDialogWithCancel finds three entries
// after ShowModal).
TEST_F(NewFWUSBTest, IsBuiltAsTheUserSeesIt) {
    MakeDialog();
    EXPECT_EQ(dialog->GetTitle(), "Create USB Firmware Download Disk");
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_EQ(dialog->GetBackgroundColour(), wxColour(63, 65, 66));
    // Only the height is pinned: the platform's default top-level height plus 20.
    EXPECT_EQ(dialog->GetSize().y, wxTopLevelWindow::GetDefaultSize().y + 20);
    EXPECT_EQ(dialog->drive_list->GetName(), "listBox");
    EXPECT_EQ(dialog->file_text->GetName(), "text");
    EXPECT_TRUE(dialog->file_text->GetValue().empty());
    EXPECT_EQ(dialog->drive_list->GetCount(), 0u);
    EXPECT_FALSE(dialog->create_button->IsEnabled());
    EXPECT_EQ(dialog->create_button->GetLabel(), "Create");
    EXPECT_EQ(dialog->refresh_button->GetLabel(), "Refresh");
    EXPECT_EQ(dialog->browse_button->GetLabel(), "...");
    EXPECT_EQ(dialog->browse_button->GetSize(), wxSize(22, 22));
    EXPECT_EQ(dialog->close_button->GetLabel(), "Close");
    EXPECT_EQ(dialog->close_button->GetId(), wxID_CANCEL);
    EXPECT_TRUE(dialog->FindWindow("staticText"));
}

// With only the system disk there is nothing to list, so ShowModal shows the message, returns
// NoDrivesResult without the dialog staying on screen, and wxTEST_DIALOG answers that message.
TEST_F(NewFWUSBTest, WithoutDrivesItRefusesToOpen) {
    AddSystemDisk();
    fake.Commit();
    MakeDialog();
    int result = 0;
    wxTEST_DIALOG(result = dialog->ShowModal(), ExpectMessage(kNoDrives));
    EXPECT_EQ(result, NewFWUSB::NoDrivesResult);
    // The number is pinned as well as the constant's name, so a changed value also fails.
    EXPECT_EQ(result, 16);
    EXPECT_FALSE(dialog->IsShown());
}

// An entry reads "label (folder)", and a drive without a label is named after its own name: E
// gives "VN2USB (<folder of E>)", F gives "F (<folder of F>)". Filling the list selects nothing,
// and GetDrives keeps the same order as the list.
TEST_F(NewFWUSBTest, ListsTheRemovableDrivesInTableOrder) {
    AddSystemDisk();
    drive_e = AddDrive("E", 16, "vfat", "E:ID_FS_LABEL=VN2USB\n");
    drive_f = AddDrive("F", 32, "vfat", "");
    fake.Commit();
    MakeDialog();
    dialog->FillDriveListBox();
    ASSERT_EQ(dialog->drive_list->GetCount(), 2u);
    EXPECT_EQ(ToUtf8(dialog->drive_list->GetString(0)), "VN2USB (" + drive_e.string() + ")");
    EXPECT_EQ(ToUtf8(dialog->drive_list->GetString(1)), "F (" + drive_f.string() + ")");
    EXPECT_EQ(dialog->drive_list->GetSelection(), wxNOT_FOUND);
    ASSERT_EQ(dialog->GetDrives().size(), 2u);
    EXPECT_EQ(dialog->GetDrives()[1]->GetName(), drive_f.string());
    // Long drive names scroll in the list; they never push "Refresh" out of the dialog.
    dialog->Layout();
    EXPECT_LE(dialog->refresh_button->GetRect().GetRight(), dialog->GetClientSize().x);
}

// Browsing only puts the path in the field and logs "Verify file here!"; Create stays disabled
// until a drive is also selected.
TEST_F(NewFWUSBTest, CreateNeedsADriveAndAFile) {
    AddStandardDrives();
    MakeDialog();
    dialog->FillDriveListBox();
    LogCapture log;
    Browse(firmware);
    EXPECT_EQ(ToUtf8(dialog->file_text->GetValue()), firmware.string());
    EXPECT_TRUE(log.Contains("Verify file here!"));
    EXPECT_FALSE(dialog->create_button->IsEnabled());
    Select(0);
    EXPECT_TRUE(dialog->create_button->IsEnabled());

    // Cancelling the file dialog changes nothing.
    chosen.reset();
    // `chosen` is empty now, so the chooser reports a cancel and the field keeps the earlier path.
    dialog->browse_button->Click();
    EXPECT_EQ(ToUtf8(dialog->file_text->GetValue()), firmware.string());
}

TEST_F(NewFWUSBTest, ADrivePickedWithoutAFileLeavesCreateDisabled) {
    AddStandardDrives();
    MakeDialog();
    dialog->FillDriveListBox();
    Select(0);
    EXPECT_FALSE(dialog->create_button->IsEnabled());
}

// Create is enabled only from browsing and selecting, so emptying the field leaves it on; the copy
// from an empty path then fails with kCopyFailed and drive E stays empty.
TEST_F(NewFWUSBTest, ClearingTheFieldKeepsCreateEnabledAndTheCopyFails) {
    AddStandardDrives();
    Prepare(0, firmware);
    dialog->file_text->SetValue("");  // typing does not update the button
    EXPECT_TRUE(dialog->create_button->IsEnabled());
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kCopyFailed, wxID_OK, wxICON_ERROR));
    EXPECT_TRUE(fs::is_empty(drive_e));
}

// Refresh rebuilds the list with all three drives and clears the selection but leaves Create
// enabled; clicking it then must raise no message and copy nothing.
TEST_F(NewFWUSBTest, AfterRefreshNothingIsSelectedAndCreateDoesNothing) {
    AddStandardDrives();
    Prepare(0, firmware);
    dialog->refresh_button->Click();
    EXPECT_EQ(dialog->drive_list->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(dialog->drive_list->GetCount(), 3u);
    EXPECT_TRUE(dialog->create_button->IsEnabled());
    {
        // A hook with no expectations counts any modal dialog as unexpected;
        // CheckUnmetExpectations reports it before the scope ends.
        wxTestingModalHook no_message(__FILE__, __LINE__, __func__);  // any dialog fails the test
        dialog->create_button->Click();
        no_message.CheckUnmetExpectations();
    }
    EXPECT_TRUE(fs::is_empty(drive_e));
    // Selecting a drive again is enough for Create to work, with the file still chosen.
    Select(0);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V130.bin"), "firmware 1.3.0");
}

// other.bin alone does not raise the replace question, so the copy runs without asking and that
// file stays.
TEST_F(NewFWUSBTest, OtherFilesAreNotAskedAboutAndStay) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "other.bin", "not firmware");
    Prepare(0, firmware);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "other.bin"), "not firmware");
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V130.bin"), "firmware 1.3.0");
    // Nothing but the two files: no temporary copy is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_e), fs::directory_iterator()), 2);
}

TEST_F(NewFWUSBTest, OldFirmwareIsClearedWithEveryBinFileAfterYes) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "VN2V128.bin", "firmware 1.2.8");
    vn2test::WriteFile(drive_e / "photo.bin", "a photo");
    vn2test::WriteFile(drive_e / "readme.txt", "kept");
    Prepare(0, firmware);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kReplace, wxID_YES, wxICON_QUESTION),
                  ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_FALSE(fs::exists(drive_e / "VN2V128.bin"));
    EXPECT_FALSE(fs::exists(drive_e / "photo.bin"));
    EXPECT_TRUE(fs::exists(drive_e / "readme.txt"));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V130.bin"), "firmware 1.3.0");
}

// An .oveq file alone raises the question; No leaves the drive with only that one file and no
// firmware.
TEST_F(NewFWUSBTest, AnsweringNoChangesNothing) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "orvane.oveq", "eq");
    Prepare(0, firmware);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kReplace, wxID_NO, wxICON_QUESTION));
    EXPECT_TRUE(fs::exists(drive_e / "orvane.oveq"));
    EXPECT_FALSE(fs::exists(drive_e / "VN2V130.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_e), fs::directory_iterator()), 1);
}

// A file with the new firmware's own name raises the question too, and after Yes it ends up with
// the new content.
TEST_F(NewFWUSBTest, ReplacesAFirmwareFileOfTheSameName) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "VN2V130.bin", "an older build");
    Prepare(0, firmware);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kReplace, wxID_YES, wxICON_QUESTION),
                  ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V130.bin"), "firmware 1.3.0");
}

// The source is a .bin file on the target drive itself, which the cleanup would remove; whatever
// the order of cleanup and copy, the drive must end with that file and its content.
TEST_F(NewFWUSBTest, AFirmwareFileChosenFromTheDriveItselfSurvivesTheCleanUp) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "VN2V131.bin", "firmware 1.3.1");
    Prepare(0, drive_e / "VN2V131.bin");
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kReplace, wxID_YES, wxICON_QUESTION),
                  ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V131.bin"), "firmware 1.3.1");
}

// Drive 1 (NTFS through udev) and drive 2 (no udev data) each show their own error; each round
// destroys its dialog and Prepare makes a new one, and neither drive gets a file.
TEST_F(NewFWUSBTest, DrivesThatAreNotFat32AreRefusedUntouched) {
    AddStandardDrives();
    struct Case {
        int drive;
        const char* message;
    };
    for (const Case& c : {Case{1, kNtfs}, Case{2, kUnknown}}) {
        SCOPED_TRACE(c.message);
        Prepare(c.drive, firmware);
        wxTEST_DIALOG(CreateAndWait(), ExpectMessage(c.message, wxID_OK, wxICON_ERROR));
        dialog->Destroy();
    }
    EXPECT_TRUE(fs::is_empty(drive_f));
    EXPECT_TRUE(fs::is_empty(drive_g));
}

// The message names the missing path and the system's error text, and nothing reaches the drive.
TEST_F(NewFWUSBTest, AMissingSourceIsNamedAsTheCause) {
    AddStandardDrives();
    const fs::path missing = source.path() / "VN2V999.bin";
    Prepare(0, missing);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage("Unable to read the firmware file " + missing.string() +
                                                     " (No such file or directory).",
                                                 wxID_OK, wxICON_ERROR));
    EXPECT_TRUE(fs::is_empty(drive_e));
}

// A FIFO named as the firmware file: told at once, the dialog usable afterwards. Before, its
// open waited on the GUI thread for a writer that never came (a watchdog here opens one after
// a while, so that the fault fails the test instead of hanging it).
TEST_F(NewFWUSBTest, AFifoIsRefusedWithoutWaitingAndTheDialogStaysUsable) {
    AddStandardDrives();
    const fs::path fifo = source.path() / "VN2V140.bin";
    // Mode 0600 lets the test open the FIFO for writing, which is how the watchdog can free a
    // blocked open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // After 5000 the watchdog opens a writer on the FIFO; Released() then reports that it had to,
    // meaning the dialog's open had been waiting.
    vn2test::ReleaseWatchdog watchdog(std::chrono::milliseconds(5000),
                                      [&] { return vn2test::OpenWriterOn(fifo); });
    Prepare(0, fifo);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage("Unable to read the firmware file " + fifo.string() +
                                                     " (it is a FIFO (named pipe), not a regular file).",
                                                 wxID_OK, wxICON_ERROR));
    watchdog.Done();
    EXPECT_FALSE(watchdog.Released()) << "the open waited for a writer";
    EXPECT_TRUE(fs::is_empty(drive_e));
    // The same dialog copies a real file next.
    EXPECT_TRUE(dialog->create_button->IsEnabled());
    Browse(firmware);
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kCopied, wxID_OK, wxICON_INFORMATION));
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V130.bin"), "firmware 1.3.0");
}

// The copy goes on beside the window: the gauge follows it, what it copies cannot change, and
// "Close" stops it without a message, leaving neither the file nor a temporary.
TEST_F(NewFWUSBTest, ACopyRunsBesideTheWindowAndCloseStopsIt) {
    // A 48 MiB file with a 15 ms pause per chunk makes the copy last long enough for the timer to
    // see it under way; Reset puts the pause back to zero when the test ends, also when it ends
    // early.
    AddStandardDrives();
    const fs::path big = source.path() / "VN2V150.bin";
    vn2test::WriteFile(big, std::string(48 * 1024 * 1024, 'f'));
    SetFirmwareCopyChunkPause(std::chrono::milliseconds(15));
    struct Reset {
        ~Reset() { SetFirmwareCopyChunkPause(std::chrono::milliseconds(0)); }
    } reset;
    MakeDialog();
    int step = 0;
    bool checked = false;
    wxTimer steps;
    // The steps run inside the modal loop: step 0 picks drive E and the big file and starts
    // Create; step 1 waits for the gauge to reach 100 while copying, checks that only Close works
    // and that the drive holds one file, then clicks Close; step 2 does nothing more.
    steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog->IsModal())
            return;
        if (step == 0) {
            Select(0);
            Browse(big);
            dialog->create_button->Click();
            step = 1;
        } else if (step == 1 && dialog->copy_gauge->GetValue() >= 100) {
            EXPECT_TRUE(dialog->IsCopying());
            ExpectOnlyCloseEnabled();
            EXPECT_EQ(std::distance(fs::directory_iterator(drive_e), fs::directory_iterator()), 1)
                << "its temporary";
            checked = true;
            vn2test::SaveScreenshotIfAsked("VN2_DELIVERY_PICTURES", "newfwusb-copying");
            dialog->close_button->Click();
            step = 2;
        }
    });
    steps.Start(50);
    // Close ends the dialog with wxID_CANCEL; the guard's -1 would show that it never did.
    EXPECT_EQ(ShowModalAtMost(15000), wxID_CANCEL);
    steps.Stop();
    EXPECT_TRUE(checked) << "the gauge never moved";
    // Destroying the dialog and pumping events must take under three seconds, so ending the copy
    // does not wait for the rest of the file, and the drive must end empty.
    const auto start = std::chrono::steady_clock::now();
    dialog->Destroy();
    dialog = nullptr;
    vn2test::PumpEvents(20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(fs::is_empty(drive_e)) << "a temporary was left";
}

// A drive that stops answering while "Create" checks it (its root cannot be listed, or the
// boot sector that tells its FAT type cannot be read): the window goes on answering with its
// choices held, and "Close" ends the dialog at once, abandoning the check, which ends once the
// drive fails. Before, the check ran on the GUI thread and the window stood still with the
// drive (a watchdog here releases the drive after a while, so that the fault fails the test
// instead of hanging it).
TEST_F(NewFWUSBTest, ADriveThatStopsAnsweringHoldsNeitherTheWindowNorClose) {
    AddStandardDrives();
    struct Case {
        const char* what;
        int drive;
        bool boot_sector;
    };
    for (const Case& c :
         {Case{"its root cannot be listed", 0, false}, Case{"its boot sector cannot be read", 2, true}}) {
        SCOPED_TRACE(c.what);
        const vn2test::TempDir devices;  // its block devices
        vn2test::StalledMount stalled(c.boot_sector ? devices.path() : drive_e);
        if (!stalled.Problem().empty())
            GTEST_SKIP() << stalled.Problem();
        if (c.boot_sector) {
            // Only the boot-sector case points dev_block at the stalled folder, so that the dialog
            // reads G's device from there.
            DriveSystemPaths paths = GetDriveSystemPaths();
            paths.dev_block = devices.path().string();
            SetDriveSystemPaths(paths);
        }
        // After 10000 the watchdog releases the stall; Released() being true means the window had
        // to wait for it.
        vn2test::ReleaseWatchdog watchdog(std::chrono::milliseconds(10000), [&] {
            stalled.Release();
            return true;
        });

        MakeDialog();
        int step = 0;
        int ticks_while_checking = 0;
        std::chrono::steady_clock::time_point closed_at;
        wxTimer steps;
        // Step 1 counts timer ticks while the check runs; at 50 ms a tick, 20 ticks show the
        // window went on handling events for about a second before Close is clicked.
        steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!dialog->IsModal())
                return;
            if (step == 0) {
                Select(c.drive);
                Browse(firmware);
                appshelltest::ClickOn(dialog->create_button);
                step = 1;
            } else if (step == 1 && dialog->IsChecking() && ++ticks_while_checking == 20) {
                ExpectOnlyCloseEnabled();
                closed_at = std::chrono::steady_clock::now();
                appshelltest::ClickOn(dialog->close_button);
                step = 2;
            }
        });
        steps.Start(50);
        const int result = ShowModalAtMost(15000);
        const auto returned_at = std::chrono::steady_clock::now();
        watchdog.Done();
        steps.Stop();
        // The result must be Cancel, exactly 20 ticks must have passed, and Close must return
        // within three seconds of its click.
        EXPECT_FALSE(watchdog.Released()) << "the window stood still until the drive was released";
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(ticks_while_checking, 20) << "the check never started, or the window never got that far";
        EXPECT_LT(returned_at - closed_at, std::chrono::seconds(3)) << "Close waited for the drive";
        const auto start = std::chrono::steady_clock::now();
        dialog->Destroy();
        dialog = nullptr;
        vn2test::PumpEvents(20);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
            << "the dialog's end waited for the drive";
        // After the dialog is gone the abandoned check is still running while the drive stays
        // stalled, so one check is expected unless the watchdog already released it; once
        // released, it must end.
        EXPECT_EQ(DriveChecksRunning(), watchdog.Released() ? 0u : 1u)
            << "the check was not waiting on the drive";
        stalled.Release();
        EXPECT_TRUE(vn2test::WaitUntil([] { return DriveChecksRunning() == 0; }))
            << "the abandoned check never ended";
        fake.Commit();
    }
}

// The program's ending (anything that ends the dialog) while the "replace files?" question is
// up: the Yes that answers it afterwards neither clears the old files nor copies.
TEST_F(NewFWUSBTest, AnEndDuringTheReplaceQuestionCopiesNothing) {
    AddStandardDrives();
    vn2test::WriteFile(drive_e / "VN2V128.bin", "firmware 1.2.8");
    MakeDialog();
    // Asked before the test's other hooks: ends the dialog as the shell's ending does, then
    // answers Yes.
    class EndThenYes : public wxModalDialogHook {
    public:
        // Registering in the constructor and unregistering in the destructor ties the hook to the
        // object's scope.
        explicit EndThenYes(NewFWUSB* owner) : owner(owner) { Register(); }
        ~EndThenYes() override { Unregister(); }
        std::string asked;

    protected:
        // Dialogs that are not message boxes get wxID_NONE and show normally; a message box has
        // its text recorded, then the owner's modal loop is ended with Cancel, and Yes is returned
        // as the box's answer, so the dialog receives Yes only after its own end.
        int Enter(wxDialog* d) override {
            auto* box = dynamic_cast<wxMessageDialog*>(d);
            if (!box)
                return wxID_NONE;
            asked = ToUtf8(box->GetMessage());
            owner->EndModal(wxID_CANCEL);
            return wxID_YES;
        }
        void Exit(wxDialog*) override {}

    private:
        NewFWUSB* owner;
    };
    wxTimer steps;
    // The timer fires once: if the dialog is modal and idle, it picks drive E and the firmware and
    // presses Create, which reaches the replace question because VN2V128.bin is there.
    steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog->IsModal() || dialog->IsBusy())
            return;
        Select(0);
        Browse(firmware);
        dialog->create_button->Click();
    });
    steps.StartOnce(50);
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(-1);
    });
    guard.StartOnce(15000);
    int result = 0;
    std::string asked;
    {
        // The scope ends both hooks right after ShowModal returns, before the checks below run.
        const vn2test::RealDialogs shown(*dialog);
        const EndThenYes answer(dialog);
        result = dialog->ShowModal();
        asked = answer.asked;
    }
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(asked, kReplace);
    // After the dialog returns, events are pumped until the check ends and then for longer, so a
    // copy started late would be seen; none may run, and the old firmware must be the drive's only
    // file.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !dialog->IsBusy(); }, 5000));
    vn2test::PumpEvents(200);
    EXPECT_FALSE(dialog->IsCopying());
    EXPECT_FALSE(fs::exists(drive_e / "VN2V130.bin")) << "copied";
    ASSERT_TRUE(fs::exists(drive_e / "VN2V128.bin")) << "the old firmware was cleared";
    EXPECT_EQ(vn2test::ReadFile(drive_e / "VN2V128.bin"), "firmware 1.2.8");
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_e), fs::directory_iterator()), 1);
}

TEST_F(NewFWUSBTest, FilesThatCannotBeDeletedStopTheCopy) {
    AddStandardDrives();
    const fs::path locked = drive_e / "VN2V128.bin";
    vn2test::WriteFile(locked, "firmware 1.2.8");
    vn2test::WriteFile(drive_e / "a.oveq", "eq");
    // chattr +i makes the file immutable, so even a root process cannot delete it; where chattr
    // fails the test is skipped.
    if (std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no chattr here: a root process can delete any file it sees";
    Prepare(0, firmware);
    // The file that stayed is named in the same box (the message-box rule), not in one of the
    // framework's own.
    wxTEST_DIALOG(CreateAndWait(), ExpectMessage(kReplace, wxID_YES, wxICON_QUESTION),
                  ExpectMessage(std::string(kDeleteFailed) + "\n\nCannot remove the file '" +
                                    locked.string() + "' (Operation not permitted).",
                                wxID_OK, wxICON_ERROR));
    (void)std::system(("chattr -i '" + locked.string() + "'").c_str());
    // Deletion stops at the immutable file and no copy follows; the immutable flag is cleared
    // before these checks, so the temporary folder can be removed later.
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(drive_e / "a.oveq"));  // deleted before the failure: stays deleted
    EXPECT_FALSE(fs::exists(drive_e / "VN2V130.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(drive_e), fs::directory_iterator()), 1);
}

// ShowModal fills the list itself (three entries afterwards); every 400 ms the timer clicks Close
// once the dialog is modal.
TEST_F(NewFWUSBTest, CloseEndsTheModalDialogWithCancel) {
    AddStandardDrives();
    MakeDialog();
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog->IsModal()) {
            vn2test::SaveScreenshotIfAsked("VN2_DELIVERY_PICTURES", "newfwusb");
            dialog->close_button->Click();
        }
    });
    timer.Start(400);
    EXPECT_EQ(ShowModalAtMost(5000), wxID_CANCEL);
    EXPECT_EQ(dialog->drive_list->GetCount(), 3u);
}

// Checks the firmware file dialog as it is opened, then cancels it.
class ExpectFirmwareFileDialog : public wxExpectModalBase<wxFileDialog> {
protected:
    // Checks the title, the .bin filter, and that the style asks to open an existing file, then
    // cancels, so the text field must keep its old value.
    int OnInvoked(wxFileDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage(), "Select Firmware File");
        EXPECT_EQ(dlg->GetWildcard(), "VN2 Firmware Files (*.bin)|*.bin");
        EXPECT_EQ(dlg->GetWindowStyle() & (wxFD_OPEN | wxFD_FILE_MUST_EXIST),
                  wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        EXPECT_EQ(dlg->GetName(), "filedlg");
        return wxID_CANCEL;
    }
};

// No chooser is set, so the browse button opens a real wxFileDialog, which wxTEST_DIALOG
// intercepts; ChangeValue fills the field without sending an event.
TEST_F(NewFWUSBTest, TheRealFileDialogAsksForFirmwareFiles) {
    AddStandardDrives();
    dialog = new NewFWUSB(frame, wxID_ANY);  // with its own file dialog
    dialog->FillDriveListBox();
    dialog->file_text->ChangeValue("kept");
    wxTEST_DIALOG(dialog->browse_button->Click(), ExpectFirmwareFileDialog());
    EXPECT_EQ(dialog->file_text->GetValue(), "kept");
}

}  // namespace
