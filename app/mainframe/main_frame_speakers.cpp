// The window's side of discovery: when it runs, what the user sees while it runs, the
// refusal of speakers with old firmware and the report of lost speakers.
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ForEachAtOnce.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/SpeakerText.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/widgets/AddressBoxes.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "platform/local_addresses.h"

void VN2MainFrame::OnFirstIdle(wxIdleEvent& event) {
    event.Skip();
    Unbind(wxEVT_IDLE, &VN2MainFrame::OnFirstIdle, this);
    try {
        // A loopback address stays as it is when this PC holds it: the user (or a demonstration
        // with emulated speakers) chose to discover on this PC alone, and a private address in
        // its place would send the broadcast onto the real network.
        const std::string chosen = ChooseDiscoveryAddress(*LocalAddressTable(), ip_addr);
        if (chosen.empty()) {
            ShowMessageBox(UiStrings::MsgNoValidIpAddresses, wxOK | wxICON_ERROR, nullptr);
            return;
        }
        ip_addr = chosen;
        if (discover_on_start && IsOnline())
            BroadcastDiscover(false);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("First idle failed: ") + e.what());
    }
}

void VN2MainFrame::OnDiscoverClick(wxCommandEvent&) {
    BroadcastDiscover(true);
}

void VN2MainFrame::BroadcastDiscover(bool user_started) {
    try {
        if (!locator || locator->local_ip == NoNetworkAddress) {
            auto fresh = std::make_unique<SpeakerLocator>(ip_addr);
            locator.reset();
            if (fresh->local_ip == NoNetworkAddress) {
                // The speakers' connections belong to the server: it stops only without them
                // (before the first discovery, or after an address change let them all go).
                if (HasNetworkedClients())
                    QVR_LOG_DEBUG("No network address, but speakers are connected: the server runs on.");
                else
                    StopServer();
                ShowMessageBox(UiStrings::MsgNoNetwork, wxOK | wxICON_ERROR, this);
                return;
            }
            locator = std::move(fresh);
            if (IsServerRunning())
                QVR_LOG_DEBUG("Created locator, but server is already running.");
            else
                InitializeServer();
        }
        if (!locator)
            return;
        // The discover timer stands for a user-started discovery under way.
        if (discovery_running)
            return;
        if (user_started) {
            discovery_old_count = static_cast<int>(speaker_list->GetCount());
            discovery_verdict_waiting = false;  // this discovery gives the verdict
        }
        QVR_LOG_DEBUG("Broadcasting");
        if (broadcast_sender)
            broadcast_sender(*locator);
        else
            locator->SendBroadcast();
        if (user_started) {
            discovery_running = true;
            discover_timer.StartOnce(speaker_delays.discovery_ms);
            // Only the busy cursor: grabbing the pointer on X11 would freeze the whole desktop
            // for the length of the discovery.
            wxBeginBusyCursor();
        }
    } catch (const ServerError& e) {
        // The listener could not open (another program holds the port): that, not a missing
        // network, is what the user must hear. The next discovery tries again.
        QVR_LOG_DEBUG(std::string("Discovery failed: ") + e.what());
        locator.reset();
        ShowMessageBox(FromUtf8(e.what()), wxOK | wxICON_ERROR, this);
    } catch (const std::exception& e) {
        // Neither a locator nor a broadcast that fails may end the program: the user is told
        // that no network is there and may press Discover again.
        QVR_LOG_DEBUG(std::string("Discovery failed: ") + e.what());
        locator.reset();
        ShowMessageBox(UiStrings::MsgNoNetwork, wxOK | wxICON_ERROR, this);
    }
}

void VN2MainFrame::OnDiscoverTimer(wxTimerEvent&) {
    if (!discovery_running)
        return;
    discovery_running = false;
    wxEndBusyCursor();
    if (static_cast<int>(speaker_list->GetCount()) != discovery_old_count)
        return;
    // Speakers that answered may still wait for a slot at the announcement server, or be asked
    // their name and firmware: whether the discovery found nothing is known once they are
    // listed or gone. The window looks again now and then, for a while.
    if (AnswersWaiting() > 0) {
        discovery_verdict_waiting = true;
        verdict_due =
            std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(speaker_delays.discovery_ms);
        verdict_timer.Start(100);
        return;
    }
    TellDiscoveryVerdict();
}

std::size_t VN2MainFrame::AnswersWaiting() const {
    return handshakes.size() + WaitingAnnouncements() + QueuedConnections();
}

