#pragma once
// The recovery files that the program wrote when it had to end without asking (a termination
// signal) while the configuration had unsaved changes, until a start has offered them to the
// user. Kept in the settings file (UiStrings::KeyRecoveredConfigs, one numbered entry per file,
// oldest first), so the next start knows which files are new to the user and offers each once.
#include <sys/types.h>
#include <string>
#include <vector>

// Adds a recovery file at the end of the list. False when the settings file cannot be written.
bool RememberRecoveredConfig(const std::string& path);
// The remembered files, oldest first (UTF-8 paths, as remembered).
std::vector<std::string> RecoveredConfigs();
// Takes these files off the list; the others stay in their order.
void ForgetRecoveredConfigs(const std::vector<std::string>& paths);

// Whether `file_name` (no folder) is named as a recovery file: "<base> (recovered ...).orvane".
bool IsRecoveryFileName(const std::string& file_name);
// The recovery files directly in `folders` (not in folders below them): regular files, no
// links, named as recovery files and owned by `owner`, so that another user's file in a shared
// folder such as /tmp is never offered. Oldest first (modification time, then name); a folder
// that cannot be read is passed over.
std::vector<std::string> FindRecoveryFiles(const std::vector<std::string>& folders, uid_t owner);

// The recovery files an earlier start has offered already, found in a folder rather than
// remembered (UiStrings::KeyOfferedRecoveredConfigs), so none is offered twice.
std::vector<std::string> OfferedRecoveryFiles();
// Adds these to the files offered already and drops those that no longer exist. False when the
// settings file cannot be written.
bool RememberOfferedRecoveryFiles(const std::vector<std::string>& paths);
