// VN2MainFrame: construction, menus, settings, the speaker events and the room-view events.
// The columns are built in main_frame_layout.cpp; configurations and scenes live in
// main_frame_config.cpp; every way the window ends is in main_frame_ending.cpp.
#include "app/mainframe/main_frame.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FatalNetworkErrorEvent.h"
#include "QVRConnect/ForEachAtOnce.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/LocationTasks.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/mainframe/SpeakerHandshake.h"
#include "app/mainframe/SpeakerHandshakeEvent.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/StandardLayouts.h"
#include "app/model/UiStrings.h"
#include "app/popups/SpeakerTrim.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/VSpeakerSelectedEvent.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/roomview/VisualizerChangedEvent.h"
#include "app/widgets/AddressBoxes.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/EndingWindows.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/VN2AboutDialog.h"
#include "app/widgets/YButton.h"
#include "platform/open_file_limit.h"

// Firmware older than 1.2.8 is refused.
bool IsSupportedFirmware(const std::string& version) {
    std::vector<int> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = version.find('.', pos);
        const std::string part =
            version.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || ptr == part.data() || part[0] == '-')
            return false;
        parts.push_back(value);
        if (end == std::string::npos || parts.size() == 3)
            break;
        pos = end + 1;
    }
    if (parts.size() < 2)
        return false;
    if (parts[0] != 1)
        return parts[0] > 1;
    if (parts[1] != 2)
        return parts[1] > 2;
    return parts.size() >= 3 && parts[2] >= 8;
}

// ---------------------------------------------------------------------------------------
// Settings

MainFrameSettings VN2MainFrame::GetSettings() const {
    MainFrameSettings s;
    s.discover_on_start = discover_on_start;
    s.load_last_config = load_last_config;
    s.last_config = last_config;
    s.ip_addr = ip_addr;
    s.confirm_clear_eq = confirm_clear_eq;
    s.confirm_export_missing_speakers = confirm_export_missing_speakers;
    s.snap_to_grid = snap_to_grid;
    return s;
}

void VN2MainFrame::SetSettings(const MainFrameSettings& s) {
    discover_on_start = s.discover_on_start;
    load_last_config = s.load_last_config;
    last_config = s.last_config;
    ip_addr = s.ip_addr;
    confirm_clear_eq = s.confirm_clear_eq;
    confirm_export_missing_speakers = s.confirm_export_missing_speakers;
    snap_to_grid = s.snap_to_grid;
}

void VN2MainFrame::LoadSettings() {
    SetSettings(ReadMainFrameSettings());
}

void VN2MainFrame::SaveSettings() {
    WriteMainFrameSettings(GetSettings());
}

// ---------------------------------------------------------------------------------------
// Construction

VN2MainFrame::VN2MainFrame(const wxPoint& pos) : VN2MainFrame(pos, MainFrameServer::Options{}) {}

VN2MainFrame::VN2MainFrame(const wxPoint& pos, MainFrameServer::Options server_options)
    : OrvaneFrameBase(
          nullptr, wxID_ANY, "Orvane Audio VN2", pos, wxDefaultSize,
          wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL,
          "frame"),
      MainFrameServer(static_cast<wxEvtHandler*>(this), std::move(server_options)),
      values_brought_timer(this, wxWindow::NewControlId()),
      verdict_timer(this, wxWindow::NewControlId()),
      discover_timer(this, wxWindow::NewControlId()),
      tester_timer(this, wxWindow::NewControlId()),
      side_panel_timer(this, wxWindow::NewControlId()),
      lost_timer(this, wxWindow::NewControlId()),
      retire_timer(this, wxWindow::NewControlId()) {
    Construct();
}

