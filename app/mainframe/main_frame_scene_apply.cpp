// VN2MainFrame: applying a scene to the room view and the speakers: the layout's icons, the
// speakers bound to their locations by ID, each location's stored tuning pushed to its speaker
// (or a new location's read from it), one task per speaker, and the scene rebuilt from the
// room view.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/mainframe/LocationTasks.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/YButton.h"

// The busy cursor of the long operations, nested freely.
struct VN2MainFrame::BusyScope {
    wxBusyCursor cursor;
};

// ---------------------------------------------------------------------------------------
// The rules of a push and of a read, run on the tasks' threads

namespace {

// Whether a location's preset name is one to give a speaker. It came from outside (a file, or
// a speaker's own report), so it meets the rule of a name the user types: a name the speaker
// can carry, of 1 to 12 characters. An empty name, or the number the box shows in place of a
// name ("Preset 2"; also what a refused name read leaves), is no name at all: the speaker
// keeps its own.
bool PresetNameToSend(const std::string& name, int preset) {
    if (name.empty() || name == "Preset " + std::to_string(preset))
        return false;
    if (popup_math::CheckName(name, popup_math::NameKind::Preset) == popup_math::NameProblem::None)
        return true;
    QVR_LOG_DEBUG("The name of preset " + std::to_string(preset) + " is not one a speaker takes; not sent.");
    return false;
}

// The longest the GUI thread waits for a batch of location tasks (a rebuild's, a configuration's
// push); what ends later is applied when it arrives.
constexpr std::chrono::milliseconds LocationTaskWait{1000};

}  // namespace

ScenePushResult SetSpeakerFromScene(ISpeakerClient* speaker, const SpeakerInfo& stored,
                                    const std::function<bool()>& go_on) {
    ScenePushResult result;
    // Files are brought into range as they are read; whatever else made the record (a value a
    // speaker reported of itself), a speaker never gets a value out of the panel's range.
    SpeakerInfo record = stored;
    for (const std::string& changed : BringIntoRange(record))
        QVR_LOG_DEBUG("Sent within range: " + changed);
    // One request of the push. A speaker that refuses a setting (or answers it unreadably) is
    // still connected: that setting is noted and the push goes on. A request that found the
    // connection gone has marked the speaker lost; nothing more can reach it.
    const auto attempt = [&](const std::string& what, const auto& request) {
        // An abandoned push asks nothing more: it ends as a lost speaker's does, unreported.
        if (go_on && !go_on())
            return SpeakerCallEnd::Lost;
        const SpeakerCall call = CallSpeaker(request, speaker);
        if (call.Done())
            return call.end;
        QVR_LOG_DEBUG("Setting eq in thread caused exception (" + what + ")" +
                      (call.error ? ": " + *call.error : std::string()));
        if (call.Lost())
            result.lost = true;
        else
            result.refused.push_back(what);
        return call.end;
    };

    // What the location holds of its own, not read from its speaker, is nobody's choice for
    // the speaker: it is not sent.
    const NotReadValues& not_read = record.NotRead;
    for (int p = 1; p <= NumPresets; ++p) {
        const auto& bands_not_read = not_read.bands[static_cast<std::size_t>(p - 1)];
        if (std::find(bands_not_read.begin(), bands_not_read.end(), false) == bands_not_read.end())
            continue;
        ISpeakerClient::PresetBands now{};
        const SpeakerCallEnd read = attempt("the bands of preset " + std::to_string(p), [&] {
            now = speaker->GetSpeakerEQParameters(PresetType::User, p);
        });
        if (read == SpeakerCallEnd::Lost)
            return result;
        if (read == SpeakerCallEnd::Refused)
            continue;  // unknown bands: nothing to compare them with
        const auto& wanted = record.Presets[static_cast<std::size_t>(p - 1)].Bands;
        for (int b = 1; b <= EQInfo::NumBands; ++b) {
            if (bands_not_read[static_cast<std::size_t>(b - 1)])
                continue;
            const EQInfo& w = wanted[static_cast<std::size_t>(b - 1)];
            // Equal by the rounding rule: frequency and Q to 0.1, gain to 0.05, same type.
            if (w == now[static_cast<std::size_t>(b - 1)])
                continue;
            if (attempt("preset " + std::to_string(p) + " band " + std::to_string(b),
                        [&] { speaker->SetSpeakerEQParameters(p, b, w); }) == SpeakerCallEnd::Lost)
                return result;
        }
    }
    // The preset names, as the bands: each read, and written only where it differs.
    for (int p = 1; p <= NumPresets; ++p) {
        const std::string& wanted = record.Presets[static_cast<std::size_t>(p - 1)].Name;
        if (not_read.names[static_cast<std::size_t>(p - 1)] || !PresetNameToSend(wanted, p))
            continue;
        std::string now;
        const std::string what = "the name of preset " + std::to_string(p);
        const SpeakerCallEnd read =
            attempt(what, [&] { now = speaker->GetSpeakerEQName(PresetType::User, p); });
        if (read == SpeakerCallEnd::Lost)
            return result;
        if (read == SpeakerCallEnd::Refused || now == wanted)
            continue;
        if (attempt(what, [&] { speaker->SetSpeakerEQName(PresetType::User, p, wanted); }) ==
            SpeakerCallEnd::Lost)
            return result;
    }
    // A location found playing a factory preset keeps it: the speaker is left on what it plays
    // (a speaker is only ever moved to a user preset; the factory bank is not one to select).
    if (!not_read.preset && record.SelectedBank == PresetType::User &&
        attempt("current preset " + std::to_string(record.SelectedEQ), [&] {
            speaker->SetCurrentPreset(PresetType::User, record.SelectedEQ);
        }) == SpeakerCallEnd::Lost)
        return result;
    if (!not_read.delay && attempt("delay", [&] { speaker->SetDelay(record.Delay); }) == SpeakerCallEnd::Lost)
        return result;
    if (!not_read.trim)
        attempt("trim", [&] { speaker->SetTrimLevel(record.Trim); });
    return result;
}

