// VN2MainFrame: the current speaker and its presets. Making a speaker current fills the
// preset box with its eight user preset names; the box and its two buttons select, rename and
// clear presets; every band change the EQ editor sent is copied into the current scene.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/checklst.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/mainframe/main_frame.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"

namespace {

// What the preset box shows while the selected speaker's presets are being read.
const char* const SelectionBeingReadText = "Reading...";

bool IsUserPreset(int preset) {
    return preset >= 1 && preset <= NumPresets;
}

// The name the box shows for a preset: the speaker's own on one line, without what reorders or
// hides text, or the preset's number when that leaves nothing.
std::string PresetDisplayName(const std::string& name, int preset) {
    const std::string shown = SpeakerTextInline(name, std::string::npos);
    return shown.empty() ? "Preset " + std::to_string(preset) : shown;
}

}  // namespace

// Said of a value the delay and trim pop-up cannot show (main_frame_popups.cpp).
extern const char* const TrimNotShown;

bool PlaysUserPreset(const ISpeakerClient::CurrentPreset& current) {
    return current.second == PresetType::User && IsUserPreset(current.first);
}

std::string BankPresetText(int preset, PresetType bank) {
    const std::string number = std::to_string(preset);
    switch (bank) {
        case PresetType::F:
            return "Factory " + number;
        case PresetType::User:
            return "User " + number;
        case PresetType::N:
            break;
    }
    return std::string(PresetTypeLetter(bank)) + " " + number;
}

std::string NotAUserPresetText(const ISpeakerClient::CurrentPreset& current, const std::string& action,
                               const std::string& speaker) {
    return speaker + " plays preset \"" + BankPresetText(current.first, current.second) +
           "\", which is not one of its user presets. Only a user preset can be " + action +
           ": pick one in the preset box first.";
}

SpeakerInfo* FindSpeakerInfo(LayoutInfo& layout, const std::string& speaker_id) {
    if (speaker_id.empty())
        return nullptr;
    for (SpeakerInfo& info : layout.Speakers)
        if (info.SpeakerId == speaker_id)
            return &info;
    return nullptr;
}

const SpeakerInfo* FindSpeakerInfo(const LayoutInfo& layout, const std::string& speaker_id) {
    return FindSpeakerInfo(const_cast<LayoutInfo&>(layout), speaker_id);
}

SpeakerInfo* VN2MainFrame::FindSceneRecord(ISpeakerClient* client) {
    const std::string id = client->GetFirmwareVersion().speaker_id;
    QVR_LOG_DEBUG("Got FW");
    return FindSpeakerInfo(CurrentScene().Layout, id);
}

EQPresetComboBox* VN2MainFrame::GetPresetBox() const {
    return static_cast<EQPresetComboBox*>(eq_preset_box);
}

void VN2MainFrame::BindEQCommands() {
    const int box_id = eq_preset_box->GetId();
    eq_preset_box->Bind(wxEVT_COMBOBOX, &VN2MainFrame::OnEQPresetChanged, this, box_id);
    eq_preset_box->Bind(wxEVT_TEXT_ENTER, &VN2MainFrame::OnEQPresetEnter, this, box_id);
    Bind(wxEVT_CHAR_HOOK, &VN2MainFrame::OnEQPresetKey, this);
    rename_eq_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnEqRename, this);
    clear_eq_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnEqClear, this);
    import_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickImport, this);
}

// ---------------------------------------------------------------------------------------
// The current speaker