void VN2MainFrame::Construct() {
    speaker_limit = SpeakerLimitFor(OpenFileLimit());
    LoadSettings();
    BuildMenuBar();

    Bind(wxEVT_TIMER, &VN2MainFrame::OnSidePanelTimer, this, side_panel_timer.GetId());
    // The test timer belongs to the test menu; its handler comes with it.
    Bind(wxEVT_TIMER, &VN2MainFrame::OnTesterTimer, this, tester_timer.GetId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnDiscoverTimer, this, discover_timer.GetId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnVerdictTimer, this, verdict_timer.GetId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnLostSpeakersTimer, this, lost_timer.GetId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnRetireTimer, this, retire_timer.GetId());
    Bind(wxEVT_TIMER, &VN2MainFrame::OnValuesBroughtTimer, this, values_brought_timer.GetId());
    Bind(EVT_SPEAKER_INITIATED, &VN2MainFrame::OnSpeakerAvailable, this);
    Bind(EVT_SPEAKER_HANDSHAKE, &VN2MainFrame::OnSpeakerHandshake, this);
    Bind(EVT_FATAL_NETWORK_ERROR, &VN2MainFrame::OnFatalNetworkError, this);
    Bind(wxEVT_IDLE, &VN2MainFrame::OnFirstIdle, this);
    selection = std::make_unique<SelectionReads>(
        SinkLink(), [this](ISpeakerClient* client, SelectionPart part, const SelectionValues& values) {
            OnSelectionPart(client, part, values);
        });
    location_tasks = std::make_unique<LocationTasks>(SinkLink());
    eq_errands = std::make_unique<SpeakerErrands>(SinkLink());
    icon_state_reads = std::make_unique<SpeakerErrands>(SinkLink());
    trim_reads = std::make_unique<SpeakerErrands>(SinkLink());
    solo_mute_updates = std::make_unique<SpeakerErrands>(SinkLink());

    auto* frame_sizer = new wxBoxSizer(wxHORIZONTAL);
    frame_sizer->AddSpacer(22);
    // Every column as high as the window, so each keeps its row of buttons at its foot, with
    // a margin under them.
    const auto column = [](int proportion) { return wxSizerFlags(proportion).Expand().Border(wxBOTTOM, 12); };
    frame_sizer->Add(BuildSceneColumn(), column(0));
    frame_sizer->AddSpacer(22);
    frame_sizer->Add(BuildSpeakerColumn(), column(0));
    frame_sizer->AddSpacer(20);
    frame_sizer->Add(BuildEQToggleColumn(), column(0));
    frame_sizer->AddSpacer(32);
    frame_sizer->Add(BuildEQColumn(), column(1));
    frame_sizer->AddSpacer(20);

    UpdateSpeakerControls();
    ++applying;
    SetupConfigBox();
    SetupNewSpeakerConfig();
    online_box->SetSelection(0);
    --applying;

    SetSizer(frame_sizer);
    Layout();
    visualizer->SetStatesAsker([this](ISpeakerClient* client) { AskIconStates(client); });

    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(LoadArchiveImage("images/Other/orvanelogo.png")));
    SetIcon(icon);

    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &VN2MainFrame::OnPaint, this);
    Bind(wxEVT_CLOSE_WINDOW, &VN2MainFrame::OnClose, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &VN2MainFrame::OnCaptureLost, this);
    Bind(wxEVT_MENU_OPEN, &VN2MainFrame::OnMenuOpen, this);
    Bind(EVT_VISUALIZER_CHANGED, &VN2MainFrame::OnVisualizerChanged, this, visualizer->GetId());
    Bind(EVT_VSPEAKER_ADDED, &VN2MainFrame::OnVisualizedSpeakerAdded, this, visualizer->GetId());
    Bind(wxEVT_MOVE, &VN2MainFrame::OnMove, this);
    discover_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnDiscoverClick, this);
    mute_box->Bind(wxEVT_CHECKBOX, &VN2MainFrame::OnClickMute, this);
    solo_box->Bind(wxEVT_CHECKBOX, &VN2MainFrame::OnClickSolo, this);
    dim_box->Bind(wxEVT_CHECKBOX, &VN2MainFrame::OnClickDim, this);
    standby_box->Bind(wxEVT_CHECKBOX, &VN2MainFrame::OnClickStandby, this);
    locate_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickLocate, this);
    BindSpeakerListAndPopups();
    // Nothing of the window runs once it has begun to end (ShutDown), nor while it is deleted.
    EndingWindows::Watch();
}

void VN2MainFrame::BuildMenuBar() {
    auto* bar = new wxMenuBar;
    file_menu = new wxMenu;
    config_menu = new wxMenu;
    new_menu_id = wxWindow::NewControlId();
    load_menu_id = wxWindow::NewControlId();
    save_menu_id = wxWindow::NewControlId();
    save_as_menu_id = wxWindow::NewControlId();
    config_menu->Append(new_menu_id, UiStrings::MenuNew, wxString());
    config_menu->Append(load_menu_id, UiStrings::MenuLoad, wxString());
    save_menu_item = config_menu->Append(save_menu_id, UiStrings::MenuSave, wxString());
    config_menu->Append(save_as_menu_id, UiStrings::MenuSaveAs, wxString());
    file_menu->AppendSubMenu(config_menu, UiStrings::MenuConfiguration, wxString());
    file_menu->AppendSeparator();
    file_menu->Append(wxID_PREFERENCES, UiStrings::MenuSettings, wxString());
    file_menu->AppendSeparator();
    export_menu_id = wxWindow::NewControlId();
    file_menu->Append(export_menu_id, UiStrings::MenuExportEq, wxString());
    file_menu->AppendSeparator();
    const int usb_id = wxWindow::NewControlId();
    file_menu->Append(usb_id, UiStrings::MenuCreateUsbFirmware, wxString());
    file_menu->AppendSeparator();
    file_menu->Append(wxID_ABOUT, UiStrings::MenuAbout, wxString());
    file_menu->Append(wxID_EXIT, UiStrings::MenuExit, wxString());
    // The test item only for whoever holds Shift while the window is built.
    if (wxGetKeyState(WXK_SHIFT)) {
        test_menu_id = wxWindow::NewControlId();
        file_menu->Append(test_menu_id, UiStrings::MenuTest, wxString());
        Bind(wxEVT_MENU, &VN2MainFrame::OnMenuTest, this, test_menu_id);
    }
    bar->Append(file_menu, UiStrings::MenuFile);
    SetMenuBar(bar);

    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuNew, this, new_menu_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuLoad, this, load_menu_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuSave, this, save_menu_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuSaveAs, this, save_as_menu_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuSettings, this, wxID_PREFERENCES);
    Bind(wxEVT_MENU, &VN2MainFrame::OnMenuExportEq, this, export_menu_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnCreateUSBFirmware, this, usb_id);
    Bind(wxEVT_MENU, &VN2MainFrame::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &VN2MainFrame::OnExit, this, wxID_EXIT);
}

