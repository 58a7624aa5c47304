/*
 * Runs the firmware-disk dialog and its "Create" flow across two worker threads. OnCreate saves
 * the selected drive in checked_drive and starts a DriveCheck, whose answer is posted back through
 * to_window's link to OnCheckDone. OnCheckDone shows a file-system message or asks about replacing
 * old files, then StartCopy launches a FirmwareCopy. A 100 ms timer polls the copy into a 0..1000
 * gauge, and OnCopyDone turns its outcome into a message through FirmwareCopyMessage. While check,
 * asking or copy is set, EnableChoices(false) keeps the choices locked, and each path that ends
 * the work calls EnableChoices(true).
 */
#include "app/delivery/NewFWUSB.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

namespace fs = std::filesystem;

namespace {

const char* const NoDrivesText = "No USB drives found. Please insert one and try again.";
// The "{}" is swapped for the drive's file-system name by wxString::Replace in OnCheckDone, not by
// a formatting library.
const char* const WrongFileSystemText =
    "The selected drive is formatted with the {} filesystem. Firmware updates require the FAT32 filesystem.";
const char* const UnknownFileSystemText =
    "Unable to determine the filesystem on the selected drive. Please insert a drive formatted with the "
    "FAT32 "
    "filesystem.";
const char* const ReplaceFilesText =
    "The selected drive already has a firmware file or an exported EQ file on it. If you continue, it will "
    "be "
    "deleted and replaced with the new one. Are you sure you want to do this?";
const char* const DeleteFailedText =
    "Unable to delete the firmware files. Please make sure you have write access to the drive and try again.";
const char* const CopiedText =
    "Firmware file copied successfully. You can now eject it and upgrade firmware on your speakers.";
const char* const CopyFailedText =
    "Unable to copy the firmware file. Please check that the source file exists and that you have write "
    "access to "
    "the drive.";
const char* const DriveRemovedText =
    "The USB drive was removed before the firmware file was copied to it completely. Please insert it and "
    "try again.";
const char* const DriveFullText = "The USB drive is full: the firmware file does not fit on it.";

// How many files the deletion message names before it only counts the rest.
constexpr std::size_t kNamedCleanupFailures = 5;

// Returns the box's answer so that OnCheckDone can compare it with wxYES.
int Tell(wxWindow* parent, const char* text, long style) {
    return ShowMessageBox(FromUtf8(text), style, parent);
}

}  // namespace

// A non-empty reason is appended in parentheses: reason "I/O error" with write_failed gives
// CopyFailedText followed by " (I/O error)", and with source_failed it gives "Unable to read the
// firmware file <source> (I/O error).".
std::string FirmwareCopyMessage(const FirmwareCopyOutcome& outcome, const std::string& source) {
    using Result = FirmwareCopyOutcome::Result;
    const std::string why = outcome.reason.empty() ? std::string() : " (" + outcome.reason + ")";
    switch (outcome.result) {
        case Result::copied:
            return CopiedText;
        case Result::stopped:
            return {};
        case Result::source_failed:
            return "Unable to read the firmware file " + source + why + ".";
        case Result::drive_removed:
            return DriveRemovedText;
        case Result::drive_full:
            return DriveFullText;
        case Result::write_failed:
            return CopyFailedText + why;
        case Result::cleanup_failed: {
            std::string text = DeleteFailedText;
            const auto& lines = outcome.cleanup_lines;
            // With 7 cleanup lines, the first five follow a blank line one per line and "(and 2
            // more)" closes the text; with 0 lines only DeleteFailedText is returned.
            for (std::size_t i = 0; i < lines.size() && i < kNamedCleanupFailures; ++i)
                text += (i == 0 ? "\n\n" : "\n") + lines[i];
            if (lines.size() > kNamedCleanupFailures)
                text += "\n(and " + std::to_string(lines.size() - kNamedCleanupFailures) + " more)";
            return text;
        }
    }
    // Reached only when result holds a value that none of the cases names.
    return CopyFailedText;
}

