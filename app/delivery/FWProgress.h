#pragma once
// The progress dialog of a network firmware download to one speaker. A second after it
// opens, it runs ISpeakerClient::DownloadFirmware on a thread of its own and follows the
// speaker's FirmwareDownloadEvents with a gauge until the completion (or failure) message.
// The thread reaches the dialog only through the dialog's link (progress events and its
// ending), so nothing it sends touches a dialog that has gone.
//
// The dialog does not own the speaker. The window that does calls ReleaseSpeaker before it
// deletes the speaker, so that no transfer is running on a speaker that has gone. Closing
// the dialog with its close box only hides it: the transfer goes on and its result is still
// reported.
//
// The thread reads the whole firmware file first (ReadFirmwareImage) and sends nothing before
// it has: a file that holds the read (a stalled network share) holds nothing but the thread.
// While it reads, the dialog can leave it behind (ReleaseSpeaker, StopTransfer, its
// destructor): the thread then ends on its own once the read returns, sending nothing and
// touching neither the speaker nor the dialog. Once it sends, it is waited for: each block
// and command has its deadline.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/stopwatch.h>

#include "QVRConnect/ThreadToWindow.h"

class FirmwareDownloadEvent;
class ISpeakerClient;
class wxGauge;
class wxTimer;
class wxTimerEvent;

class FWProgress : public wxDialog {
public:
    // How the transfer ended, as the dialog reported it to the user.
    enum class Outcome { Pending, Completed, Failed };

    // The code the dialog ends with once the transfer is over, completed or failed.
    static constexpr int EndCode = 4;

    // `path` is the firmware file as UTF-8. `start_delay_ms` is the wait before the
    // transfer starts (tests shorten it).
    FWProgress(wxWindow* parent, wxWindowID id, ISpeakerClient* client, const std::string& path,
               int start_delay_ms = 1000);
    ~FWProgress() override;

    // How the thread reads the firmware file (ReadFirmwareImage unless a test gives one that
    // holds the read, as a stalled network share would). Before the start only.
    using ImageReader = std::function<std::string(const std::string& path)>;
    void SetImageReader(ImageReader reader) { image_reader = std::move(reader); }

    // The speaker the firmware goes to; null once it has been released.
    ISpeakerClient* GetClient() const { return client; }
    const std::string& GetFirmwarePath() const { return firmware_path; }
    Outcome GetOutcome() const { return outcome; }
    // True while the download thread has been started and not yet joined (or left behind).
    bool IsTransferRunning() const { return download_thread.joinable(); }
    // Whether the download goes to the speaker `speaker` is: the same object, or one at the
    // same address or with the same speaker ID as the speaker had when the dialog opened (a
    // speaker that was lost while its transfer ran and is listed again is the same speaker).
    bool GoesTo(ISpeakerClient* speaker) const;
    // True from the dialog's opening until its result has been reported, while it still has
    // its speaker: a transfer scheduled (the start timer has not fired yet) or under way.
    bool IsDownloadPending() const { return outcome == Outcome::Pending && (client || IsTransferRunning()); }

    // The owner of the speaker calls this before deleting it: a transfer not yet started
    // never starts, a running one is waited for (it ends within the speaker's own
    // time-outs once the speaker's connection has gone). Later events name no speaker.
    void ReleaseSpeaker();
    // The window that owns the dialog is ending: a transfer not yet started never starts, a
    // running one sends no further block (the speaker is told the download ended early,
    // "NPGM") and is waited for, so that nothing of it follows the speaker's "DISCONNECT". The
    // dialog reports nothing more; it goes with its window.
    void StopTransfer();
    // The display has gone: StopTransfer without a single toolkit call (the start timer is
    // left alone: the program ends).
    void EndWithoutDisplay();

    wxGauge* progress_gauge = nullptr;

    // Handlers (public so that tests can drive them the way the framework does).
    void OnStartTimer(wxTimerEvent& event);
    void OnFirmwareEvent(FirmwareDownloadEvent& event);
    // The download thread's last word: whether DownloadFirmware threw, and its text.
    void OnTransferEnded(bool threw, const std::string& what);

private:
    // What the download thread shares with the dialog: whether it still reads its file, sends,
    // or has been left behind. Whichever of the two moves it on from Reading first decides.
    struct Transfer {
        enum Phase { Reading, Sending, LeftBehind };
        std::atomic<int> phase{Reading};
    };
    static void RunDownload(std::shared_ptr<Transfer> transfer, ImageReader read, ISpeakerClient* speaker,
                            std::string path, WindowLink link, FWProgress* dialog);
    // Waits for the thread, or leaves it behind while it still reads its file (true then).
    bool JoinOrLeaveBehind();
    void JoinDownload();
    // Shows the result and ends the dialog (the modal loop, or hides it when not modal).
    void Finish(Outcome result, const wxString& text, long icon);

    std::thread download_thread;
    std::shared_ptr<Transfer> transfer;
    ImageReader image_reader;
    ISpeakerClient* client;
    // Who the speaker is (GoesTo), read when the dialog opened.
    std::string speaker_address;
    std::string speaker_id;
    std::string firmware_path;
    wxTimer* start_timer = nullptr;
    wxStopWatch stopwatch;
    Outcome outcome = Outcome::Pending;
    // The download thread's way to the dialog (progress events, its end).
    ThreadToWindow to_window{this};
};
