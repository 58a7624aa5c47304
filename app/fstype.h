#pragma once
// The PC's removable drives, as the firmware disk and the USB EQ export see them: which
// drives can take a file, whether a drive is FAT32 (the only file system the speaker reads),
// and clearing old firmware and EQ files from a drive's root folder.
//
// A drive is a mounted file system on a removable block device. Its name is its root path
// (the mount point, e.g. "/media/studio/VN2USB"); its display name is what a file manager
// shows for it (the volume label with the mount point). The answers come from the mount
// table, sysfs and the udev database; DriveSystemPaths points them at a folder of a test's
// own. Nothing here throws; everything runs on the GUI thread and blocks while the system
// answers.
#include <memory>
#include <string>
#include <vector>

// A drive's flags (the same bits a volume object of the toolkit would carry).
enum DriveVolumeFlags : int {
    DriveVolumeMounted = 0x0001,
    DriveVolumeRemovable = 0x0002,
    DriveVolumeReadOnly = 0x0004,
    DriveVolumeRemote = 0x0008,
};

enum class DriveVolumeKind { Floppy, Disk, CDROM, DVDROM, Network, Other };

class DriveVolume {
public:
    DriveVolume() = default;
    DriveVolume(std::string name, std::string display_name, std::string device, int flags, DriveVolumeKind kind)
        : name(std::move(name)),
          display_name(std::move(display_name)),
          device(std::move(device)),
          flags(flags),
          kind(kind) {}
    // The root path (mount point).
    const std::string& GetName() const { return name; }
    // Label and mount point, for lists shown to the user.
    const std::string& GetDisplayName() const { return display_name; }
    // The block device ("/dev/sdb1").
    const std::string& GetDevice() const { return device; }
    int GetFlags() const { return flags; }
    DriveVolumeKind GetKind() const { return kind; }
    bool IsWritable() const { return (flags & DriveVolumeReadOnly) == 0; }

private:
    std::string name;
    std::string display_name;
    std::string device;
    int flags = 0;
    DriveVolumeKind kind = DriveVolumeKind::Other;
};

// Drives in mount-table order; holders share the volume objects.
using DriveList = std::vector<std::shared_ptr<DriveVolume>>;

// Where the drive functions read the system. Tests point these at files of their own.
struct DriveSystemPaths {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string sys_root = "/sys";
    std::string udev_data = "/run/udev/data";
};
void SetDriveSystemPaths(const DriveSystemPaths& paths);
DriveSystemPaths GetDriveSystemPaths();

// The mounted, removable, writable drives.
DriveList GetRemovableDrives();
// The file-system name of the drive mounted at `root` ("FAT32", "FAT16", "exFAT", "NTFS",
// "ext4", ...), or "" when the system gives none.
std::string GetFileSystemName(const std::string& root);
// True exactly when GetFileSystemName(root) is "FAT32".
bool IsFAT32(const std::string& root);
// Deletes the "*.oveq" and then the "*.bin" files directly in `root` (no folders, nothing
// inside folders, no hidden files; names matched without regard to case, as the speaker's
// FAT drive does). True when every file found was deleted (also when none was found).
bool CleanupRootDir(const std::string& root);
