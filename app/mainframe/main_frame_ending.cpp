// VN2MainFrame: every way the window ends, in one place. The close button and File > Exit ask
// the save question; a termination signal ends without questions (the recovery file keeps
// unsaved work); the window switch replaces the window. Each goes through ShutDown, which ends
// the pop-up, the firmware downloads and the speakers in one order before the window goes; the
// destructor covers a window destroyed any other way (tests).
#include "app/mainframe/LocationTasks.h"
#include "app/mainframe/main_frame.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ForEachAtOnce.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/FirmwareCopy.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/mainframe/SpeakerHandshake.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/UiStrings.h"
#include "app/popups/SpeakerTrim.h"
#include "app/widgets/EndingWindows.h"
#include "app/widgets/MessageBoxes.h"

VN2MainFrame::~VN2MainFrame() {
    // A window destroyed without its ending order (tests) still ends its pop-up before the
    // speaker the pop-up holds is deleted.
    EndingWindows::Begin(this);
    EndSpeakerTrim();
    for (const UntoldRefusal& refusal : untold_refusals)
        LogUntold(refusal.text);
    untold_refusals.clear();
    // What the server and the speakers' threads still report finds the window gone.
    CloseSinkLink();
    refused_speakers.clear();
    if (discovery_running) {
        discovery_running = false;
        discover_timer.Stop();
        wxEndBusyCursor();
    }
    // ShutDown has normally deleted the clients; a window destroyed any other way has not.
    cur_client = nullptr;
    // A firmware download must not outlive its speaker, nor the asking of its states, nor the
    // reads of its selection.
    EndWorkBesideTheWindow(nullptr);
    ReleaseFirmwareDownloads(nullptr);
    for (auto& query : state_queries)
        query->Cancel();
    state_queries.clear();
    // No handshake thread may queue to this window once it has gone.
    for (auto& handshake : handshakes)
        handshake->Cancel();
    while (!handshakes.empty()) {
        std::unique_ptr<SpeakerHandshake> handshake = std::move(handshakes.front());
        handshakes.pop_front();
        handshake->Join();
        ISpeakerClient* client = handshake->Client();
        handshake.reset();
        client->Unsubscribe(this);
        delete client;
    }
    for (ISpeakerClient* client : clients) {
        if (dynamic_cast<SpeakerClient*>(client))
            client->Unsubscribe(this);
        delete client;
    }
    clients.clear();
    DeleteRetiredClients();
    StopServer();
}

