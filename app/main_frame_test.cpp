#include "app/main_frame.h"

#include "QVRConnect/DebugLog.h"

// The developer tests of the File menu's hidden "&Test" item.
void VN2MainFrame::OnMenuTest(wxCommandEvent&) {
    QVR_LOG_DEBUG("Test menu not available in this build.");
}
