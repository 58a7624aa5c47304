#pragma once
// The VN2 main window: the scenes column (layout and mode boxes, discover button, speaker
// list, scene bar), the speaker column (configuration and scene names, room view,
// per-speaker controls, configuration buttons), the "EQ" slide button and the EQ column.
//
// It owns the speaker clients (`clients`, networked and simulated alike), the announcement
// server (its base MainFrameServer) and the configuration state: `current_config`, the copy
// `saved_config` taken when it was last saved, loaded, made or applied (the configuration
// counts as changed while the two differ) and a snapshot of each scene (`saved_scenes`).
//
// Everything here runs on the GUI thread, except the scene tasks that SetupCurrentConfig and
// BuildCurrentLayout start (LocationTasks): those run SetSpeakerFromScene / TryReadSpeakerTuning
// on worker threads, which the GUI thread waits for one second at most, and one second
// for a configuration's whole application (a task gets a speaker pointer and its own plain record;
// everything it needs of a window is read before it starts; the change notices its writes raise
// reach the icons through their links); a task that ends later brings its outcome through the
// link, and the speaker is deleted only after it ends; and the
// "DISCONNECT" of each speaker when DisconnectAllClients lets them all go, one thread per
// speaker, joined before anything else happens; and the handshake of each announced speaker
// (SpeakerHandshake: its name and firmware version), joined before its speaker is listed or
// deleted; and the dim and standby states of the speakers whose states the window does not know
// yet (SpeakerStatesQuery), which it waits for one request time-out at most: what a speaker
// answers later reaches the window through its link, and the speaker is deleted only after its
// query has ended; and the reads of a selection (SelectionReads), which the window never waits
// for: each part reaches it through its link, and the speaker is deleted only after they end.
//
// Every other thread reaches the window only through its link (the server's `SinkLink`,
// ThreadToWindow): the announcement server's thread with each new speaker, each speaker's
// reader (and whichever thread finds a speaker lost) with SpeakerInitiatedEvent, a firmware
// download with its progress. The destructor closes the link first; an event that names a
// speaker is checked on arrival against `clients` and the speaker's serial.
//
// Every modal wait (a question, a pop-up, a menu, a file chooser, an export page) runs the
// event loop, in which a speaker may be lost and deleted: a handler holds its speaker as a
// HeldSpeaker across the wait and uses it afterwards only when StillThere finds it.
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/timer.h>

#include "QVRConnect/HeldSpeaker.h"
#include "QVRConnect/IChangedParmEvent.h"
#include "QVRConnect/SpeakerEnums.h"
#include "app/framebase/OrvaneFrameBase.h"
#include "app/mainframe/SpeakerStatesQuery.h"
#include "app/mainframe/server/main_frame_server.h"
#include "app/model/ConfigFile.h"
#include "app/model/ConfigInfo.h"
#include "app/model/MainFrameSettings.h"
#include "app/widgets/AddressBoxes.h"
#include "app/widgets/FileChooser.h"

class DriveVolume;
class EQChangeEvent;
class FatalNetworkErrorEvent;
struct OptionValues;
class EQWindow;
class EQPresetComboBox;
class FWProgress;
class EditableTransparentText;
class ISpeakerClient;
class ImgButton;
class LocationTasks;
class SelectionReads;
class SpeakerErrands;
class SpeakerHandshake;
struct SelectionValues;
struct TrimValues;
enum class SelectionPart;
class SpeakerHandshakeEvent;
class SpeakerInitiatedEvent;
class SpeakerLocator;
class TransparentText;
class VSpeakerAddedEvent;
class VSpeakerSelectedEvent;
class VisualizedSpeaker;
class VisualizerChangedEvent;
class Visualizer;
class YButton;
class wxBoxSizer;
class wxCheckBox;
class wxCheckListBox;
class wxComboBox;
class wxRadioButton;
class wxSizer;
class wxDataObject;
class wxMenu;
enum class AESEBUMode : int;

// The window title for a configuration file path: the product title, the version and the
// file's base name (last path component without its extension), or "(None)".
std::string MakeMainWindowTitle(const std::string& config_file);
// The last path component of `path` without its extension ("/a.b/c.d.orvane" -> "c.d").
std::string ConfigBaseName(const std::string& path);
// The text of scene label `index` (0 to 7): the number index + 1, one space and the title.
std::string SceneLabelText(int index, const std::string& title);
// The title a never-used scene slot gets when it is first switched to ("Scene 4" for 3).
std::string DefaultSceneTitle(int index);

// What pushing a location's settings made of one speaker.
struct ScenePushResult {
    // A request found the connection gone (time-out, closed): the speaker has marked itself
    // lost and reported it, and its push ended there.
    bool lost = false;
    // The settings the speaker did not take ("delay", "preset 2 band 4", ...), in push order.
    // A refusal is no lost connection: the push went on with the other settings.
    std::vector<std::string> refused;
};
// Pushes one location's stored settings to one speaker: each user preset's bands are read in
// one request and only the bands that differ by the rounding rule are written, then each
// preset name the location holds (none empty, none the box's "Preset n", each a name the
// user could type) where the speaker's differs, then the selected preset, the delay and the
// trim, each within the panel's range (BringIntoRange).
// What the record marks as not read from its speaker (SpeakerInfo::NotRead) is not sent.
// Raises nothing. Touches no window; runs on a scene task's thread. Once `go_on` (when given)
// says no, checked before every request, nothing more is asked: the push ends there.
ScenePushResult SetSpeakerFromScene(ISpeakerClient* speaker, const SpeakerInfo& record,
                                    const std::function<bool()>& go_on = {});

// One speaker that refused settings during a scene push, as the user is told about it.
struct SceneRefusal {
    std::string address;
    std::string name;      // the speaker's cached name; may be empty
    std::string location;  // the room-view location it is placed on
    std::vector<std::string> refused;
};
// The one message of a scene push that some speakers refused settings of.
std::string SceneRefusalsMessage(const std::vector<SceneRefusal>& refusals);
// What the user is told when a scene holds records that are not kept: `unplaced`, taken from
// the scene before its records became `scene.Layout.Speakers` (one per location shown). A record
// of a location shown is told as a second record of it, any other as a location the layout does
// not have.
std::string UnplacedRecordsMessage(const SceneInfo& scene, const std::vector<SpeakerInfo>& unplaced);
// How reading a speaker's tuning went.
struct TuningRead {
    // The record holds the speaker's tuning: all of it but `not_read`, which the record keeps
    // as it was. False only when a request found the connection gone (the speaker has reported
    // itself lost then): the record is as it was.
    bool read = false;
    // A value the speaker refused to give, or gave as what the panel cannot read.
    struct NotRead {
        std::string what;        // "its delay", "the bands of its preset 2"
        std::string unreadable;  // what it reported (SpeakerValueError::Report's words); empty: refused
    };
    std::vector<NotRead> not_read;
    // Values beyond what the panel can set: what each was and became (BringIntoRange's
    // words), as the record now holds them.
    std::vector<std::string> brought_into_range;
};
// Which values a tuning read asks for.
enum class TuningReadScope {
    All,      // every value: what a location without tuning of its own takes
    NotRead,  // only those the record marks as not read from its speaker (SpeakerInfo::NotRead)
};
// Reads a speaker's tuning (preset names and bands, current preset, delay, trim) into a
// record: what a location without a record of its own takes of the speaker placed on it, and,
// at each later change of the room view, what it has not read yet. Each value is asked on its
// own: one the speaker refuses, or reports as no number the panel can read, leaves the record's
// value as it was and marks it not read, and the rest is read all the same (and unmarked). One
// out of range is brought into range (BringIntoRange). Nothing is thrown. Once `go_on` (when
// given) says no, checked before every request, nothing more is asked and the record is left
// as it was, as for a lost speaker.
TuningRead TryReadSpeakerTuning(ISpeakerClient* speaker, SpeakerInfo& record,
                                TuningReadScope scope = TuningReadScope::All,
                                const std::function<bool()>& go_on = {});