NewFWUSB::NewFWUSB(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, FromUtf8("Create USB Firmware Download Disk"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    sizer->Add(new YStaticText(this, wxID_ANY, FromUtf8("Select USB Drive")),
               wxSizerFlags(0).Border(wxLEFT, 10));

    auto* drive_row = new wxBoxSizer(wxHORIZONTAL);
    drive_row->AddSpacer(10);
    // Rows are appended in rm_vols order, so a row's index is also its drive's index in rm_vols,
    // which OnCreate relies on.
    drive_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                               wxLB_SINGLE | wxLB_HSCROLL, wxDefaultValidator, "listBox");
    // A drive's name holds its mount point, which can be long: the list takes the row's spare
    // width and scrolls rather than growing with its entries and pushing "Refresh" away.
    drive_list->SetMinSize(wxSize(150, 80));
    drive_row->Add(drive_list, wxSizerFlags(1));
    drive_row->AddSpacer(20);
    refresh_button = new YButton(this, wxID_ANY, FromUtf8("Refresh"));
    drive_row->Add(refresh_button, wxSizerFlags(0));
    drive_row->AddSpacer(10);
    sizer->Add(drive_row, wxSizerFlags(0).Expand());
    sizer->AddSpacer(20);

    auto* file_row = new wxBoxSizer(wxHORIZONTAL);
    file_row->Add(new YStaticText(this, wxID_ANY, FromUtf8("Firmware file:")),
                  wxSizerFlags(0).CentreVertical());
    file_text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "text");
    file_row->Add(file_text, wxSizerFlags(1).Border(wxLEFT, 10).CentreVertical());
    file_row->AddSpacer(5);
    browse_button = new YButton(this, wxID_ANY, FromUtf8("..."), wxDefaultPosition, wxSize(22, 22));
    file_row->Add(browse_button, wxSizerFlags(0).CentreVertical());
    file_row->AddSpacer(10);
    sizer->Add(file_row, wxSizerFlags(1).Expand().Border(wxLEFT, 10));

    sizer->AddSpacer(10);
    // How far the copy has come.
    copy_gauge = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    // The range of 1000 lets OnProgressTimer show tenths of a percent: it scales copied bytes to
    // per-mille of the total.
    sizer->Add(copy_gauge, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 20));

    sizer->AddSpacer(20);
    sizer->AddStretchSpacer();
    sizer->AddSpacer(10);

    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    button_row->AddStretchSpacer();
    create_button = new YButton(this, wxID_ANY, FromUtf8("Create"));
    // Stays off until UpdateCreateButton sees both a selected drive and a named file.
    create_button->Enable(false);
    button_row->Add(create_button, wxSizerFlags(0));
    button_row->AddSpacer(10);
    // The cancel id ends the modal loop with wxID_CANCEL through the dialog's own handling.
    close_button = new YButton(this, wxID_CANCEL, FromUtf8("Close"));
    button_row->Add(close_button, wxSizerFlags(0));
    button_row->AddSpacer(20);
    sizer->Add(button_row, wxSizerFlags(0).Expand());
    sizer->AddSpacer(20);

    SetBackgroundColour(ThemeColours::WindowBackground);
    SetSize(wxTopLevelWindow::GetDefaultSize() + wxSize(0, 20));
    SetSizer(sizer);
    Layout();

    refresh_button->Bind(wxEVT_BUTTON, &NewFWUSB::OnRefresh, this);
    browse_button->Bind(wxEVT_BUTTON, &NewFWUSB::OnBrowse, this);
    create_button->Bind(wxEVT_BUTTON, &NewFWUSB::OnCreate, this);
    drive_list->Bind(wxEVT_LISTBOX, &NewFWUSB::OnDriveSelected, this);
    // The dialog owns the timer so that its wxEVT_TIMER reaches this window; the Bind below
    // filters on the timer's id.
    progress_timer.SetOwner(this);
    Bind(wxEVT_TIMER, &NewFWUSB::OnProgressTimer, this, progress_timer.GetId());
}

// The timer stops first so that no tick reads copy while it is being reset.
NewFWUSB::~NewFWUSB() {
    progress_timer.Stop();
    // Their results find the link closed; the copy stops and removes its temporary, waited for
    // no longer than FirmwareCopy's bound, and a check still waiting on its drive is left to end
    // on its own.
    to_window.Close();
    check.reset();
    copy.reset();
}

// ending is set before anything is stopped, so a check result posted after this point makes
// OnCheckDone start no copy and only restore the controls.
void NewFWUSB::EndModal(int result) {
    ending = true;
    if (check) {
        QVR_LOG_DEBUG("The dialog ends: the drive's check is abandoned");
        check->Stop();
    }
    if (copy) {
        QVR_LOG_DEBUG("The dialog ends: the firmware copy stops");
        copy->Stop();
    }
    wxDialog::EndModal(result);
}

// Clears ending so that a dialog shown a second time can start copies again; with no drive it
// shows only the message and returns NoDrivesResult without entering the modal loop.
int NewFWUSB::ShowModal() {
    ending = false;
    FillDriveListBox();
    if (rm_vols.empty()) {
        Tell(this, NoDrivesText, wxOK);
        return NoDrivesResult;
    }
    return wxDialog::ShowModal();
}