void VN2MainFrame::SetActiveClient(ISpeakerClient* client) {
    // A lost speaker is on its way out (its Lost event is queued): it is not asked anything.
    if (client && client->IsLost()) {
        QVR_LOG_DEBUG("A lost speaker is not made active.");
        client = nullptr;
    }
    cur_client = client;
    EQPresetComboBox* box = GetPresetBox();
    box->Clear();
    // Usable again once the box holds this speaker's presets (UpdateSpeakerControls).
    box->Disable();
    rename_eq_button->Disable();
    // Whatever was still being read of the speaker selected before is of no use any more.
    selection->Abandon();
    trim_reads->Abandon();
    visualizer->SelectSpeaker(client);
    if (!client) {
        // Nothing is accepted in an empty box: a focus loss must not bring an old name back.
        box->last_index = -1;
        box->last_value.clear();
        eq_window->SetCurrentSpeaker(nullptr);
        UpdateSpeakerControls();
        RepointSpeakerTrim(nullptr);
        return;
    }
    // The speaker's values are read beside the window, in the order the box, the editor, the
    // controls and the pop-up need them; each fills in when its answers have come
    // (OnSelectionPart). Meanwhile they say that they are being read, and cannot be used.
    box->ChangeValue(FromUtf8(SelectionBeingReadText));
    box->last_index = -1;
    box->last_value = box->GetValue();
    eq_window->ShowSpeakerBeingRead(client);
    SelectionAsk ask;
    ask.solo_and_mute = IsOnline();
    auto* speaker = dynamic_cast<SpeakerClient*>(client);
    // The states the Dim and Standby boxes need come with the selection, unless a query of
    // them runs already or the speaker floods its reports (asked once it has calmed down).
    TakeAnsweredStates();
    const KnownStates& known = known_states[client];
    ask.known = known;
    ask.with_minutes = !known.standby_minutes;
    ask.states = !StatesQueryOf(client) && !(speaker && speaker->Flooding()) &&
                 !(known.dim && known.standby && !(ask.with_minutes && *known.standby));
    ask.trim = speaker_trim != nullptr;
    // A simulated speaker answers at once, here.
    selection->Start(client, ask, speaker != nullptr);
    if (selection->Reading() == client)
        UpdateSpeakerControls();
}

void VN2MainFrame::OnSelectionPart(ISpeakerClient* client, SelectionPart part,
                                   const SelectionValues& values) {
    // Parts of an abandoned selection never come here: a speaker that went, or another made
    // active, abandoned it first.
    if (client != cur_client)
        return;
    EQPresetComboBox* box = GetPresetBox();
    switch (part) {
        case SelectionPart::Presets:
            box->Clear();
            for (int p = 1; p <= NumPresets; ++p)
                box->Append(FromUtf8(PresetDisplayName(values.names[static_cast<std::size_t>(p - 1)], p)));
            ShowPlayingPreset(values.playing);
            break;
        case SelectionPart::Editor:
            eq_window->ShowSpeakerPreset(values.editor_preset, values.bands ? &*values.bands : nullptr,
                                         values.bands_unreadable ? &*values.bands_unreadable : nullptr);
            if (values.bands_error)
                QVR_LOG_DEBUG("EQ not read: " + *values.bands_error);
            break;
        case SelectionPart::Controls: {
            TakeAnsweredStates();
            FillUnknownStates(known_states[client], values.states);
            const SpeakerCall call = CallSpeaker([&] { UpdateSpeakerControls(&values); });
            if (!call.Done())
                QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnSelectionPart"));
            break;
        }
        case SelectionPart::Trim:
            FillSpeakerTrim(client, values.trim_values, false);
            break;
        case SelectionPart::Ended:
            if (!values.call.Done()) {
                // A lost speaker's Lost event takes it out of the window; one that refused
                // keeps its controls unusable until it is selected again.
                QVR_LOG_DEBUG(DescribeSpeakerCall(values.call, "SetActiveClient"));
                // The pop-up, waiting for this speaker's values, would wait for ever.
                if (auto* trim = static_cast<SpeakerTrim*>(speaker_trim);
                    trim && trim->BeingRead() && !trim_reads->Running(client))
                    RepointSpeakerTrim(nullptr);
                if (!eq_window->IsEditable())
                    eq_window->SetCurrentSpeaker(nullptr);
                UpdateSpeakerControls(&values);
                break;
            }
            if (!values.trim_read && speaker_trim &&
                static_cast<SpeakerTrim*>(speaker_trim)->Client() != client) {
                // The pop-up was opened while the selection was read: it reads its speaker itself.
                RepointSpeakerTrim(client);
            }
            if (values.menu_at) {
                // The speaker-list menu the user asked for with the right button. Its items check
                // that this very speaker is still there before they act on it.
                const SpeakerCall call = CallSpeaker([&] {
                    if (std::unique_ptr<wxMenu> menu = MakeSpeakerMenu(&values.aes_mode))
                        PopupMenu(menu.get(), wxPoint(values.menu_at->first, values.menu_at->second));
                });
                if (!call.Done())
                    QVR_LOG_DEBUG(DescribeSpeakerCall(call, "function OnRightClickSpeakerList"));
            }
            break;
    }
}