std::string SceneRefusalsMessage(const std::vector<SceneRefusal>& refusals) {
    // A speaker that refuses every band, or a room of speakers that all refuse, would fill
    // the screen: the first few say enough, the log has the rest.
    constexpr std::size_t shown_per_speaker = 6;
    constexpr std::size_t shown_speakers = 10;
    std::string text = "Not every speaker took the settings of this scene.\n\n";
    for (std::size_t n = 0; n < refusals.size() && n < shown_speakers; ++n) {
        const SceneRefusal& r = refusals[n];
        text += "IP: " + SpeakerTextInline(r.address) + ", Name: ";
        text += r.name.empty() ? SpeakerDisplayName(r.name) : Quoted(SpeakerTextInline(r.name));
        text += ", location " + SpeakerTextInline(r.location) + ", refused: ";
        for (std::size_t i = 0; i < r.refused.size() && i < shown_per_speaker; ++i) {
            if (i)
                text += ", ";
            text += r.refused[i];
        }
        if (r.refused.size() > shown_per_speaker)
            text += " and " + std::to_string(r.refused.size() - shown_per_speaker) + " more";
        text += "\n";
    }
    if (refusals.size() > shown_speakers)
        text += "... and " + std::to_string(refusals.size() - shown_speakers) + " more speakers\n";
    text += "\n";
    text += refusals.size() == 1
                ? "This speaker stays connected and keeps its own values for what it refused."
                : "These speakers stay connected and keep their own values for what they refused.";
    return text;
}

std::string UnplacedRecordsMessage(const SceneInfo& scene, const std::vector<SpeakerInfo>& unplaced) {
    // A record whose location the room view shows is a second record of that location (the
    // first one is shown); any other names a location the layout does not have.
    std::vector<std::string> missing, repeated;
    for (const SpeakerInfo& record : unplaced) {
        const bool on_view = FindRecordByLocation(scene.Layout.Speakers, record.Name) != nullptr;
        std::vector<std::string>& list = on_view ? repeated : missing;
        if (std::find(list.begin(), list.end(), record.Name) == list.end())
            list.push_back(record.Name);
    }
    constexpr std::size_t shown = 10;
    const auto names = [](const std::vector<std::string>& list) {
        std::string text;
        for (std::size_t i = 0; i < list.size() && i < shown; ++i)
            text += (i ? ", " : "") + Quoted(SpeakerTextInline(list[i]));
        if (list.size() > shown)
            text += " and " + std::to_string(list.size() - shown) + " more";
        return text;
    };
    const std::string layout = Quoted(SpeakerTextInline(scene.Layout.ConfigName));
    std::string text = "The scene " + Quoted(SpeakerTextInline(scene.Title)) + " holds ";
    if (!missing.empty())
        text += std::string(missing.size() == 1 ? "settings for a location" : "settings for locations") +
                " that its layout " + layout + " does not have: " + names(missing);
    if (!missing.empty() && !repeated.empty())
        text += ", and ";
    if (!repeated.empty()) {
        text +=
            repeated.size() == 1 ? "a second record for the location " : "second records for the locations ";
        text += names(repeated);
        if (missing.empty())
            text += " of its layout " + layout;
    }
    text += ".\n\n";
    if (!missing.empty()) {
        const char* them = missing.size() == 1 ? "it" : "them";
        text += std::string("The room view does not show ") + them +
                ", and saving the configuration does not keep " + them + ".";
    }
    if (!missing.empty() && !repeated.empty())
        text += " ";
    if (!repeated.empty())
        text += std::string("The room view shows the first record of ") +
                (repeated.size() == 1 ? "the location" : "each location") +
                ", and saving the configuration keeps only that one.";
    return text;
}

