#include "app/delivery/FWProgress.h"

#include <utility>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"

FWProgress::FWProgress(wxWindow* parent, wxWindowID id, ISpeakerClient* client_, const std::string& path,
                       int start_delay_ms)
    : wxDialog(parent, id, UiStrings::TitleProgress, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      client(client_),
      firmware_path(path) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddStretchSpacer(1);
    auto* warning = new wxStaticText(this, wxID_ANY, UiStrings::FirmwareProgramming);
    warning->SetForegroundColour(ThemeColours::White);
    sizer->Add(warning, wxSizerFlags().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(40);
    auto* label = new wxStaticText(this, wxID_ANY, UiStrings::FirmwareProgressLabel);
    label->SetForegroundColour(ThemeColours::White);
    sizer->Add(label, wxSizerFlags().Border(wxLEFT, 20));
    sizer->AddSpacer(20);
    progress_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    sizer->Add(progress_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddStretchSpacer(1);
    SetBackgroundColour(ThemeColours::WindowBackground);
    SetSizer(sizer);
    Layout();
    // Over the window that opens it, the second and later ones too: a new window's place is
    // otherwise the window manager's choice, which may be a corner of the screen.
    CentreOnParent();

    Bind(EVT_FIRMWARE_DOWNLOAD, &FWProgress::OnFirmwareEvent, this);
    start_timer = new wxTimer(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, &FWProgress::OnStartTimer, this, start_timer->GetId());
    start_timer->StartOnce(start_delay_ms);
}

FWProgress::~FWProgress() {
    QVR_LOG_DEBUG("FWProgress destroyed");
    delete start_timer;
    // The thread reports through the link: closed first, so that nothing it still sends
    // reaches a dialog being taken apart, then waited for, as it uses the speaker.
    to_window.Close();
    JoinDownload();
}

void FWProgress::OnStartTimer(wxTimerEvent&) {
    QVR_LOG_DEBUG("Start");
    delete start_timer;
    start_timer = nullptr;
    if (!client) {
        Finish(Outcome::Failed, UiStrings::MsgFirmwareFailed + UiStrings::MsgFirmwareSpeakerGone,
               wxICON_ERROR);
        return;
    }
    if (download_thread.joinable())
        return;
    download_thread = std::thread(&FWProgress::RunDownload, this, client, firmware_path);
}

void FWProgress::RunDownload(ISpeakerClient* speaker, std::string path) {
    // Nothing may escape a thread: an exception here would end the program.
    const SpeakerCall call = CallSpeaker([&] { speaker->DownloadFirmware(path, to_window.Link()); });
    const bool threw = !call.Done();
    const std::string reason = call.ErrorText();
    // The last word of the thread, after every event of the transfer itself.
    to_window.Post([this, threw, reason] { OnTransferEnded(threw, reason); });
}

void FWProgress::JoinDownload() {
    if (download_thread.joinable())
        download_thread.join();
}

void FWProgress::ReleaseSpeaker() {
    // A transfer not yet started stays scheduled: its start reports that the speaker went.
    client = nullptr;
    JoinDownload();
}

void FWProgress::StopTransfer() {
    delete start_timer;
    start_timer = nullptr;
    client = nullptr;
    // The download checks the link before each block.
    to_window.Close();
    JoinDownload();
}

void FWProgress::OnFirmwareEvent(FirmwareDownloadEvent& event) {
    switch (event.GetStage()) {
        case FirmwareDownloadEvent::Start:
            QVR_LOG_DEBUG("Start, " + std::to_string(event.GetValue()) + " blocks");
            stopwatch.Start();
            if (event.GetValue() > 0)
                progress_gauge->SetRange(event.GetValue());
            break;
        case FirmwareDownloadEvent::BlockAccepted:
            QVR_LOG_DEBUG("Block " + std::to_string(event.GetValue()));
            if (event.GetValue() + 1 <= progress_gauge->GetRange())
                progress_gauge->SetValue(event.GetValue() + 1);
            break;
        case FirmwareDownloadEvent::Finished: {
            QVR_LOG_DEBUG("Download done");
            if (outcome != Outcome::Pending)
                break;
            // The finish event is the download's last; the thread ends right after it.
            JoinDownload();
            const long long ms = stopwatch.TimeInMicro().GetValue() / 1000;
            Finish(Outcome::Completed,
                   UiStrings::MsgFirmwareComplete + wxString::Format("%lld", ms) +
                       UiStrings::MsgFirmwareCompleteUnit,
                   wxICON_INFORMATION);
            break;
        }
        default:
            break;
    }
}

void FWProgress::OnTransferEnded(bool threw, const std::string& what) {
    JoinDownload();
    // A completed download has been reported by its finish event already.
    if (outcome != Outcome::Pending)
        return;
    // Speaker texts are bytes, not necessarily UTF-8: Latin-1 keeps every byte readable.
    wxString reason = FromUtf8(what);
    if (reason.empty() && !what.empty())
        reason = wxString(what.data(), wxConvISO8859_1, what.size());
    if (!threw || reason.empty())
        reason = UiStrings::MsgFirmwareNotFinished;
    QVR_LOG_DEBUG("Firmware download failed: " + ToUtf8(reason));
    Finish(Outcome::Failed, UiStrings::MsgFirmwareFailed + reason, wxICON_ERROR);
}

void FWProgress::Finish(Outcome result, const wxString& text, long icon) {
    // Set first: the message box runs a nested event loop in which later events arrive.
    outcome = result;
    // A window that is closing deletes this dialog at its next idle time, which a message
    // box's own event loop would reach while this handler still runs: say nothing then.
    wxWindow* owner = GetParent();
    const bool closing =
        IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(this)) ||
        (owner && (owner->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(owner))));
    if (closing) {
        QVR_LOG_DEBUG("Firmware download result not shown: the window is closing.");
        return;
    }
    ShowMessageBox(text, wxOK | icon, this);
    if (IsModal())
        EndModal(EndCode);
    else {
        SetReturnCode(EndCode);
        Hide();
    }
}