void VN2MainFrame::ShowPlayingPreset(const ISpeakerClient::CurrentPreset& current) {
    EQPresetComboBox* box = GetPresetBox();
    if (PlaysUserPreset(current) && current.first - 1 < static_cast<int>(box->GetCount())) {
        box->SetSelection(current.first - 1);
        box->last_index = current.first - 1;
        return;
    }
    // The entries are the user presets, and the speaker plays none of them: no entry is
    // current, so nothing typed into the box can rename one.
    box->SetSelection(wxNOT_FOUND);
    box->ChangeValue(FromUtf8(BankPresetText(current.first, current.second)));
    box->last_index = -1;
    box->last_value = box->GetValue();
}

void VN2MainFrame::ShowCurrentSpeakerAgain() {
    ISpeakerClient* client = cur_client;
    if (!client || client->IsLost())
        return;
    const SpeakerCall call = CallSpeaker([&] { SetActiveClient(client); });
    if (!call.Done()) {
        // Its request has marked the speaker lost; its Lost event takes it out of the window.
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "ShowCurrentSpeakerAgain"));
    }
}

// ---------------------------------------------------------------------------------------
// The preset box

void VN2MainFrame::OnEQPresetChanged(wxCommandEvent&) {
    EQPresetComboBox* box = GetPresetBox();
    const int sel = box->GetSelection();
    ISpeakerClient* client = cur_client;
    if (sel != wxNOT_FOUND && client) {
        // The preset is set here; its bands are read beside the window.
        const SpeakerCallEnd result = RunSpeakerCommand([&] {
            client->SetCurrentPreset(PresetType::User, sel + 1);
            if (SpeakerInfo* record = FindSceneRecord(client)) {
                record->SelectedEQ = sel + 1;
                record->SelectedBank = PresetType::User;
                record->NotRead.preset = false;
            }
        });
        if (result == SpeakerCallEnd::Refused) {
            // The box goes back to the preset the speaker kept.
            if (box->last_index >= 0 && box->last_index < static_cast<int>(box->GetCount()))
                box->SetSelection(box->last_index);
            else
                IgnoreEx([&] { ShowPlayingPreset(client->GetCurrentPreset()); });
            ShowRefusal({client}, "the preset change", this);
            return;
        }
        if (result == SpeakerCallEnd::Done)
            ReadPresetBands(client, sel + 1);
    }
    box->last_index = sel;
}

void VN2MainFrame::EnableEQCommands(bool speaker_shown) {
    const bool on = speaker_shown && cur_client && !eq_errands->Running(cur_client);
    eq_preset_box->Enable(on);
    rename_eq_button->Enable(on);
    clear_eq_button->Enable(on);
}

void VN2MainFrame::StartEQErrand(ISpeakerClient* client,
                                 std::function<void(const std::function<bool()>&)> errand,
                                 std::function<void(ISpeakerClient*)> done) {
    // The box and its buttons wait for the errand: a second command meanwhile would wait
    // behind its requests. Its end finds the speaker still there, or does nothing.
    eq_errands->Start(
        client, std::move(errand),
        [this, held = Hold(client), done = std::move(done)] {
            ISpeakerClient* still = StillThere(held);
            if (!still)
                return;
            EnableEQCommands(cur_client == still && selection->Reading() != still);
            done(still);
        },
        dynamic_cast<SpeakerClient*>(client) != nullptr);
    EnableEQCommands(cur_client && selection->Reading() != cur_client);
}

