#pragma once
// The settings file of the VN2 window ("VN2", "Orvane Audio", a local file): the seven keys the
// window reads at construction and writes at shutdown.
#include <string>

class wxConfigBase;

struct MainFrameSettings {
    bool discover_on_start = false;
    bool load_last_config = true;
    std::string last_config;
    std::string ip_addr;
    bool confirm_clear_eq = true;
    bool confirm_export_missing_speakers = true;
    bool snap_to_grid = true;
};

// Reads the seven keys from the settings file, each with its default when missing or
// unreadable: a yes-or-no key holds 0 or 1 (blanks around it allowed), anything else is
// left for the default without a word to the user. Texts are read as written, "$" included.
MainFrameSettings ReadMainFrameSettings();
MainFrameSettings ReadMainFrameSettings(wxConfigBase& file);
// Writes the seven keys; a write the settings file refuses is logged.
void WriteMainFrameSettings(const MainFrameSettings& settings);
bool WriteMainFrameSettings(wxConfigBase& file, const MainFrameSettings& settings);

// Writes "/last_config" alone, at once, leaving the other keys as the file has them: the next
// start opens the configuration last opened or saved also after a run that did not end
// normally (a crash, a kill). A write the settings file refuses is logged.
void WriteLastConfigSetting(const std::string& path);