namespace {

// One request of a tuning read: what it asks ("its delay"), what it does with the answer, and
// the marks of the values it reads (NotReadValues).
struct TuningStep {
    std::string what;
    std::function<void(SpeakerInfo&)> read;
    std::function<bool(const NotReadValues&)> marked;
    std::function<void(NotReadValues&, bool)> mark;
};

std::vector<TuningStep> TuningSteps(ISpeakerClient* speaker) {
    std::vector<TuningStep> steps;
    for (int p = 1; p <= NumPresets; ++p) {
        const auto at = static_cast<std::size_t>(p - 1);
        steps.push_back({"the name of its preset " + std::to_string(p),
                         [speaker, p, at](SpeakerInfo& record) {
                             record.Presets[at].Name = speaker->GetSpeakerEQName(PresetType::User, p);
                         },
                         [at](const NotReadValues& n) { return n.names[at]; },
                         [at](NotReadValues& n, bool on) { n.names[at] = on; }});
        steps.push_back({"the bands of its preset " + std::to_string(p),
                         [speaker, p, at](SpeakerInfo& record) {
                             const ISpeakerClient::PresetBands bands =
                                 speaker->GetSpeakerEQParameters(PresetType::User, p);
                             EQPresetInfo& preset = record.Presets[at];
                             // A band the user has set since is the user's: only the marked ones
                             // (all of them at a location's first read) take the speaker's.
                             const auto& marked = record.NotRead.bands[at];
                             for (std::size_t b = 0; b < bands.size() && b < preset.Bands.size(); ++b)
                                 if (marked[b])
                                     preset.Bands[b] = bands[b];
                         },
                         [p](const NotReadValues& n) { return n.AnyBandOf(p); },
                         [at](NotReadValues& n, bool on) {
                             for (bool& band : n.bands[at])
                                 band = on;
                         }});
    }
    steps.push_back({"its current preset",
                     [speaker](SpeakerInfo& record) {
                         const auto current = speaker->GetCurrentPreset();
                         // The bank too: the pushes that follow keep the speaker on the preset it
                         // plays. A speaker on a factory preset keeps it whatever its number, also
                         // one outside 1 to 8 or unreadable (0): a push selects only user presets,
                         // so a factory location's number is never sent and nothing is brought
                         // into range for the speaker. The number must still be one a file holds
                         // (1 to 8, which a file names as a user preset, and which indexes the
                         // presets): such a number is kept as 1, what a file without one gives. A
                         // user preset's number beyond the presets is brought into range with the
                         // others, and said so.
                         const bool factory = current.second == PresetType::F;
                         const bool in_range = current.first >= 1 && current.first <= NumPresets;
                         record.SelectedEQ = factory && !in_range ? 1 : current.first;
                         record.SelectedBank = factory ? PresetType::F : PresetType::User;
                     },
                     [](const NotReadValues& n) { return n.preset; },
                     [](NotReadValues& n, bool on) { n.preset = on; }});
    steps.push_back({"its delay", [speaker](SpeakerInfo& record) { record.Delay = speaker->GetDelay(); },
                     [](const NotReadValues& n) { return n.delay; },
                     [](NotReadValues& n, bool on) { n.delay = on; }});
    steps.push_back({"its trim", [speaker](SpeakerInfo& record) { record.Trim = speaker->GetTrimLevel(); },
                     [](const NotReadValues& n) { return n.trim; },
                     [](NotReadValues& n, bool on) { n.trim = on; }});
    return steps;
}

// Every value of a location marked as the location's own, not read from its speaker.
void MarkEveryValueNotRead(NotReadValues& marks) {
    for (const TuningStep& step : TuningSteps(nullptr))
        step.mark(marks, true);
}

}  // namespace

TuningRead TryReadSpeakerTuning(ISpeakerClient* speaker, SpeakerInfo& record, TuningReadScope scope,
                                const std::function<bool()>& go_on) {
    TuningRead result;
    SpeakerInfo read = record;
    const std::vector<TuningStep> steps = TuningSteps(speaker);
    if (scope == TuningReadScope::All) {
        // All of it is the speaker's once read: every value starts marked, and a read clears it.
        for (const TuningStep& step : steps)
            step.mark(read.NotRead, true);
    }
    for (const TuningStep& step : steps) {
        if (!step.marked(read.NotRead))
            continue;
        if (go_on && !go_on())
            return TuningRead{};  // abandoned: the record is left as it was
        // Each value on its own: what the speaker refuses or reports unreadably leaves that
        // value as the location has it, and the rest is read all the same.
        SpeakerInfo attempt = read;
        const SpeakerCall call = CallSpeaker([&] { step.read(attempt); }, speaker);
        if (call.Done()) {
            read = std::move(attempt);
            step.mark(read.NotRead, false);
            continue;
        }
        QVR_LOG_DEBUG("Speaker tuning not read (" + step.what + ")" +
                      (call.error ? ": " + *call.error : std::string()));
        // A request that found the connection gone has marked the speaker lost and reported
        // it: the location takes nothing of it.
        if (!call.Refused())
            return TuningRead{};
        result.not_read.push_back({step.what, call.unreadable.value_or(std::string())});
    }
    // As a file's values are: what the speaker reported beyond the panel's ranges never reaches
    // the record, and the user learns what it became.
    result.brought_into_range = BringIntoRange(read);
    for (const std::string& changed : result.brought_into_range)
        QVR_LOG_DEBUG("Speaker tuning read within range: " + changed);
    record = std::move(read);
    result.read = true;
    return result;
}

std::string TuningNotReadText(ISpeakerClient* speaker, const std::string& location,
                              const std::vector<TuningRead::NotRead>& not_read) {
    std::string text;
    std::string kept;
    for (const TuningRead::NotRead& what : not_read) {
        text += (text.empty() ? "" : "\n") + (what.unreadable.empty()
                                                  ? RefusalText({speaker}, "to report " + what.what)
                                                  : UnreadableValueText(speaker, what.unreadable));
        kept += (kept.empty() ? "" : ", ") + what.what;
    }
    return text + "\nThe location " + Quoted(SpeakerTextInline(location)) +
           " keeps the speaker, with its own value of what was not read (" + kept +
           ") for the file; that value is not sent to the speaker unless you set it, and the next "
           "change of the room view asks the speaker again.";
}

