#include "app/model/RecoveredConfigs.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <wx/fileconf.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"

namespace {

std::vector<std::string> ReadList(wxFileConfig& file) {
    // A path is taken as it stands: "$HOME" in a folder's name is no variable.
    const bool expanding = file.IsExpandingEnvVars();
    file.SetExpandEnvVars(false);
    std::map<long, std::string> numbered;
    if (file.HasGroup(UiStrings::KeyRecoveredConfigs)) {
        const wxString old_path = file.GetPath();
        file.SetPath(UiStrings::KeyRecoveredConfigs);
        wxString name;
        long cookie = 0;
        for (bool more = file.GetFirstEntry(name, cookie); more; more = file.GetNextEntry(name, cookie)) {
            long number = 0;
            const wxString value = file.Read(name, wxString());
            // Hand-made entries of other names, and empty ones, are not files of ours.
            if (name.ToLong(&number) && !value.empty())
                numbered.emplace(number, ToUtf8(value));
        }
        file.SetPath(old_path);
    }
    file.SetExpandEnvVars(expanding);
    std::vector<std::string> list;
    for (auto& [number, path] : numbered)
        list.push_back(std::move(path));
    return list;
}

bool WriteList(const std::vector<std::string>& list) {
    SettingsFileEdit edit;
    wxFileConfig& file = edit.File();
    file.DeleteGroup(UiStrings::KeyRecoveredConfigs);
    for (std::size_t i = 0; i < list.size(); ++i)
        file.Write(UiStrings::KeyRecoveredConfigs + "/" + std::to_string(i + 1), FromUtf8(list[i]));
    if (edit.Save())
        return true;
    QVR_LOG_DEBUG("The list of recovery files was not written to the settings file.");
    return false;
}

}  // namespace

bool RememberRecoveredConfig(const std::string& path) {
    std::vector<std::string> list = RecoveredConfigs();
    if (std::find(list.begin(), list.end(), path) == list.end())
        list.push_back(path);
    return WriteList(list);
}

std::vector<std::string> RecoveredConfigs() {
    return ReadList(*OpenSettingsFile());
}

void ForgetRecoveredConfigs(const std::vector<std::string>& paths) {
    std::vector<std::string> list = RecoveredConfigs();
    const auto gone = std::remove_if(list.begin(), list.end(), [&](const std::string& p) {
        return std::find(paths.begin(), paths.end(), p) != paths.end();
    });
    if (gone == list.end())
        return;
    list.erase(gone, list.end());
    WriteList(list);
}