// What the user is told when a speaker placed on `location` did not give all of its tuning:
// the speaker and each value it refused or reported unreadably, and that the location keeps
// the speaker with its own value of those, which is not sent to it, and asks it again.
std::string TuningNotReadText(ISpeakerClient* speaker, const std::string& location,
                              const std::vector<TuningRead::NotRead>& not_read);

// The text of the lost-speakers report for {address, name} pairs in the order lost: each pair
// named once, where it was first lost, the first ten of them and how many more; speaker texts
// cut to a message's length, an empty name shown as "(Unknown)".
std::string LostSpeakersReport(const std::vector<std::pair<std::string, std::string>>& lost);

// True for firmware 1.2.8 or later: the version's "."-separated parts read by their leading
// decimal digits, parts after the third ignored; a version with fewer than two parts, "1.2"
// alone, or a part that does not start with a digit or overflows an int is refused.
bool IsSupportedFirmware(const std::string& version);
// What the user is told of speakers that did not report their firmware version when asked (a
// "NACK", a reply without a version): each named (name and address), and that they are
// disconnected.
std::string VersionRefusalText(const std::vector<ISpeakerClient*>& speakers);
// "The speaker "NAME" (ADDRESS) has unsupported firmware. ...", or a list for several at once.
std::string UnsupportedFirmwareText(const std::vector<ISpeakerClient*>& speakers);
// What the user is told once when a speaker at `address` is refused because the window holds
// `limit` speakers, as many as it may.
std::string SpeakerLimitText(std::size_t limit, const std::string& address);
// What the user is told when a speaker (as a message names it) reported values beyond what the
// panel can set, which were brought into range as they entered: `reported` as the speaker
// client words each ("reported its trim as ..."), one sentence each.
std::string ValuesBroughtIntoRangeText(const std::string& speaker, const std::vector<std::string>& reported);
// What the user is told when the device at `address` announced itself with the ID `id` of
// `first`, a connected speaker (named with its address): that it was refused.
std::string ImpostorText(const std::string& address, const std::string& id, ISpeakerClient* first);
// The text of the report of speakers cut off for flooding their reports, {address, name} pairs
// in the order cut off, named as LostSpeakersReport names them.
std::string FloodedSpeakersReport(const std::vector<std::pair<std::string, std::string>>& flooded);
// What a user-started discovery that listed no new speaker says: "No new speakers found.", or,
// while `still_waiting` answers are still being checked, that it found none yet.
std::string DiscoveryVerdictText(std::size_t still_waiting);
// What the user is told once per address when the announcement server refuses connections of
// `address`, which announced itself again and again while its earlier announcements waited.
std::string RepeatedAnnouncementsText(const std::string& address);

// USB EQ export: the first drive in [first, last) whose display name and name both equal the
// remembered drive's (exact, case counts), or `last`.
std::vector<std::shared_ptr<DriveVolume>>::const_iterator FindMatchingVolume(
    std::vector<std::shared_ptr<DriveVolume>>::const_iterator first,
    std::vector<std::shared_ptr<DriveVolume>>::const_iterator last,
    const std::shared_ptr<DriveVolume>& remembered);

// The recovery file of a configuration with unsaved changes that had to end without asking:
// "<base> (recovered YYYY-MM-DD HH-MM-SS).orvane" with the local time; an `attempt` above 1
// (the name was taken) adds ", <attempt>" inside the brackets. Characters a file name cannot
// hold become "_"; an empty base becomes "Configuration".
std::string RecoveryFileName(const std::string& base, const std::tm& local_time, int attempt = 1);
// Writes `config` as a new file (RecoveryFileName, the first free attempt) in `folder`, made
// when missing, the way a configuration is saved (a temporary file renamed into place), its
// values out of range brought into range (BringIntoRange), so no value keeps it from being
// written. Returns its path; throws what SaveConfigFile throws, or ConfigFileError without a free name.
std::string WriteRecoveryFile(const std::string& folder, const std::string& base, const ConfigInfo& config,
                              std::time_t now);
// WriteRecoveryFile in the first of `folders` that takes the file (a folder that cannot be made
// or written, a full disk: the next one). Returns the path; when none takes it, throws
// ConfigFileError naming each folder and why it failed.
std::string WriteRecoveryFileInFirst(const std::vector<std::string>& folders, const std::string& base,
                                     const ConfigInfo& config, std::time_t now);

// What the log says of a recovery file written to `path`: the path, and `place` (its folder as
// the user knows it: "your documents folder"; empty: the path alone).
std::string RecoveryFileWrittenText(const std::string& path, const std::string& place);

// Whether a speaker plays {preset, bank} one of its user presets: the presets the preset box
// lists and the panel writes.
bool PlaysUserPreset(const std::pair<int, PresetType>& playing);
// A preset named with its bank, as the user reads it ("Factory 3", "User 3").
std::string BankPresetText(int preset, PresetType bank);
// What the user is told when `speaker` ("The speaker", "The speaker of \"L\"") plays a preset
// that is not a user preset and is asked for what only a user preset takes: `action` completes
// "Only a user preset can be ..." ("renamed", "cleared").
std::string NotAUserPresetText(const std::pair<int, PresetType>& playing, const std::string& action,
                               const std::string& speaker = "The speaker");

// The first record of a layout whose SpeakerId equals a speaker's ID character for character,
// or null. An empty ID finds nothing: it is what a location without a speaker has.
SpeakerInfo* FindSpeakerInfo(LayoutInfo& layout, const std::string& speaker_id);
const SpeakerInfo* FindSpeakerInfo(const LayoutInfo& layout, const std::string& speaker_id);