// ---------------------------------------------------------------------------------------
// Applying scenes

void VN2MainFrame::SetupConfigBox() {
    const auto& names = GetConfigNames();
    wxASSERT_MSG(configs.size() == names.size(), "configs.size() == config_names.size()");
    for (std::size_t i = 0; i < configs.size() && i < names.size(); ++i)
        config_box->Append(names[i], const_cast<StandardLayout*>(configs[i]));
    config_box->SetSelection(0);
}

void VN2MainFrame::NewConfiguration(const std::string& name, const std::string& first_scene_title) {
    ++applying;
    // Its layout's rebuild and the application that follows wait for their speakers one bound
    // together.
    const bool first_wait = !location_wait_until;
    if (first_wait)
        location_wait_until = std::chrono::steady_clock::now() + LocationTaskWait;
    const ScopeExit done([this, first_wait] {
        --applying;
        if (first_wait)
            location_wait_until.reset();
    });
    current_config = ConfigInfo{};
    current_config.Name = name;
    current_config.Online = IsOnline();
    current_config.Scenes[0].Title = first_scene_title;
    current_config.Scenes[0].Active = true;
    if (config_box->GetSelection() == wxNOT_FOUND)
        config_box->SetSelection(0);
    SetupNewSpeakerConfig();
    SetupCurrentConfig();
    SaveScene();
    saved_config = current_config;
    brought_into_range = false;
    saved_scenes = current_config.Scenes;
    UpdateSceneTexts();
    // A new configuration has no file until it is saved. The last file stays what it was: it
    // is where the save dialog starts, and what the next start loads.
    config_file.clear();
    UpdateTitle();
}

void VN2MainFrame::SetupCurrentConfig() {
    BusyScope busy;
    ++applying;
    const ScopeExit done([this] { --applying; });
    // Everything refused while this configuration is applied (its layout rebuild pushes too)
    // is told in one message at the end.
    const bool outermost = !push_refusals;
    if (outermost)
        push_refusals.emplace();
    // The layout's rebuild and the push that follows wait for their speakers one bound together.
    const bool first_wait = !location_wait_until;
    if (first_wait)
        location_wait_until = std::chrono::steady_clock::now() + LocationTaskWait;
    const ScopeExit stop_collecting([this, outermost, first_wait] {
        if (outermost)
            push_refusals.reset();
        if (first_wait)
            location_wait_until.reset();
    });

    config_name_text->SetLabelAndToolTip(FromUtf8(current_config.Name));
    scene_name_text->SetLabelAndToolTip(FromUtf8(CurrentScene().Title));
    SelectModeBox(current_config.Online);
    const int layout_index = config_box->FindString(FromUtf8(CurrentScene().Layout.ConfigName), true);
    config_box->SetSelection(layout_index == wxNOT_FOUND ? 0 : layout_index);
    SetOnline(current_config.Online, false);
    if (layout_index != wxNOT_FOUND) {
        config_box->SetSelection(layout_index);
        const std::vector<SpeakerInfo> records = CurrentScene().Layout.Speakers;
        SetupNewSpeakerConfig();
        // Each location the room view shows keeps the scene's record of it. A record of a
        // location the layout does not have is shown nowhere: it is not kept either (the file
        // holds what the window shows), and the user is told which.
        std::vector<SpeakerInfo> unplaced;
        CurrentScene().Layout.Speakers =
            RecordsOfShownLocations(CurrentScene().Layout.Speakers, records, &unplaced);
        if (!unplaced.empty())
            TellRefusalLater(FromUtf8(UnplacedRecordsMessage(CurrentScene(), unplaced)), wxICON_WARNING);
    }
    save_new_scene_button->Refresh();
    save_scene_button->Refresh();
    for (int i = 0; i < NumScenes; ++i)
        scene_buttons[static_cast<std::size_t>(i)]->SetValue(i == current_config.CurrentScene);
    BindSavedSpeakers();

    // One speaker on two locations cannot be right: leave every location unbound.
    bool duplicate = false;
    {
        std::vector<ISpeakerClient*> seen;
        for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
            ISpeakerClient* s = icon->GetSpeaker();
            if (!s)
                continue;
            if (std::find(seen.begin(), seen.end(), s) != seen.end())
                duplicate = true;
            seen.push_back(s);
        }
    }
    if (duplicate) {
        for (VisualizedSpeaker* icon : visualizer->GetSpeakers())
            icon->SetSpeaker(nullptr);
        ShowMessageBox(_("The configuration has an invalid speaker setup. Speakers will not be assigned."),
                       wxOK, this);
    }
    UpdatePlacedChecks();

    // Each task gets the speaker and its own copy of the record; nothing it touches belongs
    // to a window or is shared with this thread while it runs. The GUI thread waits for them a
    // short while; the refusals of a push that ends later are told when it arrives.
    struct PushTask {
        ISpeakerClient* speaker;
        std::string location;
        SpeakerInfo record;
        ScenePushResult result;
    };
    const std::vector<SpeakerInfo>& records = CurrentScene().Layout.Speakers;
    std::vector<std::shared_ptr<PushTask>> tasks;
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
        ISpeakerClient* speaker = icon->GetSpeaker();
        if (!speaker)
            continue;
        const SpeakerInfo* record = FindRecordByLocation(records, icon->GetLocationName());
        // A location without a speaker ID holds no tuning of the speaker on it (its read has
        // not succeeded yet): the defaults it has are not pushed.
        if (!record || (IsOnline() && record->SpeakerId.empty()))
            continue;
        tasks.push_back(std::make_shared<PushTask>(PushTask{speaker, icon->GetLocationName(), *record, {}}));
    }
    QVR_LOG_DEBUG("SetupCurrentConfig waiting on " + std::to_string(tasks.size()) + " threads");
    const auto tell = [this](const PushTask& task) {
        const ScenePushResult& result = task.result;
        QVR_LOG_DEBUG("Result is 0x" + qvr::FormatPointer(result.lost ? task.speaker : nullptr));
        // A lost speaker has reported itself; the window removes it when the report arrives.
        if (result.lost)
            QVR_LOG_DEBUG("Lost a speaker at 0x" + qvr::FormatPointer(task.speaker) + "!");
        NoteRefusals(task.speaker, task.location, result.refused);
    };
    const std::uint64_t generation = layout_generation;
    std::vector<std::uint64_t> started;
    for (const std::shared_ptr<PushTask>& task : tasks) {
        started.push_back(location_tasks->Start(
            task->speaker,
            [task](const std::function<bool()>& go_on) {
                task->result = SetSpeakerFromScene(task->speaker, task->record, go_on);
            },
            [this, task, tell, generation] {
                // Told only while the configuration it was pushed for is still the one shown,
                // and of a speaker still held.
                if (generation != layout_generation || !HoldsSpeaker(task->speaker))
                    return;
                if (push_refusals) {
                    tell(*task);  // gathered into the message of what is being applied now
                    return;
                }
                push_refusals.emplace();
                tell(*task);
                if (!push_refusals->empty())
                    TellRefusalLater(FromUtf8(SceneRefusalsMessage(*push_refusals)), wxICON_WARNING);
                push_refusals.reset();
            }));
    }
    const std::vector<bool> ended = location_tasks->Wait(started, LocationWaitLeft());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (ended[i])
            tell(*tasks[i]);
    QVR_LOG_DEBUG("SetupCurrentConfig wait is done.");
    if (outermost && !push_refusals->empty()) {
        // Shown once whoever applies the configuration is done with it: the modal box runs
        // the event loop.
        TellRefusalLater(FromUtf8(SceneRefusalsMessage(*push_refusals)), wxICON_WARNING);
    }

    saved_config = current_config;
    saved_scenes = current_config.Scenes;
    speaker_list->SetSelection(wxNOT_FOUND);
    RefreshActiveClient();
    UpdateSceneTexts();
    wxASSERT(current_config == saved_config);
}