void VN2MainFrame::OnVerdictTimer(wxTimerEvent&) {
    if (!discovery_verdict_waiting) {
        verdict_timer.Stop();
        return;
    }
    const std::size_t waiting = AnswersWaiting();
    if (waiting > 0 && std::chrono::steady_clock::now() < verdict_due)
        return;
    TellDiscoveryVerdict(waiting);
}

std::string DiscoveryVerdictText(std::size_t still_waiting) {
    if (still_waiting == 0)
        return "No new speakers found.";
    // Hosts that connect and say nothing, or speakers slow to answer: what they are is not
    // known yet, and a speaker among them is listed as soon as it has answered.
    return "No new speakers found yet: " + std::to_string(still_waiting) +
           (still_waiting == 1 ? " answer is" : " answers are") +
           " still being checked. A speaker among them is listed as soon as it has answered.";
}

void VN2MainFrame::TellDiscoveryVerdict(std::size_t still_waiting) {
    discovery_verdict_waiting = false;
    verdict_timer.Stop();
    if (static_cast<int>(speaker_list->GetCount()) != discovery_old_count)
        return;
    ShowMessageBox(FromUtf8(DiscoveryVerdictText(still_waiting)), wxOK | wxICON_INFORMATION, this);
    discover_button->Refresh();
}

namespace {

// Each {address, name} pair once, in the order first seen.
std::vector<std::pair<std::string, std::string>> EachOnce(
    const std::vector<std::pair<std::string, std::string>>& speakers) {
    std::vector<std::pair<std::string, std::string>> each;
    for (const auto& speaker : speakers)
        if (std::find(each.begin(), each.end(), speaker) == each.end())
            each.push_back(speaker);
    return each;
}

// The lines of a report naming speakers: the first ten of them and how many more.
std::string SpeakerLines(const std::vector<std::pair<std::string, std::string>>& each) {
    // A room of speakers together would make a box taller than the screen, its OK out of
    // reach: the first few say enough.
    constexpr std::size_t shown_speakers = 10;
    std::string text;
    for (std::size_t n = 0; n < each.size() && n < shown_speakers; ++n) {
        const auto& [address, name] = each[n];
        text += "IP: " + SpeakerTextInline(address) + ", Name: ";
        text += name.empty() ? SpeakerDisplayName(name) : Quoted(SpeakerTextInline(name));
        text += "\n";
    }
    if (const std::size_t more = each.size() > shown_speakers ? each.size() - shown_speakers : 0)
        text += "... and " + std::to_string(more) + (more == 1 ? " more speaker\n" : " more speakers\n");
    return text;
}

}  // namespace

std::string FloodedSpeakersReport(const std::vector<std::pair<std::string, std::string>>& flooded) {
    const auto each = EachOnce(flooded);
    return "Speakers Disconnected.\n\n" +
           std::string(each.size() == 1 ? "This speaker has" : "These speakers have") +
           " sent far more reports of their own accord than a speaker sends (more than " +
           std::to_string(SpeakerClient::Timeouts{}.reports_per_second) +
           " a second), and the application has cut them off:\n\n" + SpeakerLines(each) +
           "\nThey are listed again when they announce themselves again.";
}

std::string LostSpeakersReport(const std::vector<std::pair<std::string, std::string>>& lost) {
    // A speaker that comes back and goes again, time after time, is lost as often: it is named
    // once.
    const auto each = EachOnce(lost);
    return "Speakers Disconnected.\n\nThe application has lost contact with:\n\n" + SpeakerLines(each) +
           "\n" + (each.size() == 1 ? "This speaker has" : "These speakers have") +
           " been removed from the GUI.";
}

namespace {

// The speakers of `speakers` whose address may raise a box of `cause` now (AddressBoxes), as
// {address, name} pairs; the others go to `logged`.
std::vector<std::pair<std::string, std::string>> ToldNow(
    const std::vector<std::pair<std::string, std::string>>& speakers, MessageCause cause, AddressBoxes& boxes,
    std::vector<std::pair<std::string, std::string>>& logged) {
    std::vector<std::pair<std::string, std::string>> told;
    std::set<std::string> asked;
    const auto now = AddressBoxes::Clock::now();
    for (const auto& speaker : speakers) {
        // One address asks once per box, whatever it holds of the report.
        const std::string& address = speaker.first;
        const bool shown = std::find_if(told.begin(), told.end(),
                                        [&](const auto& t) { return t.first == address; }) != told.end();
        if (shown || (asked.insert(address).second && boxes.Take(cause, address, now)))
            told.push_back(speaker);
        else
            logged.push_back(speaker);
    }
    return told;
}

}  // namespace

