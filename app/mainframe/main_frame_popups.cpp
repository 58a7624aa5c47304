// VN2MainFrame: opening the speaker pop-ups (rename, delay and trim, standby time, speaker
// information) and taking their results to the speaker and the window.
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerText.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/TransparentText.h"

// Said of a value the delay and trim pop-up cannot show (also when a selection read it).
extern const char* const TrimNotShown;
const char* const TrimNotShown = "The delay and trim pop-up cannot show it.";

wxPoint VN2MainFrame::AdjustStartPoint(wxWindow* window, const wxPoint& point, const wxSize& size) {
    return popup_math::AdjustStartPoint(window, point, size);
}

SpeakerInfo* VN2MainFrame::CurrentSceneRecord(const std::string& speaker_id) {
    return FindSpeakerInfo(CurrentScene().Layout, speaker_id);
}

void VN2MainFrame::TellRefusalLater(const wxString& text, long icon) {
    untold_refusals.push_back({text, icon});
    // Queued on this window: should the window go first, the call goes with it (and the
    // window's ending has told the refusal by then).
    CallAfter([this] { TellRefusals(); });
}

void VN2MainFrame::TellRefusals() {
    // Each box runs the event loop, in which more refusals may come: one at a time, taken out
    // before it is shown. A window that has begun to end logs them (ShowMessageBox).
    while (!untold_refusals.empty()) {
        const UntoldRefusal refusal = untold_refusals.front();
        untold_refusals.erase(untold_refusals.begin());
        ShowMessageBox(refusal.text, wxOK | refusal.icon, this, MessageCause::SpeakerRefused);
    }
}

void VN2MainFrame::EndSpeakerTrim() {
    auto* trim = static_cast<SpeakerTrim*>(speaker_trim);
    if (!trim)
        return;
    speaker_trim = nullptr;
    trim_reads->Abandon();
    trim->EndNow();
}

void VN2MainFrame::OnClickRename(wxCommandEvent&) {
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const HeldSpeaker held = Hold(client);
    std::optional<std::string> unsendable;  // why the name cannot be sent
    const SpeakerCall call = CallSpeaker([&] {
        const wxPoint start = AdjustStartPoint(this, popup_math::PointBelow(rename_button),
                                               wxSize(SpeakerNameDialog::Width, SpeakerNameDialog::Height));
        std::string name;
        // The current name as the speaker sent it may hold anything; the pop-up shows it as
        // it is shown everywhere else.
        const std::string own = client->Name();
        {
            SpeakerNameDialog dialog(own.empty() ? own : SpeakerTextInline(own), this, wxID_ANY,
                                     "Speaker Name", start, 0, "frame");
            dialog.AnimateOpening();
            if (dialog.ShowModal() != wxID_OK)
                return;
            name = dialog.NewNameUtf8();
        }
        if (name.empty())
            return;
        // The pop-up's modal loop runs the window's events: the speaker may have been lost
        // and deleted while it was open, and another have come at its address.
        client = StillThere(held);
        if (!client) {
            QVR_LOG_DEBUG("Speaker left while it was being renamed.");
            return;
        }
        try {
            client->SetNameAndNotify(name);
        } catch (const SpeakerTextError& e) {
            unsendable = e.what();
            return;
        }
        UpdateClientSpeakerName(client, name);
    });
    if (unsendable) {
        // A name the command cannot carry is refused before anything is sent.
        ShowMessageBox(FromUtf8(*unsendable), wxOK | wxICON_ERROR, this);
    } else if (call.Refused()) {
        // The list keeps the name the speaker still has.
        QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
        ShowRefusal({client}, "the new name", this);
    } else if (call.Lost()) {
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnClickRename"));
    }
}

void VN2MainFrame::OnClickSpeakerTrim(wxCommandEvent& event) {
    wxASSERT_MSG(
        event.GetId() == speaker_trim_button->GetId() || event.GetId() == speaker_delay_button->GetId(),
        "e.GetId() == speaker_trim_button->GetId() || e.GetId() == speaker_delay_button->GetId()");
    auto* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    ShowSpeakerTrim(button ? button : speaker_trim_button);
}