ISpeakerClient* BindLocationById(VisualizedSpeaker& icon, const std::string& id,
                                 const std::vector<ISpeakerClient*>& speakers) {
    if (id.empty())
        return nullptr;
    ISpeakerClient* match = nullptr;
    for (ISpeakerClient* speaker : speakers) {
        // A lost speaker is about to go: it holds its ID no longer.
        if (speaker->IsLost())
            continue;
        // The ID its handshake read: a speaker is asked it once per connection.
        std::string told;
        if (!IgnoreEx([&] { told = speaker->GetFirmwareVersion().speaker_id; }) || told != id)
            continue;
        if (match) {
            // Two that tell the same ID: which of them is the speaker cannot be known here.
            QVR_LOG_DEBUG("More than one connected speaker tells the ID " + SpeakerTextInline(id) +
                          "; the location is bound to none of them.");
            return nullptr;
        }
        match = speaker;
    }
    if (match)
        icon.SetSpeaker(match);
    return match;
}

void VN2MainFrame::BindSavedSpeakers() {
    const std::vector<SpeakerInfo>& records = CurrentScene().Layout.Speakers;
    for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
        if (const SpeakerInfo* record = FindRecordByLocation(records, icon->GetLocationName()))
            BindLocationById(*icon, record->SpeakerId, clients);
    }
}

void VN2MainFrame::RefreshActiveClient() {
    const int selected = speaker_list->GetSelection();
    ISpeakerClient* client = nullptr;
    if (selected != wxNOT_FOUND && selected < static_cast<int>(clients.size()))
        client = GetClientFromIndex(selected);
    SetActiveClient(client);
}