// ---------------------------------------------------------------------------------------
// Menus

void VN2MainFrame::OnMenuOpen(wxMenuEvent& event) {
    wxMenu* menu = event.GetMenu();
    if (menu == config_menu) {
        save_menu_item->Enable(IsConfigDirty());
    } else if (menu == file_menu) {
        file_menu->Enable(export_menu_id, eq_window && eq_window->GetCurrentSpeaker() != nullptr);
    }
}

void VN2MainFrame::OnAbout(wxCommandEvent&) {
    VN2AboutDialog dialog(this, wxID_ANY);
    dialog.ShowModal();
}

// ---------------------------------------------------------------------------------------
// Speakers

bool VN2MainFrame::HasClient(const ISpeakerClient* client) const {
    return client && std::find(clients.begin(), clients.end(), client) != clients.end();
}

ISpeakerClient* VN2MainFrame::StillThere(const HeldSpeaker& held) const {
    return FindHeld(clients, held);
}

ISpeakerClient* VN2MainFrame::ClientOfEvent(const SpeakerInitiatedEvent& event) const {
    return StillThere(HeldSpeaker{event.Client(), event.Serial()});
}

bool VN2MainFrame::HasNetworkedClients() const {
    if (!retired_clients.empty() || !handshakes.empty())
        return true;
    return std::any_of(clients.begin(), clients.end(), [](ISpeakerClient* client) {
        return dynamic_cast<SpeakerClient*>(client) != nullptr;
    });
}

int VN2MainFrame::ClientIndex(const ISpeakerClient* client) const {
    auto it = std::find(clients.begin(), clients.end(), client);
    return it == clients.end() ? -1 : static_cast<int>(it - clients.begin());
}

ISpeakerClient* VN2MainFrame::GetClientFromIndex(int index) const {
    wxASSERT_MSG(index >= 0 && index < static_cast<int>(clients.size()),
                 "index >= 0 && index < clients.size()");
    if (index < 0 || index >= static_cast<int>(clients.size()))
        return nullptr;
    return clients[static_cast<std::size_t>(index)];
}

bool VN2MainFrame::IsOnline() const {
    return discover_button && discover_button->IsEnabled();
}

void VN2MainFrame::ClientGone(ISpeakerClient* client) {
    client->Unsubscribe(this);
}

void VN2MainFrame::ParmChanged(const ParmChangedInfo&) {}

// SetActiveClient and OnEQChanged: main_frame_presets.cpp.

void VN2MainFrame::DetachSpeakersKeepingIds() {
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
        if (icon->GetSpeaker()) {
            // The ID is cached while the speaker is still here.
            const SpeakerCall call = CallSpeaker([&] { icon->GetSpeakerId(); });
            if (!call.Done())
                QVR_LOG_DEBUG("Speaker ID unavailable: " + call.ErrorText());
            icon->SetSpeaker(nullptr, VisualizedSpeaker::SaveId);
        }
    }
}

void VN2MainFrame::ChangeIPAddress(const std::string& new_address) {
    ip_addr = new_address;
    DetachSpeakersKeepingIds();
    DisconnectAllClients();
    cur_client = nullptr;
    locator.reset();
}

void VN2MainFrame::RemoveClient(ISpeakerClient* client) {
    const int index = ClientIndex(client);
    if (index < 0) {
        QVR_LOG_DEBUG("Unable to remove client from the UI that has already been removed.");
        return;
    }
    ForgetRefused(client);
    if (dynamic_cast<SpeakerClient*>(client))
        client->Unsubscribe(this);
    if (VisualizedSpeaker* icon = visualizer->FindSpeaker(client)) {
        while (icon) {
            icon->SetSpeaker(nullptr, VisualizedSpeaker::SaveId);
            icon = visualizer->FindSpeaker(client);
        }
    }
    const bool was_active = cur_client == client || (eq_window && eq_window->GetCurrentSpeaker() == client);
    clients.erase(clients.begin() + index);
    if (speaker_list && index < static_cast<int>(speaker_list->GetCount()))
        speaker_list->Delete(index);
    known_states.erase(client);
    if (was_active) {
        const SpeakerCall call = CallSpeaker([&] { SetActiveClient(nullptr); });
        if (!call.Done())
            QVR_LOG_DEBUG("Clearing the active speaker failed: " + call.ErrorText());
    } else if (dim_box) {
        // One speaker fewer: the Dim and Standby boxes summarise the rest (from what is known).
        const SpeakerCall call = CallSpeaker([&] { InitStandbyAndDimStates(); });
        if (!call.Done())
            QVR_LOG_DEBUG(DescribeSpeakerCall(call, "RemoveClient"));
    }
    DeleteOrRetire(client);
}

