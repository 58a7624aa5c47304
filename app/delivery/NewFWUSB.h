#pragma once
// The USB firmware disk: the user picks a removable drive and a firmware file; the dialog
// checks that the drive is FAT32 (the only file system the speaker reads), offers to clear
// old firmware and EQ files from its root and copies the firmware file there.
//
// Nothing of the drive is read on the GUI thread: "Create" first checks the drive beside the
// window (DriveCheck: its file system, old files in its root), then asks what must be asked
// and, unless the dialog was told to end meanwhile, starts the copy. The copy runs beside the
// window too (FirmwareCopy), its progress in the gauge under the file field. While either
// runs the drive, the file and "Create" cannot be changed, and "Close" (or the close box, or
// the program's ending) ends the dialog at once: a copy stops, a check (which may be waiting
// on a stick that does not answer) is abandoned.
//
// The copy is first written to a hidden temporary file in the drive's root, flushed to the
// drive and then renamed to its name, so a pulled stick, a full drive or a stop never leaves
// a half-written firmware file that a speaker would try to load. It is staged before the old
// files are cleared: a copy that fails leaves the drive as it was, and a firmware file chosen
// from the drive's own root survives the clean-up. Only a regular file is taken as firmware
// (a FIFO or a device is refused with a message, and nothing waits on it).
#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "QVRConnect/ThreadToWindow.h"
#include "app/delivery/DriveCheck.h"
#include "app/delivery/FirmwareCopy.h"
#include "app/delivery/fstype.h"
#include "app/widgets/FileChooser.h"

class YButton;
class wxGauge;
class wxListBox;
class wxTextCtrl;

class NewFWUSB : public wxDialog {
public:
    // ShowModal's answer when there is no drive to offer (the dialog is not shown).
    static constexpr int NoDrivesResult = 16;

    NewFWUSB(wxWindow* parent, wxWindowID id);
    ~NewFWUSB() override;

    int ShowModal() override;
    // Ending the dialog (Close, the close box, the program's ending) stops a copy under way
    // and abandons a drive's check.
    void EndModal(int result) override;

    // Refills the list from the removable, writable drives; no entry is selected after it.
    void FillDriveListBox();
    // "Create" is enabled exactly when a drive is selected and a file is named.
    void UpdateCreateButton();
    // Where the firmware file goes: the drive's root with the source's name and extension
    // (UTF-8); "" when the file field names no file.
    std::string GetDestinationPath(const DriveVolume& drive) const;

    // Replaces the file dialog of "..." (tests answer it without a real dialog); none: the
    // toolkit's file dialog.
    void SetFileChooser(FileChooser chooser);

    const DriveList& GetDrives() const { return rm_vols; }
    // The drive chosen for "Create" is being checked.
    bool IsChecking() const { return check != nullptr; }
    // A copy is under way.
    bool IsCopying() const { return copy != nullptr; }
    // "Create" has work under way: the drive's check, its question or the copy.
    bool IsBusy() const { return check || asking || copy; }

    YButton* create_button = nullptr;
    YButton* refresh_button = nullptr;
    YButton* browse_button = nullptr;
    YButton* close_button = nullptr;
    wxListBox* drive_list = nullptr;
    wxTextCtrl* file_text = nullptr;
    wxGauge* copy_gauge = nullptr;

    // Handlers (public so that tests can drive them the way the framework does).
    void OnRefresh(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnCreate(wxCommandEvent& event);
    void OnDriveSelected(wxCommandEvent& event);

private:
    // The check's answer, on the GUI thread: its message or its question, then the copy.
    void OnCheckDone(const DriveCheckOutcome& outcome);
    void StartCopy(const DriveVolume& drive, bool clean_root);
    // The copy's end, on the GUI thread: the controls back and its message.
    void OnCopyDone(const FirmwareCopyOutcome& outcome);
    void OnProgressTimer(wxTimerEvent& event);
    // The controls that change what is copied, enabled or not.
    void EnableChoices(bool enable);

    DriveList rm_vols;
    FileChooser choose_file;
    std::unique_ptr<DriveCheck> check;
    // The drive being checked, and then asked about.
    std::shared_ptr<DriveVolume> checked_drive;
    bool asking = false;
    // EndModal was called: nothing more is started.
    bool ending = false;
    std::unique_ptr<FirmwareCopy> copy;
    wxTimer progress_timer;
    ThreadToWindow to_window{this};
};

// What the user is told when a copy ends (the source path names the file); empty for a copy
// that was stopped, which tells nothing.
std::string FirmwareCopyMessage(const FirmwareCopyOutcome& outcome, const std::string& source);
