#pragma once
// The PC's drives as Linux shows them: mounted file systems on block devices, read from the
// mount table, sysfs and the udev database, plus the file-system name of a drive and the
// files of its root folder. A drive's name is its root path (the mount point, e.g.
// "/media/studio/VN2USB"); its display name is what a file manager shows for it (the volume
// label with the mount point). DriveSystemPaths points every answer at a folder of a test's
// own. Nothing here logs or throws; the calls block while the system answers.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    DriveVolume(std::string name, std::string display_name, std::string device, int flags,
                DriveVolumeKind kind)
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
    // Block devices by number ("8:17"); the boot sector of a FAT volume is read from here.
    std::string dev_block = "/dev/block";
};
void SetDriveSystemPaths(const DriveSystemPaths& paths);
DriveSystemPaths GetDriveSystemPaths();

// One mount of a block device, as a list of drives to write to weighs it.
struct BlockDeviceMount {
    // Named by its mount point; flags and kind as its disk and its mount give them.
    DriveVolume volume;
    // A drive that can take a file: mounted, removable and writable, the device's own root
    // (not a bind mount of one of its folders), visible (no later mount at the same place
    // covers it), the first mount of its device, and no part of the disk that holds "/".
    bool offered = false;
};
// Every mount of a block device, in mount-table order. A drive is removable when its disk
// says so (sysfs "removable") or hangs on the USB bus (USB SSDs report removable=0);
// read-only when its disk, its partition or its mount is. Virtual file systems and network
// shares have no block device and are not listed; an unreadable table gives no mounts.
std::vector<BlockDeviceMount> ListBlockDeviceMounts();

// The file-system name of the drive mounted at `root` ("FAT32", "FAT16", "exFAT", "NTFS",
// "ext4", ...), or "" when the system gives none. A FAT volume of unknown version is told by
// its boot sector, read from its block device: this call may wait on the drive itself. A path
// that is no block device there is not waited on (nor read).
std::string DriveFileSystemName(const std::string& root);

// The files a drive's root folder offers for clearing away.
struct RootCleanupFiles {
    // False when the folder could not be listed; `error` then says why.
    bool listed = false;
    std::string error;
    // The "*.oveq" files, then the "*.bin" files, each group sorted by name: regular files
    // directly in the folder (no folders, no links, nothing inside folders), matched without
    // regard to case as a FAT drive does, leaving out hidden ones (a leading dot or the FAT
    // hidden attribute).
    std::vector<std::filesystem::path> files;
};
RootCleanupFiles ListRootCleanupFiles(const std::string& root);

// True when the FAT driver reports the "hidden" attribute of `file`. Windows leaves such a
// file out of a folder listing while Linux shows it; other file systems have no such
// attribute.
bool HasFatHiddenAttribute(const std::filesystem::path& file);

// The readers of the system's tables behind the functions above. They take outside text, so
// they accept any bytes: a line they cannot read is skipped, never guessed at.

// One line of /proc/self/mountinfo, with the octal escapes of its paths decoded.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;           // the folder of the file system mounted here ("/" for a whole drive)
    std::string mount_point;    // always absolute
    std::string options;        // per-mount options ("rw,nosuid,...")
    std::string fs_type;        // "vfat", "exfat", "fuseblk", ...
    std::string source;         // "/dev/sdb1"
    std::string super_options;  // file-system options
};
// Decodes the mount table's escapes (\040 space, \011 tab, \012 newline, \134 backslash,
// any \ooo up to 0377); a backslash that starts no escape stays as it is.
std::string DecodeMountField(std::string_view field);
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);
// Every readable line, in table order.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// True when the comma-separated option list holds "ro".
bool MountOptionsReadOnly(std::string_view options);
// The "E:KEY=VALUE" properties of a udev database record.
std::map<std::string, std::string> ParseUdevProperties(std::string_view text);
// Decodes udev's "\xNN" escapes (ID_FS_LABEL_ENC); "" when the result holds a control byte.
std::string DecodeUdevEncoded(std::string_view text);
// The name shown for a file-system type and version as blkid reports them ("vfat" + "FAT32"
// gives "FAT32", "exfat" gives "exFAT"); "" for a FAT volume whose version is not known.
std::string FileSystemNameFor(std::string_view type, std::string_view version);
// "FAT32", "FAT16" or "FAT12" from a FAT boot sector (at least 512 bytes), or "".
std::string FatTypeFromBootSector(std::string_view sector);