// Binds the saved location `icon` to the connected speaker whose ID is `id`: the one of
// `speakers` that is not lost and told that ID at its handshake (a speaker that cannot tell its
// ID is passed over), whatever the icon held before. At most one connected speaker holds an ID
// (another host that announces it is refused); should two of `speakers` tell it, neither is
// bound. The speaker bound, or null when none is (the icon is left as it was). An empty ID
// binds nothing: it is what a location without a speaker has. GUI thread only, like the icon.
ISpeakerClient* BindLocationById(VisualizedSpeaker& icon, const std::string& id,
                                 const std::vector<ISpeakerClient*>& speakers);

class VN2MainFrame : public OrvaneFrameBase, public MainFrameServer, public IChangedParmEvent {
public:
    explicit VN2MainFrame(const wxPoint& pos);
    // Tests pass server options (port 0: any free port).
    VN2MainFrame(const wxPoint& pos, MainFrameServer::Options server_options);
    ~VN2MainFrame() override;

    // OrvaneFrameBase: the ending order (SettleBeforeEnding, below): end the pop-ups and the
    // firmware downloads, disconnect every speaker, write the settings, Destroy().
    void ShutDown() override;
    // OrvaneFrameBase, for a termination signal: unsaved changes go to a recovery file instead
    // of the save question (SaveRecoveryFile), which the settings file remembers for the next
    // start to offer (RememberRecoveredConfig), then ShutDown.
    bool ShutDownWithoutQuestions() override;
    // OrvaneFrameBase, for the loss of the display: without a single toolkit call, unsaved
    // changes go to a recovery file (unless the ending order had settled them already), a
    // running firmware download stops before its next block, each speaker is sent
    // "DISCONNECT" and the settings are written. What was typed into a box and not sent stays
    // there (reading a box is a toolkit call).
    void EndWithoutDisplay() override;
    // Writes the configuration, when it has unsaved changes, to a new recovery file (never over
    // the user's own file) in the first of RecoveryFolders that takes it, and logs its path.
    // Returns the path; empty when there was nothing to keep, or when no folder took it: then
    // an error is logged and the program will end with status 1.
    std::string SaveRecoveryFile();
    // Where a recovery file may go, in order: the documents folder, the settings folder, the
    // temporary folder (or those a test set).
    std::vector<std::string> RecoveryFolders() const;
    // Tests put the recovery file elsewhere (empty: the three above).
    void SetRecoveryFolders(std::vector<std::string> folders) { recovery_folders = std::move(folders); }
    // Asks `question` (Yes, No, Cancel) when the configuration has unsaved changes: before
    // leaving the window UiStrings::MsgConfigChanged, before an operation that replaces the
    // configuration (new, load, another layout, another mode) MsgConfigChangedReplacing.
    // True when the caller may go on (configuration unchanged, saved, or "No"); false when
    // the user chose to stay or the save did not succeed.
    bool ConfirmSaveIfDirty(const wxString& question);
    void SwitchToTOVEK();

    // IChangedParmEvent
    void ClientGone(ISpeakerClient* client) override;
    void ParmChanged(const ParmChangedInfo& info) override;

    // Settings.
    void LoadSettings();
    void SaveSettings();

    // Configurations.
    void AskNewConfiguration();
    void AskLoadConfiguration();
    bool LoadConfiguration(const std::string& path);
    bool SaveConfiguration(bool use_current_file);
    void UpdateTitle();
    void NewConfiguration(const std::string& name, const std::string& first_scene_title);
    bool IsConfigDirty() const;
    void SaveScene();
    void UpdateSceneTexts();
    void SetSceneText(int scene, const std::string& title);
    void AdjustMinSize();
    // Gives the window the client size its controls need, then its minimum and maximum size;
    // the position stays.
    void FitToControls();

    // Applying scenes.
    void SetupConfigBox();
    void SetupNewSpeakerConfig();
    void SetupCurrentConfig();
    std::vector<SpeakerInfo> BuildCurrentLayout();
    void RefreshCurrentScene();
    // Ticks each speaker of the list that a room-view location holds now, and only those.
    // Called wherever the icons are rebuilt or their speakers change.
    void UpdatePlacedChecks();
    bool SetOnline(bool online, bool make_new);
    bool IsOnline() const;
    void BindSavedSpeakers();
    void RefreshActiveClient();

    // Speakers.
    // Starts a discovery: makes the locator when there is none usable, starts the
    // announcement server and sends the broadcast. A user-started discovery holds the busy
    // cursor for its 3 s; while it runs a further discovery sends nothing.
    void BroadcastDiscover(bool user_started);
    bool IsDiscoveryRunning() const { return discovery_running; }
    // Sends the discovery broadcast of a locator. Tests count calls or make it fail instead of
    // sending.
    using BroadcastSender = std::function<void(const SpeakerLocator&)>;
    void SetBroadcastSender(BroadcastSender sender) { broadcast_sender = std::move(sender); }
    const SpeakerLocator* GetLocator() const { return locator.get(); }
    // The waits of the speaker flow, in milliseconds; tests shorten them.
    struct SpeakerDelays {
        int discovery_ms = 3000;
        int unsupported_firmware_ms = 4000;
        int lost_report_ms = 2000;
    };
    void SetSpeakerDelays(const SpeakerDelays& delays) { speaker_delays = delays; }
    // The most speakers the window holds, listed and being added together (SpeakerBounds.h):
    // by the open-file limit the program has. Tests lower it.
    std::size_t SpeakerLimit() const { return speaker_limit; }
    void SetSpeakerLimit(std::size_t limit) { speaker_limit = limit; }
    // Networked speakers the window holds now: listed, being added, or retired.
    std::size_t SpeakersHeld() const;
    // Sends "DISCONNECT" to one speaker and takes it out of the window; throws what the
    // request throws (the speaker's Lost event then removes it).
    void DisconnectOneClient(ISpeakerClient* client);
    void SetActiveClient(ISpeakerClient* client);
    void DisconnectAllClients();
    ISpeakerClient* GetClientFromIndex(int index) const;
    bool HasClient(const ISpeakerClient* client) const;
    // A speaker held across a wait (a question, a pop-up, a menu, a file chooser, a page) or
    // named by an event or a queued call (QVRConnect/HeldSpeaker.h).
    using HeldSpeaker = ::HeldSpeaker;
    // The held speaker when it is still one of the window's, else null.
    ISpeakerClient* StillThere(const HeldSpeaker& held) const;
    // Speakers taken out of the window whose deletion waits for a worker that still uses
    // them (a firmware download, the asking of their states); they are deleted once it has
    // ended.
    std::size_t RetiredClientCount() const { return retired_clients.size(); }
    // Detaches every speaker from the room view keeping its ID on its location, so that the
    // scene keeps its speaker IDs when the speakers go (address change).
    void DetachSpeakersKeepingIds();
    // The address change of the options flow: the speakers are detached (IDs kept),
    // disconnected and deleted, and the locator is dropped so the next discovery uses it.
    void ChangeIPAddress(const std::string& new_address);
    // What OK in the options dialog does: the options take the dialog's values ("Set
    // Defaults" also turns both confirmation questions on again); a new address is taken
    // only after the user agrees to disconnect every speaker.
    void ApplyOptionValues(const OptionValues& values, bool defaults_set);

