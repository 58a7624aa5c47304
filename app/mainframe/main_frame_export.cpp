// VN2MainFrame: the USB EQ export. For every room-view location that has a speaker (LFE
// locations excepted), one after the other, the user readies a FAT32 USB drive, the panel
// writes the speaker's EQ file into the drive's root, the user sets the speaker's DIP
// switches and plugs the drive into the speaker. The drive of the previous location is
// remembered for one run and found again without asking.
//
// Every wait of the flow is a modal page: the event loop keeps running while the user reads
// it, so speaker events (lost, disconnected) are handled meanwhile and the flow checks its
// speaker again before using it.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"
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
#include "app/mainframe/main_frame.h"
#include "app/model/EQFile.h"
#include "app/model/UiStrings.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"

namespace {

void SpeakerGoneMessage(wxWindow* parent, const std::string& location) {
    ShowMessageBox(
        FromUtf8("The speaker of " + Quoted(location) + " is no longer available. The export has stopped."),
        wxOK | wxICON_ERROR, parent, MessageCause::SpeakerGone);
}

}  // namespace

std::vector<std::shared_ptr<DriveVolume>>::const_iterator FindMatchingVolume(
    std::vector<std::shared_ptr<DriveVolume>>::const_iterator first,
    std::vector<std::shared_ptr<DriveVolume>>::const_iterator last,
    const std::shared_ptr<DriveVolume>& remembered) {
    if (!remembered)
        return last;
    return std::find_if(first, last, [&](const std::shared_ptr<DriveVolume>& drive) {
        return drive && drive->GetDisplayName() == remembered->GetDisplayName() &&
               drive->GetName() == remembered->GetName();
    });
}

void VN2MainFrame::OnClickExport(wxCommandEvent&) {
    const SpeakerCall call = CallSpeaker([&] {
        const std::vector<VisualizedSpeaker*> locations = GetSpeakersToExport();
        std::shared_ptr<DriveVolume> remembered;
        for (std::size_t i = 0; i < locations.size(); ++i) {
            VisualizedSpeaker* icon = locations[i];
            const bool last = i + 1 == locations.size();
            // The icon first: only a listed icon may be asked for its speaker.
            if (!visualizer->IsListedIcon(icon) || !HasClient(icon->GetSpeaker())) {
                // Its speaker went while an earlier location's pages were open: nothing to
                // export there.
                QVR_LOG_DEBUG("A location lost its speaker during the export; skipped.");
                if (last && remembered) {
                    ExB6 done(this, wxID_ANY);
                    done.ShowModal();
                }
                continue;
            }
            std::shared_ptr<DriveVolume> drive = DoEQExport(icon, remembered);
            if (!drive)
                break;
            if (last) {
                ExB6 done(this, wxID_ANY);
                done.ShowModal();
            } else {
                ExA5 back(this, wxID_ANY, drive->GetDisplayName());
                if (back.ShowModal() != wxID_FORWARD)
                    break;
            }
            remembered = drive;
        }
    });
    if (!call.Done()) {
        // A speaker request failed: the speaker has reported itself lost (the lost report
        // tells the user); what is on the drive stays.
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnClickExport"));
    }
    if (export_button)
        export_button->Refresh();
}

std::vector<VisualizedSpeaker*> VN2MainFrame::GetSpeakersToExport() {
    std::vector<VisualizedSpeaker*> locations;
    if (!visualizer)
        return locations;
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers())
        if (icon->type() != SpeakerType::LFE)
            locations.push_back(icon);
    const bool missing = std::any_of(locations.begin(), locations.end(), [](const VisualizedSpeaker* icon) {
        return icon->GetSpeaker() == nullptr;
    });
    if (missing && confirm_export_missing_speakers) {
        ConfirmCancelDialog dialog(this, wxID_ANY, UiStrings::MessageCaption,
                                   UiStrings::MsgMissingSpeakersExport, true);
        const int answer = dialog.ShowModal();
        if (export_button)
            export_button->Refresh();
        if (answer != ConfirmCancelDialog::ContinueId)
            return {};
        confirm_export_missing_speakers = !dialog.GetDontShowAgain();
    }
    // The question ran the event loop: a location may have gone meanwhile, and a speaker
    // with it.
    auto gone = [this](const VisualizedSpeaker* icon) {
        return !visualizer->IsListedIcon(icon) || icon->GetSpeaker() == nullptr;
    };
    locations.erase(std::remove_if(locations.begin(), locations.end(), gone), locations.end());
    return locations;
}