namespace {

// The bands of one preset as an errand read them.
struct BandsRead {
    std::optional<ISpeakerClient::PresetBands> bands;
    std::optional<std::string> unreadable;  // what the speaker gave that is no band
    SpeakerCall call;
};

void ReadBandsOf(ISpeakerClient* client, PresetType type, int preset, BandsRead& read) {
    read.call = CallSpeaker(
        [&] {
            try {
                read.bands = client->GetSpeakerEQParameters(type, preset);
            } catch (const SpeakerValueError& e) {
                QVR_LOG_DEBUG(std::string("EQ not read: ") + e.what());
                read.unreadable = e.Report();
            }
        },
        client);
}

}  // namespace

void VN2MainFrame::ReadPresetBands(ISpeakerClient* client, int preset) {
    const bool shown = eq_window->GetCurrentSpeaker() == client;
    if (shown)
        eq_window->ShowPresetBeingRead();
    auto read = std::make_shared<BandsRead>();
    StartEQErrand(
        client,
        [client, preset, read](const std::function<bool()>& go_on) {
            if (go_on())
                ReadBandsOf(client, PresetType::User, preset, *read);
        },
        [this, preset, read](ISpeakerClient* still) {
            // Another speaker selected meanwhile, or this one read again, fills the editor itself.
            if (eq_window->GetCurrentSpeaker() != still || selection->Reading() == still)
                return;
            if (read->call.Refused()) {
                QVR_LOG_DEBUG(DescribeSpeakerCall(read->call, "ReadPresetBands"));
                eq_window->ShowSpeakerPreset({preset, PresetType::User}, nullptr, nullptr);
                ShowRefusal({still}, "the preset change", this);
                return;
            }
            // A lost speaker's Lost event takes it out of the window.
            if (!read->call.Done())
                return;
            eq_window->ShowSpeakerPreset({preset, PresetType::User}, read->bands ? &*read->bands : nullptr,
                                         read->unreadable ? &*read->unreadable : nullptr);
        });
}

void VN2MainFrame::ReadEditorAgain(ISpeakerClient* client) {
    if (eq_window->GetCurrentSpeaker() != client)
        return;
    eq_window->ShowPresetBeingRead();
    struct EditorRead {
        ISpeakerClient::CurrentPreset playing{};
        BandsRead bands;
    };
    auto read = std::make_shared<EditorRead>();
    StartEQErrand(
        client,
        [client, read](const std::function<bool()>& go_on) {
            // As the editor asks when it is given a speaker: the preset, then its bands.
            if (!go_on())
                return;
            read->bands.call = CallSpeaker([&] { read->playing = client->GetCurrentPreset(); }, client);
            if (read->bands.call.Done() && IsUserPreset(read->playing.first) && go_on())
                ReadBandsOf(client, read->playing.second, read->playing.first, read->bands);
        },
        [this, read](ISpeakerClient* still) {
            if (eq_window->GetCurrentSpeaker() != still || selection->Reading() == still)
                return;
            if (!read->bands.call.Done()) {
                QVR_LOG_DEBUG(DescribeSpeakerCall(read->bands.call, "ReadEditorAgain"));
                eq_window->SetCurrentSpeaker(nullptr);  // asks nothing
                return;
            }
            eq_window->ShowSpeakerPreset(read->playing, read->bands.bands ? &*read->bands.bands : nullptr,
                                         read->bands.unreadable ? &*read->bands.unreadable : nullptr);
        });
}

