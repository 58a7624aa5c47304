/*
 * Answers the drive questions by walking the mounted block devices, naming a drive's file system
 * and clearing files from a drive's root folder. GetRemovableDrives logs every mount and keeps a
 * shared copy of the volume of each mount marked offered. IsFAT32 only compares the name
 * GetFileSystemName gives. CleanupRootDir removes the listed files one at a time. Each entry point
 * that can throw catches everything and answers with an empty list or false.
 */
#include "app/fstype.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <wx/log.h>
#include <wx/string.h>

#include "QVRConnect/DebugLog.h"

namespace fs = std::filesystem;

namespace {

// Replaces only the first "%s": Format("Drive %s is removable.", "/media/x") gives "Drive /media/x
// is removable."; a pattern without "%s" comes back unchanged.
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
            // The flags in hex and the kind as its enum index: a mounted removable disk (0x1 |
            // 0x2, Disk at index 1) logs ", 0x3, 1".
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

bool CleanupRootDir(const std::string& root) {
    try {
        if (root.empty())
            return false;
        const RootCleanupFiles found = ListRootCleanupFiles(root);
        if (!found.listed) {
            // Nothing can be said about the files of a folder we cannot list.
            QVR_LOG_DEBUG(Format("Cannot list %s", root) + ": " + found.error);
            return false;
        }
        // The count of removed files decides the result: with no files found, 0 equals 0 and the
        // answer is true.
        std::size_t deleted = 0;
        for (const auto& file : found.files) {
            std::error_code remove_ec;
            if (fs::remove(file, remove_ec) && !remove_ec) {
                QVR_LOG_DEBUG(Format("File %s deleted", file.string()));
                ++deleted;
            } else {
                QVR_LOG_DEBUG(Format("Error removing file %s", file.string()));
                // fs::remove returns false with no error code when the file was already missing,
                // so that case gets its own text.
                const std::string reason = remove_ec ? remove_ec.message() : std::string("it is gone");
                wxLogError("Cannot remove the file '%s' (%s).", wxString::FromUTF8(file.string()),
                           wxString::FromUTF8(reason));
            }
        }
        return deleted == found.files.size();
    } catch (...) {
        return false;
    }
}