void VN2MainFrame::SetupNewSpeakerConfig() {
    SceneInfo& scene = CurrentScene();
    const int selected = config_box->GetSelection();
    if (selected != wxNOT_FOUND) {
        visualizer->ClearSpeakers();
        const auto* layout =
            static_cast<const StandardLayout*>(config_box->GetClientData(static_cast<unsigned>(selected)));
        if (layout) {
            scene.Layout.AllowAdd = layout->AllowAdd;
            if (layout->AllowAdd && !scene.Layout.Speakers.empty()) {
                StandardLayout own;
                own.AllowAdd = true;
                for (const SpeakerInfo& r : scene.Layout.Speakers)
                    own.speakers.push_back(r);
                visualizer->SetSpeakers(own);
            } else {
                visualizer->SetSpeakers(*layout);
            }
        }
    }

    if (IsOnline()) {
        for (const SpeakerInfo& record : scene.Layout.Speakers) {
            if (record.SpeakerId.empty())
                continue;
            VisualizedSpeaker* icon = nullptr;
            for (VisualizedSpeaker* i : visualizer->GetSpeakers()) {
                if (i->GetLocationName() == record.Name) {
                    icon = i;
                    break;
                }
            }
            if (icon && !BindLocationById(*icon, record.SpeakerId, clients) && !icon->GetSpeaker())
                icon->SetSpeakerId(record.SpeakerId);
        }
    } else {
        DisconnectAllClients();
        for (VisualizedSpeaker* icon : visualizer->GetSpeakers()) {
            SpeakerInfo* record = FindRecordByLocation(scene.Layout.Speakers, icon->GetLocationName());
            auto* simulated = new VirtualClient(record ? record->SpeakerId : std::string());
            clients.push_back(simulated);
            if (record) {
                for (int p = 1; p <= NumPresets; ++p) {
                    const EQPresetInfo& preset = record->Presets[static_cast<std::size_t>(p - 1)];
                    simulated->SetSpeakerEQName(PresetType::User, p, preset.Name);
                    for (int b = 1; b <= EQInfo::NumBands; ++b)
                        simulated->SetSpeakerEQParameters(p, b,
                                                          preset.Bands[static_cast<std::size_t>(b - 1)]);
                }
                if (record->SelectedEQ == 0)
                    record->SelectedEQ = 1;
                simulated->SetCurrentPreset(record->SelectedBank, record->SelectedEQ);
                simulated->SetDelay(record->Delay);
                simulated->SetTrimLevel(record->Trim);
            }
            icon->SetSpeaker(simulated);
        }
    }

    scene.Layout.Speakers = BuildCurrentLayout();
    if (selected != wxNOT_FOUND)
        scene.Layout.ConfigName = ToUtf8(config_box->GetString(static_cast<unsigned>(selected)));
    // The icons are new: a speaker placed before may stand nowhere now. The marks follow at
    // once, not at the next change the room view happens to report.
    UpdatePlacedChecks();
}

ISpeakerClient* VN2MainFrame::FillSpeakerInfo(SpeakerInfo& record, const VisualizedSpeaker& icon) {
    record.Name = icon.GetLocationName();
    record.WidthOffset = icon.GetWidthOffset();
    record.HeightOffset = icon.GetHeightOffset();
    record.Shape = icon.GetShape();
    record.Colors = icon.GetColours();
    record.Angle = icon.GetAngle();
    const SpeakerCall call = CallSpeaker([&] { record.SpeakerId = icon.GetSpeakerId(); });
    if (!call.Done()) {
        // Its request has marked the speaker lost; the location keeps the ID it had.
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "FillSpeakerInfo"));
        return nullptr;
    }
    return icon.GetSpeaker();
}

std::vector<SpeakerInfo> VN2MainFrame::BuildCurrentLayout() {
    return BuildCurrentLayout(nullptr);
}

// A location's task of a rebuild: made on the GUI thread, run on its own, its outcome read on
// the GUI thread (after the wait, or when it arrives later).
struct VN2MainFrame::LocationJob {
    struct Outcome {
        TuningRead read;  // for a location without tuning: the speaker's own, into `record`
        // For a location with tuning that has not read all of its speaker's: what it reads now,
        // into `record`, before the push (which sends nothing the location has not read).
        TuningRead read_again;
        ScenePushResult pushed;
    };
    std::size_t index = 0;
    ISpeakerClient* speaker = nullptr;
    bool push = false;
    std::string speaker_id;  // what the location takes with the speaker's tuning
    SpeakerInfo start;       // the location's record as the rebuild left it
    SpeakerInfo record;      // a plain copy for the task's thread
    Outcome outcome;
    std::exception_ptr failure;
};

namespace {

void RunLocationJob(VN2MainFrame::LocationJob& task, const std::function<bool()>& go_on) {
    try {
        if (task.push) {
            if (task.record.NotRead.Any()) {
                task.outcome.read_again =
                    TryReadSpeakerTuning(task.speaker, task.record, TuningReadScope::NotRead, go_on);
                if (!task.outcome.read_again.read)
                    return;  // lost, or abandoned
            }
            task.outcome.pushed = SetSpeakerFromScene(task.speaker, task.record, go_on);
        } else
            task.outcome.read = TryReadSpeakerTuning(task.speaker, task.record, TuningReadScope::All, go_on);
    } catch (...) {
        task.failure = std::current_exception();
    }
}

}  // namespace

