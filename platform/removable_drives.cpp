#include "platform/removable_drives.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace {

std::mutex paths_mutex;
DriveSystemPaths system_paths;

// The mount table of a busy container can hold thousands of lines; anything beyond this is
// not a mount table.
constexpr std::size_t MaxTableBytes = 8u << 20;
constexpr std::size_t BootSectorBytes = 512;

std::optional<std::string> ReadText(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit - text.size())));
        const auto got = in.gcount();
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (in.bad())
        return std::nullopt;
    return text;
}

// sysfs attribute files hold one number and a newline.
bool SysFlagSet(const fs::path& file) {
    const auto text = ReadText(file.string(), 16);
    return text && !text->empty() && (*text)[0] == '1';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsFatFamily(std::string_view type) {
    const std::string t = Lower(type);
    return t == "vfat" || t == "msdos" || t == "fat";
}

std::string DeviceNumber(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

// What sysfs says about the block device under a mount.
struct BlockDevice {
    std::string disk;       // "sdb" for the partition sdb1
    std::string disk_path;  // its folder in sysfs, which tells disks apart
    bool removable = false;
    bool usb = false;
    bool read_only = false;
};

// /sys/dev/block/<major>:<minor> is keyed by the numbers the mount table gives, so it finds
// the device whatever name the mount source uses (/dev/sdb1, /dev/disk/by-uuid/..., a
// mapper name). It links to the device's folder below /sys/devices, whose ancestors are the
// buses it hangs on.
std::optional<BlockDevice> LookUpBlockDevice(const DriveSystemPaths& paths, unsigned major, unsigned minor) {
    std::error_code ec;
    const fs::path sys = fs::canonical(paths.sys_root, ec);
    if (ec)
        return std::nullopt;
    const fs::path dev = fs::canonical(sys / "dev" / "block" / DeviceNumber(major, minor), ec);
    if (ec || !fs::is_directory(dev, ec))
        return std::nullopt;
    BlockDevice block;
    const fs::path disk = fs::exists(dev / "partition", ec) ? dev.parent_path() : dev;
    block.disk = disk.filename().string();
    block.disk_path = disk.string();
    block.removable = SysFlagSet(disk / "removable");
    block.read_only = SysFlagSet(disk / "ro") || SysFlagSet(dev / "ro");
    for (fs::path p = dev; !p.empty() && p != sys && p != p.parent_path(); p = p.parent_path()) {
        const fs::path subsystem = p / "subsystem";
        if (fs::is_symlink(subsystem, ec) && fs::read_symlink(subsystem, ec).filename() == "usb") {
            block.usb = true;
            break;
        }
    }
    return block;
}

DriveVolumeKind KindOfDisk(std::string_view disk) {
    if (disk.starts_with("sr"))
        return DriveVolumeKind::CDROM;
    if (disk.starts_with("fd"))
        return DriveVolumeKind::Floppy;
    return DriveVolumeKind::Disk;
}

std::map<std::string, std::string> UdevProperties(const DriveSystemPaths& paths, unsigned major,
                                                  unsigned minor) {
    const auto text = ReadText(paths.udev_data + "/b" + DeviceNumber(major, minor), 1u << 20);
    return text ? ParseUdevProperties(*text) : std::map<std::string, std::string>{};
}

std::string Property(const std::map<std::string, std::string>& properties, const std::string& key) {
    const auto it = properties.find(key);
    return it == properties.end() ? std::string() : it->second;
}

// A file manager shows a drive by its label; a drive without one by its folder's name.
std::string DisplayNameOf(const MountEntry& mount, const std::map<std::string, std::string>& udev) {
    std::string label = DecodeUdevEncoded(Property(udev, "ID_FS_LABEL_ENC"));
    if (label.empty()) {
        label = Property(udev, "ID_FS_LABEL");
        if (!IsValidUtf8(label))
            label.clear();
    }
    if (label.empty())
        label = fs::path(mount.mount_point).filename().string();
    return label + " (" + mount.mount_point + ")";
}

std::string NormalisedRoot(const std::string& root) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

std::vector<MountEntry> ReadMountTable(const DriveSystemPaths& paths) {
    const auto text = ReadText(paths.mountinfo, MaxTableBytes);
    return text ? ParseMountInfo(*text) : std::vector<MountEntry>{};
}

// Only a block device (or a regular file, an image of one) is read: anything else put at the
// device's path (a FIFO nobody writes, a terminal) would hold the reader in its open or its
// read for as long as nobody answers. Opened without waiting and looked at again once open,
// in case the path changed in between.
std::string ReadBootSector(const std::string& device) {
    const auto readable = [](const struct stat& st) { return S_ISBLK(st.st_mode) || S_ISREG(st.st_mode); };
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !readable(st))
        return {};
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string sector(BootSectorBytes, '\0');
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && readable(st)) {
        while (got < sector.size()) {
            const ssize_t n = ::pread(fd, sector.data() + got, sector.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (got != sector.size())
        return {};
    return sector;
}

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() && Lower(name.substr(name.size() - suffix.size())) == suffix;
}

}  // namespace

// Windows hides a file with the FAT "hidden" attribute from a folder listing; Linux shows
// it, so ask the FAT driver (other file systems refuse the request: not hidden).
bool HasFatHiddenAttribute(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    __u32 attributes = 0;
    const bool hidden =
        ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & ATTR_HIDDEN) != 0;
    ::close(fd);
    return hidden;
}

