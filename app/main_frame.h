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
// BuildCurrentLayout start: those run SetSpeakerFromScene / FillSpeakerInfo on worker
// threads while the GUI thread waits for all of them.
#include <array>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "QVRConnect/IChangedParmEvent.h"
#include "app/ConfigInfo.h"
#include "app/OrvaneFrameBase.h"
#include "app/main_frame_server.h"

class EQChangeEvent;
struct OptionValues;
class EQWindow;
class EditableTransparentText;
class ISpeakerClient;
class ImgButton;
class SpeakerInitiatedEvent;
class SpeakerLocator;
class TransparentText;
class VSpeakerAddedEvent;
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

// The window title for a configuration file path: the product title, the version and the
// file's base name (last path component without its extension), or "(None)".
std::string MakeMainWindowTitle(const std::string& config_file);
// The last path component of `path` without its extension ("/a.b/c.d.orvane" -> "c.d").
std::string ConfigBaseName(const std::string& path);
// The text of scene label `index` (0 to 7): the number index + 1, one space and the title.
std::string SceneLabelText(int index, const std::string& title);
// The title a never-used scene slot gets when it is first switched to ("Scene 4" for 3).
std::string DefaultSceneTitle(int index);

// Pushes one location's stored settings to one speaker: each user preset's bands are read in
// one request and only the bands that differ by the rounding rule are written, then the
// selected preset, the delay and the trim. Returns null when every request succeeded, else
// the speaker. Touches no window; runs on a scene task's thread.
ISpeakerClient* SetSpeakerFromScene(ISpeakerClient* speaker, SpeakerInfo record);
// Reads a speaker's tuning (preset names and bands, current preset, delay, trim) into a
// record: what a location without a record of its own keeps of the speaker bound to it.
// Throws what the speaker's requests throw.
void ReadSpeakerTuning(ISpeakerClient* speaker, SpeakerInfo& record);

// True for firmware 1.2.8 or later: the version's "."-separated parts read by their leading
// decimal digits, parts after the third ignored; a version with fewer than two parts, "1.2"
// alone, or a part that does not start with a digit or overflows an int is refused.
bool IsSupportedFirmware(const std::string& version);

// The settings the window reads at construction and writes at shutdown.
struct MainFrameSettings {
    bool discover_on_start = false;
    bool load_last_config = true;
    std::string last_config;
    std::string ip_addr;
    bool confirm_clear_eq = true;
    bool confirm_export_missing_speakers = true;
    bool snap_to_grid = true;
};
// Reads the seven keys from the settings file ("VN2", "Orvane Audio", local file), each with
// its default when missing.
MainFrameSettings ReadMainFrameSettings();
// Writes the seven keys; a write the settings file refuses is logged.
void WriteMainFrameSettings(const MainFrameSettings& settings);

class VN2MainFrame : public OrvaneFrameBase, public MainFrameServer, public IChangedParmEvent {
public:
    explicit VN2MainFrame(const wxPoint& pos);
    // Tests pass server options (port 0: any free port).
    VN2MainFrame(const wxPoint& pos, MainFrameServer::Options server_options);
    ~VN2MainFrame() override;

    // OrvaneFrameBase: disconnect every speaker, write the settings, Destroy().
    void ShutDown() override;
    // True when the caller may go on (configuration unchanged, saved, or "No"); false when
    // the user chose to stay or the save did not succeed.
    bool ConfirmSaveIfDirty();
    // The same question before an operation that replaces the configuration (new, load,
    // another layout, another mode).
    bool ConfirmSaveBeforeReplacing();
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

    // Applying scenes.
    void SetupConfigBox();
    void SetupNewSpeakerConfig();
    void SetupCurrentConfig();
    std::vector<SpeakerInfo> BuildCurrentLayout();
    void RefreshCurrentScene();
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
    // Sends "DISCONNECT" to one speaker and takes it out of the window; throws what the
    // request throws (the speaker's Lost event then removes it).
    void DisconnectOneClient(ISpeakerClient* client);
    void SetActiveClient(ISpeakerClient* client);
    void DisconnectAllClients();
    ISpeakerClient* GetClientFromIndex(int index) const;
    bool HasClient(const ISpeakerClient* client) const;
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

    // Asks the user for a configuration file: `save` chooses the save dialog (overwrite
    // prompt) over the open dialog (existing files only). Nothing when cancelled. Tests
    // replace it, since the toolkit's file chooser cannot be answered without showing it.
    using FileChooser = std::function<std::optional<std::string>(bool save, const std::string& folder,
                                                                 const std::string& file)>;
    void SetFileChooser(FileChooser chooser) { file_chooser = std::move(chooser); }