void VN2MainFrame::OnLostSpeakersTimer(wxTimerEvent&) {
    if (lost_speakers.empty())
        return;
    // A window that is being closed reports nothing.
    if (wxTheApp && wxTheApp->IsScheduledForDestruction(this))
        return;
    // One report at a time: speakers lost while it is open are told in the next one.
    if (IsMessageBoxOpen(MessageCause::LostSpeakers) || IsMessageBoxOpen(MessageCause::FloodedSpeakers)) {
        lost_timer.StartOnce(speaker_delays.lost_report_ms);
        return;
    }
    // A host that comes and goes again and again raises one box a minute; the rest is logged.
    std::vector<std::pair<std::string, std::string>> lost_ones, flooders;
    for (const LostSpeaker& speaker : std::exchange(lost_speakers, {}))
        (speaker.flooded ? flooders : lost_ones).emplace_back(speaker.address, speaker.name);
    std::vector<std::pair<std::string, std::string>> logged_lost, logged_flooded;
    const auto lost = ToldNow(lost_ones, MessageCause::LostSpeakers, address_boxes, logged_lost);
    const auto flooded = ToldNow(flooders, MessageCause::FloodedSpeakers, address_boxes, logged_flooded);
    if (!logged_lost.empty())
        LogUntold(FromUtf8(LostSpeakersReport(logged_lost)));
    if (!logged_flooded.empty())
        LogUntold(FromUtf8(FloodedSpeakersReport(logged_flooded)));
    if (!flooded.empty())
        ShowMessageBox(FromUtf8(FloodedSpeakersReport(flooded)), wxOK | wxICON_WARNING, this,
                       MessageCause::FloodedSpeakers);
    if (!lost.empty())
        ShowMessageBox(FromUtf8(LostSpeakersReport(lost)), wxOK | wxICON_INFORMATION, this,
                       MessageCause::LostSpeakers);
}

std::string VN2MainFrame::TakeLostSpeakersReport() {
    std::vector<std::pair<std::string, std::string>> lost;
    for (const LostSpeaker& speaker : lost_speakers)
        lost.emplace_back(speaker.address, speaker.name);
    lost_speakers.clear();
    return LostSpeakersReport(lost);
}

void VN2MainFrame::RefuseUnsupportedFirmware(ISpeakerClient* client, bool version_refused) {
    RefusedSpeaker refused;
    refused.speaker = Hold(client);
    refused.version_refused = version_refused;
    refused.timer = std::make_unique<wxTimer>(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnUnsupportedFirmwareTimer, this, refused.timer->GetId());
    refused.timer->StartOnce(speaker_delays.unsupported_firmware_ms);
    refused_speakers.push_back(std::move(refused));
}

void VN2MainFrame::ForgetRefused(const ISpeakerClient* client) {
    auto it = std::find_if(refused_speakers.begin(), refused_speakers.end(),
                           [&](const RefusedSpeaker& r) { return r.speaker.client == client; });
    if (it == refused_speakers.end())
        return;
    it->timer->Stop();
    Unbind(wxEVT_TIMER, &VN2MainFrame::OnUnsupportedFirmwareTimer, this, it->timer->GetId());
    refused_speakers.erase(it);
}

std::string UnsupportedFirmwareText(const std::vector<ISpeakerClient*>& speakers) {
    const std::string requirement = "This application requires firmware version 1.2.8 or later.";
    if (speakers.size() == 1)
        return "The speaker " + SpeakerInMessage(speakers.front()) + " has unsupported firmware. " +
               requirement;
    std::string text = "These speakers have unsupported firmware:\n";
    for (ISpeakerClient* speaker : speakers)
        text += "\n" + SpeakerInMessage(speaker);
    return text + "\n\n" + requirement;
}

std::string VersionRefusalText(const std::vector<ISpeakerClient*>& speakers) {
    const bool one = speakers.size() == 1;
    return RefusalText(speakers,
                       one ? "to report its firmware version" : "to report their firmware version") +
           "\nThis application requires firmware version 1.2.8 or later and cannot use a speaker whose "
           "version it does not know; " +
           (one ? "the speaker is disconnected." : "these speakers are disconnected.");
}

