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
#include "QVRConnect/FirmwareImage.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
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
    // Read while the speaker is known to be there; the version is the one its handshake read.
    if (client) {
        IgnoreEx([&] { speaker_address = client->GetIPAddress(); });
        IgnoreEx([&] { speaker_id = client->GetFirmwareVersion().speaker_id; });
    }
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
    // reaches a dialog being taken apart, then waited for, as it uses the speaker (or left
    // behind while it only reads its file).
    to_window.Close();
    JoinOrLeaveBehind();
}

bool FWProgress::GoesTo(ISpeakerClient* speaker) const {
    if (!speaker)
        return false;
    if (speaker == client)
        return true;
    std::string address;
    std::string id;
    IgnoreEx([&] { address = speaker->GetIPAddress(); });
    IgnoreEx([&] { id = speaker->GetFirmwareVersion().speaker_id; });
    return (!address.empty() && address == speaker_address) || (!id.empty() && id == speaker_id);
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
    transfer = std::make_shared<Transfer>();
    download_thread = std::thread(&FWProgress::RunDownload, transfer,
                                  image_reader ? image_reader : ImageReader(&ReadFirmwareImage), client,
                                  firmware_path, to_window.Link(), this);
}

void FWProgress::RunDownload(std::shared_ptr<Transfer> transfer, ImageReader read, ISpeakerClient* speaker,
                             std::string path, WindowLink link, FWProgress* dialog) {
    // Nothing may escape a thread: an exception here would end the program.
    std::string image;
    bool threw = false;
    std::string reason;
    try {
        image = read(path);
    } catch (const std::exception& e) {
        threw = true;
        reason = e.what();
    }
    int reading = Transfer::Reading;
    if (!transfer->phase.compare_exchange_strong(reading, Transfer::Sending)) {
        // Left behind while it read: the speaker and the dialog may both be gone.
        return;
    }
    if (!threw) {
        const SpeakerCall call = CallSpeaker([&] { speaker->SendFirmware(image, link); });
        threw = !call.Done();
        reason = call.ErrorText();
    }
    // The last word of the thread, after every event of the transfer itself.
    link.Post([dialog, threw, reason] { dialog->OnTransferEnded(threw, reason); });
}

bool FWProgress::JoinOrLeaveBehind() {
    if (!download_thread.joinable())
        return false;
    int reading = Transfer::Reading;
    if (transfer && transfer->phase.compare_exchange_strong(reading, Transfer::LeftBehind)) {
        QVR_LOG_DEBUG("Firmware file still being read: the download is abandoned before anything was sent.");
        download_thread.detach();
        return true;
    }
    download_thread.join();
    return false;
}

void FWProgress::JoinDownload() {
    if (download_thread.joinable())
        download_thread.join();
}

void FWProgress::ReleaseSpeaker() {
    // A transfer not yet started stays scheduled: its start reports that the speaker went.
    client = nullptr;
    if (JoinOrLeaveBehind()) {
        // It had sent nothing: it ends as a transfer whose speaker went before it started.
        to_window.Post([this] { OnTransferEnded(true, ToUtf8(UiStrings::MsgFirmwareSpeakerGone)); });
    }
}

void FWProgress::StopTransfer() {
    delete start_timer;
    start_timer = nullptr;
    client = nullptr;
    // The download checks the link before each block.
    to_window.Close();
    JoinOrLeaveBehind();
}

void FWProgress::EndWithoutDisplay() {
    client = nullptr;
    to_window.Close();
    JoinOrLeaveBehind();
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
