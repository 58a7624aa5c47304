#include "app/shell/InstanceLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"

namespace {

bool MayWriteIn(const std::string& folder) {
    struct stat st {};
    // access() also says no for a read-only file system, to root as well; the framework would
    // otherwise find a stale lock there that it cannot remove and take it for a running
    // instance.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::vector<std::string> InstanceLockFolders() {
    std::vector<std::string> folders = {ToUtf8(wxGetHomeDir())};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folders.emplace_back(runtime);
    folders.push_back(ToUtf8(wxFileName::GetTempDir()));
    return folders;
}

std::unique_ptr<wxSingleInstanceChecker> MakeInstanceChecker(const wxString& name,
                                                             const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (!MayWriteIn(folder)) {
            QVR_LOG_DEBUG("The instance lock cannot be made in " + folder +
                          ": the folder cannot be written.");
            continue;
        }
        // A checker is created once: each folder gets its own.
        auto checker = std::make_unique<wxSingleInstanceChecker>();
        bool made = false;
        {
            wxLogNull quiet;
            made = checker->Create(name, FromUtf8(folder));
        }
        if (made) {
            QVR_LOG_DEBUG("The instance lock is in " + folder + ".");
            return checker;
        }
        // Someone else's file of that name, a lock that cannot be read: not a place for ours.
        QVR_LOG_DEBUG("The instance lock cannot be made in " + folder + ".");
    }
    return nullptr;
}

std::string NoInstanceLockText(const std::vector<std::string>& folders) {
    std::string text =
        "Whether the control panel is running already cannot be checked: none of these folders can hold "
        "its lock file:\n";
    for (const std::string& folder : folders)
        text += "\n" + folder;
    text += "\n\nDo not start a second control panel while this one runs.";
    return text;
}
