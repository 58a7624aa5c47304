// The window's side of discovery: when it runs, what the user sees while it runs, the
// refusal of speakers with old firmware and the report of lost speakers.
#include "app/main_frame.h"

#include <algorithm>
#include <exception>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerLocator.h"
#include "app/ImgButton.h"
#include "app/TransparentText.h"
#include "app/UiStrings.h"
#include "app/YButton.h"

void VN2MainFrame::OnFirstIdle(wxIdleEvent& event) {
    event.Skip();
    Unbind(wxEVT_IDLE, &VN2MainFrame::OnFirstIdle, this);
    try {
        const std::vector<std::string> addresses = GetLocalIPv4Addresses();
        if (addresses.empty()) {
            wxMessageBox(UiStrings::MsgNoValidIpAddresses, UiStrings::MessageCaption, wxOK | wxICON_ERROR, nullptr);
            return;
        }
        if (std::find(addresses.begin(), addresses.end(), ip_addr) == addresses.end()) ip_addr = addresses.front();
        // A start-up discovery is not user-started, so it holds no busy cursor and starts no
        // discover timer.
        if (discover_on_start && IsOnline()) BroadcastDiscover(false);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("First idle failed: ") + e.what());
    }
}

void VN2MainFrame::OnDiscoverClick(wxCommandEvent&) { BroadcastDiscover(true); }

void VN2MainFrame::BroadcastDiscover(bool user_started) {
    try {
        // A locator is made when there is none or when the existing one found no network address.
        // The old one is dropped first, so a new locator that also has no address leaves none
        // behind and the server is stopped.
        if (!locator || locator->local_ip == NoNetworkAddress) {
            auto fresh = std::make_unique<SpeakerLocator>(ip_addr);
            locator.reset();
            if (fresh->local_ip == NoNetworkAddress) {
                StopServer();
                wxMessageBox(UiStrings::MsgNoNetwork, UiStrings::MessageCaption, wxOK | wxICON_ERROR, this);
                return;
            }
            locator = std::move(fresh);
            // The announcement server is started only when it is not already running; a locator
            // made again later reuses it.
            if (IsServerRunning())
                QVR_LOG_DEBUG("Created locator, but server is already running.");
            else
                InitializeServer();
        }
        if (!locator) return;
        // The discover timer stands for a user-started discovery under way.
        if (discovery_running) return;
        // The list size before the broadcast is the baseline OnDiscoverTimer compares against.
        if (user_started) discovery_old_count = static_cast<int>(speaker_list->GetCount());
        QVR_LOG_DEBUG("Broadcasting");
        // A sender set by a test replaces the locator's own broadcast.
        if (broadcast_sender)
            broadcast_sender(*locator);
        else
            locator->SendBroadcast();
        // Only a user-started discovery sets discovery_running, so only it blocks later
        // broadcasts; a start-up broadcast blocks nothing.
        if (user_started) {
            discovery_running = true;
            discover_timer.StartOnce(speaker_delays.discovery_ms);
            // Only the busy cursor: grabbing the pointer on X11 would freeze the whole desktop
            // for the length of the discovery.
            wxBeginBusyCursor();
        }
    } catch (const std::exception& e) {
        // Neither a locator nor a broadcast that fails may end the program: the user is told
        // that no network is there and may press Discover again.
        QVR_LOG_DEBUG(std::string("Discovery failed: ") + e.what());
        // Dropping the locator makes the next Discover press build a new one.
        locator.reset();
        wxMessageBox(UiStrings::MsgNoNetwork, UiStrings::MessageCaption, wxOK | wxICON_ERROR, this);
    }
}

// Ends the busy cursor begun by a user-started discovery. Equal counts mean no new speaker, e.g. 3
// before and 3 after; a speaker found while another was lost also leaves the count equal.
void VN2MainFrame::OnDiscoverTimer(wxTimerEvent&) {
    if (!discovery_running) return;
    discovery_running = false;
    wxEndBusyCursor();
    if (static_cast<int>(speaker_list->GetCount()) == discovery_old_count) {
        wxMessageBox("No new speakers found.", UiStrings::MessageCaption, wxOK | wxICON_INFORMATION, this);
        discover_button->Refresh();
    }
}