void VN2MainFrame::DeleteOrRetire(ISpeakerClient* client) {
    if (FirmwareDownloadRunning(client) || StatesQueryRunning(client) ||
        (selection && selection->Uses(client)) || (location_tasks && location_tasks->Uses(client)) ||
        ErrandsUse(client)) {
        // The download, the asking of its states, or the reads of its selection, ends within its speaker's
        // time-outs now that the speaker is gone; the GUI thread does not wait for that.
        QVR_LOG_DEBUG("Speaker retired until its firmware download or states query has ended.");
        if (auto* speaker = dynamic_cast<SpeakerClient*>(client))
            speaker->StopAliveTimer();
        retired_clients.push_back(client);
        if (!retire_timer.IsRunning())
            retire_timer.Start(100);
        return;
    }
    ReleaseFirmwareDownloads(client);  // a download not yet started never starts
    // A location's outcome still on its way never names a speaker at a reused address.
    if (location_tasks)
        location_tasks->EndTasksOf(client);
    delete client;
}

std::array<SpeakerErrands*, 4> VN2MainFrame::AllErrands() const {
    return {eq_errands.get(), icon_state_reads.get(), trim_reads.get(), solo_mute_updates.get()};
}

bool VN2MainFrame::ErrandsUse(const ISpeakerClient* client) {
    // Each asked: each lets go of what has ended.
    bool uses = false;
    for (SpeakerErrands* errands : AllErrands())
        uses = (errands && errands->Uses(client)) || uses;
    return uses;
}

void VN2MainFrame::OnRetireTimer(wxTimerEvent&) {
    std::vector<ISpeakerClient*> still;
    for (ISpeakerClient* client : retired_clients) {
        if (FirmwareDownloadRunning(client) || StatesQueryRunning(client) ||
            (selection && selection->Uses(client)) || (location_tasks && location_tasks->Uses(client)) ||
            ErrandsUse(client)) {
            still.push_back(client);
            continue;
        }
        ReleaseFirmwareDownloads(client);
        if (location_tasks)
            location_tasks->EndTasksOf(client);
        delete client;
    }
    retired_clients.swap(still);
    if (retired_clients.empty())
        retire_timer.Stop();
}

void VN2MainFrame::DeleteRetiredClients() {
    retire_timer.Stop();
    std::vector<ISpeakerClient*> going;
    going.swap(retired_clients);
    for (ISpeakerClient* client : going) {
        // Both wait: nothing may use the client any more.
        ReleaseFirmwareDownloads(client);
        EndStatesQuery(client);
        EndWorkBesideTheWindow(client);
        delete client;
    }
}

void VN2MainFrame::EndWorkBesideTheWindow(const ISpeakerClient* client) {
    if (selection)
        selection->EndReadsOf(client);
    if (location_tasks)
        location_tasks->EndTasksOf(client);
    for (SpeakerErrands* errands : AllErrands())
        if (errands)
            errands->EndErrandsOf(client);
}

std::size_t VN2MainFrame::SpeakersHeld() const {
    const auto listed = std::count_if(clients.begin(), clients.end(), [](ISpeakerClient* client) {
        return dynamic_cast<SpeakerClient*>(client) != nullptr;
    });
    return static_cast<std::size_t>(listed) + handshakes.size() + retired_clients.size();
}

void VN2MainFrame::AddAnnouncedSpeaker(ISpeakerClient* client, std::shared_ptr<void> slot) {
    auto* speaker = dynamic_cast<SpeakerClient*>(client);
    if (!speaker) {
        delete client;
        return;
    }
    const std::string address = client->GetIPAddress();
    for (ISpeakerClient* other : clients) {
        if (other->GetIPAddress() == address && other->IsOnline()) {
            delete client;
            // A speaker that keeps announcing itself gets one box a minute, not one per
            // announcement.
            ShowAddressMessageBox(address_boxes, address,
                                  "A speaker at " + FromUtf8(SpeakerTextInline(address)) +
                                      " has reported its availability twice!",
                                  wxOK | wxICON_ERROR, this, MessageCause::DuplicateAnnouncement);
            return;
        }
    }
    if (!IsOnline()) {
        // Offline the window holds only simulated speakers.
        delete client;
        return;
    }
    if (SpeakersHeld() >= speaker_limit) {
        // Each speaker holds descriptors the program needs for itself (a file dialog, the
        // configuration files): past the bound, none more is taken.
        delete client;
        QVR_LOG_DEBUG("The speaker at " + address + " refused: " + std::to_string(speaker_limit) +
                      " speakers held already.");
        if (!speaker_limit_told) {
            speaker_limit_told = true;
            ShowMessageBox(FromUtf8(SpeakerLimitText(speaker_limit, address)), wxOK | wxICON_ERROR, this,
                           MessageCause::SpeakerLimit);
        }
        return;
    }
    speaker_limit_told = false;
    client->Subscribe(this);
    // Its command connection is opened, and its name and firmware version asked, off the GUI
    // thread: a speaker whose port never answers, or that stays silent, costs the window
    // nothing, and speakers announced together are connected and asked at once.
    handshakes.push_back(std::make_unique<SpeakerHandshake>(client, SinkLink(), std::move(slot)));
    handshakes.back()->Start();
}

void VN2MainFrame::OnAnnouncementsRefused(const std::string& address) {
    // The server has logged the refusal; a window that is ending logs the box's text instead.
    ShowMessageBox(FromUtf8(RepeatedAnnouncementsText(address)), wxOK | wxICON_ERROR, this,
                   MessageCause::SpeakerLimit);
}