// Rebuilds rm_vols with fresh shared_ptrs on each call, so a drive from an earlier fill no longer
// compares equal to any entry; OnCheckDone uses that to tell that its drive was dropped.
void NewFWUSB::FillDriveListBox() {
    rm_vols.clear();
    drive_list->Clear();
    wxArrayString names;
    for (auto& drive : GetRemovableDrives()) {
        wxASSERT((drive->GetFlags() & DriveVolumeMounted) != 0);
        wxASSERT((drive->GetFlags() & DriveVolumeRemovable) != 0);
        wxASSERT(drive->IsWritable());
        names.Add(FromUtf8(drive->GetDisplayName()));
        rm_vols.push_back(std::move(drive));
    }
    // Appending an empty array is skipped, so an empty system leaves an empty list.
    if (!names.empty())
        drive_list->Append(names);
}

void NewFWUSB::UpdateCreateButton() {
    create_button->Enable(drive_list->GetSelection() != wxNOT_FOUND && !file_text->GetLineText(0).empty());
}

// Example: file "/home/u/fw.bin" and a drive named "/media/STICK" give "/media/STICK/fw.bin".
std::string NewFWUSB::GetDestinationPath(const DriveVolume& drive) const {
    const fs::path source(ToUtf8(file_text->GetValue()));
    const fs::path name = source.filename();
    // A path ending in a separator has an empty filename, so it yields "", and StartCopy answers
    // that with CopyFailedText.
    if (name.empty() || name == "." || name == "..")
        return {};
    return (fs::path(drive.GetName()) / name).string();
}

void NewFWUSB::SetFileChooser(FileChooser chooser) {
    choose_file = std::move(chooser);
}

void NewFWUSB::OnRefresh(wxCommandEvent&) {
    FillDriveListBox();
}

void NewFWUSB::OnBrowse(wxCommandEvent&) {
    try {
        FileRequest request;
        request.kind = FileKind::Firmware;
        request.title = FromUtf8("Select Firmware File");
        request.wildcard = UiStrings::FirmwareWildcard;
        // nullopt means the chooser was dismissed; the field then keeps its text.
        const std::optional<std::string> path = AskForFile(choose_file, this, request);
        if (!path)
            return;
        QVR_LOG_DEBUG("Verify file here!");
        // ChangeValue sends no text event, so the Create button is updated by hand on the next
        // line.
        file_text->ChangeValue(FromUtf8(*path));
        UpdateCreateButton();
    } catch (const std::exception& e) {
        // A chooser that throws only leaves a log line; the field and the button stay as they
        // were.
        QVR_LOG_DEBUG(std::string("Choosing the firmware file failed: ") + e.what());
    }
}

void NewFWUSB::OnDriveSelected(wxCommandEvent&) {
    UpdateCreateButton();
}

void NewFWUSB::OnCreate(wxCommandEvent&) {
    if (IsBusy())
        return;  // disabled while a check or a copy runs; a click sent anyway starts nothing
    const int sel = drive_list->GetSelection();
    // The index is checked against rm_vols as well, in case the list and the vector disagree in
    // size.
    if (sel == wxNOT_FOUND || static_cast<std::size_t>(sel) >= rm_vols.size())
        return;
    // Kept alive even if something refills the list meanwhile.
    checked_drive = rm_vols[static_cast<std::size_t>(sel)];
    // The gauge is cleared here so that it does not show the previous copy's end while the check
    // runs.
    copy_gauge->SetValue(0);
    EnableChoices(false);
    try {
        // The answer comes from the check's thread through the link, which the dialog closes
        // when it goes. A stick that stalls holds that thread, never this one.
        check = std::make_unique<DriveCheck>(
            checked_drive->GetName(), [this, link = to_window.Link()](const DriveCheckOutcome& outcome) {
                // Post defers OnCheckDone to the GUI thread; the check's own thread never touches
                // a control.
                link.Post([this, outcome] { OnCheckDone(outcome); });
            });
    } catch (const std::exception& e) {
        // Building DriveCheck can throw; the drive is dropped and the controls return, leaving the
        // dialog ready for another try.
        QVR_LOG_DEBUG(std::string("Checking the drive failed: ") + e.what());
        checked_drive.reset();
        EnableChoices(true);
        Tell(this, CopyFailedText, wxOK | wxICON_ERROR);
    }
}

