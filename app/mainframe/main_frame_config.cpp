// VN2MainFrame: the configuration state, creating, loading and saving configurations, the
// scenes, and the recovery file. Applying a scene is in main_frame_scene_apply.cpp.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/model/MainFrameSettings.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/YButton.h"

#include "app/dialogs/NewConfigDialog.h"
#include "app/model/ProgramVersion.h"

std::string ConfigBaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string MakeMainWindowTitle(const std::string& config_file) {
    std::string title = ToUtf8(UiStrings::VN2WindowTitle) + " v" + ProgramVersion + "   Config file: ";
    title += config_file.empty() ? std::string("(None)") : ConfigBaseName(config_file);
    return title;
}

std::string SceneLabelText(int index, const std::string& title) {
    return std::to_string(index + 1) + " " + title;
}

std::string DefaultSceneTitle(int index) {
    return "Scene " + std::to_string(index + 1);
}

// ---------------------------------------------------------------------------------------
// Configuration state

SceneInfo& VN2MainFrame::CurrentScene() {
    int index = current_config.CurrentScene;
    if (index < 0 || index >= NumScenes)
        index = 0;
    return current_config.Scenes[static_cast<std::size_t>(index)];
}

bool VN2MainFrame::IsConfigDirty() const {
    return !(current_config == saved_config) || brought_into_range;
}

void VN2MainFrame::SaveScene() {
    const int index = current_config.CurrentScene;
    if (index < 0 || index >= NumScenes)
        return;
    saved_scenes[static_cast<std::size_t>(index)] = current_config.Scenes[static_cast<std::size_t>(index)];
}

void VN2MainFrame::UpdateSceneTexts() {
    for (int i = 0; i < NumScenes; ++i)
        SetSceneText(i, current_config.Scenes[static_cast<std::size_t>(i)].Title);
}

void VN2MainFrame::SetSceneText(int scene, const std::string& title) {
    wxASSERT_MSG(scene >= 0 && scene < static_cast<int>(scene_buttons_text.size()),
                 "scene >= 0 && scene < scene_buttons_text.size()");
    if (scene < 0 || scene >= static_cast<int>(scene_buttons_text.size()))
        return;
    TransparentText* label = scene_buttons_text[static_cast<std::size_t>(scene)];
    label->SetLabel(FromUtf8(SceneLabelText(scene, title)));
    label->SetToolTip(FromUtf8(title));
}

void VN2MainFrame::UpdateTitle() {
    SetTitle(FromUtf8(MakeMainWindowTitle(config_file)));
}

void VN2MainFrame::AdjustMinSize() {
    const wxSize size = GetSize();
    SetMaxSize(size);
    const int x = eq_toggle_button->GetPosition().x;
    const int w = eq_toggle_button->GetSize().x;
    SetMinSize(wxSize(x + w + 24, size.y));
}

// ---------------------------------------------------------------------------------------
// Creating, loading and saving

void VN2MainFrame::OnMenuNew(wxCommandEvent&) {
    AskNewConfiguration();
}
void VN2MainFrame::OnClickNew(wxCommandEvent&) {
    AskNewConfiguration();
}
void VN2MainFrame::OnMenuLoad(wxCommandEvent&) {
    AskLoadConfiguration();
}
void VN2MainFrame::OnClickLoad(wxCommandEvent&) {
    AskLoadConfiguration();
    load_config_button->Refresh();
}
void VN2MainFrame::OnMenuSave(wxCommandEvent&) {
    SaveConfiguration(true);
}
void VN2MainFrame::OnMenuSaveAs(wxCommandEvent&) {
    SaveConfiguration(false);
}
void VN2MainFrame::OnClickSave(wxCommandEvent&) {
    SaveConfiguration(false);
}

void VN2MainFrame::AskNewConfiguration() {
    // A new configuration replaces the current one: nothing unsaved goes without asking.
    if (!ConfirmSaveIfDirty(UiStrings::MsgConfigChangedReplacing))
        return;
    std::string name;
    std::string scene;
    {
        NewConfigDialog dialog(this, wxID_ANY, false);
        if (dialog.ShowModal() != NewConfigDialog::OkId)
            return;
        name = dialog.GetConfigName();
        scene = dialog.GetSceneName();
    }
    NewConfiguration(name, scene);
}

