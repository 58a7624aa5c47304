#pragma once
// The single-instance check's lock file, where the program may write. It has always been in
// the home folder, and stays there while the home folder can be written, so that every start of
// the same user looks in the same place. A read-only home (a kiosk, a live system, a
// locked network home) would leave the framework unable to make the lock: it shows its own
// error box and then reports no other instance, so two panels would drive the same speakers.
// The lock then goes to the runtime folder (XDG_RUNTIME_DIR, the user's own), else to the
// temporary folder.
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

class wxSingleInstanceChecker;

// Where the lock may live, in order: the home folder, the runtime folder when the environment
// names one, the temporary folder.
std::vector<std::string> InstanceLockFolders();

// The checker of lock `name` in the first of `folders` that the program may write and in which
// the framework can make or read the lock; null when none does (the check is off then).
// Nothing is shown: the framework's own messages about a folder that does not do are kept
// quiet, and the next folder is tried.
std::unique_ptr<wxSingleInstanceChecker> MakeInstanceChecker(const wxString& name,
                                                             const std::vector<std::string>& folders);

// The text shown when no folder takes the lock: the check is off for this run.
std::string NoInstanceLockText(const std::vector<std::string>& folders);