void SetDriveSystemPaths(const DriveSystemPaths& paths) {
    std::lock_guard lock(paths_mutex);
    system_paths = paths;
}

DriveSystemPaths GetDriveSystemPaths() {
    std::lock_guard lock(paths_mutex);
    return system_paths;
}

std::string DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [](char c) { return c >= '0' && c <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const auto end = std::min(line.find(' ', start), line.size());
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    const auto number = [](std::string_view text, unsigned& value) {
        const auto* last = text.data() + text.size();
        const auto r = std::from_chars(text.data(), last, value);
        return !text.empty() && r.ec == std::errc() && r.ptr == last;
    };
    // Six fixed fields, optional tagged fields, "-", then type, source and options.
    if (fields.size() < 8)
        return std::nullopt;
    const auto separator = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (fields.end() - separator < 3)
        return std::nullopt;
    unsigned id = 0;
    unsigned parent = 0;
    if (!number(fields[0], id) || !number(fields[1], parent))
        return std::nullopt;
    MountEntry entry;
    const auto colon = fields[2].find(':');
    if (colon == std::string_view::npos || !number(fields[2].substr(0, colon), entry.major) ||
        !number(fields[2].substr(colon + 1), entry.minor))
        return std::nullopt;
    entry.root = DecodeMountField(fields[3]);
    entry.mount_point = DecodeMountField(fields[4]);
    if (entry.mount_point.empty() || entry.mount_point[0] != '/')
        return std::nullopt;
    entry.options = std::string(fields[5]);
    entry.fs_type = DecodeMountField(separator[1]);
    entry.source = DecodeMountField(separator[2]);
    if (fields.end() - separator > 3)
        entry.super_options = std::string(separator[3]);
    return entry;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (auto entry = ParseMountInfoLine(text.substr(start, end - start)))
            entries.push_back(std::move(*entry));
        start = end + 1;
    }
    return entries;
}

bool MountOptionsReadOnly(std::string_view options) {
    std::size_t start = 0;
    while (start <= options.size()) {
        const auto end = std::min(options.find(',', start), options.size());
        if (options.substr(start, end - start) == "ro")
            return true;
        start = end + 1;
    }
    return false;
}

std::map<std::string, std::string> ParseUdevProperties(std::string_view text) {
    std::map<std::string, std::string> properties;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.starts_with("E:"))
            continue;
        line.remove_prefix(2);
        const auto equals = line.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            continue;
        properties[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    return properties;
}