void VN2MainFrame::OnEQPresetEnter(wxCommandEvent&) {
    EQPresetComboBox* box = GetPresetBox();
    if (box->last_index == -1 || !cur_client)
        return;
    const std::string text = ToUtf8(box->GetValue());
    switch (popup_math::CheckName(text, popup_math::NameKind::Preset)) {
        case popup_math::NameProblem::None:
            break;
        case popup_math::NameProblem::Length:
            // Too long, or empty: the typed text stays until Escape or the focus leaves the box.
            return;
        case popup_math::NameProblem::WireText:
            ShowMessageBox(NameWireTextMessage(popup_math::NameKind::Preset), wxOK | wxICON_ERROR, this);
            return;
    }
    box->SetSelection(box->last_index);
    ISpeakerClient* client = cur_client;
    const SpeakerCallEnd result = RunSpeakerCommand([&] { SetCurrentEQName(text); });
    box->RefreshCurrentValue();
    if (result == SpeakerCallEnd::Refused)
        ShowRefusal({client}, "the new preset name", this);
}

void VN2MainFrame::OnEQPresetKey(wxKeyEvent& event) {
    event.Skip();
    if (event.GetKeyCode() != WXK_ESCAPE)
        return;
    EQPresetComboBox* box = GetPresetBox();
    wxWindow* focus = wxWindow::FindFocus();
    const bool in_box = focus && (focus == box || box->IsDescendant(focus));
    if (!in_box || box->last_index == -1)
        return;
    box->SetSelection(box->last_index);
    event.Skip(false);
}

void VN2MainFrame::SetCurrentEQName(const std::string& name) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const ISpeakerClient::CurrentPreset current = client->GetCurrentPreset();
    // Only the preset the speaker plays is renamed, and only a user preset can be.
    if (!PlaysUserPreset(current)) {
        QVR_LOG_DEBUG("The speaker plays no user preset; nothing renamed.");
        ShowPlayingPreset(current);
        return;
    }
    const int preset = current.first;
    auto sent = std::make_shared<std::optional<SpeakerCall>>();
    StartEQErrand(
        client,
        [client, preset, name, sent](const std::function<bool()>& go_on) {
            if (go_on())
                *sent = CallSpeaker([&] { client->SetSpeakerEQName(PresetType::User, preset, name); });
        },
        [this, preset, name, sent](ISpeakerClient* still) {
            if (!*sent)
                return;
            const SpeakerCall& call = **sent;
            if (call.Refused()) {
                QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
                if (cur_client == still)
                    GetPresetBox()->RefreshCurrentValue();
                ShowRefusal({still}, "the new preset name", this);
                return;
            }
            if (!call.Done()) {
                QVR_LOG_DEBUG(DescribeSpeakerCall(call, "SetCurrentEQName"));
                return;
            }
            // The box entry and the scene's preset are the one the speaker renamed, so the
            // three never disagree.
            const int entry = preset - 1;
            EQPresetComboBox* box = GetPresetBox();
            if (cur_client == still && entry < static_cast<int>(box->GetCount())) {
                box->Delete(static_cast<unsigned>(entry));
                box->Insert(FromUtf8(name), static_cast<unsigned>(entry));
                box->SetSelection(entry);
                box->last_index = entry;
                box->RefreshCurrentValue();
            }
            if (SpeakerInfo* record = FindSceneRecord(still)) {
                record->Presets[static_cast<std::size_t>(entry)].Name = name;
                record->NotRead.names[static_cast<std::size_t>(entry)] = false;
            }
        });
}

// ---------------------------------------------------------------------------------------
// The rename and clear buttons

