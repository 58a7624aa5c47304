// VN2MainFrame: the mouse on the speaker list (select, drag a speaker to the room view) and the
// menu of a listed speaker.
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"

#include <string>

#include <wx/checklst.h>
#include <wx/dnd.h>
#include <wx/menu.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerText.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/roomview/AESEBUMenu.h"
#include "app/roomview/SpeakerDataObject.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/TransparentText.h"

void VN2MainFrame::BindSpeakerListAndPopups() {
    speaker_list->Bind(wxEVT_LEFT_DOWN, &VN2MainFrame::OnClickSpeakerList, this);
    speaker_list->Bind(wxEVT_RIGHT_DOWN, &VN2MainFrame::OnRightClickSpeakerList, this);
    rename_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickRename, this);
    speaker_delay_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickSpeakerTrim, this);
    speaker_trim_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickSpeakerTrim, this);
    standby_text->Bind(wxEVT_LEFT_DOWN, &VN2MainFrame::OnStandbyTextClick, this);
    // The mouse is handled above; the keyboard still moves the selection itself. The speaker
    // it lands on becomes active, as after a click.
    speaker_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        const int selected = speaker_list->GetSelection();
        if (selected == wxNOT_FOUND || selected >= static_cast<int>(clients.size()))
            return;
        const SpeakerCall call = CallSpeaker([&] { RefreshActiveClient(); });
        if (!call.Done())
            QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnSpeakerListSelected"));
    });
    // A check mark says whether the speaker is placed in the room view; the space key must not
    // make it say otherwise.
    speaker_list->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& event) {
        const int index = event.GetInt();
        if (index < 0 || index >= static_cast<int>(clients.size()) ||
            index >= static_cast<int>(speaker_list->GetCount()))
            return;
        speaker_list->Check(static_cast<unsigned>(index),
                            visualizer->FindSpeaker(clients[static_cast<std::size_t>(index)]) != nullptr);
    });
}

void VN2MainFrame::OnClickSpeakerList(wxMouseEvent& event) {
    // The event's position is already in the list's own coordinates, which is what the
    // hit test wants.
    const int index = speaker_list->HitTest(event.GetPosition());
    if (index == wxNOT_FOUND || index >= static_cast<int>(clients.size())) {
        event.Skip();
        return;
    }
    const SpeakerCall call = CallSpeaker([&] {
        speaker_list->SetSelection(index);
        RefreshActiveClient();
        // Making it active asks the speaker several things; it may have gone meanwhile.
        if (index >= static_cast<int>(clients.size()))
            return;
        ISpeakerClient* client = clients[static_cast<std::size_t>(index)];
        QVR_LOG_DEBUG("Speaker client is 0x" + qvr::FormatPointer(client));
        // A lost speaker is not made active; its Lost event removes it soon: nothing to drag.
        if (client->IsLost()) {
            QVR_LOG_DEBUG("Speaker lost in OnClickSpeakerList, ignoring drag/drop");
            return;
        }
        // The drag runs a loop of its own, in which the speaker may be lost and another listed at
        // its address: the speaker travels as its hold, which the room view finds it by when the
        // drop comes (or finds nothing). Nothing here touches the speaker after the drag.
        SpeakerDataObject data(Hold(client), FromUtf8(client->GetIPAddress()));
        int result = wxDragNone;
        if (speaker_drag_starter) {
            result = speaker_drag_starter(data);
        } else {
            // Returns once the drag has ended (at once for a plain click). The drop is handled
            // by the room view after that, so nothing here touches the speaker again.
            wxDropSource source(data, speaker_list);
            result = source.DoDragDrop(wxDrag_AllowMove);
        }
        QVR_LOG_DEBUG("Drag result " + std::to_string(result));
    });
    if (!call.Done())
        QVR_LOG_DEBUG("Exception in OnClickSpeakerList, ignoring drag/drop: " + call.ErrorText());
}

void VN2MainFrame::OnRightClickSpeakerList(wxMouseEvent& event) {
    const int index = speaker_list->HitTest(event.GetPosition());
    if (index == wxNOT_FOUND || index >= static_cast<int>(clients.size())) {
        QVR_LOG_DEBUG("Right click outside of speaker item. Ignoring.");
        event.Skip();
        return;
    }
    const SpeakerCall call = CallSpeaker([&] {
        speaker_list->SetSelection(index);
        // The menu comes once the speaker's selection has been read, with its AES/EBU mode
        // (OnSelectionPart): the window does not wait for the speaker meanwhile.
        const wxPoint at = ScreenToClient(speaker_list->ClientToScreen(event.GetPosition()));
        selection->ShowMenuWhenRead(at.x, at.y);
        RefreshActiveClient();
        selection->ShowMenuWhenRead(std::nullopt);
        // A lost speaker is not made active: it has no menu.
        if (!cur_client)
            QVR_LOG_DEBUG("Speaker lost in function OnRightClickSpeakerList");
    });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "function OnRightClickSpeakerList"));
}

