#pragma once
// The settings file of the VN2 window ("VN2", "Orvane Audio", a local file): the seven keys the
// window reads at construction and writes at shutdown.
#include <memory>
#include <string>

class wxConfigBase;
class wxFileConfig;

struct MainFrameSettings {
    bool discover_on_start = false;
    bool load_last_config = true;
    std::string last_config;
    std::string ip_addr;
    bool confirm_clear_eq = true;
    bool confirm_export_missing_speakers = true;
    bool snap_to_grid = true;
};

// The settings file, open for reading and writing (written when dropped or flushed). It is
// read in any Unicode form and always written as UTF-8.
std::unique_ptr<wxFileConfig> OpenSettingsFile();
// The settings file opened for a change. Save writes it only when the change made a
// difference (a file it leaves as it was is not rewritten), and then in one step: another start
// of the program, or one that crashes meanwhile, finds the old file or the whole new one, never
// none (the framework's own flush removes the file before it moves the new one into place).
class SettingsFileEdit {
public:
    SettingsFileEdit();
    ~SettingsFileEdit();
    SettingsFileEdit(const SettingsFileEdit&) = delete;
    SettingsFileEdit& operator=(const SettingsFileEdit&) = delete;

    wxFileConfig& File() { return *file; }
    // False, the old file untouched, when it cannot be written.
    bool Save();

private:
    std::unique_ptr<wxFileConfig> file;
    std::string as_opened;  // what the file would have been written as before the change
};

// Reads the seven keys from the settings file, each with its default when missing or
// unreadable: a yes-or-no key holds 0 or 1 (blanks around it allowed), anything else is
// left for the default without a word to the user. Texts are read as written, "$" included.
MainFrameSettings ReadMainFrameSettings();
MainFrameSettings ReadMainFrameSettings(wxConfigBase& file);
// Writes the seven keys; a write the settings file refuses is logged.
void WriteMainFrameSettings(const MainFrameSettings& settings);
bool WriteMainFrameSettings(wxConfigBase& file, const MainFrameSettings& settings);