std::string DecodeUdevEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigitValue(text[i + 2]) >= 0 &&
            HexDigitValue(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(text[i + 2]) * 16 + HexDigitValue(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    for (const char c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return {};
    }
    return IsValidUtf8(out) ? out : std::string();
}

std::string FileSystemNameFor(std::string_view type, std::string_view version) {
    const std::string t = Lower(type);
    if (IsFatFamily(t)) {
        if (version == "FAT32" || version == "FAT16" || version == "FAT12")
            return std::string(version);
        return {};
    }
    if (t == "exfat")
        return "exFAT";
    if (t == "ntfs" || t == "ntfs3")
        return "NTFS";
    return std::string(type);
}

std::string FatTypeFromBootSector(std::string_view sector) {
    if (sector.size() < BootSectorBytes || static_cast<unsigned char>(sector[510]) != 0x55 ||
        static_cast<unsigned char>(sector[511]) != 0xAA)
        return {};
    if (sector.substr(82, 8) == "FAT32   ")
        return "FAT32";
    if (sector.substr(54, 8) == "FAT16   ")
        return "FAT16";
    if (sector.substr(54, 8) == "FAT12   ")
        return "FAT12";
    return {};
}

std::vector<BlockDeviceMount> ListBlockDeviceMounts() {
    std::vector<BlockDeviceMount> listed;
    try {
        const DriveSystemPaths paths = GetDriveSystemPaths();
        const std::vector<MountEntry> mounts = ReadMountTable(paths);
        std::set<std::pair<unsigned, unsigned>> offered_devices;
        // A disk in a USB case can hold the running system (a small studio PC that boots
        // from a USB SSD); none of its partitions is a drive to write firmware to.
        std::set<std::string> system_disks;
        for (const MountEntry& mount : mounts)
            if (mount.mount_point == "/" && mount.major != 0)
                if (const auto block = LookUpBlockDevice(paths, mount.major, mount.minor))
                    system_disks.insert(block->disk_path);
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            const MountEntry& mount = mounts[i];
            // Virtual file systems and network shares have no block device: they are no drives.
            if (mount.major == 0)
                continue;
            const auto block = LookUpBlockDevice(paths, mount.major, mount.minor);
            if (!block)
                continue;
            int flags = DriveVolumeMounted;
            // USB SSDs and disks in USB enclosures report removable=0, yet the speaker takes
            // them like any stick, so a drive on the USB bus counts as removable too.
            if (block->removable || block->usb)
                flags |= DriveVolumeRemovable;
            if (block->read_only || MountOptionsReadOnly(mount.options) ||
                MountOptionsReadOnly(mount.super_options))
                flags |= DriveVolumeReadOnly;
            // Only the drive's own root is a drive: not a bind mount of one of its folders,
            // not a copy hidden under a later mount at the same place, not a second mount of
            // a device already offered, and never a part of the disk the system runs from.
            bool offered = (flags & DriveVolumeRemovable) != 0 && (flags & DriveVolumeReadOnly) == 0 &&
                           mount.root == "/" && mount.mount_point != "/" &&
                           system_disks.count(block->disk_path) == 0;
            if (offered) {
                const bool covered = std::any_of(
                    mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1, mounts.end(),
                    [&](const MountEntry& later) { return later.mount_point == mount.mount_point; });
                offered = !covered && offered_devices.insert({mount.major, mount.minor}).second;
            }
            listed.push_back(
                {DriveVolume(mount.mount_point,
                             DisplayNameOf(mount, UdevProperties(paths, mount.major, mount.minor)),
                             mount.source, flags, KindOfDisk(block->disk)),
                 offered});
        }
    } catch (...) {
        // A system we cannot read has no more drives to offer.
    }
    return listed;
}

std::string DriveFileSystemName(const std::string& root) {
    try {
        if (root.empty())
            return {};
        const DriveSystemPaths paths = GetDriveSystemPaths();
        const std::string wanted = NormalisedRoot(root);
        const std::vector<MountEntry> mounts = ReadMountTable(paths);
        // The last mount at a place is the one visible there.
        const auto found = std::find_if(mounts.rbegin(), mounts.rend(),
                                        [&](const MountEntry& m) { return m.mount_point == wanted; });
        if (found == mounts.rend())
            return {};
        const MountEntry& mount = *found;
        const auto udev = mount.major != 0 ? UdevProperties(paths, mount.major, mount.minor)
                                           : std::map<std::string, std::string>{};
        std::string type = Property(udev, "ID_FS_TYPE");
        if (type.empty())
            type = mount.fs_type;
        std::string name = FileSystemNameFor(type, Property(udev, "ID_FS_VERSION"));
        if (!name.empty() || !IsFatFamily(type) || mount.major == 0)
            return name;
        // "vfat" alone does not tell FAT32 from FAT16: the boot sector does.
        std::string sector = ReadBootSector(paths.dev_block + "/" + DeviceNumber(mount.major, mount.minor));
        if (sector.empty() && paths.dev_block == DriveSystemPaths{}.dev_block &&
            mount.source.starts_with("/dev/"))
            sector = ReadBootSector(mount.source);
        return FatTypeFromBootSector(sector);
    } catch (...) {
        return {};
    }
}

RootCleanupFiles ListRootCleanupFiles(const std::string& root) {
    RootCleanupFiles result;
    try {
        if (root.empty()) {
            result.error = "no folder given";
            return result;
        }
        const fs::path folder = root.back() == '/' ? fs::path(root) : fs::path(root + "/");
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            result.error = ec.message();
            return result;
        }
        std::vector<std::string> eq_files;
        std::vector<std::string> firmware_files;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code status_ec;
            if (it->symlink_status(status_ec).type() != fs::file_type::regular)
                continue;
            if (EndsWithNoCase(name, ".oveq"))
                eq_files.push_back(name);
            else if (EndsWithNoCase(name, ".bin"))
                firmware_files.push_back(name);
        }
        if (ec) {
            result.error = ec.message();
            return result;
        }
        std::sort(eq_files.begin(), eq_files.end());
        std::sort(firmware_files.begin(), firmware_files.end());
        for (const auto* group : {&eq_files, &firmware_files})
            for (const auto& name : *group)
                if (!HasFatHiddenAttribute(folder / name))
                    result.files.push_back(folder / name);
        result.listed = true;
    } catch (const std::exception& e) {
        result = RootCleanupFiles{};
        result.error = e.what();
    }
    return result;
}
