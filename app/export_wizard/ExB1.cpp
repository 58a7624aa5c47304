/*
 * Lists the removable drives present when the page is built and lets the user pick one. The scan
 * is kept in drives, and the list box shows the same entries in the same order. cur_sel is the
 * index into both: OnSelect keeps it current, and GetSelectedVolume reads it after the page ends.
 */
#include "app/export_wizard/ExB1.h"

#include <wx/listbox.h>
#include <wx/sizer.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/fstype.h"
#include "app/model/UiStrings.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

ExB1::ExB1(wxWindow* parent, wxWindowID id) : ExBase(parent, id, UiStrings::TitleEqExport) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    AddCentred(sizer, MakeText(FromUtf8("Select a USB drive to use.")));
    sizer->AddSpacer(20);
    drive_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    sizer->Add(drive_list, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 60));
    sizer->AddStretchSpacer(1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new YButton(this, wxID_CANCEL, FromUtf8("Cancel"));
    row->Add(cancel_button);
    row->AddSpacer(20);
    // This uses MakeEndButton because wxID_FORWARD is not the affirmative id here, so the drawn
    // button needs its own handler to end the page.
    next_button = MakeEndButton(wxID_FORWARD, FromUtf8("Next"));
    row->Add(next_button);
    AddCentred(sizer, row);
    sizer->AddSpacer(20);
    next_button->SetDefault();
    // The button stays disabled on an empty list; it is enabled below only once a first entry is
    // preselected.
    next_button->Disable();

    // The page's own scan: the flow's list may be older than what is plugged in now.
    drives = GetRemovableDrives();
    for (const auto& drive : drives)
        drive_list->Append(FromUtf8(drive->GetDisplayName()));
    if (!drives.empty()) {
        cur_sel = 0;
        drive_list->SetSelection(0);
        next_button->Enable();
    }
    QVR_LOG_DEBUG("ExB1 lists " + std::to_string(drives.size()) + " drives");

    drive_list->Bind(wxEVT_LISTBOX, &ExB1::OnSelect, this);
    drive_list->Bind(wxEVT_LISTBOX_DCLICK, &ExB1::OnDoubleClick, this);
    LayOutInDefaultSize(sizer);
}

ExB1::~ExB1() = default;

std::shared_ptr<DriveVolume> ExB1::GetSelectedVolume() const {
    wxASSERT(cur_sel >= 0 && static_cast<std::size_t>(cur_sel) < drives.size());
    // In release builds, an empty list or a cur_sel of -1 gives nullptr instead of reading past
    // the vector.
    if (cur_sel < 0 || static_cast<std::size_t>(cur_sel) >= drives.size())
        return nullptr;
    return drives[static_cast<std::size_t>(cur_sel)];
}

void ExB1::OnSelect(wxCommandEvent& event) {
    const int index = event.GetSelection();
    // Indices outside the scanned list, such as wxNOT_FOUND, are ignored, so cur_sel keeps its
    // last valid value.
    if (index >= 0 && static_cast<std::size_t>(index) < drives.size())
        cur_sel = index;
}

void ExB1::OnDoubleClick(wxCommandEvent&) {
    // A double click does nothing unless an entry is selected and a modal loop is running.
    if (drive_list->GetSelection() != wxNOT_FOUND && IsModal())
        EndModal(wxID_FORWARD);
}
