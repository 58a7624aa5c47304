#pragma once
// The PC's removable drives, as the firmware disk and the USB EQ export see them: which
// drives can take a file, whether a drive is FAT32 (the only file system the speaker reads),
// and clearing old firmware and EQ files from a drive's root folder. The system's answers
// come from platform/removable_drives.h (where DriveSystemPaths points them at a test's own
// folder); these functions add the program's log lines. Nothing here throws; each call blocks
// while the system answers (a drive's file system may take a read of the drive itself), so a
// window that must stay answering asks from a thread of its own (DriveCheck).
#include <string>
#include <vector>

#include "platform/removable_drives.h"

// The mounted, removable, writable drives (ListBlockDeviceMounts says which mounts count).
// Mounts of a drive's sub-folder, second mounts of a drive and every part of the disk that
// holds "/" are left out.
DriveList GetRemovableDrives();
// The file-system name of the drive mounted at `root` ("FAT32", "FAT16", "exFAT", "NTFS",
// "ext4", ...), or "" when the system gives none.
std::string GetFileSystemName(const std::string& root);
// True exactly when GetFileSystemName(root) is "FAT32".
bool IsFAT32(const std::string& root);
// Deletes the "*.oveq" and then the "*.bin" files directly in `root` (no folders, nothing
// inside folders, no hidden files; names matched without regard to case, as the speaker's
// FAT drive does). True when every file found was deleted (also when none was found). What
// could not be deleted is logged and, with `failures`, described there one line each ("Cannot
// remove the file '...' (why)."), for the caller to show in its own message box. Any thread.
bool CleanupRootDir(const std::string& root, std::vector<std::string>* failures = nullptr);