void VN2MainFrame::ShowSpeakerTrim(wxWindow* button) {
    if (speaker_trim) {
        QVR_LOG_DEBUG("Speaker trim dialog already open.");
        return;
    }
    ISpeakerClient* client = cur_client;
    if (!client)
        return;
    const wxPoint start = AdjustStartPoint(speaker_trim_button, popup_math::PointBelow(button),
                                           wxSize(SpeakerTrim::Width, SpeakerTrim::Height));
    trim_popup_origin = GetPosition();
    // The pop-up keeps the speaker's ID and asks for the scene record each time it writes: a
    // scene refresh rebuilds the records, so a pointer kept from now would dangle. Its refusals
    // are told by this window: the pop-up may close, and go, before the box does. It opens at
    // once, saying that its values are being read; they are read beside the window.
    auto* trim = new SpeakerTrim(
        client, [this](const std::string& id) { return CurrentSceneRecord(id); },
        [this](const wxString& text) { TellRefusalLater(text, wxICON_ERROR); }, this, wxID_ANY, "Delay/Trim",
        start, 0, "frame");
    speaker_trim = trim;
    ++trim_opening;
    trim->AnimateOpening();
    trim->Show();
    trim->Bind(wxEVT_CLOSE_WINDOW, &VN2MainFrame::OnSpeakerTrimClosed, this);
    ReadSpeakerTrim(client, true);
}

void VN2MainFrame::ReadSpeakerTrim(ISpeakerClient* client, bool opening) {
    auto* trim = static_cast<SpeakerTrim*>(speaker_trim);
    if (!trim || !client)
        return;
    // Values still on their way for the speaker it showed before are of no use any more.
    trim_reads->Abandon();
    trim->ShowBeingRead(client);
    // Whether a location shows its own trim in place of one its speaker will not give, by the
    // speaker's ID (the thread knows the ID only once it has read it).
    std::set<std::string> trim_not_read;
    for (const SpeakerInfo& record : CurrentScene().Layout.Speakers)
        if (CurrentSceneRecord(record.SpeakerId) == &record && record.NotRead.trim)
            trim_not_read.insert(record.SpeakerId);
    auto values = std::make_shared<TrimValues>();
    trim_reads->Start(
        client,
        [client, values, trim_not_read = std::move(trim_not_read)](const std::function<bool()>& go_on) {
            ReadTrimValues(client, *values, go_on,
                           [&trim_not_read](const std::string& id) { return trim_not_read.count(id) > 0; });
        },
        // The speaker may have gone, and the pop-up closed, been opened again or moved to
        // another speaker, while the values were read: they fill only the pop-up they were read
        // for, showing the same speaker.
        [this, held = Hold(client), values, opening, opened = trim_opening] {
            ISpeakerClient* still = StillThere(held);
            const auto* open = static_cast<SpeakerTrim*>(speaker_trim);
            if (!still || !open || opened != trim_opening || open->Client() != still || !open->BeingRead())
                return;
            FillSpeakerTrim(still, *values, opening);
        },
        dynamic_cast<SpeakerClient*>(client) != nullptr);
}

void VN2MainFrame::FillSpeakerTrim(ISpeakerClient* client, const TrimValues& values, bool opening) {
    auto* trim = static_cast<SpeakerTrim*>(speaker_trim);
    if (!trim)
        return;
    SpeakerCall failed = values.call;
    if (failed.Done()) {
        const auto given = [](const SpeakerCall& call, double value) {
            return call.Done() ? std::optional<double>(value) : std::nullopt;
        };
        if (trim->ShowSpeaker(client, values.speaker_id, given(values.trim_given, values.trim),
                              given(values.delay_given, values.delay)))
            return;
        failed = values.trim_given.Done() ? values.delay_given : values.trim_given;
    }
    // The speaker did not answer, or not readably: the pop-up must not stay open on nothing
    // usable, nor on the speaker it showed before.
    QVR_LOG_DEBUG(DescribeSpeakerCall(failed, opening ? "ShowSpeakerTrim" : "RepointSpeakerTrim"));
    if (opening) {
        // It goes at once, as if it had never opened. A lost speaker is reported with the
        // others lost; one that is still there said no, or answered nothing readable, and the
        // user who pressed the button must hear why nothing shows.
        EndSpeakerTrim();
        if (failed.Refused())
            ShowReadNotDone(client, failed, "its delay and trim", TrimNotShown, this);
        return;
    }
    trim->SetSpeaker(nullptr);
    // Told once this event is over.
    if (failed.unreadable)
        TellRefusalLater(FromUtf8(UnreadableValueText(client, *failed.unreadable, TrimNotShown)),
                         wxICON_ERROR);
}

