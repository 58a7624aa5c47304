#pragma once
// Clearing a drive's root for a new export or firmware file. Both erasers stay on the drive:
// symbolic links are removed as links and never followed, and hidden entries (a leading dot,
// or the FAT hidden attribute that Linux shows like any other) stay. Nothing here logs or
// throws: what went wrong comes back as lines for the caller's log.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Names in a folder that are not hidden, in the order the folder gives them, at most `limit`
// of them; `skip` is left out (exact match). None when the folder cannot be opened.
std::optional<std::vector<std::string>> ListVisibleEntries(const std::string& folder, std::size_t limit,
                                                           const std::string& skip = std::string());

struct FolderErase {
    // True when everything visible went.
    bool complete = false;
    // One line per failure, in the order they happened; the erase goes on after each.
    std::vector<std::string> errors;
};
// Erases the visible contents of the folder `path` recursively and, when remove_folder is
// true, the folder itself. Folders of another file system mounted below `path` are left alone
// (a failure), `path` is refused when it is a link, a mount point - the drive's root - is
// never removed itself, and the file-system root is refused.
FolderErase EraseFolder(const std::string& path, bool remove_folder);

// One file the root clean-up tried to delete.
struct RootCleanupOutcome {
    std::filesystem::path file;
    bool deleted = false;
    std::string reason;  // why not, when not deleted
};
struct RootCleanup {
    // False when the folder could not be listed; `error` then says why.
    bool listed = false;
    std::string error;
    // In the order of ListRootCleanupFiles.
    std::vector<RootCleanupOutcome> outcomes;
    bool Complete() const;
};
// Deletes the files ListRootCleanupFiles finds in `root` (the "*.oveq", then the "*.bin"
// files directly in it).
RootCleanup RemoveRootCleanupFiles(const std::string& root);
