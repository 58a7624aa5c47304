// VN2MainFrame: EQ text files. The File menu writes the EQ editor's speaker to a file of the
// user's choice; the import button reads one file into each speaker placed in the room view.
// The file format and its reading and writing live in EQFile.
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "app/model/EQFile.h"
#include "app/model/UiStrings.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"

namespace {

const wxString ExportWildcard = "Orvane EQ files (*.oveq)|*.oveq";
const wxString ImportWildcard = "Orvane EQ Files (*.oveq)|*.oveq";

// A speaker that plays a factory preset has no preset an EQ file can go into: the file's bands
// would land in its user preset of the same number, which it does not play.
std::string NotImportedText(const ISpeakerClient::CurrentPreset& playing, const std::string& location) {
    return NotAUserPresetText(playing, "imported into", "The speaker of " + Quoted(location));
}

// The last message of an import; `left_out` are the locations nothing was imported into.
std::string ImportCompleteText(const std::vector<std::string>& left_out) {
    if (left_out.empty())
        return "Import complete for all speakers.";
    std::string text = "Import complete for all speakers but ";
    for (std::size_t i = 0; i < left_out.size(); ++i)
        text += (i ? ", " : "") + Quoted(left_out[i]);
    return text + ".";
}

}  // namespace

std::optional<std::string> VN2MainFrame::ChooseEQFile(bool save, const wxString& message) {
    FileRequest request;
    request.kind = FileKind::EQ;
    request.save = save;
    request.title = message;
    request.wildcard = save ? ExportWildcard : ImportWildcard;
    return AskForFile(file_chooser, this, request);
}

bool VN2MainFrame::MayWriteWithExtension(const std::string& chosen, const std::string& path) {
    std::error_code ec;
    if (path == chosen || !std::filesystem::exists(path, ec))
        return true;
    const int answer =
        ShowMessageBox(FromUtf8("A file named " + Quoted(std::filesystem::path(path).filename().string()) +
                                " already exists. Do you want to replace it?"),
                       wxYES_NO | wxICON_QUESTION, this);
    return answer == wxYES;
}

void VN2MainFrame::OnMenuExportEq(wxCommandEvent&) {
    ISpeakerClient* speaker = eq_window ? eq_window->GetCurrentSpeaker() : nullptr;
    if (!speaker)
        return;
    const HeldSpeaker held = Hold(speaker);
    const std::optional<std::string> chosen = ChooseEQFile(true, "Select exported EQ output file");
    if (!chosen)
        return;
    const std::string path = WithEQFileExtension(*chosen);
    if (!MayWriteWithExtension(*chosen, path))
        return;
    // The speaker may have gone while the file dialog or the question was open.
    if (!StillThere(held) || eq_window->GetCurrentSpeaker() != speaker)
        return;
    std::optional<std::string> unwritable;  // why the file could not be written
    std::optional<std::string> unreadable;  // what the speaker reported that is no number
    const SpeakerCall call = CallSpeaker([&] {
        try {
            ExportEQFile(path, *speaker, IsOnline());
        } catch (const EQFileError& e) {
            unwritable = e.what();
        } catch (const SpeakerValueError& e) {
            unreadable = e.Report();
        }
    });
    if (unwritable) {
        // A file that cannot be written is said so; the old file, if any, is left as it was.
        ShowMessageBox(FromUtf8(*unwritable), wxOK | wxICON_ERROR, this);
    } else if (unreadable) {
        // Nothing that is no number goes into a file; the old file, if any, is left as it was.
        ShowMessageBox(FromUtf8(UnreadableValueText(speaker, *unreadable, "Nothing was exported.")),
                       wxOK | wxICON_ERROR, this);
    } else if (!call.Done()) {
        // A failing speaker has reported itself lost; nothing was written.
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnMenuExportEq"));
    }
}

void VN2MainFrame::OnClickImport(wxCommandEvent&) {
    struct Location {
        std::string name;
        HeldSpeaker speaker;
    };
    std::vector<Location> locations;
    bool missing = false;
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
        if (icon->type() == SpeakerType::LFE)
            continue;
        ISpeakerClient* speaker = icon->GetSpeaker();
        if (!speaker)
            missing = true;
        else
            locations.push_back({icon->GetLocationName(), Hold(speaker)});
    }
    if (missing && confirm_export_missing_speakers) {
        ConfirmCancelDialog dialog(this, wxID_ANY, UiStrings::MessageCaption,
                                   UiStrings::MsgMissingSpeakersImport, true);
        const int answer = dialog.ShowModal();
        import_button->Refresh();
        if (answer == ConfirmCancelDialog::CancelId)
            return;
        confirm_export_missing_speakers = !dialog.GetDontShowAgain();
    }
    // Speakers on a factory preset are left out before anything is asked of the others.
    std::vector<std::string> left_out;
    std::string refusals;
    for (auto it = locations.begin(); it != locations.end();) {
        ISpeakerClient* speaker = StillThere(it->speaker);
        ISpeakerClient::CurrentPreset playing{};
        // One that cannot tell is tried all the same: its import says what went wrong.
        if (speaker && IgnoreEx([&] { playing = speaker->GetCurrentPreset(); }) &&
            !PlaysUserPreset(playing)) {
            refusals += NotImportedText(playing, it->name) + "\n\n";
            left_out.push_back(it->name);
            it = locations.erase(it);
        } else {
            ++it;
        }
    }
    if (!left_out.empty()) {
        ShowMessageBox(FromUtf8(refusals + (locations.empty() ? "Nothing is imported."
                                                              : "The other speakers are imported.")),
                       wxOK | wxICON_INFORMATION, this);
        import_button->Refresh();
    }
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const bool last = i + 1 == locations.size();
        if (!ImportIntoLocation(locations[i].speaker, locations[i].name, i == 0, last,
                                last ? std::string() : locations[i + 1].name, left_out))
            return;
    }
}

