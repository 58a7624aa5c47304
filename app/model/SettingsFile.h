#pragma once
// The settings file ("VN2", "Orvane Audio", a local file in the home folder): opened for
// reading, and changed so that nobody ever finds it missing or half written.
#include <memory>
#include <string>

class wxFileConfig;

// Where the settings file is (in the home folder).
std::string SettingsFilePath();

// Removes the temporaries that writes of the settings file left behind when the program ended
// between writing the new file and putting it in place (they are never read). Only while no
// other instance of the program can be writing the file.
void RemoveSettingsFileLeftovers();
// The folder the settings file is written in (beside the file a symbolic link points to), when
// the program may not write there: the settings cannot be kept. Empty when it may.
std::string UnwritableSettingsFolder();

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
