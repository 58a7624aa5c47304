/*
 * Confirms that a drive's root may be erased before the export writes to it. The constructor lists
 * the root once, and OnOverwrite erases the same stored path through RemDirRF. A full erase ends
 * the page with wxID_FORWARD, and anything less keeps it open. Cancel ends the page through the
 * dialog's own wxID_CANCEL handling; Go Back 1 Step ends it through MakeEndButton.
 */
#include "app/export_wizard/ExB2.h"

#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/fstype.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "platform/drive_erase.h"

const char* const ExportFileName = "orvane.oveq";

namespace {

// The erase's error lines carry this file and the erase's own name, whichever helper
// noticed the failure.
void LogEraseError(const std::string& text) {
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "RemDirRF", wxLOG_COMPONENT).Log("%s", FromUtf8(text));
}

}  // namespace

// Logs every failure line that EraseFolder reports at error level. The result is EraseFolder's
// complete flag alone, whether or not any lines were logged.
bool RemDirRF(const std::string& path, bool remove_folder) {
    const FolderErase erase = EraseFolder(path, remove_folder);
    for (const std::string& line : erase.errors)
        LogEraseError(line);
    return erase.complete;
}

// Example: for drive "E:", location "Left" and preset "Rock", the text ends with: for speaker
// "Left", "Rock". With an empty preset it ends with: for speaker "Left".
std::string ExB2Message(const std::string& drive_display_name, const std::string& location_name,
                        const std::string& preset_name) {
    std::string text = "Orvane Control Panel will delete the contents of\n" + drive_display_name +
                       ", and overwrite them with the .oveq file\nfor speaker \"" + location_name + "\"";
    if (!preset_name.empty())
        text += ", \"" + preset_name + "\"";
    return text + ".";
}

ExB2::ExB2(wxWindow* parent, wxWindowID id, std::shared_ptr<DriveVolume> drive,
           const std::string& location_name, const std::string& preset_name)
    : ExBase(parent, id, UiStrings::TitleEqExport) {
    // A null drive leaves path empty and the drive name in the message blank, so both the listing
    // and any later erase get an empty path.
    path = drive ? drive->GetName() : std::string();
    QVR_LOG_DEBUG("Attempting to open path " + path);
    const std::optional<std::vector<std::string>> listed =
        ListVisibleEntries(path, ExB2MaxListed, ExportFileName);
    // A root that cannot be read is only logged, and the page then shows an empty list.
    if (!listed)
        QVR_LOG_DEBUG("Unable to open path");
    const std::vector<std::string> names = listed.value_or(std::vector<std::string>{});

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    message_text = MakeText(
        FromUtf8(ExB2Message(drive ? drive->GetDisplayName() : std::string(), location_name, preset_name)));
    AddCentred(sizer, message_text);
    sizer->AddSpacer(10);

    file_list = new wxListBox(this, wxID_ANY);
    for (const std::string& name : names)
        file_list->Append(FromUtf8(name));
    sizer->Add(file_list, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The spacer has proportion 100 against 50 for each button, so the row's spare width pushes
    // the two buttons towards the right.
    row->AddStretchSpacer(100);
    cancel_button = new YButton(this, wxID_CANCEL, FromUtf8("Cancel"));
    SetMinButtonWidth(cancel_button);
    row->Add(cancel_button, wxSizerFlags(50).Expand());
    row->AddSpacer(10);
    back_button = MakeEndButton(wxID_BACKWARD, FromUtf8("Go Back 1 Step"));
    SetMinButtonWidth(back_button);
    row->Add(back_button, wxSizerFlags(50).Expand());
    sizer->Add(row, wxSizerFlags(0).Expand().Border(wxRIGHT, 20));
    sizer->AddSpacer(10);

    overwrite_button = new YButton(this, wxID_ANY, FromUtf8("OVERWRITE"));
    SetMinButtonWidth(overwrite_button);
    overwrite_button->Bind(wxEVT_BUTTON, &ExB2::OnOverwrite, this);
    sizer->Add(overwrite_button, wxSizerFlags(0).Right().Border(wxRIGHT, 20));
    sizer->AddSpacer(20);

    // The page is sized to fit its contents, not grown from the default size as the message pages
    // are.
    SetSizerAndFit(sizer);
}

ExB2::~ExB2() = default;

int ExB2::GetItemCount() const {
    return static_cast<int>(file_list->GetCount());
}

void ExB2::OnOverwrite(wxCommandEvent&) {
    bool erased = false;
    {
        // The busy cursor is scoped to the erase, so it is gone before any message box appears.
        wxBusyCursor busy;
        erased = RemDirRF(path, false);
    }
    if (erased) {
        if (IsModal())
            EndModal(wxID_FORWARD);
        else
            SetReturnCode(wxID_FORWARD);
        return;
    }
    // After a partial erase the page stays open, so OVERWRITE can be pressed again once the user
    // has cleared the drive.
    ShowMessageBox(FromUtf8("Unable to completely erase the drive. Please erase all files on the drive "
                            "manually and select \"Overwrite\" again."),
                   "Message", wxOK | wxICON_NONE, nullptr);
}