SpeakerHandshake* VN2MainFrame::PendingHandshake(const ISpeakerClient* client, std::uint64_t serial) const {
    for (const auto& handshake : handshakes)
        if (handshake->Client() == client && handshake->Serial() == serial)
            return handshake.get();
    return nullptr;
}

void VN2MainFrame::OnSpeakerHandshake(SpeakerHandshakeEvent& event) {
    SpeakerHandshake* handshake = PendingHandshake(event.Client(), event.Serial());
    if (!handshake) {
        QVR_LOG_DEBUG("Handshake of a speaker that has already gone; dropped.");
        return;
    }
    handshake->Join();  // its thread has queued this event as its last act
    handshake->ended = true;
    ListEndedHandshakes();
}

void VN2MainFrame::ListEndedHandshakes() {
    // A handler below may run the event loop (a message box): the front is taken out first,
    // so that a handshake is finished once.
    while (!handshakes.empty() && handshakes.front()->ended) {
        std::unique_ptr<SpeakerHandshake> handshake = std::move(handshakes.front());
        handshakes.pop_front();
        const SpeakerCall call = CallSpeaker([&] { FinishHandshake(*handshake); });
        if (!call.Done())
            QVR_LOG_DEBUG(DescribeSpeakerCall(call, "its handshake"));
    }
    if (discovery_verdict_waiting && AnswersWaiting() == 0)
        TellDiscoveryVerdict();
}

void VN2MainFrame::FinishHandshake(SpeakerHandshake& handshake) {
    ISpeakerClient* client = handshake.Client();
    const SpeakerHandshake::Result& result = handshake.Results();
    auto let_go = [&] {
        client->Unsubscribe(this);
        delete client;
    };
    if (result.connection != SpeakerCallEnd::Done) {
        // Without its command connection the speaker cannot be used; it was never listed.
        QVR_LOG_DEBUG("Speaker could not be added: " + result.connection_error);
        let_go();
        return;
    }
    const bool lost = handshake.reported_lost || client->IsLost();
    if (handshake.gone || lost) {
        // Never listed. A speaker that told its name would have been listed while it was
        // asked for its firmware: its loss is reported as that of a listed one.
        if (lost && result.name != SpeakerCallEnd::Lost) {
            LostSpeaker seen;
            IgnoreEx([&] { seen.address = client->GetIPAddress(); });
            seen.name = client->CachedName();
            seen.flooded = handshake.flooded;
            lost_speakers.push_back(seen);
            lost_timer.StartOnce(speaker_delays.lost_report_ms);
        }
        let_go();
        return;
    }
    if (!IsOnline()) {
        let_go();
        return;
    }
    const std::string address = client->GetIPAddress();
    for (ISpeakerClient* other : clients) {
        if (other->GetIPAddress() == address && other->IsOnline()) {
            // Announced again while its first announcement was being answered.
            let_go();
            ShowAddressMessageBox(address_boxes, address,
                                  "A speaker at " + FromUtf8(SpeakerTextInline(address)) +
                                      " has reported its availability twice!",
                                  wxOK | wxICON_ERROR, this, MessageCause::DuplicateAnnouncement);
            return;
        }
    }
    // A speaker is known by its ID: while the one that told it first is connected, another host
    // that tells it is not that speaker, and takes neither its location nor its settings. Once
    // the first is lost, its next announcement (from wherever it has moved) is welcome again.
    if (result.version_asked && result.version == SpeakerCallEnd::Done &&
        !result.firmware.speaker_id.empty()) {
        if (ISpeakerClient* first = ConnectedSpeakerWithId(result.firmware.speaker_id, client)) {
            const std::string text = ImpostorText(address, result.firmware.speaker_id, first);
            let_go();
            RefuseImpostor(address, result.firmware.speaker_id, text);
            return;
        }
    }
    AddClientToUI(client, result.name_text);

    if (!result.version_asked || result.version != SpeakerCallEnd::Done) {
        // A lost speaker goes with its Lost event. One that does not tell its firmware (a
        // "NACK", a reply without a version) cannot be shown to have firmware new enough: it is
        // refused like an old one, and the user is told which speaker would not say.
        if (!client->IsLost())
            RefuseUnsupportedFirmware(client, result.version_asked);
        return;
    }
    const ISpeakerClient::FirmwareVersion& version = result.firmware;
    QVR_LOG_DEBUG("FW ver: " + version.firmware_version);
    if (!IsSupportedFirmware(version.firmware_version)) {
        RefuseUnsupportedFirmware(client);
        return;
    }
    if (auto* speaker = dynamic_cast<SpeakerClient*>(client))
        speaker->StartAliveTimer();
    if (version.speaker_id.empty())
        return;
    // The first location that holds its ID gets it back.
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
        std::string id;
        if (IgnoreEx([&] { id = icon->GetSpeakerId(); }) && id == version.speaker_id) {
            BindLocationById(*icon, id, {client});
            break;
        }
    }
}

