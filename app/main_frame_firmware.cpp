/*
 * Handles the speaker list's firmware download item and the download start by writing one debug
 * log line each; neither touches the speaker.
 */
#include "app/main_frame.h"

#include "QVRConnect/DebugLog.h"

// Firmware download to one networked speaker.
void VN2MainFrame::OnDownloadFirmwareItem(wxCommandEvent&) {
    QVR_LOG_DEBUG("Firmware download not available in this build.");
}

void VN2MainFrame::StartFirmwareDownload(ISpeakerClient*) {
    QVR_LOG_DEBUG("Firmware download not available in this build.");
}