void VN2MainFrame::OnUnsupportedFirmwareTimer(wxTimerEvent& event) {
    auto it = std::find_if(refused_speakers.begin(), refused_speakers.end(),
                           [&](const RefusedSpeaker& r) { return r.timer->GetId() == event.GetId(); });
    if (it == refused_speakers.end())
        return;
    it->due = true;
    // Many refused speakers at once: while one message is open, the others whose time comes
    // wait for the next one, so each is told of and none goes unsaid.
    if (refusal_message_open)
        return;
    refusal_message_open = true;
    const ScopeExit closed([this] { refusal_message_open = false; });
    for (;;) {
        std::vector<HeldSpeaker> old_firmware, version_refused;
        struct Due {
            HeldSpeaker speaker;
            bool version_refused;
        };
        std::vector<Due> due;
        for (const RefusedSpeaker& r : refused_speakers)
            if (r.due)
                due.push_back({r.speaker, r.version_refused});
        if (due.empty())
            return;
        // Refused again within the minute (a host that comes back and back): logged, not told.
        std::vector<HeldSpeaker> told_before;
        const auto now = AddressBoxes::Clock::now();
        for (const Due& d : due) {
            ForgetRefused(d.speaker.client);
            ISpeakerClient* client = StillThere(d.speaker);
            if (!client) {
                QVR_LOG_DEBUG("A speaker refused for its firmware has gone; not told of.");
                continue;
            }
            std::string address;
            IgnoreEx([&] { address = client->GetIPAddress(); });
            if (!address_boxes.Take(MessageCause::UnsupportedFirmware, address, now)) {
                LogUntold(FromUtf8(d.version_refused ? VersionRefusalText({client})
                                                     : UnsupportedFirmwareText({client})));
                told_before.push_back(d.speaker);
                continue;
            }
            (d.version_refused ? version_refused : old_firmware).push_back(d.speaker);
        }
        if (old_firmware.empty() && version_refused.empty() && told_before.empty())
            continue;
        std::string text;
        if (!old_firmware.empty()) {
            std::vector<ISpeakerClient*> named;
            for (const HeldSpeaker& held : old_firmware)
                named.push_back(held.client);
            text = UnsupportedFirmwareText(named);
        }
        if (!version_refused.empty()) {
            std::vector<ISpeakerClient*> named;
            for (const HeldSpeaker& held : version_refused)
                named.push_back(held.client);
            text += (text.empty() ? "" : "\n\n") + VersionRefusalText(named);
        }
        if (!text.empty())
            ShowMessageBox(FromUtf8(text), wxOK | wxICON_ERROR, nullptr, MessageCause::UnsupportedFirmware);
        old_firmware.insert(old_firmware.end(), version_refused.begin(), version_refused.end());
        old_firmware.insert(old_firmware.end(), told_before.begin(), told_before.end());
        for (const HeldSpeaker& held : old_firmware) {
            ISpeakerClient* client = StillThere(held);
            if (!client)
                continue;  // lost while the message was open
            const SpeakerCall call = CallSpeaker([&] { DisconnectOneClient(client); });
            if (!call.Done()) {
                // The refused speaker goes even when it does not answer its DISCONNECT.
                QVR_LOG_DEBUG("Disconnect failed with exception " + call.ErrorText());
                RemoveClient(client);
            }
        }
    }
}

std::string SpeakerLimitText(std::size_t limit, const std::string& address) {
    return "The panel holds " + std::to_string(limit) +
           " speakers, as many as this computer lets it keep connected. The speaker at " +
           SpeakerTextInline(address) +
           " was not added, nor will others be until fewer speakers are connected.";
}

std::string RepeatedAnnouncementsText(const std::string& address) {
    return "The device at " + SpeakerTextInline(address) +
           " announced itself as a speaker again and again before its earlier announcements had been "
           "answered. The panel answers " +
           std::to_string(kWaitingAnnouncementsPerAddress) +
           " announcements of one address at a time and has refused the others.";
}

void VN2MainFrame::DisconnectOneClient(ISpeakerClient* client) {
    client->Disconnect(false);
    wxASSERT_MSG(HasClient(client), "iter != clients.end()");
    RemoveClient(client);
    UpdateSpeakerControls();
}

// ---------------------------------------------------------------------------------------
// Per-speaker controls

void VN2MainFrame::EnableCheckWithLabel(wxCheckBox* box, TransparentText* label, bool enable) {
    box->Enable(enable);
    label->SetForegroundColour(enable ? wxColour(255, 255, 255) : wxColour(128, 128, 128));
    label->Refresh();
}

