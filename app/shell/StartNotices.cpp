#include "app/shell/StartNotices.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"

std::string RecoveredChangesQuestion(const std::vector<std::string>& files) {
    const bool one = files.size() == 1;
    std::string text =
        "The control panel had to end without asking, and the configuration had changes that were not "
        "saved. They were kept in ";
    text += one ? "this file:\n" : "these files, the most recent last:\n";
    for (const std::string& file : files)
        text += "\n" + file;
    text += one ? "\n\nOpen it now?" : "\n\nOpen the most recent one now?";
    text += " It then becomes the configuration file you work on; a file you had open stays as it was. ";
    text += one ? "If not, the file stays where it is, and File > Configuration > Load opens it at any time."
                : "If not, the files stay where they are, and File > Configuration > Load opens them at any "
                  "time.";
    return text;
}

std::string SettingsNotKeptText(const std::string& folder) {
    return "The settings of the control panel cannot be kept: the folder \"" + folder +
           "\" cannot be written. The control panel works as usual, but its settings, among them the last "
           "configuration file, are not saved when it ends.";
}

void OfferRecoveredChanges(VN2MainFrame* frame, const std::function<bool()>& ending) {
    std::vector<std::string> offered, missing;
    for (const std::string& path : RecoveredConfigs()) {
        std::error_code ec;
        (std::filesystem::is_regular_file(std::filesystem::path(path), ec) ? offered : missing)
            .push_back(path);
    }
    // Moved or deleted by the user meanwhile: nothing left to offer.
    ForgetRecoveredConfigs(missing);
    // A run that could not write the settings file (a home that was read-only or full) could
    // not remember its file either: the places a recovery file goes are looked through too.
    const std::vector<std::string> shown_before = OfferedRecoveryFiles();
    const auto known = [&](const std::string& path) {
        for (const std::vector<std::string>* list : {&std::as_const(offered), &shown_before})
            for (const std::string& p : *list) {
                std::error_code ec;
                if (p == path || std::filesystem::equivalent(p, path, ec))
                    return true;
            }
        return false;
    };
    for (const std::string& path : FindRecoveryFiles(frame->RecoveryFolders(), ::geteuid()))
        if (!known(path))
            offered.push_back(path);
    if (offered.empty())
        return;
    // Oldest first, wherever each was found.
    const auto modified = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::last_write_time(std::filesystem::path(path), ec);
    };
    std::stable_sort(offered.begin(), offered.end(),
                     [&](const std::string& a, const std::string& b) { return modified(a) < modified(b); });
    // A box fits a few names: the newest are offered, the others at a later start.
    constexpr std::size_t at_most = 8;
    if (offered.size() > at_most)
        offered.erase(offered.begin(), offered.end() - at_most);
    const wxWeakRef<VN2MainFrame> window(frame);
    const int answer =
        ShowMessageBox(FromUtf8(RecoveredChangesQuestion(offered)), wxYES_NO | wxICON_QUESTION, frame);
    if (ending()) {
        QVR_LOG_DEBUG("The recovery files were not offered to the end: the program is ending.");
        return;
    }
    ForgetRecoveredConfigs(offered);
    RememberOfferedRecoveryFiles(offered);
    if (answer != wxYES || !window)
        return;
    const std::string& newest = offered.back();
    try {
        // Read first: a file that does not load must not cost the window its configuration
        // file.
        (void)LoadConfigFile(newest);
    } catch (const std::exception& e) {
        ShowMessageBox(FromUtf8(e.what()), UiStrings::MsgUnableToLoadConfig, wxOK | wxICON_ERROR,
                       window.get());
        return;
    }
    if (!window->ConfirmSaveIfDirty(UiStrings::MsgConfigChangedReplacing) || !window || ending())
        return;
    window->LoadConfiguration(newest);
}
