#include "app/delivery/fstype.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "QVRConnect/DebugLog.h"
#include "platform/drive_erase.h"

namespace {

std::string Format(const char* pattern, const std::string& text) {
    std::string out(pattern);
    const auto at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

}  // namespace

DriveList GetRemovableDrives() {
    DriveList drives;
    try {
        for (const BlockDeviceMount& mount : ListBlockDeviceMounts()) {
            const DriveVolume& volume = mount.volume;
            char line[64];
            std::snprintf(line, sizeof line, ", 0x%x, %d", static_cast<unsigned>(volume.GetFlags()),
                          static_cast<int>(volume.GetKind()));
            QVR_LOG_DEBUG("Checking drive " + volume.GetName() + line);
            if (!mount.offered)
                continue;
            QVR_LOG_DEBUG(Format("Drive %s is removable.", volume.GetName()));
            drives.push_back(std::make_shared<DriveVolume>(volume));
        }
    } catch (...) {
        // A system we cannot read has no drives to offer.
    }
    return drives;
}

std::string GetFileSystemName(const std::string& root) {
    return DriveFileSystemName(root);
}

bool IsFAT32(const std::string& root) {
    return GetFileSystemName(root) == "FAT32";
}

bool CleanupRootDir(const std::string& root, std::vector<std::string>* failures) {
    try {
        if (root.empty())
            return false;
        const RootCleanup cleanup = RemoveRootCleanupFiles(root);
        if (!cleanup.listed) {
            // Nothing can be said about the files of a folder we cannot list.
            QVR_LOG_DEBUG(Format("Cannot list %s", root) + ": " + cleanup.error);
            if (failures)
                failures->push_back("Cannot list the folder '" + root + "' (" + cleanup.error + ").");
            return false;
        }
        for (const RootCleanupOutcome& outcome : cleanup.outcomes) {
            if (outcome.deleted) {
                QVR_LOG_DEBUG(Format("File %s deleted", outcome.file.string()));
            } else {
                // Told by the caller in its own box (the message-box rule), never in a box of the
                // framework's log, which may come from a worker thread or over a closing window.
                QVR_LOG_DEBUG(Format("Error removing file %s", outcome.file.string()) + " (" +
                              outcome.reason + ")");
                if (failures)
                    failures->push_back("Cannot remove the file '" + outcome.file.string() + "' (" +
                                        outcome.reason + ").");
            }
        }
        return cleanup.Complete();
    } catch (...) {
        return false;
    }
}
