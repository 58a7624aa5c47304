/*
 * Keeps two ordered lists of recovery-file paths in the settings file, each a group of numbered
 * entries, and finds recovery files on disk. ReadList turns a group into a list in ascending
 * number order. WriteList deletes the group and writes the list back numbered from 1, saving
 * through SettingsFileEdit. Every change reads the current list, edits it in memory and writes it
 * whole, so nothing is kept between calls. FindRecoveryFiles picks files by name, type and owner
 * and orders them by modification time.
 */
#include "app/model/RecoveredConfigs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include <wx/fileconf.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"

namespace {

std::vector<std::string> ReadList(wxFileConfig& file, const wxString& key) {
    // A path is taken as it stands: "$HOME" in a folder's name is no variable.
    const bool expanding = file.IsExpandingEnvVars();
    file.SetExpandEnvVars(false);
    // Keyed by the parsed number, so "10" follows "2" whatever order the file holds them in. When
    // a number repeats ("1" and "01"), emplace keeps the first entry read.
    std::map<long, std::string> numbered;
    if (file.HasGroup(key)) {
        // The group path is restored afterwards, so the caller's file object is left at the group
        // it was at.
        const wxString old_path = file.GetPath();
        file.SetPath(key);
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

bool WriteList(const wxString& key, const std::vector<std::string>& list) {
    SettingsFileEdit edit;
    wxFileConfig& file = edit.File();
    // Deleting first drops entries beyond the new length. Shrinking three files to two would
    // otherwise leave entry "3" behind.
    file.DeleteGroup(key);
    for (std::size_t i = 0; i < list.size(); ++i)
        file.Write(key + "/" + std::to_string(i + 1), FromUtf8(list[i]));
    if (edit.Save())
        return true;
    QVR_LOG_DEBUG("The list of recovery files " + ToUtf8(key) + " was not written to the settings file.");
    return false;
}

}  // namespace

bool RememberRecoveredConfig(const std::string& path) {
    std::vector<std::string> list = RecoveredConfigs();
    // A path already on the list, compared as exact text, is not added a second time.
    if (std::find(list.begin(), list.end(), path) == list.end())
        list.push_back(path);
    return WriteList(UiStrings::KeyRecoveredConfigs, list);
}

std::vector<std::string> RecoveredConfigs() {
    return ReadList(*OpenSettingsFile(), UiStrings::KeyRecoveredConfigs);
}

void ForgetRecoveredConfigs(const std::vector<std::string>& paths) {
    std::vector<std::string> list = RecoveredConfigs();
    const auto gone = std::remove_if(list.begin(), list.end(), [&](const std::string& p) {
        return std::find(paths.begin(), paths.end(), p) != paths.end();
    });
    // When nothing matched, the settings file is not opened for writing at all.
    if (gone == list.end())
        return;
    list.erase(gone, list.end());
    WriteList(UiStrings::KeyRecoveredConfigs, list);
}

bool IsRecoveryFileName(const std::string& file_name) {
    constexpr std::string_view middle = " (recovered ";
    constexpr std::string_view end = ").orvane";
    // A shorter name cannot hold both parts. The return then needs one character before the middle
    // and one between it and the end: "a (recovered 1).orvane" passes, while " (recovered
    // 1).orvane" and "a (recovered ).orvane" do not.
    if (file_name.size() < middle.size() + end.size() + 1 || !file_name.ends_with(end))
        return false;
    const std::size_t at = file_name.find(middle);
    return at != std::string::npos && at > 0 && at + middle.size() < file_name.size() - end.size();
}

std::vector<std::string> FindRecoveryFiles(const std::vector<std::string>& folders, uid_t owner) {
    struct Found {
        std::string path;
        std::int64_t modified = 0;  // nanoseconds
    };
    std::vector<Found> found;
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(std::filesystem::path(folder), ec);
        // The error_code forms never throw. A folder that cannot be opened, or an error while
        // listing it, ends that folder's scan and moves on to the next.
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::filesystem::path& path = it->path();
            if (!IsRecoveryFileName(path.filename().string()))
                continue;
            // lstat: a link is never followed, whoever placed it.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner)
                continue;
            // equivalent compares file identity, so one file reached through two listed folders is
            // kept once. An error in the comparison counts as a different file.
            const bool again = std::any_of(found.begin(), found.end(), [&](const Found& f) {
                std::error_code same_ec;
                return std::filesystem::equivalent(f.path, path, same_ec);
            });
            // Seconds and nanoseconds become one count: 5 s and 20 ns give 5'000'000'020.
            if (!again)
                found.push_back(
                    {path.string(), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Equal times fall back to the path text, so the result does not depend on the order the
        // folders list their files in.
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    std::vector<std::string> paths;
    for (Found& f : found)
        paths.push_back(std::move(f.path));
    return paths;
}

std::vector<std::string> OfferedRecoveryFiles() {
    return ReadList(*OpenSettingsFile(), UiStrings::KeyOfferedRecoveredConfigs);
}

bool RememberOfferedRecoveryFiles(const std::vector<std::string>& paths) {
    const std::vector<std::string> earlier = OfferedRecoveryFiles();
    std::vector<std::string> list;
    // Earlier entries keep their places and new ones follow them; a path given twice is kept once.
    for (const std::vector<std::string>* from : {&earlier, &paths})
        for (const std::string& path : *from) {
            std::error_code ec;
            // A path that no longer exists, or whose check fails, is dropped, so the stored list
            // holds only files that existed at this call.
            if (std::find(list.begin(), list.end(), path) == list.end() &&
                std::filesystem::exists(std::filesystem::path(path), ec))
                list.push_back(path);
        }
    return WriteList(UiStrings::KeyOfferedRecoveredConfigs, list);
}