std::unique_ptr<wxMenu> VN2MainFrame::MakeSpeakerMenu(const std::optional<AESEBUMode>* read_mode) {
    wxASSERT_MSG(cur_client != nullptr, "cur_client != nullptr");
    if (!cur_client)
        return nullptr;
    auto menu = std::make_unique<wxMenu>();
    menu->SetClientData(cur_client);
    menu_speaker = Hold(cur_client);

    wxMenuItem* locate = menu->Append(wxID_ANY, UiStrings::LocateSpeaker);
    menu->Bind(wxEVT_MENU, &VN2MainFrame::OnMenuLocateSpeaker, this, locate->GetId());

    auto on_choice = [this, held = menu_speaker](AESEBUMode mode) {
        // The speaker the menu was made for, while it is still the active one.
        if (!cur_client || StillThere(held) != cur_client) {
            QVR_LOG_DEBUG("The menu's speaker has gone.");
            return;
        }
        OnAESEBUMenu(mode);
    };
    std::unique_ptr<wxMenu> aes =
        read_mode ? CreateAESEBUMenu(*read_mode, on_choice) : CreateAESEBUMenu(cur_client, on_choice);
    const bool has_modes = aes->GetMenuItemCount() > 0;
    wxMenuItem* aes_item = menu->AppendSubMenu(aes.release(), UiStrings::AesEbuChannels);
    aes_item->Enable(has_modes);

    wxMenuItem* info = menu->Append(wxID_ANY, UiStrings::SpeakerInformation);
    menu->Bind(wxEVT_MENU, &VN2MainFrame::OnMenuSpeakerInfo, this, info->GetId());

    wxMenuItem* firmware = menu->Append(wxID_ANY, UiStrings::DownloadFirmware);
    menu->Bind(wxEVT_MENU, &VN2MainFrame::OnDownloadFirmwareItem, this, firmware->GetId());

    wxMenuItem* disconnect = menu->Append(wxID_ANY, UiStrings::DisconnectSpeaker);
    menu->Bind(wxEVT_MENU, &VN2MainFrame::OnMenuDisconnectSpeaker, this, disconnect->GetId());
    return menu;
}

ISpeakerClient* VN2MainFrame::SpeakerOfMenuEvent(const wxCommandEvent& event) const {
    void* data = event.GetClientData();
    if (!data) {
        // Item events carry the menu they come from; a submenu's item asks its parent.
        for (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject()); menu && !data;
             menu = menu->GetParent())
            data = menu->GetClientData();
    }
    // The speaker may have gone while its menu was open, and another have come at its
    // address: the window knows the hold of the speaker it built its menu for, and an item of
    // any other menu names no speaker of the window's.
    if (!data || data != menu_speaker.client)
        return nullptr;
    return StillThere(menu_speaker);
}

void VN2MainFrame::OnMenuLocateSpeaker(wxCommandEvent& event) {
    ISpeakerClient* client = SpeakerOfMenuEvent(event);
    if (!client) {
        QVR_LOG_DEBUG("The menu's speaker has gone.");
        return;
    }
    SendSpeakerLocate(client);
}

void VN2MainFrame::OnAESEBUMenu(AESEBUMode mode) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    if (RunSpeakerCommand([&] { client->DoSetAESEBUMode(mode); }) == SpeakerCallEnd::Refused)
        ShowRefusal({client}, "the new AES/EBU input channel", this);
}

void VN2MainFrame::OnMenuDisconnectSpeaker(wxCommandEvent& event) {
    ISpeakerClient* client = SpeakerOfMenuEvent(event);
    if (!client) {
        QVR_LOG_DEBUG("The menu's speaker has gone.");
        return;
    }
    const SpeakerCall call = CallSpeaker([&] { DisconnectOneClient(client); });
    if (!call.Done()) {
        // The user asked for the speaker to go: it goes even when it does not answer.
        QVR_LOG_DEBUG("Disconnect failed with exception " + call.ErrorText());
        RemoveClient(client);
        UpdateSpeakerControls();
    }
}

void VN2MainFrame::UpdateClientSpeakerName(ISpeakerClient* client, const std::string& name) {
    if (!IsOnline())
        return;
    const int index = ClientIndex(client);
    if (index < 0 || index >= static_cast<int>(speaker_list->GetCount()))
        return;
    // The check mark says whether the speaker is placed in the room view; a new name does
    // not change that.
    const bool placed = speaker_list->IsChecked(static_cast<unsigned>(index));
    speaker_list->Delete(static_cast<unsigned>(index));
    speaker_list->Insert(FromUtf8(SpeakerDisplayName(name)), static_cast<unsigned>(index));
    speaker_list->Check(static_cast<unsigned>(index), placed);
    speaker_list->SetSelection(index);
    wxASSERT_MSG(clients.size() == speaker_list->GetCount(), "clients.size() == speaker_list->GetCount()");
}