void VN2MainFrame::OnFatalNetworkError(FatalNetworkErrorEvent& event) {
    // A window that is being closed shows nothing more.
    if (wxTheApp && wxTheApp->IsScheduledForDestruction(this))
        return;
    // Named by the window's own record while it has the speaker (its Lost event comes after
    // this one), else by the address it was reached at.
    ISpeakerClient* client = StillThere(HeldSpeaker{event.Client(), event.Serial()});
    const std::string speaker =
        client ? SpeakerInMessage(client) : SpeakerInMessage(std::string(), event.Address());
    ShowAddressMessageBox(
        address_boxes, event.Address(),
        FromUtf8("The speaker " + speaker + " sent a message the panel cannot read:\n\n" + event.Text()),
        wxOK | wxICON_ERROR, this, MessageCause::FatalNetworkError);
}

std::string ValuesBroughtIntoRangeText(const std::string& speaker, const std::vector<std::string>& reported) {
    std::string text;
    for (const std::string& clause : reported)
        text += (text.empty() ? "The speaker " + speaker + " " : "\nIt ") + clause + ".";
    return text;
}

void VN2MainFrame::NoteValueBroughtIntoRange(ISpeakerClient* client, const std::string& reported) {
    // What one read brought into range (a delay and a trim together) is told in one box, once
    // the reader is done: the speaker is named as it is now. A read beside the window brings
    // its values one request apart, and a speaker's second box of this kind within a minute
    // would not be shown: the box waits for that read to end.
    std::string address;
    IgnoreEx([&] { address = client->GetIPAddress(); });
    const std::string speaker = SpeakerInMessage(client);
    auto it = std::find_if(values_brought.begin(), values_brought.end(), [&](const ValuesBrought& v) {
        return v.address == address && v.speaker == speaker;
    });
    if (it == values_brought.end()) {
        values_brought.push_back({address, speaker, {}, client, std::chrono::steady_clock::now()});
        it = std::prev(values_brought.end());
    }
    it->reported.push_back(reported);
    if (values_brought.size() == 1 && it->reported.size() == 1)
        CallAfter([this] { TellValuesBroughtIntoRange(); });
}

bool VN2MainFrame::ReadBesideTheWindow(const ISpeakerClient* client) {
    const bool selected = selection && selection->Uses(client);
    const bool placed = location_tasks && location_tasks->Uses(client);
    const bool errand = ErrandsUse(client);
    return selected || placed || errand;
}

void VN2MainFrame::TellValuesBroughtIntoRange() {
    // Each box runs the event loop, in which more may come: taken out before it is shown.
    while (!values_brought.empty()) {
        const auto now = std::chrono::steady_clock::now();
        const auto ready =
            std::find_if(values_brought.begin(), values_brought.end(), [&](const ValuesBrought& v) {
                return !ReadBesideTheWindow(v.client) ||
                       now - v.since >= std::chrono::milliseconds(ValuesBroughtWaitMs);
            });
        if (ready == values_brought.end()) {
            // Each waits for its speaker's read, looked at again shortly.
            if (!values_brought_timer.IsRunning())
                values_brought_timer.StartOnce(100);
            return;
        }
        const ValuesBrought told = *ready;
        values_brought.erase(ready);
        ShowAddressMessageBox(address_boxes, told.address,
                              FromUtf8(ValuesBroughtIntoRangeText(told.speaker, told.reported)),
                              wxOK | wxICON_WARNING, this, MessageCause::SpeakerValues);
    }
}

void VN2MainFrame::OnValuesBroughtTimer(wxTimerEvent&) {
    TellValuesBroughtIntoRange();
}

ISpeakerClient* VN2MainFrame::ConnectedSpeakerWithId(const std::string& id,
                                                     const ISpeakerClient* other_than) const {
    for (ISpeakerClient* listed : clients) {
        // A lost speaker is about to go: it holds its ID no longer.
        auto* speaker = dynamic_cast<SpeakerClient*>(listed);
        if (!speaker || listed == other_than || listed->IsLost())
            continue;
        // As its handshake read it: nothing is asked here.
        if (const auto version = speaker->CachedFirmwareVersion(); version && version->speaker_id == id)
            return listed;
    }
    return nullptr;
}

std::string ImpostorText(const std::string& address, const std::string& id, ISpeakerClient* first) {
    return "The device at " + SpeakerTextInline(address) + " announced itself as the speaker with the ID " +
           SpeakerTextInline(id) + ", which is connected at " + SpeakerInMessage(first) +
           ". It was refused: while that speaker is connected, no other device takes its place, its "
           "location or its settings.";
}

void VN2MainFrame::RefuseImpostor(const std::string& address, const std::string& id,
                                  const std::string& text) {
    // Every refusal is logged; the user is told once of each device and ID.
    std::fprintf(stderr, "Speaker refused: %s\n", text.c_str());
    std::fflush(stderr);
    if (!impostors_told.insert({address, id}).second)
        return;
    ShowAddressMessageBox(address_boxes, address, FromUtf8(text), wxOK | wxICON_ERROR, this,
                          MessageCause::Impostor);
}

void VN2MainFrame::AddClientToUI(ISpeakerClient* client, const std::string& name) {
    clients.push_back(client);
    speaker_list->Append(FromUtf8(SpeakerDisplayName(name)));
    wxASSERT_MSG(speaker_list->GetCount() == clients.size(), "index == clients.size() - 1");
}