void VN2MainFrame::UpdateSpeakerControls(const SelectionValues* read) {
    ISpeakerClient* client = cur_client;
    // While the speaker's selection is being read its controls wait for its values; after a
    // read that failed they stay so until it is selected again (its Lost event may be on its
    // way). Nothing is asked of it here meanwhile.
    const bool waiting = client && (read ? !read->call.Done() : selection->Reading() == client);
    const bool has = client != nullptr && !waiting;
    const bool online_with_speaker = has && IsOnline();
    dim_box->Enable(has);
    standby_box->Enable(has);
    rename_button->Enable(has);
    // The current speaker's presets: picked in the box, renamed and cleared with its buttons.
    EnableEQCommands(has);
    for (TransparentText* label : {dim_label, standby_label}) {
        label->SetForegroundColour(has ? wxColour(255, 255, 255) : wxColour(128, 128, 128));
        label->Refresh();
    }
    speaker_delay_button->Enable(online_with_speaker);
    speaker_trim_button->Enable(online_with_speaker);
    EnableSoloBox(has);
    EnableCheckWithLabel(mute_box, mute_label, online_with_speaker);
    if (read && read->solo && read->mute) {
        solo_box->SetValue(online_with_speaker && *read->solo);
        mute_box->SetValue(online_with_speaker && *read->mute);
    } else {
        solo_box->SetValue(online_with_speaker && client->GetSolo());
        mute_box->SetValue(online_with_speaker && client->GetMute());
    }
    locate_button->Enable(online_with_speaker);
    // The selection's own path never waits for the other speakers' states: they come later.
    InitStandbyAndDimStates(read == nullptr && !waiting);
    if (waiting) {
        // Dim and Standby act on every speaker and stay usable; only their labels say whether
        // this speaker's values are there.
        for (TransparentText* label : {dim_label, standby_label}) {
            label->SetForegroundColour(wxColour(128, 128, 128));
            label->Refresh();
        }
    }
}

void VN2MainFrame::AskIconStates(ISpeakerClient* client) {
    // Once per speaker at a time; a lost speaker is asked nothing (it is about to go), and a
    // simulated one knows its states.
    if (!HasClient(client) || client->IsLost() || icon_state_reads->Running(client) ||
        !dynamic_cast<SpeakerClient*>(client))
        return;
    auto learnt = std::make_shared<bool>(false);
    icon_state_reads->Start(
        client,
        [client, learnt](const std::function<bool()>& go_on) {
            // In the order the icon asked them when it painted; each asks only until it is known.
            const SpeakerCall call = CallSpeaker(
                [&] {
                    if (go_on())
                        client->GetMute();
                    if (go_on())
                        client->GetSolo();
                    if (go_on())
                        client->GetDim();
                },
                client);
            *learnt = call.Done();
            if (!call.Done())
                QVR_LOG_DEBUG(DescribeSpeakerCall(call, "an icon's states"));
        },
        [this, held = Hold(client), learnt] {
            // Repainted only when all came: an icon that still lacks one would ask at once again.
            if (ISpeakerClient* still = StillThere(held); still && *learnt)
                visualizer->RefreshSpeakerIcons(still);
        },
        true);
}

void VN2MainFrame::ShowSpeakerValues() {
    const SpeakerCall call = CallSpeaker([&] { UpdateSpeakerControls(); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "ShowSpeakerValues"));
}

void VN2MainFrame::InitStandbyAndDimStates(bool wait) {
    AskUnknownStates(wait);
    ShowKnownStates();
}

namespace {

// The query that asks `client` its states, or the end of `queries`.
template <typename Queries>
auto FindStatesQuery(Queries& queries, const ISpeakerClient* client) {
    return std::find_if(queries.begin(), queries.end(),
                        [client](const auto& query) { return query->Client() == client; });
}

}  // namespace

SpeakerStatesQuery* VN2MainFrame::StatesQueryOf(const ISpeakerClient* client) const {
    const auto it = FindStatesQuery(state_queries, client);
    return it == state_queries.end() ? nullptr : it->get();
}