void VN2MainFrame::OnEqRename(wxCommandEvent&) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const wxPoint start =
        popup_math::AdjustStartPoint(this, popup_math::PointBelow(rename_eq_button),
                                     wxSize(SpeakerNameDialog::Width, SpeakerNameDialog::Height));
    ISpeakerClient::CurrentPreset playing{};
    const SpeakerCall call = CallSpeaker([&] { playing = client->GetCurrentPreset(); });
    if (call.Refused()) {
        QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
        ShowRefusal({client}, "the new preset name", this);
        return;
    }
    if (!call.Done()) {
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnEqRename"));
        return;
    }
    if (!PlaysUserPreset(playing)) {
        ShowMessageBox(FromUtf8(NotAUserPresetText(playing, "renamed")), wxOK | wxICON_INFORMATION, this);
        rename_eq_button->Refresh();
        return;
    }
    // The preset's name is read beside the window; the pop-up opens once it has come.
    const int preset = playing.first;
    struct NameRead {
        std::string name;
        SpeakerCall call;
        bool asked = false;
    };
    auto read = std::make_shared<NameRead>();
    StartEQErrand(
        client,
        [client, preset, read](const std::function<bool()>& go_on) {
            if (!go_on())
                return;
            read->asked = true;
            read->call =
                CallSpeaker([&] { read->name = client->GetSpeakerEQName(PresetType::User, preset); });
        },
        [this, preset, read, start](ISpeakerClient* still) {
            // Another speaker selected meanwhile: the pop-up is not for it.
            if (!read->asked || cur_client != still)
                return;
            if (read->call.Refused()) {
                QVR_LOG_DEBUG("Speaker refused: " + read->call.ErrorText());
                ShowRefusal({still}, "the new preset name", this);
                return;
            }
            if (!read->call.Done()) {
                QVR_LOG_DEBUG(DescribeSpeakerCall(read->call, "OnEqRename"));
                return;
            }
            RenameCurrentPreset(still, PresetDisplayName(read->name, preset), start);
        });
}

void VN2MainFrame::RenameCurrentPreset(ISpeakerClient* client, const std::string& current,
                                       const wxPoint& start) {
    const HeldSpeaker held = Hold(client);
    std::string new_name;
    {
        SpeakerNameDialog dialog(current, this, wxID_ANY, "EQ Name", start, 0, "frame",
                                 popup_math::NameKind::Preset);
        dialog.AnimateOpening();
        const int answer = dialog.ShowModal();
        rename_eq_button->Refresh();
        if (answer != wxID_OK)
            return;
        new_name = dialog.NewNameUtf8();
    }
    // The speaker may have gone, or another become current, while the pop-up was open
    // (a speaker that goes is never left current; a new one may have its address).
    if (new_name.empty() || !StillThere(held) || cur_client != client)
        return;
    const SpeakerCall call = CallSpeaker([&] { SetCurrentEQName(new_name); });
    if (call.Refused()) {
        QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
        ShowRefusal({client}, "the new preset name", this);
    } else if (call.Lost()) {
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnEqRename"));
    }
}