namespace {

// The window takes a speaker's amplifier-fault or limiter report (first thing when its event
// comes): the speaker's next report of that kind queues an event again.
void TakeNotice(ISpeakerClient* client, SpeakerInitiatedEvent::Message kind) {
    if (auto* speaker = dynamic_cast<SpeakerClient*>(client))
        speaker->NoticeTaken(kind);
}

}  // namespace

void VN2MainFrame::OnSpeakerAvailable(SpeakerInitiatedEvent& event) {
    using Message = SpeakerInitiatedEvent::Message;
    // A window that has begun to end takes no speaker and starts no handshake: an announced
    // client not taken goes with its event.
    if (EndingWindows::Ending(this)) {
        QVR_LOG_DEBUG("A speaker's event for a window that is ending; dropped.");
        return;
    }
    const SpeakerCall call = CallSpeaker([&] {
        if (event.Msg() == Message::SpeakerAvailable) {
            ISpeakerClient* announced = event.TakeClient();
            AddAnnouncedSpeaker(announced, event.TakeSlot());
            return;
        }
        const bool notice = event.Msg() == Message::AmpFault || event.Msg() == Message::LimiterEngaged;
        if (SpeakerHandshake* handshake = PendingHandshake(event.Client(), event.Serial())) {
            if (notice)
                TakeNotice(handshake->Client(), event.Msg());
            // Not listed yet: it goes, unlisted, when its handshake has ended.
            if (SpeakerInitiatedEvent::Gone(event.Msg())) {
                QVR_LOG_DEBUG("Speaker disconnected before it was listed.");
                handshake->gone = true;
                if (event.Msg() != Message::Disconnect)
                    handshake->reported_lost = true;
                handshake->flooded = event.Msg() == Message::Flooded;
            }
            return;
        }
        // A queued event may name a client that was removed meanwhile, or whose address a
        // newer client has taken: only the very client it was made for is acted on.
        ISpeakerClient* client = ClientOfEvent(event);
        if (!client) {
            QVR_LOG_DEBUG("Event of a speaker that has already gone; dropped.");
            return;
        }
        switch (event.Msg()) {
            case Message::Disconnect:
            case Message::Lost:
                QVR_LOG_DEBUG("Speaker disconnected.");
                if (event.Msg() == Message::Lost) {
                    LostSpeaker lost;
                    IgnoreEx([&] { lost.address = client->GetIPAddress(); });
                    lost.name = client->CachedName();
                    lost_speakers.push_back(lost);
                    lost_timer.StartOnce(speaker_delays.lost_report_ms);
                }
                RemoveClient(client);
                break;
            case Message::Flooded: {
                // Cut off by its client: told, with the others cut off meanwhile, in one box.
                LostSpeaker flooder;
                IgnoreEx([&] { flooder.address = client->GetIPAddress(); });
                flooder.name = client->CachedName();
                flooder.flooded = true;
                lost_speakers.push_back(flooder);
                lost_timer.StartOnce(speaker_delays.lost_report_ms);
                RemoveClient(client);
                break;
            }
            case Message::ValueBroughtIntoRange:
                NoteValueBroughtIntoRange(client, event.Text());
                break;
            case Message::AmpFault:
            case Message::LimiterEngaged:
                // First: a report that comes after this queues an event again. The icon paints
                // the latest state.
                TakeNotice(client, event.Msg());
                visualizer->RefreshSpeaker(client);
                break;
            default:
                QVR_LOG_DEBUG("Got message " + std::to_string(static_cast<int>(event.Msg())));
                break;
        }
    });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnSpeakerAvailable"));
}

// ---------------------------------------------------------------------------------------
// Room-view events