std::optional<std::string> VN2MainFrame::ChooseFile(bool save, const std::string& folder,
                                                    const std::string& file) {
    FileRequest request;
    request.kind = FileKind::Configuration;
    request.save = save;
    request.title = save ? UiStrings::SaveConfigTitle : UiStrings::OpenConfigTitle;
    request.wildcard = UiStrings::ConfigWildcard;
    request.folder = folder;
    request.file = file;
    return AskForFile(file_chooser, this, request);
}

void VN2MainFrame::AskLoadConfiguration() {
    if (!ConfirmSaveIfDirty(UiStrings::MsgConfigChangedReplacing))
        return;
    const std::optional<std::string> path = ChooseFile(false, std::string(), std::string());
    if (!path)
        return;
    LoadConfiguration(*path);
}

bool VN2MainFrame::LoadConfiguration(const std::string& path) {
    bool ok = false;
    std::vector<OutOfRangeLocation> out_of_range;
    UnkeptContent unkept;
    try {
        current_config = LoadConfigFile(path, &out_of_range, &unkept);
        SetupCurrentConfig();
        // The file keeps its wild values until the configuration is saved over it.
        brought_into_range = !out_of_range.empty();
        config_file = path;
        last_config = path;
        WriteLastConfigSetting(last_config);
        ok = true;
    } catch (const std::exception& e) {
        ShowMessageBox(FromUtf8(e.what()), UiStrings::MsgUnableToLoadConfig, wxOK | wxICON_ERROR, nullptr);
        last_config.clear();
        config_file.clear();
    }
    // A newer version's file, or data this version does not read: asked about before the file
    // is replaced (SaveConfiguration).
    unkept_file = ok && unkept.Any() ? std::optional<UnkeptFile>({path, unkept}) : std::nullopt;
    UpdateTitle();
    // Told once, for the whole file, when it has been applied.
    if (unkept_file)
        ShowMessageBox(FromUtf8(UnkeptContentNotice(path, unkept)), wxOK | wxICON_WARNING, this);
    if (ok && !out_of_range.empty())
        ShowMessageBox(FromUtf8(OutOfRangeMessage(out_of_range)), wxOK | wxICON_WARNING, this);
    return ok;
}

bool VN2MainFrame::SaveConfiguration(bool use_current_file) {
    // Only the file this configuration came from or went to is written without asking: a
    // configuration made new has none, and must never land on the file open before it.
    std::string path = config_file;
    if (!use_current_file || path.empty()) {
        // The dialog starts in the folder of the last file, named as this configuration's file.
        const std::string& near = config_file.empty() ? last_config : config_file;
        const std::size_t slash = near.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : near.substr(0, slash);
        const std::string file =
            config_file.empty() ? std::string() : config_file.substr(config_file.find_last_of('/') + 1);
        const std::optional<std::string> chosen = ChooseFile(true, folder, file);
        if (!chosen) {
            UpdateTitle();
            return false;
        }
        path = WithConfigFileExtension(*chosen);
        if (!MayWriteWithExtension(*chosen, path)) {
            UpdateTitle();
            return false;
        }
    }
    // What this version does not keep of the file is dropped only when the user says so.
    if (unkept_file && unkept_file->path == path &&
        ShowMessageBox(FromUtf8(SaveOverUnkeptQuestion(path, unkept_file->unkept)),
                       wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) != wxYES) {
        UpdateTitle();
        return false;
    }
    // No one value may cost the user the whole configuration: a value out of range (or no
    // number at all) that reached a record by any way is brought into range, as a file's would
    // be, and the user is told which. The speakers only ever got values within range.
    const std::vector<OutOfRangeLocation> brought = BringIntoRange(current_config);
    const auto tell_brought = [&] {
        if (!brought.empty())
            ShowMessageBox(FromUtf8(OutOfRangeMessage(brought, OutOfRangeSource::Save)),
                           wxOK | wxICON_WARNING, this);
    };
    SaveScene();
    try {
        SaveConfigFile(path, current_config);
    } catch (const std::exception& e) {
        // A save that did not happen must not count as one: the configuration stays
        // changed and whoever asked (closing, switching) does not go on.
        ShowMessageBox(FromUtf8(e.what()), wxOK | wxICON_ERROR, this);
        tell_brought();
        UpdateTitle();
        return false;
    }
    tell_brought();
    saved_config = current_config;
    brought_into_range = false;
    if (unkept_file && unkept_file->path == path)
        unkept_file.reset();
    last_config = path;
    config_file = path;
    WriteLastConfigSetting(last_config);
    UpdateTitle();
    return true;
}

