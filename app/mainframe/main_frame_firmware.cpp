// VN2MainFrame: firmware download to one networked speaker (the speaker list menu's
// "Download Firmware..." item).
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "QVRConnect/DebugLog.h"
#include "app/delivery/FWProgress.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"

void VN2MainFrame::OnDownloadFirmwareItem(wxCommandEvent& event) {
    // The menu carries the right-clicked speaker; it may have gone while the menu was open.
    ISpeakerClient* client = SpeakerOfMenuEvent(event);
    if (!client) {
        QVR_LOG_DEBUG("The speaker of the firmware download is no longer connected.");
        return;
    }
    try {
        StartFirmwareDownload(client);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Firmware download failed: ") + e.what());
    }
}

std::optional<std::string> VN2MainFrame::ChooseFirmwareFile() {
    FileRequest request;
    request.kind = FileKind::Firmware;
    request.title = UiStrings::SpecifyFirmwareTitle;
    request.wildcard = UiStrings::FirmwareWildcard;
    return AskForFile(file_chooser, this, request);
}

void VN2MainFrame::StartFirmwareDownload(ISpeakerClient* client) {
    if (!HasClient(client))
        return;
    // A speaker takes one download at a time: the blocks of two transfers would reach it mixed,
    // and a closed Progress window leaves its transfer running unseen.
    if (RefuseSecondFirmwareDownload(client))
        return;
    const HeldSpeaker held = Hold(client);
    const std::string speaker = SpeakerInMessage(client);
    const auto path = ChooseFirmwareFile();
    if (!path || path->empty())
        return;
    // The file dialog ran the event loop: the speaker may have gone meanwhile, and the
    // question names nothing that is not there.
    client = StillThere(held);
    if (!client) {
        TellFirmwareSpeakerGone(speaker);
        return;
    }
    if (ShowMessageBox(UiStrings::MsgFirmwareDownload, wxOK | wxCANCEL, this) != wxOK)
        return;
    // So may the question.
    client = StillThere(held);
    if (!client) {
        TellFirmwareSpeakerGone(speaker);
        return;
    }
    if (RefuseSecondFirmwareDownload(client))
        return;
    fw_progress = new FWProgress(this, wxID_ANY, client, *path);
    fw_progress->ShowModal();
}

std::vector<FWProgress*> VN2MainFrame::FirmwareProgressWindows() const {
    std::vector<FWProgress*> windows;
    for (wxWindow* child : GetChildren())
        if (auto* progress = dynamic_cast<FWProgress*>(child))
            windows.push_back(progress);
    return windows;
}

bool VN2MainFrame::FirmwareDownloadPending(ISpeakerClient* client) const {
    // Matched by who the speaker is: a speaker lost while its transfer ran, retired until the
    // transfer has ended and listed again meanwhile, is the same speaker.
    const auto windows = FirmwareProgressWindows();
    return client && std::any_of(windows.begin(), windows.end(), [client](const FWProgress* progress) {
               return progress->IsDownloadPending() && progress->GoesTo(client);
           });
}

bool VN2MainFrame::RefuseSecondFirmwareDownload(ISpeakerClient* client) {
    if (!FirmwareDownloadPending(client))
        return false;
    QVR_LOG_DEBUG("A firmware download to this speaker is under way; a second one is refused.");
    ShowMessageBox(FromUtf8("A firmware download to the speaker " + SpeakerInMessage(client) +
                            " is already running. A speaker takes one download at a time: start the "
                            "next one when this one has ended."),
                   wxOK | wxICON_ERROR, this);
    return true;
}

void VN2MainFrame::TellFirmwareSpeakerGone(const std::string& speaker) {
    QVR_LOG_DEBUG("The speaker of the firmware download is no longer connected.");
    ShowMessageBox(FromUtf8("The speaker " + speaker + " is no longer connected. No firmware was sent."),
                   wxOK | wxICON_ERROR, this, MessageCause::SpeakerGone);
}

bool VN2MainFrame::FirmwareDownloadRunning(const ISpeakerClient* client) const {
    const auto windows = FirmwareProgressWindows();
    return client && std::any_of(windows.begin(), windows.end(), [client](FWProgress* progress) {
               return progress->GetClient() == client && progress->IsTransferRunning();
           });
}

void VN2MainFrame::ReleaseFirmwareDownloads(const ISpeakerClient* client) {
    for (FWProgress* progress : FirmwareProgressWindows())
        if (progress->GetClient() && (!client || progress->GetClient() == client))
            progress->ReleaseSpeaker();
}

void VN2MainFrame::StopFirmwareDownloads() {
    for (FWProgress* progress : FirmwareProgressWindows())
        progress->StopTransfer();
}

void VN2MainFrame::EndFirmwareDownloadsWithoutDisplay() {
    for (FWProgress* progress : FirmwareProgressWindows())
        progress->EndWithoutDisplay();
}