    // Read access for the program and for tests.
    const ConfigInfo& GetCurrentConfig() const { return current_config; }
    ConfigInfo& GetCurrentConfigForEdit() { return current_config; }
    const ConfigInfo& GetSavedConfig() const { return saved_config; }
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
    void OnMenuTest(wxCommandEvent& event);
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
    void OnVisualizedSpeakerSelected(wxCommandEvent& event);
    void OnSpeakerAvailable(SpeakerInitiatedEvent& event);
    void OnFirstIdle(wxIdleEvent& event);
    void OnClickMute(wxCommandEvent& event);
    void OnClickSolo(wxCommandEvent& event);
    void OnClickDim(wxCommandEvent& event);
    void OnClickStandby(wxCommandEvent& event);
    void OnClickLocate(wxCommandEvent& event);
    // Solo-mutes every speaker but the soloed ones while any is soloed; nobody otherwise.
    // Throws what the speakers' requests throw.
    void UpdateSoloMute();
    // Makes one speaker (none: the active one) locate itself.
    void SendSpeakerLocate(ISpeakerClient* client);
    // Sets the Dim and Standby boxes from every speaker.
    void InitStandbyAndDimStates();
    void UpdateStandbyText();
    void OnDiscoverClick(wxCommandEvent& event);
    void OnDiscoverTimer(wxTimerEvent& event);
    void OnLostSpeakersTimer(wxTimerEvent& event);
    void OnEQChanged(EQChangeEvent& event);
    void ToggleSidePanel(wxCommandEvent& event);
    void OnSidePanelTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

private:
    void Construct();
    void BuildMenuBar();
    wxSizer* BuildSceneColumn();
    wxSizer* BuildSpeakerColumn();
    wxSizer* BuildEQToggleColumn();
    wxSizer* BuildEQColumn();
    TransparentText* AddControlLabel(wxWindow* parent, wxWindow* control, wxWindowID id, wxSizer* row,
                                     const wxString& text, const wxSize& max_size);
    // Per-speaker controls follow the active speaker (enabled only with one).
    void UpdateSpeakerControls();
    void EnableCheckWithLabel(wxCheckBox* box, TransparentText* label, bool enable);
    void FillSpeakerInfo(SpeakerInfo& record, VisualizedSpeaker* icon, bool has_record);
    // Removes one client (disconnected or lost): room view (ID kept), EQ editor, list,
    // `clients`; then deletes it.
    void RemoveClient(ISpeakerClient* client);
    int ClientIndex(const ISpeakerClient* client) const;
    void SelectModeBox(bool online);
    std::optional<std::string> ChooseFile(bool save, const std::string& folder, const std::string& file);
    SceneInfo& CurrentScene();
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
    // A speaker refused for its firmware waits here for its refusal message; the entry goes
    // when the speaker goes, so the timer never acts on a deleted client.
    struct RefusedSpeaker {
        ISpeakerClient* client = nullptr;
        std::unique_ptr<wxTimer> timer;
    };
    std::vector<RefusedSpeaker> refused_speakers;
    void RefuseUnsupportedFirmware(ISpeakerClient* client);
    void OnUnsupportedFirmwareTimer(wxTimerEvent& event);
    void ForgetRefused(const ISpeakerClient* client);
    wxTimer discover_timer;
    wxTimer tester_timer;
    wxTimer side_panel_timer;
    wxTimer lost_timer;
    bool eq_panel_shown = true;
    std::array<double, 3> slide{};  // {target speed, current speed, acceleration step}
    bool slide_active = false;
    int slide_width = 0;  // the frame width the running slide set last

    ConfigInfo current_config;
    std::array<SceneInfo, NumScenes> saved_scenes{};
    ConfigInfo saved_config;
    struct LostSpeaker {
        std::string address;
        std::string name;
    };
    std::vector<LostSpeaker> lost_speakers;

    ISpeakerClient* cur_client = nullptr;
    std::vector<ISpeakerClient*> clients;
    wxPoint trim_popup_origin{0, 0};
    wxWindow* speaker_trim = nullptr;
    // While a configuration is being applied, the layout and mode boxes are set by the
    // program and their handlers must not ask questions.
    int applying = 0;
    int scene_refresh_count = 0;
    FileChooser file_chooser;
};