// ---------------------------------------------------------------------------------------
// Scenes

void VN2MainFrame::OnConfigNameChanged(wxCommandEvent& event) {
    const std::string text = ToUtf8(event.GetString());
    QVR_LOG_DEBUG("Name changed to " + text);
    current_config.Name = text;
    config_name_text->SetLabelAndToolTip(FromUtf8(text));
}

void VN2MainFrame::OnSceneNameChanged(wxCommandEvent& event) {
    const std::string text = ToUtf8(event.GetString());
    QVR_LOG_DEBUG("Scene Name changed to " + text);
    CurrentScene().Title = text;
    scene_name_text->SetLabelAndToolTip(FromUtf8(text));
    SetSceneText(current_config.CurrentScene, text);
}

void VN2MainFrame::OnSaveCurrentScene(wxCommandEvent&) {
    const int answer = ShowMessageBox(
        _("This will overwrite the settings for the current scene. Are you sure you want to do this?"),
        wxYES_NO | wxICON_QUESTION, nullptr);
    save_scene_button->Refresh();
    if (answer == wxYES)
        SaveScene();
}

void VN2MainFrame::OnSaveNewScene(wxCommandEvent&) {
    // The button is never enabled; storing a new scene has no meaning yet.
}

void VN2MainFrame::OnSelectScene(wxCommandEvent& event) {
    const int old = current_config.CurrentScene;
    if (!(CurrentScene() == saved_scenes[static_cast<std::size_t>(old)])) {
        const int answer =
            ShowMessageBox(UiStrings::MsgSceneChanged, wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
        if (answer == wxCANCEL) {
            scene_buttons[static_cast<std::size_t>(old)]->SetValue(true);
            return;
        }
        if (answer == wxYES) {
            wxBusyCursor busy;
            SaveScene();
        }
    }
    try {
        wxBusyCursor busy;
        int index = -1;
        for (int i = 0; i < NumScenes; ++i)
            if (scene_buttons[static_cast<std::size_t>(i)]->GetId() == event.GetId())
                index = i;
        wxASSERT(index >= 0);
        if (index < 0)
            return;
        current_config.CurrentScene = index;
        QVR_LOG_DEBUG("Switching to scene " + std::to_string(index));
        SceneInfo& scene = CurrentScene();
        if (!scene.Active) {
            scene.Active = true;
            if (scene.Title.empty())
                scene.Title = DefaultSceneTitle(index);
            // A slot that never held a layout (also one that came with a title only) gets the
            // first one; a slot that names its layout keeps it.
            if (scene.Layout.ConfigName.empty())
                scene.Layout.ConfigName = ToUtf8(UiStrings::LayoutStereo);
        }
        SetupCurrentConfig();
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Exception while switching scenes. ") + e.what());
        scene_buttons[static_cast<std::size_t>(old)]->SetValue(true);
    }
}

void VN2MainFrame::OnLayoutSelected(wxCommandEvent&) {
    if (applying == 0 && !ConfirmSaveIfDirty(UiStrings::MsgConfigChangedReplacing)) {
        // Stay with the layout the scene has.
        const int index = config_box->FindString(FromUtf8(CurrentScene().Layout.ConfigName), true);
        config_box->SetSelection(index == wxNOT_FOUND ? 0 : index);
        return;
    }
    const SpeakerCall call = CallSpeaker([&] { SetupNewSpeakerConfig(); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnLayoutSelected"));
}

void VN2MainFrame::OnModeSelected(wxCommandEvent&) {
    const bool online = online_box->GetSelection() == 0;
    if (online == IsOnline())
        return;
    if (applying == 0 && !ConfirmSaveIfDirty(UiStrings::MsgConfigChangedReplacing)) {
        SelectModeBox(IsOnline());
        return;
    }
    const SpeakerCall call = CallSpeaker([&] { SetOnline(online, true); });
    if (!call.Done())
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, "OnModeSelected"));
}

void VN2MainFrame::SelectModeBox(bool online) {
    const int index = online_box->FindString(online ? UiStrings::ModeOnline : UiStrings::ModeOffline, true);
    wxASSERT(index != wxNOT_FOUND);
    online_box->SetSelection(index);
}

// ---------------------------------------------------------------------------------------
// Recovery file: the unsaved changes of a panel that had to end without asking

std::string RecoveryFileName(const std::string& base, const std::tm& t, int attempt) {
    // Only what a file name can hold on any desktop the file may travel to.
    std::string name;
    for (const char c : base) {
        const auto u = static_cast<unsigned char>(c);
        const bool bad =
            u < 0x20 || u == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        name += bad ? '_' : c;
    }
    const auto first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Long enough to recognise, short enough for any file system; cut between characters.
    constexpr std::size_t max_base = 100;
    if (name.size() > max_base) {
        std::size_t cut = max_base;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (name.empty())
        name = "Configuration";
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string result = name + " (recovered " + stamp;
    if (attempt > 1)
        result += ", " + std::to_string(attempt);
    return result + ").orvane";
}

std::string WriteRecoveryFile(const std::string& folder, const std::string& base, const ConfigInfo& config,
                              std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // No one value may cost the unsaved changes: what is out of range is written within it.
    ConfigInfo within = config;
    for (const OutOfRangeLocation& l : BringIntoRange(within))
        QVR_LOG_DEBUG("Recovery file: location " + l.location + " brought into range");
    // Paths are UTF-8 bytes, which is what the file system takes here.
    const std::filesystem::path dir(folder);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::filesystem::path path = dir / RecoveryFileName(base, local, attempt);
        // Never over an existing file: the user's own, or an earlier recovery.
        if (std::filesystem::exists(path, ec) || ec)
            continue;
        SaveConfigFile(path.string(), within);
        return path.string();
    }
    throw ConfigFileError("No free name for a recovery file in " + folder + ".");
}

std::string WriteRecoveryFileInFirst(const std::vector<std::string>& folders, const std::string& base,
                                     const ConfigInfo& config, std::time_t now) {
    std::string failures;
    for (const std::string& folder : folders) {
        try {
            return WriteRecoveryFile(folder, base, config, now);
        } catch (const std::exception& e) {
            failures += "\n" + folder + ": " + e.what();
        }
    }
    throw ConfigFileError("No folder took the recovery file:" + failures);
}

std::string RecoveryFileWrittenText(const std::string& path, const std::string& place) {
    return "The configuration had unsaved changes; they were written to \"" + path + "\"" +
           (place.empty() ? "" : " in " + place) + ". The next start of the control panel offers them.";
}

std::vector<std::string> VN2MainFrame::RecoveryFolders() const {
    if (!recovery_folders.empty())
        return recovery_folders;
    return {ToUtf8(wxStandardPaths::Get().GetDocumentsDir()),
            std::filesystem::path(SettingsFilePath()).parent_path().string(),
            ToUtf8(wxFileName::GetTempDir())};
}

std::string VN2MainFrame::SaveRecoveryFile() {
    if (!IsConfigDirty())
        return {};
    const std::string base = config_file.empty() ? current_config.Name : ConfigBaseName(config_file);
    const std::vector<std::string> folders = RecoveryFolders();
    try {
        const std::string path = WriteRecoveryFileInFirst(folders, base, current_config, std::time(nullptr));
        if (!folders.empty() &&
            std::filesystem::path(path).parent_path() != std::filesystem::path(folders.front()))
            wxLogWarning("The documents folder %s could not take the unsaved changes of the configuration.",
                         FromUtf8(folders.front()));
        // Said where the user looks for it, in words: the path alone does not tell that /tmp is
        // emptied now and then.
        std::string place;
        if (recovery_folders.empty()) {
            static const char* const places[] = {
                "your documents folder", "the folder of the control panel's settings",
                ("the temporary folder, which the system empties from time to time: move the file "
                 "elsewhere to keep it")};
            for (std::size_t i = 0; i < folders.size() && i < std::size(places); ++i)
                if (std::error_code ec; std::filesystem::equivalent(std::filesystem::path(path).parent_path(),
                                                                    std::filesystem::path(folders[i]), ec)) {
                    place = places[i];
                    break;
                }
        }
        wxLogMessage("%s", FromUtf8(RecoveryFileWrittenText(path, place)));
        return path;
    } catch (const std::exception& e) {
        wxLogError(
            "The unsaved changes of the configuration could not be written anywhere; they are lost. %s",
            FromUtf8(e.what()));
        EndProgramWithFailure();
        return {};
    }
}
