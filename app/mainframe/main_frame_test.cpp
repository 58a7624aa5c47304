// VN2MainFrame: the developer tests. The File menu's "&Test" item (present only when Shift is
// held while the window is built) alternates the active speaker between the first two listed
// speakers; three more operations are reachable from a debugger or a test only.
#include "app/mainframe/main_frame.h"

#include <chrono>
#include <string>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/SpeakerCall.h"
#include "app/model/StandardLayouts.h"
#include "app/model/UiStrings.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/MessageBoxes.h"

namespace {

// Simulated input reaches a control only through the event loop: let it run until the
// combo box shows `text` or the deadline passes.
bool WaitForSelection(wxComboBox* box, const wxString& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (box->GetStringSelection() != text) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (wxTheApp)
            wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

bool SelectBySimulatedInput(wxComboBox* box, const wxString& text) {
    box->SetFocus();
    if (wxTheApp)
        wxTheApp->Yield(true);
    wxUIActionSimulator sim;
    if (!sim.Select(text))
        return false;
    return WaitForSelection(box, text);
}

}  // namespace

void VN2MainFrame::OnMenuTest(wxCommandEvent&) {
    if (tester_timer.IsRunning())
        tester_timer.Stop();
    else
        tester_timer.StartOnce(tester_delays.first_ms);
}

void VN2MainFrame::OnTesterTimer(wxTimerEvent&) {
    const int count = static_cast<int>(speaker_list->GetCount());
    wxASSERT_MSG(count == 2, "count == 2");
    int index = speaker_list->GetSelection();
    if (index == wxNOT_FOUND)
        index = 0;
    wxASSERT_MSG(index == 0 || index == 1, "index == 0 || index == 1");
    const int next = (index + 1) % 2;
    if (next < count)
        speaker_list->SetSelection(next);
    // The list and `clients` agree online; a position without a client means none.
    const SpeakerCall call = CallSpeaker([&] { RefreshActiveClient(); });
    if (!call.Done())
        QVR_LOG_DEBUG("Test tick failed: " + call.ErrorText());
    tester_timer.StartOnce(tester_delays.next_ms);
}

void VN2MainFrame::OnMenuDumpMessageLog(wxCommandEvent&) {
    const auto log = CopyMessageLog();
    QVR_LOG_DEBUG("*** Dumping " + std::to_string(log.size()) + " messages. ***");
    for (const MessageLogEntry& entry : log) {
        QVR_LOG_DEBUG(entry.message);
        QVR_LOG_DEBUG("    " + entry.response);
    }
    QVR_LOG_DEBUG("*** End Dump Messages ***");
}

void VN2MainFrame::OnMenuTestAESEBU(wxCommandEvent&) {
    if (clients.empty()) {
        ShowMessageBox(UiStrings::MsgNeedAClient, wxOK, this);
        return;
    }
    ISpeakerClient* client = clients.front();
    // A failed request has queued the speaker's Lost event; the test ends here.
    const SpeakerCall call = CallSpeaker([&] {
        const AESEBUMode original = client->DoGetAESEBUMode();
        for (AESEBUMode mode : {AESEBUMode::Channel1, AESEBUMode::Both, AESEBUMode::Channel2}) {
            client->DoSetAESEBUMode(mode);
            if (client->DoGetAESEBUMode() == mode)
                QVR_LOG_DEBUG("Mode set successfully.");
            else
                QVR_LOG_DEBUG("Mode did not match after set.");
        }
        client->DoSetAESEBUMode(original);
    });
    if (!call.Done())
        QVR_LOG_DEBUG("AES/EBU test failed: " + call.ErrorText());
}

void VN2MainFrame::OnMenuTestConfigs(wxCommandEvent&) {
    const bool offline = SelectBySimulatedInput(online_box, UiStrings::ModeOffline);
    wxASSERT_MSG(offline, "Cannot select offline mode.");
    int counter = 0;
    for (std::size_t i = 0; i < GetConfigNames().size(); ++i) {
        const wxString name = GetConfigNames()[i];
        const bool selected = SelectBySimulatedInput(config_box, name);
        wxASSERT_MSG(selected, "Unable to select config");
        if (!selected)
            continue;
        ++counter;
        if (name != UiStrings::LayoutCustom) {
            wxASSERT_MSG(visualizer->GetSpeakers().size() == configs[i]->speakers.size(),
                         "Speaker config count does not match.");
        }
    }
    QVR_LOG_DEBUG("Counter is " + std::to_string(counter));
}