std::shared_ptr<DriveVolume> VN2MainFrame::DoEQExport(VisualizedSpeaker* vs,
                                                      std::shared_ptr<DriveVolume> remembered) {
    wxASSERT_MSG(vs, "vs");
    if (!vs)
        return nullptr;
    ISpeakerClient* client = vs->GetSpeaker();
    wxASSERT_MSG(client, "client");
    if (!client)
        return nullptr;
    // Every page below runs the event loop; the speaker is used again only after it has been
    // found still on its location.
    const HeldSpeaker held = Hold(client);

    const ISpeakerClient::CurrentPreset current = client->GetCurrentPreset();
    const int preset = current.first;
    const std::string location = vs->GetLocationName();
    if (preset < 1 || preset > 8) {
        // The DIP switches select presets 1 to 8 only; a file for another preset could not
        // be chosen on the speaker.
        ShowMessageBox(
            FromUtf8("The speaker of " + Quoted(location) + " reports preset " + std::to_string(preset) +
                     ", which its DIP switches cannot select. Nothing was exported."),
            wxOK | wxICON_ERROR, this);
        return nullptr;
    }
    std::string preset_name = client->GetSpeakerEQName(current.second, preset);
    if (preset_name.empty())
        preset_name = "Preset " + std::to_string(preset);
    if (preset == 1)
        preset_name.clear();

    std::shared_ptr<DriveVolume> cur;
    for (;;) {
        const DriveWaitResult wait = WaitForDrives(remembered);
        if (wait.drives.empty())
            return nullptr;
        if (remembered && !wait.found) {
            ExC5 missing(this, wxID_ANY, remembered->GetDisplayName());
            const int answer = missing.ShowModal();
            if (answer == wxID_FORWARD)
                remembered.reset();
            else if (answer != wxID_BACKWARD)
                return nullptr;
            continue;
        }
        cur = wait.drives.front();
        if (wait.drives.size() > 1) {
            ExB1 choose(this, wxID_ANY);
            if (choose.ShowModal() != wxID_FORWARD)
                return nullptr;
            cur = choose.GetSelectedVolume();
            if (!cur)
                return nullptr;
        } else if (!remembered || cur != remembered) {
            ExA1b confirm(this, wxID_ANY, cur->GetDisplayName());
            if (confirm.ShowModal() != wxID_FORWARD)
                return nullptr;
        }
        if (!IsFAT32(cur->GetName())) {
            const int answer = ShowMessageBox(
                FromUtf8("The selected drive is formatted with the " + GetFileSystemName(cur->GetName()) +
                         " filesystem. Export only supports the FAT32 filesystem. Please selected "
                         "another drive."),
                wxOK | wxCANCEL | wxICON_ERROR, this);
            if (answer != wxOK)
                return nullptr;
            continue;
        }
        ExB2 overwrite(this, wxID_ANY, cur, location, preset_name);
        if (overwrite.GetItemCount() == 0)
            break;
        const int answer = overwrite.ShowModal();
        if (answer == wxID_FORWARD)
            break;
        if (answer != wxID_BACKWARD)
            return nullptr;
    }

    client = StillThere(held);
    if (!client || !visualizer->IsListedIcon(vs) || vs->GetSpeaker() != client) {
        SpeakerGoneMessage(this, location);
        return nullptr;
    }
    std::string path = cur->GetName();
    if (path.empty() || path.back() != '/')
        path += '/';
    path += ExportFileName;
    // Written to a temporary file and renamed: a failure leaves no half-written file.
    if (!WriteEQFile(path, *client, IsOnline())) {
        ShowMessageBox(FromUtf8("Unable to open the file on the removable drive. Please check that the drive "
                                "is available and that it is not read-only."),
                       wxOK | wxICON_ERROR, nullptr);
        return nullptr;
    }

    ExB3 switches(this, wxID_ANY, preset - 1, cur->GetDisplayName(), location);
    if (switches.ShowModal() != wxID_OK)
        return nullptr;
    ExB4 plug(this, wxID_ANY, cur->GetDisplayName(), location);
    if (plug.ShowModal() != wxID_OK)
        return nullptr;
    return cur;
}

VN2MainFrame::DriveWaitResult VN2MainFrame::WaitForDrives(std::shared_ptr<DriveVolume> remembered) {
    DriveWaitResult result;
    result.drives = GetRemovableDrives();
    if (remembered && FindMatchingVolume(result.drives.cbegin(), result.drives.cend(), remembered) !=
                          result.drives.cend()) {
        // The remembered object itself, so that the caller knows the drive by identity.
        result.found = true;
        result.drives = {remembered};
        return result;
    }
    bool first_page = true;
    while (result.drives.empty()) {
        int answer = wxID_CANCEL;
        if (first_page) {
            ExA1 insert(this, wxID_ANY);
            answer = insert.ShowModal();
        } else {
            ExA2 none(this, wxID_ANY);
            answer = none.ShowModal();
        }
        if (answer != wxID_FORWARD)
            return DriveWaitResult{};
        first_page = false;
        result.drives = GetRemovableDrives();
    }
    return result;
}
