#pragma once
// The recovery files that the program wrote when it had to end without asking (a termination
// signal) while the configuration had unsaved changes, until a start has offered them to the
// user. Kept in the settings file (UiStrings::KeyRecoveredConfigs, one numbered entry per file,
// oldest first), so the next start knows which files are new to the user and offers each once.
#include <string>
#include <vector>

// Adds a recovery file at the end of the list. False when the settings file cannot be written.
bool RememberRecoveredConfig(const std::string& path);
// The remembered files, oldest first (UTF-8 paths, as remembered).
std::vector<std::string> RecoveredConfigs();
// Takes these files off the list; the others stay in their order.
void ForgetRecoveredConfigs(const std::vector<std::string>& paths);