void VN2MainFrame::OnEqClear(wxCommandEvent&) {
    const HeldSpeaker asked_for = Hold(cur_client);
    // Not asked to confirm what cannot be done.
    ISpeakerClient::CurrentPreset playing{};
    if (cur_client && IgnoreEx([&] { playing = cur_client->GetCurrentPreset(); }) &&
        !PlaysUserPreset(playing)) {
        ShowMessageBox(FromUtf8(NotAUserPresetText(playing, "cleared")), wxOK | wxICON_INFORMATION, this);
        clear_eq_button->Refresh();
        return;
    }
    const bool ask = confirm_clear_eq;
    if (ask) {
        ConfirmCancelDialog dialog(this, wxID_ANY, "Confirm Clearing of EQ",
                                   "You are about to reset the current EQ preset. This cannot be undone.",
                                   true);
        // Its bottom-left corner on the button's top-left corner, as far as the display
        // leaves room for it.
        const wxPoint corner = clear_eq_button->GetScreenPosition();
        dialog.Move(popup_math::AdjustStartPoint(this, wxPoint(corner.x, corner.y - dialog.GetSize().y),
                                                 dialog.GetSize()));
        const int answer = dialog.ShowModal();
        clear_eq_button->Refresh();
        if (answer != ConfirmCancelDialog::ContinueId)
            return;
        confirm_clear_eq = !dialog.GetDontShowAgain();
    }
    // Read after the question: a speaker lost meanwhile is no longer current, and the
    // question was about the speaker current when the button was pressed.
    ISpeakerClient* client = cur_client;
    if (!client || (ask && StillThere(asked_for) != client))
        return;
    // The preset is asked again and cleared beside the window; the editor waits for it.
    struct Clearing {
        std::optional<ISpeakerClient::CurrentPreset> not_user;
        int preset = 0;
        SpeakerCall call;
        bool asked = false;
    };
    auto clearing = std::make_shared<Clearing>();
    if (eq_window->GetCurrentSpeaker() == client)
        eq_window->ShowPresetBeingRead();
    StartEQErrand(
        client,
        [client, clearing](const std::function<bool()>& go_on) {
            if (!go_on())
                return;
            clearing->asked = true;
            clearing->call = CallSpeaker([&] {
                const ISpeakerClient::CurrentPreset playing = client->GetCurrentPreset();
                // ClearEQ clears a user preset: the one the speaker plays, or none.
                if (!PlaysUserPreset(playing)) {
                    clearing->not_user = playing;
                    return;
                }
                clearing->preset = playing.first;
                client->ClearEQ(clearing->preset);
            });
        },
        [this, clearing](ISpeakerClient* still) {
            if (!clearing->asked)
                return;
            const bool shown = eq_window->GetCurrentSpeaker() == still && selection->Reading() != still;
            const SpeakerCall& call = clearing->call;
            if (call.Done() && clearing->not_user) {
                if (shown)
                    eq_window->EndPresetBeingRead();
                ShowMessageBox(FromUtf8(NotAUserPresetText(*clearing->not_user, "cleared")),
                               wxOK | wxICON_INFORMATION, this);
                return;
            }
            if (call.Done()) {
                const int preset = clearing->preset;
                if (shown) {
                    const EQWindow::Bands cleared{};
                    eq_window->SetEQ(cleared);
                    eq_window->ShowSpeakerPreset({preset, PresetType::User}, &cleared, nullptr);
                }
                // The scene clears the preset the speaker cleared, so the next scene refresh does
                // not write the old bands back.
                if (SpeakerInfo* record = FindSceneRecord(still)) {
                    record->Presets[static_cast<std::size_t>(preset - 1)].Bands = EQPresetInfo{}.Bands;
                    record->NotRead.bands[static_cast<std::size_t>(preset - 1)] = {};
                }
                return;
            }
            if (call.Refused()) {
                QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
                // The editor shows the bands the speaker has now (those before the refused one
                // may have been cleared).
                if (shown)
                    ReadEditorAgain(still);
                ShowRefusal({still}, "to clear its preset", this);
                return;
            }
            QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnEqClear"));
        });
}

// ---------------------------------------------------------------------------------------
// Band changes into the scene

void VN2MainFrame::OnEQChanged(EQChangeEvent& event) {
    // A queued event may name a speaker that has gone meanwhile, and another may have come at
    // its address: its band belongs to no record of the newer one.
    ISpeakerClient* client = StillThere(event.GetSpeaker());
    if (!client) {
        QVR_LOG_DEBUG("Band change of a speaker that has gone; dropped.");
        return;
    }
    const int preset = event.GetPreset();
    const int band = event.Band();
    if (!IsUserPreset(preset) || band < 1 || band > EQInfo::NumBands)
        return;
    const SpeakerCall call = CallSpeaker([&] {
        if (SpeakerInfo* record = FindSceneRecord(client)) {
            const auto p = static_cast<std::size_t>(preset - 1);
            const auto b = static_cast<std::size_t>(band - 1);
            record->Presets[p].Bands[b] = event.GetEQInfo();
            record->NotRead.bands[p][b] = false;
        }
    });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnEQChanged"));
}
