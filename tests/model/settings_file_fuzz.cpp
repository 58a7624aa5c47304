// Fuzz target: any bytes as the settings file in the home folder. Reading never fails and
// never tells the user anything (a yes-or-no key that is not 0 or 1 gets its default); what
// was read is written and read back unchanged, a change is kept without disturbing the other
// keys; the recovery files it lists come back as listed, with one more added or taken away;
// and whatever address the file holds, discovery picks one of the PC's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/model/MainFrameSettings.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/UiStrings.h"
#include "platform/local_addresses.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Counts what the framework would show the user.
class ShownCount : public wxLog {
public:
    int shown = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning)
            ++shown;
    }
};

bool operator==(const MainFrameSettings& a, const MainFrameSettings& b) {
    return a.discover_on_start == b.discover_on_start && a.load_last_config == b.load_last_config &&
           a.last_config == b.last_config && a.ip_addr == b.ip_addr &&
           a.confirm_clear_eq == b.confirm_clear_eq &&
           a.confirm_export_missing_speakers == b.confirm_export_missing_speakers &&
           a.snap_to_grid == b.snap_to_grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A home folder of the target's own, where the framework keeps the settings file.
    static const std::filesystem::path home = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "vn2-settings-fuzz-XXXXXX").string();
        Check(::mkdtemp(folder.data()) != nullptr);
        ::setenv("HOME", folder.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        });
        return std::filesystem::path(folder);
    }();
    static wxInitializer application;
    static ShownCount* const log = [] {
        auto* target = new ShownCount;
        delete wxLog::SetActiveTarget(target);
        return target;
    }();
    static const std::string path =
        ToUtf8(wxFileConfig::GetLocalFileName(UiStrings::SettingsAppName, wxCONFIG_USE_LOCAL_FILE));
    Check(path.rfind(home.string(), 0) == 0);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        Check(file.good());
    }

    log->shown = 0;
    const MainFrameSettings read = ReadMainFrameSettings();
    Check(log->shown == 0);

    // Written as at shutdown (a file the framework refuses to overwrite stays as it was) and
    // read again.
    WriteMainFrameSettings(read);
    Check(ReadMainFrameSettings() == read);
    // A change is kept, and writing it disturbs none of the other yes-or-no keys.
    MainFrameSettings changed = read;
    changed.discover_on_start = !read.discover_on_start;
    changed.snap_to_grid = !read.snap_to_grid;
    WriteMainFrameSettings(changed);
    const MainFrameSettings again = ReadMainFrameSettings();
    Check(again.discover_on_start == changed.discover_on_start &&
          again.snap_to_grid == changed.snap_to_grid && again.load_last_config == read.load_last_config &&
          again.confirm_clear_eq == read.confirm_clear_eq &&
          again.confirm_export_missing_speakers == read.confirm_export_missing_speakers);
    Check(log->shown == 0);

    // The recovery files the file lists come back as they were, one more is added at the end,
    // and forgetting it leaves the others as they were.
    const std::vector<std::string> recovered = RecoveredConfigs();
    const std::string added = "/fuzz/a recovery (recovered 2024-03-07 09-05-02).orvane";
    if (std::find(recovered.begin(), recovered.end(), added) == recovered.end()) {
        RememberRecoveredConfig(added);
        std::vector<std::string> expected = recovered;
        expected.push_back(added);
        Check(RecoveredConfigs() == expected);
        ForgetRecoveredConfigs({added});
        Check(RecoveredConfigs() == recovered);
    }
    Check(log->shown == 0);

    const FixedLocalAddressTable table(
        {{0x7F000001u, 0xFF000000u, "lo"}, {0xC0A80105u, 0xFFFFFF00u, "eth0"}});
    const std::string chosen = ChooseDiscoveryAddress(table, read.ip_addr);
    Check(chosen == "192.168.1.5" || (chosen == "127.0.0.1" && read.ip_addr == chosen));
    return 0;
}