void VN2MainFrame::OnLostSpeakersTimer(wxTimerEvent&) {
    std::vector<LostSpeaker> lost;
    // Swapping empties lost_speakers before the modal message, so speakers lost while it is open
    // are gathered for a later report.
    lost.swap(lost_speakers);
    if (lost.empty()) return;
    std::string text = "Speakers Disconnected.\n\nThe application has lost contact with:\n\n";
    for (const LostSpeaker& speaker : lost) {
        text += "IP: " + speaker.address + ", Name: ";
        text += speaker.name.empty() ? std::string("(Unknown)") : "\"" + speaker.name + "\"";
        text += "\n";
    }
    text += "\n";
    text += lost.size() == 1 ? "This speaker has" : "These speakers have";
    text += " been removed from the GUI.";
    wxMessageBox(wxString::FromUTF8(text), UiStrings::MessageCaption, wxOK | wxICON_INFORMATION, this);
}

// Each refused speaker gets its own timer with a fresh ID bound to the handler; the handler finds
// its entry by that ID.
void VN2MainFrame::RefuseUnsupportedFirmware(ISpeakerClient* client) {
    RefusedSpeaker refused;
    refused.client = client;
    refused.timer = std::make_unique<wxTimer>(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnUnsupportedFirmwareTimer, this, refused.timer->GetId());
    refused.timer->StartOnce(speaker_delays.unsupported_firmware_ms);
    refused_speakers.push_back(std::move(refused));
}

void VN2MainFrame::ForgetRefused(const ISpeakerClient* client) {
    auto it = std::find_if(refused_speakers.begin(), refused_speakers.end(),
                           [&](const RefusedSpeaker& r) { return r.client == client; });
    if (it == refused_speakers.end()) return;
    // The timer is stopped and unbound before the erase destroys it through its unique_ptr, so no
    // tick reaches the handler for a gone entry.
    it->timer->Stop();
    Unbind(wxEVT_TIMER, &VN2MainFrame::OnUnsupportedFirmwareTimer, this, it->timer->GetId());
    refused_speakers.erase(it);
}

void VN2MainFrame::OnUnsupportedFirmwareTimer(wxTimerEvent& event) {
    auto it = std::find_if(refused_speakers.begin(), refused_speakers.end(),
                           [&](const RefusedSpeaker& r) { return r.timer->GetId() == event.GetId(); });
    if (it == refused_speakers.end()) return;
    ISpeakerClient* client = it->client;
    // The entry is forgotten before the modal message, so the refusal is shown at most once per
    // entry.
    ForgetRefused(client);
    if (!HasClient(client)) return;
    wxMessageBox("A speaker has unsupported firmware. This application requires firmware version 1.2.8 or later.",
                 UiStrings::MessageCaption, wxOK | wxICON_ERROR, nullptr);
    if (!HasClient(client)) return;  // lost while the message was open
    try {
        // When the DISCONNECT request throws, RemoveClient takes the speaker out directly.
        DisconnectOneClient(client);
    } catch (const std::exception& e) {
        // The refused speaker goes even when it does not answer its DISCONNECT.
        QVR_LOG_DEBUG(std::string("Disconnect failed with exception ") + e.what());
        RemoveClient(client);
    }
}