void VN2MainFrame::AskUnknownStates(bool wait_for_answers) {
    // Answers that came since the last time are taken first: they need not be asked again.
    TakeAnsweredStates();
    // Only what is not known yet is asked, once per speaker; a lost speaker is asked nothing
    // (it is about to go, and asking it would hold up its Lost event), nor one whose answers
    // are still on their way. Every networked speaker is asked on a thread of its own and
    // the window waits for them all until one deadline, so that speakers that answer late or
    // not at all cost one request time-out together, however many states each is asked.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds wait{0};
    std::vector<SpeakerStatesQuery*> asked;
    for (ISpeakerClient* client : clients) {
        // The selected speaker's states come with its selection while it is being read.
        if (client->IsLost() || StatesQueryOf(client) || selection->Reading() == client)
            continue;
        auto* speaker = dynamic_cast<SpeakerClient*>(client);
        // A speaker that floods its reports would answer behind its flood: asked once it has
        // calmed down (or gone; it is cut off within seconds).
        if (speaker && speaker->Flooding())
            continue;
        const KnownStates& known = known_states[client];
        // The standby time is shown for the active speaker only, and only in standby.
        const bool with_minutes = client == cur_client && !known.standby_minutes;
        if (known.dim && known.standby && !(with_minutes && *known.standby))
            continue;
        state_queries.push_back(std::make_unique<SpeakerStatesQuery>(client, known, with_minutes, SinkLink(),
                                                                     [this] { OnStatesAnswered(); }));
        // A simulated speaker answers at once, here.
        state_queries.back()->Start(speaker != nullptr);
        if (speaker && wait_for_answers) {
            wait = std::max(wait, speaker->GetTimeouts().request);
            asked.push_back(state_queries.back().get());
        }
    }
    const auto deadline = start + wait;
    for (SpeakerStatesQuery* query : asked)
        query->WaitUntil(deadline);
    TakeAnsweredStates();
}

bool VN2MainFrame::TakeAnsweredStates() {
    bool learnt = false;
    for (auto it = state_queries.begin(); it != state_queries.end();) {
        SpeakerStatesQuery& query = **it;
        // Ended first: what it learnt is then all it will learn.
        const bool ended = query.Ended();
        // What the user has set meanwhile stays; a speaker the window let go of learns nothing.
        if (ISpeakerClient* client = StillThere(HeldSpeaker{query.Client(), query.Serial()}))
            learnt = FillUnknownStates(known_states[client], query.Learnt()) || learnt;
        it = ended ? state_queries.erase(it) : std::next(it);
    }
    return learnt;
}