std::vector<SpeakerInfo> VN2MainFrame::BuildCurrentLayout(std::vector<ISpeakerClient*>* pushed) {
    // Whatever an earlier rebuild still has under way lands on records that are no more.
    const std::uint64_t generation = ++layout_generation;
    const std::vector<SpeakerInfo>& records = CurrentScene().Layout.Speakers;
    const auto& icons = visualizer->GetSpeakers();
    // What a task does with the speaker on a location: a location whose record holds a
    // speaker ID has tuning stored for that place, which goes to whichever speaker stands
    // there now (also a swapped unit); a location without one (a new configuration's, a new
    // location of the custom layout) takes the tuning of the speaker placed on it, and with
    // it the speaker's ID: what the room view shows placed is placed in the file too. A value
    // the speaker refuses to give, or gives as no number, stays as the location had it (the
    // user is told which), marked as not read: no push sends it, and each later change asks
    // the speaker for it again until it is read. Only a speaker lost during the read leaves
    // the location as it was.
    //
    // The GUI thread waits for the tasks a short while (LocationTaskWait). A location whose
    // task has not ended by then keeps the values it had until the outcome arrives
    // (OnLateLocationOutcome). A placement is taken at once all the same: a location reading
    // a speaker new to it takes the speaker's ID now, as it would with the read in time, so
    // the configuration counts as changed and a save or the recovery file holds the speaker
    // the room view shows there; its values, not read yet, are all marked so (nothing sends
    // them, and a later change asks the speaker again).
    std::vector<SpeakerInfo> result;
    std::vector<std::shared_ptr<LocationJob>> plan;
    result.reserve(icons.size());
    for (VisualizedSpeaker* icon : icons) {
        const SpeakerInfo* record = FindRecordByLocation(records, icon->GetLocationName());
        result.push_back(record ? *record : SpeakerInfo{});
        const std::string stored_id = record ? record->SpeakerId : std::string();
        const bool stored_tuning = !stored_id.empty();
        SpeakerInfo& built = result.back();
        if (ISpeakerClient* speaker = FillSpeakerInfo(built, *icon)) {
            auto job = std::make_shared<LocationJob>();
            job->index = result.size() - 1;
            job->speaker = speaker;
            job->push = stored_tuning;
            job->speaker_id = built.SpeakerId;
            plan.push_back(std::move(job));
            if (!stored_tuning)
                built.SpeakerId = stored_id;
        } else if (!icon->GetSpeaker() && !built.SpeakerId.empty() && built.SpeakerId != stored_id) {
            // The ID a speaker left on its icon when it went, without its tuning ever having
            // been read into this location.
            built.SpeakerId = stored_id;
        }
    }
    wxASSERT(result.size() == icons.size());
    QVR_LOG_DEBUG("BuildCurrentLayout");

    // The icons are read: the tasks get plain records and talk to their speakers only.
    std::vector<std::uint64_t> started;
    for (const std::shared_ptr<LocationJob>& job : plan) {
        job->start = result[job->index];
        job->record = job->start;
        started.push_back(location_tasks->Start(
            job->speaker, [job](const std::function<bool()>& go_on) { RunLocationJob(*job, go_on); },
            [this, job, generation] { OnLateLocationOutcome(*job, generation); }));
    }
    const std::vector<bool> ended = location_tasks->Wait(started, LocationWaitLeft());
    std::string notice;
    std::vector<OutOfRangeLocation> brought;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!ended[i]) {
            LocationJob& job = *plan[i];
            QVR_LOG_DEBUG("The task of location " + result[job.index].Name +
                          " goes on beside the window; its outcome is applied when it arrives.");
            if (!job.push) {
                SpeakerInfo& placed = result[job.index];
                placed.SpeakerId = job.speaker_id;
                MarkEveryValueNotRead(placed.NotRead);
                // The record the late outcome is for, unless it has changed since.
                job.start = placed;
            }
            continue;
        }
        TellLocationOutcome(*plan[i], result[plan[i]->index], pushed, notice, brought);
    }
    TellLocationNotices(notice, brought);
    return result;
}

void VN2MainFrame::TellLocationOutcome(LocationJob& job, SpeakerInfo& target,
                                       std::vector<ISpeakerClient*>* pushed, std::string& notice,
                                       std::vector<OutOfRangeLocation>& brought) {
    // The task's own failure, or what telling of its outcome asked of the speaker.
    const SpeakerCall call = job.failure ? SortSpeakerFailure(job.failure) : CallSpeaker([&] {
        const LocationJob::Outcome& outcome = job.outcome;
        if (job.push && pushed)
            pushed->push_back(job.speaker);
        NoteRefusals(job.speaker, target.Name, outcome.pushed.refused);
        if (outcome.read_again.read) {
            // What it had not read: taken once the speaker gives it. What it still does not
            // give stays marked, and was told when the location first read the speaker.
            target = std::move(job.record);
            if (!outcome.read_again.brought_into_range.empty())
                brought.push_back({current_config.CurrentScene, CurrentScene().Title, target.Name,
                                   outcome.read_again.brought_into_range, SpeakerInMessage(job.speaker)});
            return;
        }
        if (!outcome.read.read)
            return;
        target = std::move(job.record);
        target.SpeakerId = job.speaker_id;
        const std::string& location = target.Name;
        // A location reads its speaker's tuning once, when it has none: told once.
        if (!outcome.read.brought_into_range.empty())
            brought.push_back({current_config.CurrentScene, CurrentScene().Title, location,
                               outcome.read.brought_into_range, SpeakerInMessage(job.speaker)});
        if (outcome.read.not_read.empty())
            return;
        // Logged, and gathered into the summary while a whole configuration is applied;
        // otherwise told in a box of its own.
        std::vector<std::string> reading;
        for (const TuningRead::NotRead& what : outcome.read.not_read)
            reading.push_back("reading " + what.what);
        NoteRefusals(job.speaker, location, reading);
        if (!push_refusals)
            notice += (notice.empty() ? "" : "\n\n") +
                      TuningNotReadText(job.speaker, location, outcome.read.not_read);
    });
    if (!call.Done())
        QVR_LOG_DEBUG("Speaker task failed in BuildCurrentLayout: " + call.ErrorText());
}

