#include "app/main_frame.h"

#include "QVRConnect/DebugLog.h"

// EQ text files: export of the active speaker's EQ from the File menu, import into the
// placed speakers.
void VN2MainFrame::OnMenuExportEq(wxCommandEvent&) {
    QVR_LOG_DEBUG("EQ export not available in this build.");
}