void VN2MainFrame::OnStatesAnswered() {
    if (!TakeAnsweredStates())
        return;
    const SpeakerCall call = CallSpeaker([&] { ShowKnownStates(); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnStatesAnswered"));
}

bool VN2MainFrame::StatesQueryRunning(const ISpeakerClient* client) {
    const auto it = FindStatesQuery(state_queries, client);
    if (it == state_queries.end())
        return false;
    if (!(*it)->Ended()) {
        (*it)->Cancel();
        return true;
    }
    state_queries.erase(it);  // joined; what it learnt goes with its speaker
    return false;
}

void VN2MainFrame::EndStatesQuery(const ISpeakerClient* client) {
    const auto it = FindStatesQuery(state_queries, client);
    if (it != state_queries.end())
        state_queries.erase(it);  // cancels and joins
}

void VN2MainFrame::ShowKnownStates() {
    std::size_t dimmed = 0;
    std::size_t in_standby = 0;
    for (ISpeakerClient* client : clients) {
        // What could not be read (yet) counts as off.
        const KnownStates& known = known_states[client];
        if (known.dim.value_or(false))
            ++dimmed;
        if (known.standby.value_or(false))
            ++in_standby;
    }
    const std::size_t n = speaker_list->GetCount();
    dim_box->Enable(n > 0);
    standby_box->Enable(n > 0);
    dim_box->Set3StateValue(dimmed == 0 ? wxCHK_UNCHECKED : dimmed == n ? wxCHK_CHECKED : wxCHK_UNDETERMINED);
    standby_box->Set3StateValue(in_standby == n && in_standby != 0 ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    UpdateStandbyText();
}

int VN2MainFrame::KnownStandbyMinutes(ISpeakerClient* client) {
    KnownStates& known = known_states[client];
    if (!known.standby_minutes)
        known.standby_minutes = client->GetStandbyDelay();
    return *known.standby_minutes;
}

void VN2MainFrame::UpdateStandbyText() {
    ISpeakerClient* client = cur_client;
    std::optional<int> minutes;
    if (standby_box->Get3StateValue() != wxCHK_UNCHECKED && client && !client->IsLost() &&
        selection->Reading() != client) {
        // While the speaker's states are being asked, its time comes with them (a second
        // request beside them would only wait behind them).
        const SpeakerStatesQuery* asking = StatesQueryOf(client);
        try {
            if (known_states[client].standby_minutes || !asking || asking->Ended())
                minutes = KnownStandbyMinutes(client);
        } catch (const SpeakerValueError& e) {
            // Nothing is shown of a time that is no number; a click on the text says why.
            QVR_LOG_DEBUG(std::string("Standby time not shown: ") + e.what());
        }
    }
    if (minutes) {
        standby_text->SetLabel(FromUtf8(popup_math::FormatStandby(*minutes)));
    } else {
        standby_text->SetLabel(wxString());
    }
}

void VN2MainFrame::OnClickMute(wxCommandEvent&) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const bool on = mute_box->GetValue();
    if (RunSpeakerCommand([&] { client->SetMuteAndNotify(on); }) == SpeakerCallEnd::Refused) {
        ShowSpeakerValues();
        ShowRefusal({client}, "the new mute setting", this);
    }
}

void VN2MainFrame::OnClickSolo(wxCommandEvent&) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const bool on = solo_box->GetValue();
    if (solo_mute_updates->Running()) {
        // The box waits for the update under way: a second one would cross it.
        solo_box->SetValue(!on);
        return;
    }
    SpeakerCallEnd result = SpeakerCallEnd::Done;
    {
        wxBusyCursor busy;
        result = RunSpeakerCommand([&] { client->SetSoloAndNotify(on); });
    }
    if (result == SpeakerCallEnd::Refused) {
        ShowSpeakerValues();
        ShowRefusal({client}, "the new solo setting", this);
    } else if (result == SpeakerCallEnd::Done) {
        StartSoloMuteUpdate();
    }
}

void VN2MainFrame::EnableSoloBox(bool speaker_shown) {
    EnableCheckWithLabel(solo_box, solo_label, speaker_shown && IsOnline() && !solo_mute_updates->Running());
}

namespace {

// One speaker's part of a setting the user made for every speaker.
struct SpeakerSetting {
    ISpeakerClient* client = nullptr;
    bool value = false;
    SpeakerCallEnd result = SpeakerCallEnd::Done;
};

// Runs `set` for every speaker at once, each networked one on a thread of its own, so that
// speakers that answer late or never cost the GUI thread one request time-out together, not one
// each. A simulated speaker answers here, in its turn. The GUI thread waits (no event loop
// runs); nothing subscribes or unsubscribes meanwhile, so the speakers may tell their observers
// (the icons take the notice to the GUI thread themselves).
template <typename Set>
void SetOnEverySpeaker(std::vector<SpeakerSetting>& settings, Set set) {
    ForEachAtOnce(
        settings, [&set](SpeakerSetting& s) { s.result = RunSpeakerCommand([&] { set(s); }); },
        [](const SpeakerSetting& s) { return dynamic_cast<SpeakerClient*>(s.client) != nullptr; });
}

// One speaker's part of a solo-mute update. The GUI thread asks the simulated speakers before
// the update's thread starts; that thread then writes the parts (each networked speaker's from a
// thread of its own), and the GUI thread reads them, and sets the simulated speakers, once it
// has ended.
struct SoloMutePart {
    ISpeakerClient* client = nullptr;
    HeldSpeaker held;
    bool networked = false;
    bool soloed = false;
    std::optional<SpeakerCallEnd> asked;  // whether it is soloed; empty: not asked
    bool solo_mute = false;
    std::optional<SpeakerCallEnd> set;  // its solo-mute; empty: not set
};

bool Networked(const SoloMutePart& part) {
    return part.networked;
}

}  // namespace

void VN2MainFrame::StartSoloMuteUpdate() {
    auto parts = std::make_shared<std::vector<SoloMutePart>>();
    std::vector<ISpeakerClient*> asked;
    bool networked = false;
    for (ISpeakerClient* client : clients) {
        if (client->IsLost())
            continue;
        SoloMutePart part;
        part.client = client;
        part.held = Hold(client);
        part.networked = dynamic_cast<SpeakerClient*>(client) != nullptr;
        // A simulated speaker answers at once, here.
        if (!part.networked)
            part.asked = RunSpeakerCommand([&] { part.soloed = client->GetSolo(); });
        networked = networked || part.networked;
        parts->push_back(part);
        asked.push_back(client);
    }
    // Which speakers are soloed (known to the client once asked), then the solo-mute of each,
    // every networked speaker on a thread of its own. The observers are told on the GUI thread
    // (subscriptions change there meanwhile).
    auto errand = [parts](const std::function<bool()>& go_on) {
        ForEachAtOnce(
            *parts,
            [&go_on](SoloMutePart& p) {
                if (p.networked && go_on())
                    p.asked = RunSpeakerCommand([&] { p.soloed = p.client->GetSolo(); });
            },
            Networked);
        bool any_soloed = false;
        for (const SoloMutePart& p : *parts)
            any_soloed = any_soloed || (p.asked == SpeakerCallEnd::Done && p.soloed);
        for (SoloMutePart& p : *parts)
            p.solo_mute = !p.soloed && any_soloed;
        ForEachAtOnce(
            *parts,
            [&go_on](SoloMutePart& p) {
                if (p.networked && p.asked == SpeakerCallEnd::Done && go_on())
                    p.set = RunSpeakerCommand([&] { p.client->SetSoloMute(p.solo_mute); });
            },
            Networked);
    };
    auto done = [this, parts] {
        std::vector<ISpeakerClient*> refused;
        for (SoloMutePart& p : *parts) {
            // A speaker that did not tell whether it is soloed is left as it is.
            ISpeakerClient* client = StillThere(p.held);
            if (!client || p.asked != SpeakerCallEnd::Done)
                continue;
            if (!p.networked)
                p.set = RunSpeakerCommand([&] { client->SetSoloMute(p.solo_mute); });
            if (p.set == SpeakerCallEnd::Done)
                IgnoreEx([&] { client->NotifySoloMute(p.solo_mute); });
            else if (p.set == SpeakerCallEnd::Refused)
                refused.push_back(client);
        }
        EnableSoloBox(cur_client && selection->Reading() != cur_client);
        if (!refused.empty())
            ShowRefusal(refused, "the new solo-mute setting", this);
    };
    solo_mute_updates->Start(asked, errand, done, networked);
    EnableSoloBox(cur_client && selection->Reading() != cur_client);
}

void VN2MainFrame::OnClickDim(wxCommandEvent&) {
    const bool on = dim_box->Get3StateValue() == wxCHK_CHECKED;
    std::vector<SpeakerSetting> settings;
    for (ISpeakerClient* client : clients)
        if (!client->IsLost())
            settings.push_back({client, on});
    SetOnEverySpeaker(settings, [](SpeakerSetting& s) { s.client->SetDimAndNotify(s.value); });
    std::vector<ISpeakerClient*> refused;
    for (const SpeakerSetting& s : settings) {
        // A lost speaker's Lost event removes it; the others got the setting all the same.
        if (s.result == SpeakerCallEnd::Done && HasClient(s.client))
            known_states[s.client].dim = on;
        else if (s.result == SpeakerCallEnd::Refused)
            refused.push_back(s.client);
    }
    if (!refused.empty()) {
        InitStandbyAndDimStates();  // the box shows what the speakers have
        ShowRefusal(refused, "the new dim setting", this);
    }
}

void VN2MainFrame::OnClickStandby(wxCommandEvent&) {
    const bool on = standby_box->Get3StateValue() == wxCHK_CHECKED;
    std::vector<SpeakerSetting> settings;
    for (ISpeakerClient* client : clients)
        if (!client->IsLost())
            settings.push_back({client, on});
    SetOnEverySpeaker(settings, [](SpeakerSetting& s) { s.client->SetStandbyEnable(s.value); });
    std::vector<ISpeakerClient*> refused;
    bool lost = false;
    for (const SpeakerSetting& s : settings) {
        if (s.result == SpeakerCallEnd::Done && HasClient(s.client))
            known_states[s.client].standby = on;
        else if (s.result == SpeakerCallEnd::Refused)
            refused.push_back(s.client);
        else if (s.result == SpeakerCallEnd::Lost)
            lost = true;
    }
    if (!refused.empty()) {
        InitStandbyAndDimStates();
        ShowRefusal(refused, "the new standby setting", this);
    } else if (!lost) {
        IgnoreEx([&] { UpdateStandbyText(); });
    }
}

void VN2MainFrame::OnClickLocate(wxCommandEvent&) {
    SendSpeakerLocate(nullptr);
}

void VN2MainFrame::SendSpeakerLocate(ISpeakerClient* client) {
    if (!client)
        client = cur_client;
    if (!client) {
        ShowMessageBox(UiStrings::MsgNoSpeakerSelected, wxOK, nullptr);
        return;
    }
    QVR_LOG_DEBUG("Sending speaker locate.");
    if (RunSpeakerCommand([&] { client->Locate(); }) == SpeakerCallEnd::Refused)
        ShowRefusal({client}, "to locate itself", this);
}