void VN2MainFrame::OnSpeakerTrimClosed(wxCloseEvent& event) {
    QVR_LOG_DEBUG("Speaker trim dialog closed.");
    auto* popup = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!popup)
        popup = speaker_trim;
    wxASSERT_MSG(speaker_trim, "speaker_trim");
    if (popup == speaker_trim) {
        speaker_trim = nullptr;
        trim_reads->Abandon();
    }
    if (popup)
        popup->Destroy();
}

void VN2MainFrame::RepointSpeakerTrim(ISpeakerClient* client) {
    auto* trim = static_cast<SpeakerTrim*>(speaker_trim);
    if (!trim)
        return;
    if (!client) {
        // It forgets the old speaker at once and slides closed; its close request then
        // destroys it.
        trim_reads->Abandon();
        trim->SetSpeaker(nullptr);
        return;
    }
    ReadSpeakerTrim(client, false);
}

void VN2MainFrame::OnStandbyTextClick(wxMouseEvent& event) {
    event.Skip();
    ISpeakerClient* client = cur_client;
    // The text is there (empty) also without an active speaker.
    if (!client) {
        QVR_LOG_DEBUG("No speaker for the standby time.");
        return;
    }
    const wxPoint origin = standby_text->GetScreenPosition();
    const wxSize size = standby_text->GetSize();
    const wxPoint centre = AdjustStartPoint(this, wxPoint(origin.x + size.x / 2, origin.y + size.y / 2),
                                            wxSize(StandbyDialog::Width, StandbyDialog::Height));
    const HeldSpeaker held = Hold(client);
    int minutes = 0;
    {
        int shown = 0;
        const SpeakerCall read = CallSpeaker([&] { shown = client->GetStandbyDelay(); }, client);
        if (!read.Done()) {
            // Lost: reported with the others lost. Still there: it said no, or answered with
            // what is no number.
            QVR_LOG_DEBUG(DescribeSpeakerCall(read, "OnStandbyTextClick"));
            if (read.Refused() && HasClient(client))
                ShowReadNotDone(client, read, "its standby time", "Its standby time cannot be shown.", this);
            return;
        }
        StandbyDialog dialog(shown, this, wxID_ANY, UiStrings::TitleStandbyTime, centre, 0);
        dialog.AnimateOpening();
        if (dialog.ShowModal() != wxID_OK)
            return;
        minutes = dialog.Minutes();
    }
    // The speaker may have been lost and deleted while the pop-up was open.
    client = StillThere(held);
    if (!client) {
        QVR_LOG_DEBUG("Speaker left while its standby time was being edited.");
        return;
    }
    switch (RunSpeakerCommand([&] { client->SetStandbyDelayAndNotify(minutes); })) {
        case SpeakerCallEnd::Done:
            known_states[client].standby_minutes = minutes;
            if (client == cur_client)
                IgnoreEx([&] { UpdateStandbyText(); });
            break;
        case SpeakerCallEnd::Refused:
            ShowRefusal({client}, "the new standby time", this);
            break;
        case SpeakerCallEnd::Lost:
            break;
    }
}

void VN2MainFrame::OnMenuSpeakerInfo(wxCommandEvent& event) {
    ISpeakerClient* client = SpeakerOfMenuEvent(event);
    if (!client) {
        QVR_LOG_DEBUG("The menu's speaker has gone.");
        return;
    }
    const SpeakerCall call = CallSpeaker([&] {
        // The dialog reads the speaker once, when it is built; it does not use it while open.
        SpeakerInfoDialog dialog(client, this, wxID_ANY);
        dialog.ShowModal();
    });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnMenuSpeakerInfo"));
}