void VN2MainFrame::TellLocationNotices(const std::string& notice,
                                       const std::vector<OutOfRangeLocation>& brought) {
    if (!notice.empty()) {
        // Shown once the caller is done with the room view.
        TellRefusalLater(FromUtf8(notice), wxICON_ERROR);
    }
    if (!brought.empty()) {
        // Its own box, also while one of refusals is open: a location reads its speaker once.
        CallAfter([this, text = FromUtf8(OutOfRangeMessage(brought, OutOfRangeSource::Speaker))] {
            ShowMessageBox(text, wxOK | wxICON_WARNING, this);
        });
    }
}

std::chrono::milliseconds VN2MainFrame::LocationWaitLeft() const {
    if (!location_wait_until)
        return LocationTaskWait;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*location_wait_until -
                                                                            std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool VN2MainFrame::HoldsSpeaker(const ISpeakerClient* speaker) const {
    return std::find(clients.begin(), clients.end(), speaker) != clients.end() && !speaker->IsLost();
}

void VN2MainFrame::OnLateLocationOutcome(LocationJob& job, std::uint64_t generation) {
    // The room view has been rebuilt since (another change, another scene or configuration):
    // the outcome belongs to records that are no more. The location's next task asks again.
    if (generation != layout_generation) {
        QVR_LOG_DEBUG("A location's late outcome is for a layout changed since; dropped.");
        return;
    }
    // A speaker gone meanwhile, or moved to another location, has left this one.
    const VisualizedSpeaker* icon =
        HoldsSpeaker(job.speaker) ? visualizer->FindSpeaker(job.speaker) : nullptr;
    if (!icon || icon->GetLocationName() != job.start.Name) {
        QVR_LOG_DEBUG("A location's late outcome is of a speaker gone from it since; dropped.");
        return;
    }
    SpeakerInfo* target = FindRecordByLocation(CurrentScene().Layout.Speakers, job.start.Name);
    // What the location holds has changed since (an edit, an import): the outcome is of the
    // record as it was, and the user's values are not overwritten with it.
    if (!target || !(*target == job.start)) {
        QVR_LOG_DEBUG("A location's late outcome is for a record changed since; dropped.");
        return;
    }
    QVR_LOG_DEBUG("The late outcome of location " + job.start.Name + " arrives.");
    std::vector<ISpeakerClient*> pushed;
    std::string notice;
    std::vector<OutOfRangeLocation> brought;
    TellLocationOutcome(job, *target, &pushed, notice, brought);
    TellLocationNotices(notice, brought);
    // As after a rebuild: a speaker now playing its location's tuning is shown again.
    if (cur_client && std::find(pushed.begin(), pushed.end(), cur_client) != pushed.end())
        ShowCurrentSpeakerAgain();
}

void VN2MainFrame::NoteRefusals(ISpeakerClient* speaker, const std::string& location,
                                const std::vector<std::string>& refused) {
    for (const std::string& what : refused)
        QVR_LOG_DEBUG("Speaker at " + location + " refused " + what);
    if (refused.empty() || !push_refusals)
        return;
    std::string address;
    IgnoreEx([&] { address = speaker->GetIPAddress(); });
    auto entry = std::find_if(push_refusals->begin(), push_refusals->end(), [&](const SceneRefusal& r) {
        return r.address == address && r.location == location;
    });
    if (entry == push_refusals->end()) {
        push_refusals->push_back({address, speaker->CachedName(), location, {}});
        entry = std::prev(push_refusals->end());
    }
    // The layout rebuild and the push of the same application may both meet a refusal.
    for (const std::string& what : refused)
        if (std::find(entry->refused.begin(), entry->refused.end(), what) == entry->refused.end())
            entry->refused.push_back(what);
}

void VN2MainFrame::RefreshCurrentScene() {
    BusyScope busy;
    ++scene_refresh_count;
    std::vector<ISpeakerClient*> pushed;
    CurrentScene().Layout.Speakers = BuildCurrentLayout(&pushed);
    UpdatePlacedChecks();
    // A speaker moved to another location plays that location's tuning now: what the window
    // shows of it, and where its edits go, follow.
    if (cur_client && std::find(pushed.begin(), pushed.end(), cur_client) != pushed.end())
        ShowCurrentSpeakerAgain();
}

void VN2MainFrame::UpdatePlacedChecks() {
    if (!IsOnline())
        return;
    wxASSERT_MSG(clients.size() == speaker_list->GetCount(), "clients.size() == speaker_list->GetCount()");
    for (unsigned i = 0; i < speaker_list->GetCount() && i < clients.size(); ++i)
        speaker_list->Check(i, visualizer->FindSpeaker(clients[i]) != nullptr);
}

bool VN2MainFrame::SetOnline(bool online, bool make_new) {
    if (IsOnline() == online)
        return online;
    ++applying;
    const ScopeExit done([this] { --applying; });
    discover_button->Enable(online);
    speaker_list->Enable(online);
    visualizer->ClearSpeakers();
    DisconnectAllClients();
    cur_client = nullptr;
    SelectModeBox(online);
    if (make_new)
        NewConfiguration("New Config", ToUtf8(UiStrings::FirstSceneTitle));
    SetupNewSpeakerConfig();
    current_config.Online = IsOnline();
    return IsOnline();
}