bool VN2MainFrame::ConfirmSaveIfDirty(const wxString& question) {
    if (!IsConfigDirty())
        return true;
    const int answer = ShowMessageBox(question, wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
    if (answer == wxYES)
        return SaveConfiguration(true);
    if (answer == wxCANCEL)
        return false;
    return true;
}

void VN2MainFrame::OnClose(wxCloseEvent&) {
    // What was typed is sent before the question: the answer covers it.
    SettleBeforeEnding();
    if (ConfirmSaveIfDirty(UiStrings::MsgConfigChanged))
        ShutDown();
}

void VN2MainFrame::OnExit(wxCommandEvent&) {
    SettleBeforeEnding();
    if (ConfirmSaveIfDirty(UiStrings::MsgConfigChanged))
        ShutDown();
}

void VN2MainFrame::SwitchToTOVEK() {
    SettleBeforeEnding();
    if (ConfirmSaveIfDirty(UiStrings::MsgConfigChanged))
        SwitchTo(GuiScreen::TOVEK);
}

// The rule for text the user typed and has not confirmed when the panel ends: the ending takes
// the keyboard focus from its box first, as a click elsewhere would, and then cancels what is
// open. A box that sends its value when it loses the focus (a box of the delay and trim pop-up,
// a field of an EQ band row) sends it, before the save question or the recovery file, which
// therefore hold it, and a speaker's refusal of it is told in a box while the window is whole
// (logged when the panel ends on a signal); a box that only Enter or its dialog's OK takes (a
// name, the standby time, the preset box, a new configuration, a file name) is dropped, as the
// dialog's Cancel drops it. A save question answered Cancel leaves the box as it was: it sends
// again only once the user changes it.
void VN2MainFrame::SettleBeforeEnding() {
    if (auto* trim = static_cast<SpeakerTrim*>(speaker_trim))
        trim->SettleTypedText();
    if (eq_window)
        eq_window->SettleTypedText();
    // What the speakers' threads and the sends above have queued reaches the window now (a band
    // the speaker took, its record; a speaker lost), while everything it names is still there.
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    TellRefusals();
}

namespace {

// The longest the ending waits for a speaker's answer to what it still sends (a typed value, the
// "DISCONNECT"): the panel ends within two seconds of being asked, whatever the speakers do.
constexpr std::chrono::milliseconds EndingAnswerWait{1000};

}  // namespace

void VN2MainFrame::ShutDown() {
    // What still waits for a speaker's answer (a selection's reads, a states query) gives up.
    CutShortSpeakerWaits();
    const SpeakerWaitBound bound(EndingAnswerWait);
    // The question is answered, or the recovery file written: the user's work is settled.
    ending_settled = true;
    SettleBeforeEnding();
    // A pop-up, a download or a queued report never outlives what it uses: each ends here, in
    // this order, before the speakers are deleted and the window goes.
    EndSpeakerTrim();
    StopFirmwareDownloads();
    // A USB firmware copy that its dialog left to end on its own (a drive slow to take its
    // last chunk) removes its temporary now, waited for no longer than the copy's bound.
    StopFirmwareDiskCopies();
    DisconnectAllClients();
    // What a read brought into range and no box has told yet goes to the log.
    values_brought_timer.Stop();
    for (const ValuesBrought& untold : values_brought)
        LogUntold(FromUtf8(ValuesBroughtIntoRangeText(untold.speaker, untold.reported)));
    values_brought.clear();
    if (!lost_speakers.empty()) {
        // The report would come over a window that is going.
        lost_timer.Stop();
        LogUntold(FromUtf8(TakeLostSpeakersReport()));
    }
    SaveSettings();
    // From here on nothing of the window runs: the toolkit's last focus and idle events, and
    // the calls still queued to it, find it ending.
    EndingWindows::Begin(this);
    Destroy();
}

bool VN2MainFrame::ShutDownWithoutQuestions() {
    // Nobody is there to answer the save question: the changes are kept in a file of their
    // own first, since disconnecting the speakers may take a while. The next start offers it.
    const SpeakerWaitBound bound(EndingAnswerWait);
    SettleBeforeEnding();
    const std::string kept = SaveRecoveryFile();
    if (!kept.empty())
        RememberRecoveredConfig(kept);
    ShutDown();
    return true;
}

// The display has gone, in whatever handler or modal loop the window was: nothing of the window
// may be touched (no control, no box, no pop-up, no window deleted). Only what lives apart from
// it: the configuration, the downloads' threads, the speakers' connections, the files. The
// clients are not deleted (their observers are windows); the program ends right after.
void VN2MainFrame::EndWithoutDisplay() {
    CutShortSpeakerWaits();
    const SpeakerWaitBound bound(EndingAnswerWait);
    if (!ending_settled) {
        ending_settled = true;
        const std::string kept = SaveRecoveryFile();
        if (!kept.empty())
            RememberRecoveredConfig(kept);
    }
    EndFirmwareDownloadsWithoutDisplay();
    // A USB firmware copy stops and removes its temporary (it makes no toolkit call).
    StopFirmwareDiskCopies();
    for (const UntoldRefusal& refusal : untold_refusals)
        LogUntold(refusal.text);
    untold_refusals.clear();
    if (!lost_speakers.empty())
        LogUntold(FromUtf8(TakeLostSpeakersReport()));

    // Every speaker still held, listed or not, is sent its "DISCONNECT", each on a thread of its
    // own: closing takes one time-out however many stay silent.
    for (auto& query : state_queries)
        query->Cancel();
    if (selection)
        selection->Abandon();
    if (location_tasks)
        location_tasks->Abandon();
    for (auto& handshake : handshakes)
        handshake->Cancel();
    std::vector<ISpeakerClient*> parting;
    for (ISpeakerClient* client : clients)
        if (dynamic_cast<SpeakerClient*>(client))
            parting.push_back(client);
    for (auto& handshake : handshakes)
        parting.push_back(handshake->Client());
    ForEachAtOnce(
        parting,
        [](ISpeakerClient* client) {
            const SpeakerCall call = CallSpeaker([&] { client->Disconnect(false); });
            if (!call.Done())
                QVR_LOG_DEBUG("Disconnect failed: " + call.ErrorText());
        },
        [](ISpeakerClient*) { return true; });
    for (auto& handshake : handshakes)
        handshake->Join();
    SaveSettings();
}

void VN2MainFrame::DisconnectAllClients() {
    QVR_LOG_DEBUG("Disconnecting clients");
    // Every speaker goes: what the locations' tasks still ask of them ends, unapplied.
    if (location_tasks)
        location_tasks->Abandon();
    // No editor, icon highlight or pop-up may keep a speaker that is about to be deleted.
    const SpeakerCall cleared = CallSpeaker([&] { SetActiveClient(nullptr); });
    if (!cleared.Done())
        QVR_LOG_DEBUG("Clearing the active speaker failed: " + cleared.ErrorText());
    tester_timer.Stop();
    // Take the list first: deleting a client may run handlers that look at `clients`.
    std::vector<ISpeakerClient*> going;
    going.swap(clients);
    // None of them is told of as refused any more: they all go.
    for (ISpeakerClient* client : going)
        ForgetRefused(client);
    if (speaker_list)
        speaker_list->Clear();
    known_states.clear();
    // Speakers not listed yet are sent their "DISCONNECT" too; their handshakes ask nothing
    // more and are joined once the disconnects are done.
    std::deque<std::unique_ptr<SpeakerHandshake>> unlisted;
    unlisted.swap(handshakes);
    for (auto& handshake : unlisted)
        handshake->Cancel();
    discovery_verdict_waiting = false;
    // A discovery under way ends without its verdict: the list it counts is emptied here, so
    // it would say "No new speakers found." over a window that is closing (or changing its
    // address) whatever it found.
    if (discovery_running) {
        discovery_running = false;
        discover_timer.Stop();
        wxEndBusyCursor();
    }

    // What a lost report needs is read here, on the GUI thread, with no request.
    struct Parting {
        ISpeakerClient* client = nullptr;
        bool networked = false;
        bool listed = true;
        LostSpeaker seen;
        SpeakerCall disconnect_call;
    };
    std::vector<Parting> parting(going.size() + unlisted.size());
    for (std::size_t i = 0; i < going.size(); ++i) {
        Parting& p = parting[i];
        p.client = going[i];
        p.networked = dynamic_cast<SpeakerClient*>(p.client) != nullptr;
        IgnoreEx([&] { p.seen.address = p.client->GetIPAddress(); });
        p.seen.name = p.client->CachedName();
    }
    for (std::size_t i = 0; i < unlisted.size(); ++i) {
        // Its name may be being written by its handshake: not read, it is never reported.
        Parting& p = parting[going.size() + i];
        p.client = unlisted[i]->Client();
        p.networked = true;
        p.listed = false;
    }
    // Each networked speaker is sent its "DISCONNECT" on a thread of its own, so that closing
    // takes one time-out however many speakers stay silent. A thread touches its speaker and
    // its own record and nothing else; the clients are deleted here afterwards.
    auto disconnect = [](Parting& p) {
        p.disconnect_call = CallSpeaker([&] { p.client->Disconnect(false); });
    };
    // Every speaker goes, and what asked them (a selection's reads, a location's task, a
    // handshake) has been told to ask nothing more: a wait for an answer still under way gives
    // up now, so no "DISCONNECT" is queued behind a late answer and letting them go takes one
    // time-out at most, as an ending does.
    CutShortSpeakerWaits();
    ForEachAtOnce(parting, disconnect, [](const Parting& p) { return p.networked; });
    for (auto& handshake : unlisted)
        handshake->Join();
    unlisted.clear();

    bool reported = false;
    for (Parting& p : parting) {
        if (!p.disconnect_call.Done()) {
            const std::string error = p.disconnect_call.ErrorText();
            QVR_LOG_DEBUG(error.empty() ? std::string("Disconnect failed with unknown exception.")
                                        : "Disconnect failed with exception " + error);
            // Its queued Lost event finds nothing (the client is deleted below, and a new
            // client at its address has another serial): the report is made here.
            if (p.networked && p.listed) {
                lost_speakers.push_back(p.seen);
                reported = true;
            }
        }
        // Deleted also when its disconnect failed: a client left behind would still have a
        // read pending on the announcement server when it stops.
        DeleteOrRetire(p.client);
    }
    if (reported)
        lost_timer.StartOnce(speaker_delays.lost_report_ms);
}