void VN2MainFrame::OnVisualizerChanged(VisualizerChangedEvent&) {
    const int pending = VisualizerChangedEvent::PendingCount();
    if (pending > 1) {
        QVR_LOG_DEBUG("Skipping vc change event due to " + std::to_string(pending - 1) +
                      " other events in the queue.");
        return;
    }
    wxASSERT_MSG(pending >= 1, "event_counter >= 1");
    const SpeakerCall call = CallSpeaker([&] { RefreshCurrentScene(); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnVisualizerChanged"));
}

void VN2MainFrame::OnVisualizedSpeakerAdded(VSpeakerAddedEvent& event) {
    // The dropped speaker may have gone since, and another have come at its address.
    if (event.client && !StillThere(event.Speaker())) {
        QVR_LOG_DEBUG("The dropped speaker has gone; no location added.");
        return;
    }
    // Asked for in the custom layout, and delivered after another layout took the room view:
    // its locations are fixed.
    if (!visualizer->IsAddAllowed()) {
        QVR_LOG_DEBUG("The layout has changed since; no location added.");
        return;
    }
    const SpeakerCall call = CallSpeaker([&] {
        SpeakerPosInfo pos;
        pos.Name = visualizer->MakeUniqueName();
        pos.WidthOffset = event.width_offset;
        pos.HeightOffset = event.height_offset;
        pos.Angle = 0;
        pos.Colors = ThemeColours::FrontColours;
        pos.Shape = 1;
        pos.Type = SpeakerType::Normal;
        VisualizedSpeaker* icon = visualizer->AddSpeaker(pos, true);
        ISpeakerClient* client = event.client;
        if (IsOnline()) {
            if (client) {
                VisualizedSpeaker* other = visualizer->FindSpeaker(client);
                if (other && other != icon) {
                    const HeldSpeaker held = event.Speaker();
                    const int answer = ShowMessageBox(UiStrings::MsgSpeakerAlreadyConnected,
                                                      wxYES_NO | wxICON_QUESTION, this);
                    // The question ran the event loop: the speaker, and the new location, may
                    // have gone meanwhile.
                    client = StillThere(held);
                    if (!client || !visualizer->IsListedIcon(icon)) {
                        QVR_LOG_DEBUG("The dropped speaker or its new location went during the question.");
                    } else if (answer == wxYES) {
                        other = visualizer->FindSpeaker(client);
                        if (other && other != icon) {
                            other->SetSpeaker(nullptr);
                            other->SetSelected(false);
                        }
                        icon->SetSpeaker(client);
                    }
                } else if (!other) {
                    icon->SetSpeaker(client);
                }
            }
        } else {
            auto* simulated = new VirtualClient(std::string());
            clients.push_back(simulated);
            icon->SetSpeaker(simulated);
        }
        RefreshCurrentScene();
    });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnVisualizedSpeakerAdded"));
}

void VN2MainFrame::OnVisualizedSpeakerSelected(VSpeakerSelectedEvent& event) {
    const HeldSpeaker held = event.Speaker();
    // The clicked speaker may have gone since, and another have come at its address.
    ISpeakerClient* client = StillThere(held);
    if (held.client && !client) {
        QVR_LOG_DEBUG("The clicked speaker has gone; selection dropped.");
        return;
    }
    speaker_list->SetSelection(wxNOT_FOUND);
    if (client) {
        for (unsigned i = 0; i < speaker_list->GetCount(); ++i) {
            if (static_cast<std::size_t>(i) < clients.size() &&
                GetClientFromIndex(static_cast<int>(i)) == client) {
                speaker_list->SetSelection(static_cast<int>(i));
                break;
            }
        }
    }
    const SpeakerCall call = CallSpeaker([&] { SetActiveClient(client); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnVisualizedSpeakerSelected"));
}

// ---------------------------------------------------------------------------------------
// Paint, slide, move

void VN2MainFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    const wxSize size = GetClientSize();
    if (!gc)
        return;
    const double w = size.x;
    const double h = size.y;
    gc->SetBrush(
        gc->CreateLinearGradientBrush(w / 2, 0, w / 2, h, wxColour(84, 86, 89), wxColour(43, 44, 44)));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(0, 0, w, h);
}

void VN2MainFrame::ToggleSidePanel(wxCommandEvent&) {
    const int best = GetBestSize().x;
    const wxPoint pos = eq_toggle_button->GetPosition();
    const int width = eq_toggle_button->GetSize().x;
    const double d = (best - pos.x - width - 24) / 10.0;
    slide = {d, d / 10, d / 40};
    if (eq_panel_shown) {
        slide[0] = -slide[0];
        slide[1] = -slide[1];
    }
    // A reversal continues from where the running slide stands.
    if (!slide_active)
        slide_width = GetSize().x;
    slide_active = true;
    side_panel_timer.Start(10);
    eq_preset_box->Hide();
    eq_panel_shown = !eq_panel_shown;
}

void VN2MainFrame::OnSidePanelTimer(wxTimerEvent&) {
    if (!slide_active) {
        side_panel_timer.Stop();
        return;
    }
    // The width this slide set last: the toolkit reports a new size only once the display
    // server has applied it, which may be after the next tick.
    const wxSize outer(slide_width, GetSize().y);
    double& target = slide[0];
    double& speed = slide[1];
    const double step = slide[2];
    int width = static_cast<int>(outer.x + speed);
    if (target > 0 && speed < target)
        speed = std::min(target, speed + step);
    else if (target < 0 && speed > target)
        speed = std::max(target, speed - step);
    bool ended = false;
    const int best = GetBestSize().x;
    const int collapsed = eq_toggle_button->GetPosition().x + eq_toggle_button->GetSize().x + 24;
    if (width >= best) {
        width = best;
        ended = true;
    } else if (width <= collapsed) {
        width = collapsed;
        ended = true;
    }
    SetSize(wxSize(width, outer.y));
    slide_width = width;
    if (ended) {
        side_panel_timer.Stop();
        slide_active = false;
        eq_preset_box->Show();
        Layout();
    }
}

void VN2MainFrame::OnMove(wxMoveEvent& event) {
    if (speaker_trim) {
        const wxPoint p = GetPosition();
        const wxPoint delta(p.x - trim_popup_origin.x, p.y - trim_popup_origin.y);
        QVR_LOG_DEBUG("Move: " + std::to_string(p.x) + " " + std::to_string(p.y) + " delta " +
                      std::to_string(delta.x) + " " + std::to_string(delta.y));
        speaker_trim->Move(speaker_trim->GetPosition() + delta);
        trim_popup_origin = p;
    }
    event.Skip();
}

void VN2MainFrame::OnCaptureLost(wxMouseCaptureLostEvent&) {
    QVR_LOG_DEBUG("Capture lost.");
}
