/*
 * Moves the window's settings between a MainFrameSettings value and the settings file. Reading
 * works on any open configuration object. It switches off environment-variable expansion for its
 * reads and then restores the caller's choice, and it reads each flag through ReadFlag and each
 * text through ReadText. The forms without a file argument open the settings file themselves.
 * Writing goes through a SettingsFileEdit, so an unchanged file is not rewritten, and a failure is
 * only logged.
 */
#include "app/model/MainFrameSettings.h"

#include <wx/fileconf.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"

namespace {

// The framework's own reading takes any number but 0 for true and tells the user of every
// number but 0 and 1 in a warning box; a hand-edited file gets the default instead.
bool ReadFlag(const wxConfigBase& file, const wxString& key, bool fallback) {
    long value = 0;
    // Read fails for a missing or non-numeric entry. With 0 or 1 the flag is that value, so "2" or
    // "-1" falls through to the default.
    if (file.Read(key, &value) && (value == 0 || value == 1))
        return value == 1;
    // HasEntry tells a missing key, which passes silently, from one whose value was refused, which
    // is logged.
    if (file.HasEntry(key))
        QVR_LOG_DEBUG("The setting " + ToUtf8(key) + " is not 0 or 1; its default is used.");
    return fallback;
}

std::string ReadText(const wxConfigBase& file, const wxString& key) {
    wxString text;
    // A missing key gives an empty text, which is also the default of both text fields.
    file.Read(key, &text, wxString());
    return ToUtf8(text);
}

}  // namespace

MainFrameSettings ReadMainFrameSettings(wxConfigBase& file) {
    // A path or an address holding "$" is a text, not a variable of the environment.
    const bool expanding = file.IsExpandingEnvVars();
    file.SetExpandEnvVars(false);
    MainFrameSettings s;
    s.discover_on_start = ReadFlag(file, UiStrings::KeyDiscoverOnStart, s.discover_on_start);
    s.load_last_config = ReadFlag(file, UiStrings::KeyLoadLastConfig, s.load_last_config);
    s.last_config = ReadText(file, UiStrings::KeyLastConfig);
    s.ip_addr = ReadText(file, UiStrings::KeyIpAddr);
    s.confirm_clear_eq = ReadFlag(file, UiStrings::KeyConfirmClearEq, s.confirm_clear_eq);
    s.confirm_export_missing_speakers =
        ReadFlag(file, UiStrings::KeyConfirmExportMissingSpeakers, s.confirm_export_missing_speakers);
    s.snap_to_grid = ReadFlag(file, UiStrings::KeySnapToGrid, s.snap_to_grid);
    // Restores the caller's setting, so the same object reads as it did before once this returns.
    file.SetExpandEnvVars(expanding);
    return s;
}

MainFrameSettings ReadMainFrameSettings() {
    return ReadMainFrameSettings(*OpenSettingsFile());
}

bool WriteMainFrameSettings(wxConfigBase& file, const MainFrameSettings& s) {
    bool ok = true;
    // `&=` still runs every later Write after a failed one, so one refused key does not keep the
    // others from being written.
    ok &= file.Write(UiStrings::KeyDiscoverOnStart, s.discover_on_start);
    ok &= file.Write(UiStrings::KeyLoadLastConfig, s.load_last_config);
    ok &= file.Write(UiStrings::KeyLastConfig, FromUtf8(s.last_config));
    ok &= file.Write(UiStrings::KeyIpAddr, FromUtf8(s.ip_addr));
    ok &= file.Write(UiStrings::KeyConfirmClearEq, s.confirm_clear_eq);
    ok &= file.Write(UiStrings::KeySnapToGrid, s.snap_to_grid);
    ok &= file.Write(UiStrings::KeyConfirmExportMissingSpeakers, s.confirm_export_missing_speakers);
    return ok;
}

void WriteMainFrameSettings(const MainFrameSettings& s) {
    SettingsFileEdit edit;
    bool ok = WriteMainFrameSettings(edit.File(), s);
    // Save runs even when a Write failed, so the keys that were accepted are still written; ok
    // then reports both steps.
    ok &= edit.Save();
    if (!ok)
        QVR_LOG_DEBUG("Writing the settings file failed.");
}

void WriteLastConfigSetting(const std::string& path) {
    SettingsFileEdit edit;
    bool ok = edit.File().Write(UiStrings::KeyLastConfig, FromUtf8(path));
    ok &= edit.Save();
    if (!ok)
        QVR_LOG_DEBUG("Writing the last configuration to the settings file failed.");
}
