#include "app/mainframe/main_frame.h"

#include <exception>
#include <string>

#include "QVRConnect/DebugLog.h"
#include "app/delivery/NewFWUSB.h"

// The File menu's USB firmware disk. The dialog reports its own outcome to the user, so its
// result is of no further use here.
void VN2MainFrame::OnCreateUSBFirmware(wxCommandEvent&) {
    try {
        NewFWUSB dialog(this, wxID_ANY);
        dialog.ShowModal();
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("USB firmware disk failed: ") + e.what());
    }
}