void NewFWUSB::OnCheckDone(const DriveCheckOutcome& outcome) {
    check.reset();  // its thread has ended: joined at once
    // Moving the pointer out empties checked_drive on every path through this method.
    const std::shared_ptr<DriveVolume> drive = std::move(checked_drive);
    if (outcome.stopped || ending || !drive) {
        EnableChoices(true);
        return;
    }
    // Example: "exFAT" gives the wrong-file-system text naming exFAT; "" gives the
    // unknown-file-system text.
    if (outcome.file_system != "FAT32") {
        EnableChoices(true);
        if (outcome.file_system.empty()) {
            Tell(this, UnknownFileSystemText, wxOK | wxICON_ERROR);
        } else {
            wxString text = FromUtf8(WrongFileSystemText);
            text.Replace("{}", FromUtf8(outcome.file_system));
            ShowMessageBox(text, wxOK | wxICON_ERROR, this);
        }
        return;
    }
    const bool replace = outcome.has_firmware_or_eq_files;
    if (replace) {
        // The question is a loop of its own: the dialog may be told to end meanwhile (the
        // program's ending), its list refilled, or the dialog itself go.
        const WindowLink link = to_window.Link();
        // Keeps IsBusy true during the nested loop of the question, so a Create click sent in it
        // starts nothing.
        asking = true;
        const bool yes = Tell(this, ReplaceFilesText, wxYES_NO | wxICON_QUESTION) == wxYES;
        // A closed link means the dialog is gone; nothing more of it may be touched.
        if (!link.IsOpen())
            return;
        asking = false;
        // The lookup compares shared_ptr identity, so after a Refresh during the question even the
        // same physical drive counts as gone.
        const bool listed = std::find(rm_vols.begin(), rm_vols.end(), drive) != rm_vols.end();
        if (!yes || ending || !listed) {
            if (yes)
                QVR_LOG_DEBUG("The dialog ends or its drive went during the question: nothing is copied");
            EnableChoices(true);
            return;
        }
    }
    try {
        // The root is cleared only when the check found old firmware or EQ files and the user
        // agreed.
        StartCopy(*drive, replace);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Creating the firmware disk failed: ") + e.what());
        // A failure to start stops the timer and drops any copy that was partly set up before the
        // controls come back.
        progress_timer.Stop();
        copy.reset();
        EnableChoices(true);
        Tell(this, CopyFailedText, wxOK | wxICON_ERROR);
    }
}

void NewFWUSB::StartCopy(const DriveVolume& drive, bool clean_root) {
    const std::string destination = GetDestinationPath(drive);
    const std::string source = ToUtf8(file_text->GetValue());
    // An empty destination is the file field naming no file; nothing is started.
    if (destination.empty()) {
        EnableChoices(true);
        Tell(this, CopyFailedText, wxOK | wxICON_ERROR);
        return;
    }
    FirmwareCopyRequest request;
    request.source = source;
    request.destination = destination;
    request.root = drive.GetName();
    request.clean_root = clean_root;
    copy_gauge->SetValue(0);
    // The result comes from the copy's thread through the link, which the dialog closes when
    // it goes.
    copy = std::make_unique<FirmwareCopy>(
        std::move(request), [this, link = to_window.Link()](const FirmwareCopyOutcome& outcome) {
            link.Post([this, outcome] { OnCopyDone(outcome); });
        });
    // Ticks every 100 ms until OnCopyDone or the destructor stops it.
    progress_timer.Start(100);
}

// Close is never in this set, so the dialog can always be ended while work runs.
void NewFWUSB::EnableChoices(bool enable) {
    drive_list->Enable(enable);
    refresh_button->Enable(enable);
    browse_button->Enable(enable);
    file_text->Enable(enable);
    if (enable)
        UpdateCreateButton();
    else
        create_button->Enable(false);
}

// Example: total 2,000,000 and copied 500,000 give 500,000 × 1000 / 2,000,000 = 250; min caps the
// value at 1000, and a total of 0 skips the division.
void NewFWUSB::OnProgressTimer(wxTimerEvent&) {
    if (!copy)
        return;
    const std::uint64_t total = copy->Total();
    if (total > 0)
        copy_gauge->SetValue(static_cast<int>(std::min<std::uint64_t>(1000, copy->Copied() * 1000 / total)));
}

void NewFWUSB::OnCopyDone(const FirmwareCopyOutcome& outcome) {
    progress_timer.Stop();
    copy.reset();  // its thread has ended: joined at once
    EnableChoices(true);
    // The file field is disabled during the copy, so this is the same path the copy was given.
    const std::string source = ToUtf8(file_text->GetValue());
    const std::string message = FirmwareCopyMessage(outcome, source);
    if (outcome.result == FirmwareCopyOutcome::Result::copied)
        copy_gauge->SetValue(copy_gauge->GetRange());
    else
        copy_gauge->SetValue(0);
    // A stopped copy has an empty message, so it shows no box.
    if (message.empty())
        return;
    const bool copied = outcome.result == FirmwareCopyOutcome::Result::copied;
    ShowMessageBox(FromUtf8(message), wxOK | (copied ? wxICON_INFORMATION : wxICON_ERROR), this);
}
