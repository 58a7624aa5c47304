#include "app/main_frame.h"

#include "QVRConnect/DebugLog.h"

// The File menu's USB firmware disk.
void VN2MainFrame::OnCreateUSBFirmware(wxCommandEvent&) {
    QVR_LOG_DEBUG("USB firmware disk dialog not available in this build.");
}