bool VN2MainFrame::ImportIntoLocation(const HeldSpeaker& held, const std::string& location, bool first,
                                      bool last, const std::string& next_location,
                                      std::vector<std::string>& left_out) {
    if (first) {
        const int answer = ShowMessageBox(FromUtf8("Ready to import into speaker " + Quoted(location) + "."),
                                          wxOK | wxCANCEL | wxICON_INFORMATION, this);
        if (answer != wxOK)
            return false;
    }
    const std::optional<std::string> path =
        ChooseEQFile(false, FromUtf8("Select EQ file for " + Quoted(location)));
    if (!path)
        return false;
    // The dialogs run the event loop: the speaker may have been lost meanwhile.
    ISpeakerClient* speaker = StillThere(held);
    if (!speaker) {
        QVR_LOG_DEBUG("The speaker of " + location + " went before its import.");
        ShowMessageBox(FromUtf8("The speaker of " + Quoted(location) +
                                " is no longer available. The import has stopped."),
                       wxOK | wxICON_ERROR, this, MessageCause::SpeakerGone);
        return false;
    }
    std::optional<std::string> unreadable;                  // why the file could not be read
    std::optional<ISpeakerClient::CurrentPreset> not_user;  // what it plays instead of a user preset
    std::vector<EQFileLineText> no_such_band;
    const SpeakerCall call = CallSpeaker([&] {
        // Asked again now: the dialogs ran the event loop.
        if (const ISpeakerClient::CurrentPreset playing = speaker->GetCurrentPreset();
            !PlaysUserPreset(playing)) {
            not_user = playing;
            return;
        }
        std::vector<std::string> lines;
        try {
            lines = ReadEQFileLines(*path);
        } catch (const EQFileError& e) {
            unreadable = e.what();
            return;
        }
        // Looked up now, not before the dialogs: a scene refresh replaces the records.
        SpeakerInfo* record = FindRecordByLocation(CurrentScene().Layout.Speakers, location);
        EQImportResult result = ApplyEQImport(lines, *speaker, record);
        no_such_band = std::move(result.no_such_band);
        QVR_LOG_DEBUG("Imported " + std::to_string(result.bands_applied) + " bands into " + location + ", " +
                      std::to_string(result.lines_skipped) + " lines skipped");
        // Its bands, delay and trim are new: the editor and the delay and trim pop-up show them.
        if (speaker == cur_client)
            ShowCurrentSpeakerAgain();
    });
    if (unreadable) {
        ShowMessageBox(FromUtf8(*unreadable), wxOK | wxICON_ERROR, this);
        return false;
    }
    if (not_user) {
        left_out.push_back(location);
        const std::string refused = NotImportedText(*not_user, location) + "\n\n";
        if (last) {
            ShowMessageBox(FromUtf8(refused + ImportCompleteText(left_out)), wxOK | wxICON_INFORMATION, this);
            return true;
        }
        return ShowMessageBox(
                   FromUtf8(refused + "Press OK to move to Speaker " + Quoted(next_location) + "."),
                   wxOK | wxCANCEL | wxICON_INFORMATION, this) == wxOK;
    }
    if (call.Refused()) {
        // What the speaker took before it refused stays; the views show what it has now.
        QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
        if (speaker == cur_client)
            ShowCurrentSpeakerAgain();
        ShowRefusal({speaker}, "the imported EQ", this);
        return false;
    }
    if (call.Lost()) {
        // The speaker has reported itself lost; what was sent and stored before stays.
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnClickImport"));
        return false;
    }
    // Those lines reached neither the speaker nor the record: the user learns which they were.
    if (!no_such_band.empty())
        ShowMessageBox(FromUtf8(NoSuchBandMessage(location, no_such_band)), wxOK | wxICON_WARNING, this);
    if (last) {
        ShowMessageBox(FromUtf8(ImportCompleteText(left_out)), wxOK | wxICON_INFORMATION, this);
        return true;
    }
    const int answer = ShowMessageBox(
        FromUtf8("Import complete. Press OK to move to Speaker " + Quoted(next_location) + "."),
        wxOK | wxCANCEL, this);
    return answer == wxOK;
}