    // Asks the user for every file the window needs (a configuration, an EQ file, a firmware
    // file; app/widgets/FileChooser.h). Tests replace it; none: the toolkit's file dialog.
    void SetFileChooser(FileChooser chooser) { file_chooser = std::move(chooser); }
    // The most recent firmware progress dialog (null before the first download).
    FWProgress* GetFirmwareProgress() const { return fw_progress; }
    // The waits of the "&Test" alternation, in milliseconds; tests shorten them.
    struct TesterDelays {
        int first_ms = 2000;
        int next_ms = 1000;
    };
    void SetTesterDelays(const TesterDelays& delays) { tester_delays = delays; }
    bool IsTesterRunning() const { return tester_timer.IsRunning(); }

    // Read access for the program and for tests.
    const ConfigInfo& GetCurrentConfig() const { return current_config; }
    ConfigInfo& GetCurrentConfigForEdit() { return current_config; }
    const std::array<SceneInfo, NumScenes>& GetSavedScenes() const { return saved_scenes; }
    const std::string& GetConfigFile() const { return config_file; }
    const std::string& GetLastConfig() const { return last_config; }
    void SetLastConfig(const std::string& path) { last_config = path; }
    bool GetLoadLastConfig() const { return load_last_config; }
    const std::vector<ISpeakerClient*>& GetClients() const { return clients; }
    ISpeakerClient* GetActiveClient() const { return cur_client; }
    const std::string& GetIPAddress() const { return ip_addr; }
    MainFrameSettings GetSettings() const;
    void SetSettings(const MainFrameSettings& settings);
    bool IsEQPanelShown() const { return eq_panel_shown; }
    bool IsSlideRunning() const { return side_panel_timer.IsRunning(); }
    // How often the current scene was rebuilt from the room view (a burst of changes counts
    // once).
    int GetSceneRefreshCount() const { return scene_refresh_count; }

    // The selection's reads beside the window (SetActiveClient); tests wait for them.
    std::unique_ptr<SelectionReads> selection;
    // The tasks of the room view's rebuilds and of a configuration's push, one per placed
    // speaker, beside the window (BuildCurrentLayout, SetupCurrentConfig); tests wait for them.
    std::unique_ptr<LocationTasks> location_tasks;
    // Grows with every rebuild of the room view's records: the late outcome of a task of an
    // earlier one is dropped.
    std::uint64_t layout_generation = 0;
    // A location's task of a rebuild (its speaker, its record, its outcome).
    struct LocationJob;
    // What the preset box and its buttons ask after their first request (the bands of a picked
    // preset, a Clear EQ's writes, a rename's name), beside the window; the box and its
    // buttons wait for it (tests too).
    std::unique_ptr<SpeakerErrands> eq_errands;
    // The states the room view's icons show and do not know yet (AskIconStates).
    std::unique_ptr<SpeakerErrands> icon_state_reads;
    // The delay and trim pop-up's values, read beside the window when it opens or follows
    // another speaker (ReadSpeakerTrim; tests wait for them).
    std::unique_ptr<SpeakerErrands> trim_reads;
    // The solo-mute of every speaker after a Solo click (StartSoloMuteUpdate); the solo box
    // waits for it (tests too).
    std::unique_ptr<SpeakerErrands> solo_mute_updates;

    // Controls (tests drive them).
    wxComboBox* config_box = nullptr;
    wxComboBox* online_box = nullptr;
    YButton* discover_button = nullptr;
    wxCheckListBox* speaker_list = nullptr;
    Visualizer* visualizer = nullptr;
    EQWindow* eq_window = nullptr;
    TransparentText* scenes_label = nullptr;
    std::array<wxRadioButton*, NumScenes> scene_buttons{};
    std::array<TransparentText*, NumScenes> scene_buttons_text{};
    YButton* save_scene_button = nullptr;
    YButton* save_new_scene_button = nullptr;
    ImgButton* import_button = nullptr;
    ImgButton* export_button = nullptr;
    ImgButton* rename_button = nullptr;
    ImgButton* new_config_button = nullptr;
    ImgButton* load_config_button = nullptr;
    ImgButton* save_config_button = nullptr;
    ImgButton* locate_button = nullptr;
    ImgButton* speaker_delay_button = nullptr;
    ImgButton* speaker_trim_button = nullptr;
    wxComboBox* eq_preset_box = nullptr;
    ImgButton* rename_eq_button = nullptr;
    ImgButton* clear_eq_button = nullptr;
    EditableTransparentText* config_name_text = nullptr;
    EditableTransparentText* scene_name_text = nullptr;
    wxCheckBox* mute_box = nullptr;
    wxCheckBox* solo_box = nullptr;
    wxCheckBox* dim_box = nullptr;
    wxCheckBox* standby_box = nullptr;
    TransparentText* mute_label = nullptr;
    TransparentText* solo_label = nullptr;
    TransparentText* dim_label = nullptr;
    TransparentText* standby_label = nullptr;
    TransparentText* standby_text = nullptr;
    YButton* eq_toggle_button = nullptr;
    wxMenu* file_menu = nullptr;
    wxMenu* config_menu = nullptr;
    wxMenuItem* save_menu_item = nullptr;
    int export_menu_id = -1;
    int new_menu_id = -1;
    int load_menu_id = -1;
    int save_menu_id = -1;
    int save_as_menu_id = -1;
    int test_menu_id = -1;

    // USB EQ export (the export button): one location after the other onto a FAT32 drive.
    // The locations to export: the room view's non-LFE icons that have a speaker (may ask).
    std::vector<VisualizedSpeaker*> GetSpeakersToExport();
    // One location; the drive it went onto, or none when the user stopped or it failed.
    std::shared_ptr<DriveVolume> DoEQExport(VisualizedSpeaker* vs, std::shared_ptr<DriveVolume> remembered);
    // The drives present (or the remembered one found again); no drives: the user cancelled.
    struct DriveWaitResult {
        bool found = false;
        std::vector<std::shared_ptr<DriveVolume>> drives;
    };
    DriveWaitResult WaitForDrives(std::shared_ptr<DriveVolume> remembered);