void VN2MainFrame::DisconnectOneClient(ISpeakerClient* client) {
    // The request goes first: if it throws, nothing has been removed yet.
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

// Two levels: Dim, Standby, Rename and Clear EQ need only an active speaker; delay, trim, Solo,
// Mute and Locate also need the online mode. Solo and Mute show the speaker's state only then and
// are unchecked otherwise; the && keeps a null client from being read.
void VN2MainFrame::UpdateSpeakerControls() {
    ISpeakerClient* client = cur_client;
    const bool has = client != nullptr;
    const bool online_with_speaker = has && IsOnline();
    dim_box->Enable(has);
    standby_box->Enable(has);
    rename_button->Enable(has);
    clear_eq_button->Enable(has);
    for (TransparentText* label : {dim_label, standby_label}) {
        label->SetForegroundColour(has ? wxColour(255, 255, 255) : wxColour(128, 128, 128));
        label->Refresh();
    }
    speaker_delay_button->Enable(online_with_speaker);
    speaker_trim_button->Enable(online_with_speaker);
    EnableCheckWithLabel(solo_box, solo_label, online_with_speaker);
    EnableCheckWithLabel(mute_box, mute_label, online_with_speaker);
    solo_box->SetValue(online_with_speaker && client->GetSolo());
    mute_box->SetValue(online_with_speaker && client->GetMute());
    locate_button->Enable(online_with_speaker);
    // This call enables Dim and Standby again from the speaker list's size, overriding the
    // active-speaker rule set above.
    InitStandbyAndDimStates();
}

// Counts over every client, while n is the speaker list's size; a speaker whose request throws
// counts as neither.
void VN2MainFrame::InitStandbyAndDimStates() {
    std::size_t dimmed = 0;
    std::size_t in_standby = 0;
    for (ISpeakerClient* client : clients) {
        try {
            if (client->GetDim()) ++dimmed;
            if (client->GetStandbyEnable()) ++in_standby;
        } catch (const std::exception&) {
            QVR_LOG_DEBUG("Lost client when getting standby or dim states.");
        }
    }
    const std::size_t n = speaker_list->GetCount();
    dim_box->Enable(n > 0);
    standby_box->Enable(n > 0);
    // Dim has three states: with n = 3, 0 dimmed is unchecked, 3 is checked and 2 is undetermined;
    // with n = 0 it is unchecked.
    dim_box->Set3StateValue(dimmed == 0 ? wxCHK_UNCHECKED : dimmed == n ? wxCHK_CHECKED : wxCHK_UNDETERMINED);
    // Standby is checked only when every speaker is in standby: 2 of 3 shows unchecked, and an
    // empty list shows unchecked too.
    standby_box->Set3StateValue(in_standby == n && in_standby != 0 ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    UpdateStandbyText();
}

void VN2MainFrame::UpdateStandbyText() {
    // The active speaker's delay in minutes shown as h:mm: 125 gives "2:05", 60 gives "1:00". It
    // is blank when the box is unchecked or there is no active speaker.
    if (standby_box->Get3StateValue() != wxCHK_UNCHECKED && cur_client) {
        const int minutes = cur_client->GetStandbyDelay();
        const std::string mm = std::to_string(minutes % 60);
        standby_text->SetLabel(wxString::FromUTF8(std::to_string(minutes / 60) + ":" +
                                                  (mm.size() < 2 ? "0" + mm : mm)));
    } else {
        standby_text->SetLabel(wxString());
    }
}

void VN2MainFrame::OnClickMute(wxCommandEvent&) {
    if (!cur_client) return;
    const bool on = mute_box->GetValue();
    IgnoreEx([&] { cur_client->SetMuteAndNotify(on); });
}

void VN2MainFrame::OnClickSolo(wxCommandEvent&) {
    if (!cur_client) return;
    const bool on = solo_box->GetValue();
    // The busy cursor covers the speaker's own change and the solo-mute pass over every speaker
    // that follows it.
    wxBusyCursor busy;
    IgnoreEx([&] {
        cur_client->SetSoloAndNotify(on);
        UpdateSoloMute();
    });
}

// With A soloed and B, C not, A gets solo-mute off and B, C get it on; with none soloed, every
// speaker gets it off.
void VN2MainFrame::UpdateSoloMute() {
    std::vector<ISpeakerClient*> soloed;
    std::vector<ISpeakerClient*> others;
    for (ISpeakerClient* client : clients) (client->GetSolo() ? soloed : others).push_back(client);
    for (ISpeakerClient* client : soloed) client->SetSoloMuteAndNotify(false);
    for (ISpeakerClient* client : others) client->SetSoloMuteAndNotify(!soloed.empty());
}

void VN2MainFrame::OnClickDim(wxCommandEvent&) {
    const bool on = dim_box->Get3StateValue() == wxCHK_CHECKED;
    // One guard around the whole loop: the first failing speaker ends it.
    const std::vector<ISpeakerClient*> speakers = clients;
    IgnoreEx([&] {
        for (ISpeakerClient* client : speakers) client->SetDimAndNotify(on);
    });
}

void VN2MainFrame::OnClickStandby(wxCommandEvent&) {
    const bool on = standby_box->Get3StateValue() == wxCHK_CHECKED;
    const std::vector<ISpeakerClient*> speakers = clients;
    IgnoreEx([&] {
        for (ISpeakerClient* client : speakers) client->SetStandbyEnable(on);
        // The standby text is refreshed only when every speaker took the change; a throw skips it.
        UpdateStandbyText();
    });
}

void VN2MainFrame::OnClickLocate(wxCommandEvent&) { SendSpeakerLocate(nullptr); }

void VN2MainFrame::SendSpeakerLocate(ISpeakerClient* client) {
    // No speaker given means the active one; with neither, the user is told and nothing is sent.
    if (!client) client = cur_client;
    if (!client) {
        wxMessageBox(UiStrings::MsgNoSpeakerSelected, UiStrings::MessageCaption, wxOK, nullptr);
        return;
    }
    IgnoreEx([&] {
        QVR_LOG_DEBUG("Sending speaker locate.");
        client->Locate();
    });
}