    // Handlers (public so tests can drive them the way the framework does).
    void OnMenuOpen(wxMenuEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCreateUSBFirmware(wxCommandEvent& event);
    void OnMenuNew(wxCommandEvent& event);
    void OnMenuLoad(wxCommandEvent& event);
    void OnMenuSave(wxCommandEvent& event);
    void OnMenuSaveAs(wxCommandEvent& event);
    void OnMenuSettings(wxCommandEvent& event);
    void OnMenuExportEq(wxCommandEvent& event);
    // The export button: the USB EQ export of every placed speaker.
    void OnClickExport(wxCommandEvent& event);
    void OnMenuTest(wxCommandEvent& event);
    // One tick of the "&Test" alternation: selects the other of the first two listed speakers.
    void OnTesterTimer(wxTimerEvent& event);
    // Developer operations that nothing binds: the protocol log to the debug log, an AES/EBU
    // round trip on the first speaker, and every standard layout chosen by simulated input.
    void OnMenuDumpMessageLog(wxCommandEvent& event);
    void OnMenuTestAESEBU(wxCommandEvent& event);
    void OnMenuTestConfigs(wxCommandEvent& event);
    // Firmware download to one speaker: the speaker list menu's "Download Firmware..." item
    // (its client data is the speaker) asks for the file and a confirmation, then shows the
    // progress dialog.
    void OnDownloadFirmwareItem(wxCommandEvent& event);
    void StartFirmwareDownload(ISpeakerClient* client);
    void OnClickNew(wxCommandEvent& event);
    void OnClickLoad(wxCommandEvent& event);
    void OnClickSave(wxCommandEvent& event);
    void OnLayoutSelected(wxCommandEvent& event);
    void OnModeSelected(wxCommandEvent& event);
    void OnConfigNameChanged(wxCommandEvent& event);
    void OnSceneNameChanged(wxCommandEvent& event);
    void OnSaveCurrentScene(wxCommandEvent& event);
    void OnSaveNewScene(wxCommandEvent& event);
    void OnSelectScene(wxCommandEvent& event);
    void OnVisualizerChanged(VisualizerChangedEvent& event);
    void OnVisualizedSpeakerAdded(VSpeakerAddedEvent& event);
    void OnVisualizedSpeakerSelected(VSpeakerSelectedEvent& event);
    void OnSpeakerAvailable(SpeakerInitiatedEvent& event);
    void OnSpeakerHandshake(SpeakerHandshakeEvent& event);
    // A speaker's unreadable message, queued by its reader thread: the "Fatal network error"
    // box (one at a time; further ones go to the log).
    void OnFatalNetworkError(FatalNetworkErrorEvent& event);
    void OnFirstIdle(wxIdleEvent& event);
    void OnClickMute(wxCommandEvent& event);
    void OnClickSolo(wxCommandEvent& event);
    void OnClickDim(wxCommandEvent& event);
    void OnClickStandby(wxCommandEvent& event);
    void OnClickLocate(wxCommandEvent& event);
    // Solo-mutes every speaker but the soloed ones while any is soloed, nobody otherwise, beside
    // the window (solo_mute_updates): each speaker is asked whether it is soloed, then set,
    // every networked one on a thread of its own; a simulated one answers here. The refusals
    // of the speakers still there are told once it has ended; a refusing speaker is left as it
    // was and the others are set all the same.
    void StartSoloMuteUpdate();
    // The solo box follows the active speaker (`speaker_shown`) and waits for the solo-mute
    // update under way.
    void EnableSoloBox(bool speaker_shown);
    // Makes one speaker (none: the active one) locate itself.
    void SendSpeakerLocate(ISpeakerClient* client);
    // Sets the Dim and Standby boxes from every speaker: asks what is not known yet
    // (AskUnknownStates), then shows what is known.
    void InitStandbyAndDimStates(bool wait = true);
    void UpdateStandbyText();
    void OnDiscoverClick(wxCommandEvent& event);
    void OnDiscoverTimer(wxTimerEvent& event);
    void OnLostSpeakersTimer(wxTimerEvent& event);
    void OnEQChanged(EQChangeEvent& event);
    // The preset box and its buttons: a picked entry becomes the speaker's current preset,
    // Enter renames the shown preset, Escape in the box puts the accepted entry back.
    void OnEQPresetChanged(wxCommandEvent& event);
    void OnEQPresetEnter(wxCommandEvent& event);
    void OnEQPresetKey(wxKeyEvent& event);
    void OnEqRename(wxCommandEvent& event);
    // Clears the speaker's current preset (after the confirmation, unless switched off).
    void OnEqClear(wxCommandEvent& event);
    // Renames the current speaker's current preset on the speaker, in the box and in the scene
    // (UTF-8). Throws what the speaker's requests throw; nothing changes before it accepted.
    // The preset it plays is asked here; the name is sent beside the window, and the box and
    // the scene take it once the speaker has accepted it (a refusal is told then).
    void SetCurrentEQName(const std::string& name);
    EQPresetComboBox* GetPresetBox() const;
    // The preset box and its buttons, usable while the current speaker is shown and no errand
    // of the box runs on it.
    void EnableEQCommands(bool speaker_shown);
    // Runs `errand` on `client` beside the window, the box and its buttons unusable meanwhile;
    // then `done` with the speaker, if it is still there.
    void StartEQErrand(ISpeakerClient* client, std::function<void(const std::function<bool()>&)> errand,
                       std::function<void(ISpeakerClient*)> done);
    // The editor shows a preset just picked once its bands have been read beside the window.
    void ReadPresetBands(ISpeakerClient* client, int preset);
    // The rename pop-up for the preset the speaker plays, named `current`.
    void RenameCurrentPreset(ISpeakerClient* client, const std::string& current, const wxPoint& start);
    // After an errand of the box: the editor reads the bands of the preset the speaker plays
    // again, beside the window (a refused write may have changed some).
    void ReadEditorAgain(ISpeakerClient* client);
    // An icon does not know all of its speaker's states: they are asked beside the window, and
    // the speaker's icons repainted once they have come.
    void AskIconStates(ISpeakerClient* client);
    // Whether an errand (of the box, or an icon's) still uses the speaker.
    bool ErrandsUse(const ISpeakerClient* client);
    // Reads one EQ text file into each placed speaker (LFE locations left out).
    void OnClickImport(wxCommandEvent& event);
    void ToggleSidePanel(wxCommandEvent& event);
    void OnSidePanelTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    // Speaker list mouse handling and its menu (main_frame_list.cpp).
    // Left button on an entry: selects it, makes it active and starts dragging the speaker.
    void OnClickSpeakerList(wxMouseEvent& event);
    // Right button on an entry: selects it, makes it active and shows its menu.
    void OnRightClickSpeakerList(wxMouseEvent& event);
    // The menu of the active speaker; its client data is that speaker. Null without one.
    // With `read_mode`, its AES/EBU submenu shows that mode as read (none: no modes) instead of
    // asking the speaker.
    std::unique_ptr<wxMenu> MakeSpeakerMenu(const std::optional<AESEBUMode>* read_mode = nullptr);
    // The speaker a speaker-list menu item belongs to, or null when it is no longer listed.
    ISpeakerClient* SpeakerOfMenuEvent(const wxCommandEvent& event) const;
    void OnMenuLocateSpeaker(wxCommandEvent& event);
    void OnMenuSpeakerInfo(wxCommandEvent& event);
    // Disconnects the menu's speaker; it leaves the window even when its DISCONNECT fails.
    void OnMenuDisconnectSpeaker(wxCommandEvent& event);
    // An item of the "AES/EBU Channels" submenu: the mode of the active speaker.
    void OnAESEBUMenu(AESEBUMode mode);
    // Rewrites a listed speaker's entry (online only), keeping its check mark.
    void UpdateClientSpeakerName(ISpeakerClient* client, const std::string& name);
    // Runs the drag of a speaker-list entry and returns its wxDragResult. Tests replace the
    // toolkit's drag, whose modal loop a test cannot steer.
    using SpeakerDragStarter = std::function<int(wxDataObject& data)>;
    void SetSpeakerDragStarter(SpeakerDragStarter starter) { speaker_drag_starter = std::move(starter); }
    // The speaker pop-ups (main_frame_popups.cpp).
    void OnClickRename(wxCommandEvent& event);
    void OnClickSpeakerTrim(wxCommandEvent& event);
    // Opens the delay and trim pop-up below `button` for the active speaker (one at a time).
    void ShowSpeakerTrim(wxWindow* button);
    void OnSpeakerTrimClosed(wxCloseEvent& event);
    void OnStandbyTextClick(wxMouseEvent& event);
    // The open delay and trim pop-up (a SpeakerTrim), or null.
    wxWindow* GetSpeakerTrim() const { return speaker_trim; }
    // A pop-up's start point moved up or left so that a pop-up of `size` stays on the display that
    // shows `window`.
    static wxPoint AdjustStartPoint(wxWindow* window, const wxPoint& point, const wxSize& size);

private:
    void Construct();
    void BuildMenuBar();
    wxSizer* BuildSceneColumn();
    wxSizer* BuildSpeakerColumn();
    wxSizer* BuildEQToggleColumn();
    wxSizer* BuildEQColumn();
    TransparentText* AddControlLabel(wxWindow* parent, wxWindow* control, wxWindowID id, wxSizer* row,
                                     const wxString& text, const wxSize& max_size);
    // Per-speaker controls follow the active speaker (enabled only with one): with its values
    // as its selection read them (`read`), else asked here; while its selection is being read,
    // they say so and cannot be used.
    void UpdateSpeakerControls(const SelectionValues* read = nullptr);
    void EnableCheckWithLabel(wxCheckBox* box, TransparentText* label, bool enable);
    // Copies a location's placement and speaker ID from its icon into the record (GUI thread)
    // and returns the speaker the icon holds, or null (none, or its ID could not be read).
    ISpeakerClient* FillSpeakerInfo(SpeakerInfo& record, const VisualizedSpeaker& icon);
    // Logs what a speaker refused of a push and, while a configuration is being applied,
    // keeps it for the one message at the end.
    void NoteRefusals(ISpeakerClient* speaker, const std::string& location,
                      const std::vector<std::string>& refused);
    // What the speakers refused while SetupCurrentConfig runs (empty optional otherwise).
    std::optional<std::vector<SceneRefusal>> push_refusals;
    // Removes one client (disconnected or lost): room view (ID kept), EQ editor, list,
    // `clients`; then deletes it, or retires it while a firmware download still uses it.
    void RemoveClient(ISpeakerClient* client);
    // A speaker that has announced itself, taken from its event with the slot that keeps its
    // place at the announcement server (the window owns it from now on; null does nothing):
    // refused (deleted) when its address is listed already, the window is offline, or the
    // window holds as many speakers as it may (the user is told once); otherwise its
    // handshake (connect, name, firmware) is started off the GUI thread, holding the slot. The
    // window lists it when the handshake ends (ListEndedHandshakes).
    void AddAnnouncedSpeaker(ISpeakerClient* client, std::shared_ptr<void> slot = {});
    // The server refused connections of an address that announced itself again and again
    // while its earlier announcements waited: the user is told once per address.
    void OnAnnouncementsRefused(const std::string& address) override;
    // The connected speaker, other than `other_than`, that told the ID `id` in its handshake (a
    // lost one no longer counts), or null. Asks nothing.
    ISpeakerClient* ConnectedSpeakerWithId(const std::string& id, const ISpeakerClient* other_than) const;
    // A host announced the ID of a connected speaker: its refusal logged, and the user told once
    // of each address and ID (`text`, ImpostorText).
    void RefuseImpostor(const std::string& address, const std::string& id, const std::string& text);
    std::set<std::pair<std::string, std::string>> impostors_told;
    // A speaker's value was brought into range as it entered (its ValueBroughtIntoRange event):
    // told once the current event is over and nothing reads the speaker beside the window any
    // more, with the others of the speaker that read brought (TellValuesBroughtIntoRange).
    void NoteValueBroughtIntoRange(ISpeakerClient* client, const std::string& reported);
    void TellValuesBroughtIntoRange();
    void OnValuesBroughtTimer(wxTimerEvent&);
    // Whether a read beside the window (a selection's, a location's task, an errand) still asks
    // `client`.
    bool ReadBesideTheWindow(const ISpeakerClient* client);
    struct ValuesBrought {
        std::string address;
        std::string speaker;  // as a message names it
        std::vector<std::string> reported;
        // Only compared: the speaker whose reads the box waits for, at most until `since` plus
        // ValuesBroughtWaitMs.
        const ISpeakerClient* client = nullptr;
        std::chrono::steady_clock::time_point since;
    };
    static constexpr int ValuesBroughtWaitMs = 5000;
    std::vector<ValuesBrought> values_brought;
    wxTimer values_brought_timer;
    // The boxes hosts made come, one of each cause a minute for one address (AddressBoxes.h).
    AddressBoxes address_boxes;
    std::size_t speaker_limit = kStudioSpeakers;
    // The user has been told that the window holds as many speakers as it may; told again
    // when it has had room since.
    bool speaker_limit_told = false;
    // Speakers whose handshake runs or has ended but is not listed yet, in the order they
    // announced themselves: they are listed in that order. Every one is subscribed to.
    std::deque<std::unique_ptr<SpeakerHandshake>> handshakes;
    // The pending handshake of this very client (same pointer and serial), or null.
    SpeakerHandshake* PendingHandshake(const ISpeakerClient* client, std::uint64_t serial) const;
    // Lists, refuses or lets go of every ended handshake at the front of `handshakes`.
    void ListEndedHandshakes();
    void FinishHandshake(SpeakerHandshake& handshake);
    // Appends a list entry and the client.
    void AddClientToUI(ISpeakerClient* client, const std::string& name);
    // A user-started discovery that ended while answers still waited (AnswersWaiting): whether
    // it found nothing is told when they have ended, or once verdict_due has passed, with the
    // answers still being checked then (DiscoveryVerdictText).
    bool discovery_verdict_waiting = false;
    std::chrono::steady_clock::time_point verdict_due{};
    wxTimer verdict_timer;
    void OnVerdictTimer(wxTimerEvent& event);
    void TellDiscoveryVerdict(std::size_t still_waiting = 0);
    // Announcements that wait for a slot or hold one (read, queued to the window, their
    // handshake under way): answers whose speakers are not known yet.
    std::size_t AnswersWaiting() const;
    // Whether a firmware download of this client still runs (its thread not yet joined).
    bool FirmwareDownloadRunning(const ISpeakerClient* client) const;
    // Whether a download to this speaker (FWProgress::GoesTo: also one lost and listed again)
    // has been started and has not reported its result yet, its Progress window closed or not
    // (scheduled, or its thread running).
    bool FirmwareDownloadPending(ISpeakerClient* client) const;
    // Tells, naming the speaker, that a download to it is running already; false when none is.
    bool RefuseSecondFirmwareDownload(ISpeakerClient* client);
    // Tells that `speaker` (as a message names it) went before its download started.
    void TellFirmwareSpeakerGone(const std::string& speaker);
    // Deletes a client the window has let go of, or keeps it in `retired_clients` until the
    // firmware download or the states query that uses it has ended; the GUI thread never
    // waits for one.
    void DeleteOrRetire(ISpeakerClient* client);
    void OnRetireTimer(wxTimerEvent& event);
    // Deletes every retired client, waiting for its download when it must (shutdown).
    void DeleteRetiredClients();
    // Abandons the reads, location tasks and errands that ask `client` (null: every speaker)
    // and waits for their threads.
    void EndWorkBesideTheWindow(const ISpeakerClient* client);
    // Every list of errands the window keeps (a list not made yet is null).
    std::array<SpeakerErrands*, 4> AllErrands() const;
    // The listed client an event of a speaker names: same address and same serial. A client
    // the window has deleted, and a new one at its address, are not it.
    ISpeakerClient* ClientOfEvent(const SpeakerInitiatedEvent& event) const;
    // Whether a networked client exists (listed, pending or retired): their connections belong to the
    // announcement server, which may stop only without them.
    bool HasNetworkedClients() const;
    // The window's knowledge of a speaker's states, so that a selection asks only what is
    // not known yet; forgotten when the speaker goes.
    using KnownStates = SpeakerStates;
    std::map<const ISpeakerClient*, KnownStates> known_states;
    // The standby time of a speaker, asked only when not known.
    int KnownStandbyMinutes(ISpeakerClient* client);
    // The speakers' states being asked off the GUI thread, and those asked whose answers the
    // window has not taken yet: at most one per speaker. A speaker is never deleted while it
    // has one here, so its pointer names it alone.
    std::vector<std::unique_ptr<SpeakerStatesQuery>> state_queries;
    SpeakerStatesQuery* StatesQueryOf(const ISpeakerClient* client) const;
    // Asks every speaker what the Dim and Standby boxes (and the active speaker's standby
    // time) need and the window does not know, all of them at once, and waits for the answers
    // one request time-out at most: what is not known by then counts as off until it comes,
    // or is asked again the next time (a speaker that refused, or answered nothing).
    void AskUnknownStates(bool wait = true);
    // Takes what each query has learnt so far of a speaker the window still has, and lets go
    // of the queries that have ended; true when it learnt something new.
    bool TakeAnsweredStates();
    // A query whose answers came after the window stopped waiting has ended: the boxes show
    // what it learnt.
    void OnStatesAnswered();
    // The Dim and Standby boxes and the standby time from what is known.
    void ShowKnownStates();
    // Whether a states query still uses `client` (it is cancelled then); one that has ended
    // is let go of, with what it learnt.
    bool StatesQueryRunning(const ISpeakerClient* client);
    // Cancels the states query of `client` and waits for its end (shutdown).
    void EndStatesQuery(const ISpeakerClient* client);
    // The active speaker's controls at the values it has (after a refusal).
    void ShowSpeakerValues();
    // The speaker of the speaker-list menu now shown.
    HeldSpeaker menu_speaker;
    int ClientIndex(const ISpeakerClient* client) const;
    void SelectModeBox(bool online);
    std::optional<std::string> ChooseFile(bool save, const std::string& folder, const std::string& file);
    SceneInfo& CurrentScene();
    // Binds the preset box, its buttons, the window's Escape key and the import button.
    void BindEQCommands();
    // The current scene's record of a speaker (by its ID), or null. Throws what the ID request
    // throws.
    SpeakerInfo* FindSceneRecord(ISpeakerClient* client);
    // The preset box shows the preset a speaker plays (number, bank): its entry when it is a
    // user preset, else that preset's name with no entry current (nothing to rename).
    void ShowPlayingPreset(const std::pair<int, PresetType>& current);
    // The room view's rebuild; `pushed` (may be null) learns the speakers whose locations'
    // tuning was pushed to them.
    std::vector<SpeakerInfo> BuildCurrentLayout(std::vector<ISpeakerClient*>* pushed);
    // What a location's ended task made of `target` (its record): the speaker's tuning taken,
    // refusals noted, and the boxes' texts gathered.
    void TellLocationOutcome(LocationJob& job, SpeakerInfo& target, std::vector<ISpeakerClient*>* pushed,
                             std::string& notice, std::vector<OutOfRangeLocation>& brought);
    void TellLocationNotices(const std::string& notice, const std::vector<OutOfRangeLocation>& brought);
    // The outcome of a rebuild's task that ended after the wait: applied unless the room view
    // was rebuilt since, its speaker has gone, or its location's record has changed.
    void OnLateLocationOutcome(LocationJob& job, std::uint64_t generation);
    // The speaker is still listed and not lost.
    bool HoldsSpeaker(const ISpeakerClient* speaker) const;
    // How long the GUI thread may still wait for location tasks: a second, or what is left of the
    // second that the configuration being applied shares among its waits.
    std::chrono::milliseconds LocationWaitLeft() const;
    std::optional<std::chrono::steady_clock::time_point> location_wait_until;
    // After something changed what the current speaker holds (a push, an import): the EQ
    // editor, the preset box and the delay and trim pop-up read it again.
    void ShowCurrentSpeakerAgain();
    std::optional<std::string> ChooseEQFile(bool save, const wxString& message);
    // The import of one EQ file into one location's speaker; false ends the whole import. A
    // speaker found on a factory preset gets nothing and its location joins `left_out`, which
    // the last message names.
    bool ImportIntoLocation(const HeldSpeaker& speaker, const std::string& location, bool first, bool last,
                            const std::string& next_location, std::vector<std::string>& left_out);
    // The busy cursor only while a display exists (the scene tasks may run in tests too).
    struct BusyScope;

    // Settings members.
    std::string last_config;
    std::string config_file;
    std::string ip_addr;
    bool confirm_clear_eq = true;
    bool confirm_export_missing_speakers = true;
    bool discover_on_start = false;
    bool load_last_config = true;

    std::unique_ptr<SpeakerLocator> locator;
    BroadcastSender broadcast_sender;
    SpeakerDelays speaker_delays;
    bool discovery_running = false;
    int discovery_old_count = 0;
    // A speaker refused for its firmware waits here for its refusal message. The entry goes
    // when the speaker goes, and its timer acts only on the speaker it holds: never on a
    // deleted one, nor on a newer one at its address.
    struct RefusedSpeaker {
        HeldSpeaker speaker;
        std::unique_ptr<wxTimer> timer;
        bool version_refused = false;  // it did not report its version when asked
        bool due = false;              // its timer has fired; the next message tells of it
    };
    std::vector<RefusedSpeaker> refused_speakers;
    // A refusal message is open: speakers whose time comes meanwhile go into the next one.
    bool refusal_message_open = false;
    void RefuseUnsupportedFirmware(ISpeakerClient* client, bool version_refused = false);
    void OnUnsupportedFirmwareTimer(wxTimerEvent& event);
    void ForgetRefused(const ISpeakerClient* client);
    // Binds the speaker list's mouse buttons, the rename, delay and trim buttons and the
    // standby time text (main_frame_list.cpp).
    void BindSpeakerListAndPopups();
    // Points the open delay and trim pop-up at the new active speaker; closes it with none.
    void RepointSpeakerTrim(ISpeakerClient* client);
    // The open pop-up says that it reads `client`'s values, read beside the window; they fill
    // it when they come, unless the pop-up has closed, or follows another speaker, by then.
    // `opening`: what it cannot show is told as the opening's failure.
    void ReadSpeakerTrim(ISpeakerClient* client, bool opening);
    // Fills the open pop-up with `client`'s values, or closes it when it cannot show them.
    void FillSpeakerTrim(ISpeakerClient* client, const TrimValues& values, bool opening);
    // The current scene's record of the speaker with this ID, or null.
    SpeakerInfo* CurrentSceneRecord(const std::string& speaker_id);
    // Tells of speakers' refusals in a box over this window once the current event is over
    // (the box runs the event loop, and its asker may be closing): one box of the cause at a
    // time. The text is made by the caller, while the speakers it names are known to be there.
    // The window's ending tells what is still waiting before anything goes (TellRefusals).
    void TellRefusalLater(const wxString& text, long icon);
    SpeakerDragStarter speaker_drag_starter;
    wxTimer discover_timer;
    wxTimer tester_timer;
    TesterDelays tester_delays;  // the "&Test" alternation's waits
    wxTimer side_panel_timer;
    wxTimer lost_timer;
    bool eq_panel_shown = true;
    std::array<double, 3> slide{};  // {target speed, current speed, acceleration step}
    bool slide_active = false;
    int slide_width = 0;  // the frame width the running slide set last

    ConfigInfo current_config;
    std::array<SceneInfo, NumScenes> saved_scenes{};
    ConfigInfo saved_config;
    // The file the configuration was loaded from holds what this version does not keep (a
    // newer version's, keys it does not read): saving over it asks first.
    struct UnkeptFile {
        std::string path;
        UnkeptContent unkept;
    };
    std::optional<UnkeptFile> unkept_file;
    // The configuration was loaded from a file whose values it brought into range: it differs
    // from its file, though not from saved_config, until it is saved.
    bool brought_into_range = false;
    struct LostSpeaker {
        std::string address;
        std::string name;
        bool flooded = false;  // cut off for flooding its reports: told in a box of its own
    };
    std::vector<LostSpeaker> lost_speakers;
    // The report of `lost_speakers` (LostSpeakersReport), which it empties.
    std::string TakeLostSpeakersReport();

    ISpeakerClient* cur_client = nullptr;
    // Where the parts of a selection's reads arrive (SetActiveClient).
    void OnSelectionPart(ISpeakerClient* client, SelectionPart part, const SelectionValues& values);
    std::vector<ISpeakerClient*> clients;
    std::vector<ISpeakerClient*> retired_clients;
    wxTimer retire_timer;
    wxPoint trim_popup_origin{0, 0};
    wxWindow* speaker_trim = nullptr;
    // Counts the pop-up's openings: values read for one opening never fill another.
    std::uint64_t trim_opening = 0;
    // While a configuration is being applied, the layout and mode boxes are set by the
    // program and their handlers must not ask questions.
    int applying = 0;
    int scene_refresh_count = 0;
    FileChooser file_chooser;                   // null: the toolkit's file dialog
    std::vector<std::string> recovery_folders;  // empty: RecoveryFolders()
    // The most recent firmware download; older ones stay hidden children of the window.
    FWProgress* fw_progress = nullptr;
    std::optional<std::string> ChooseFirmwareFile();
    // Whether `path`, the name the user chose (`chosen`) with the extension the program added,
    // may be written: the file dialog asked about replacing the name as typed, so the name with
    // its extension is asked about here when such a file exists.
    bool MayWriteWithExtension(const std::string& chosen, const std::string& path);
    // Stops every firmware download of `client` (all of them for null) from touching it: the
    // window calls it before it deletes a speaker.
    void ReleaseFirmwareDownloads(const ISpeakerClient* client);
    // Stops every running firmware download before its next block (the window is ending).
    void StopFirmwareDownloads();
    // The same without a single toolkit call (the display has gone).
    void EndFirmwareDownloadsWithoutDisplay();
    // The Progress windows of firmware downloads, open or closed and not yet deleted.
    std::vector<FWProgress*> FirmwareProgressWindows() const;

    // The window's ending, in one order for every way it ends (the close box, Exit, a switch, a
    // signal). First, while everything is whole (SettleBeforeEnding): what the user typed into a
    // box and has not confirmed is settled as a click elsewhere would settle it (a delay and
    // trim box or an EQ band row sends it; the save question and the recovery file come after,
    // so they hold it), and the work queued meanwhile runs, a refusal is told. Then ShutDown:
    // the delay and trim pop-up ends at once, firmware downloads stop, the speakers are sent
    // "DISCONNECT", the settings written, and the window begins to end (EndingWindows): no
    // handler of it or its pop-ups runs any more, and no box is shown over it.
    void SettleBeforeEnding();
    // The delay and trim pop-up ends without its slide; it lets go of its speaker.
    void EndSpeakerTrim();
    // Shows the refusals waiting to be told, in the order they came, each once; logged once the
    // window has begun to end.
    void TellRefusals();
    struct UntoldRefusal {
        wxString text;
        long icon = 0;
    };
    std::vector<UntoldRefusal> untold_refusals;
    // The ending order has begun (ShutDown): the user's work is settled, by the save question's
    // answer or a recovery file, and the loss of the display keeps nothing more.
    bool ending_settled = false;
};
