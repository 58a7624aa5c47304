/*
 * Builds a made-up machine under a temporary folder: a sysfs-like tree, udev records, files
 * holding block-device bytes, and a mount table. It points the drive functions at these through
 * SetDriveSystemPaths. Add calls create files at once, but mount lines collect in memory until
 * Commit writes the table and installs the paths. The constructor commits an empty table so the
 * paths are active from the start, and the destructor restores the default paths. AddPartition
 * needs AddDisk for its disk first.
 */
#include "support/fake_drive_system.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace vn2test {

namespace {

// For example, 8 and 17 give "8:17".
std::string Number(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

// Escapes what the kernel escapes in a mount table path, except the backslash, so that a
// caller may pass escapes of its own ("My\\040Stick") and a build folder with spaces still works.
std::string EscapeBlanks(const std::string& path) {
    // For example, "/media/My Stick" becomes "/media/My\040Stick", while a backslash passes
    // through unchanged.
    std::string out;
    for (const char c : path) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else
            out += c;
    }
    return out;
}

}  // namespace

FakeDriveSystem::FakeDriveSystem() {
    // These folders must exist before any Add: the subsystem links point into them, and SetUdev
    // and SetDeviceBytes write into them without creating parents.
    for (const char* folder : {"sys/bus/usb", "sys/bus/scsi", "sys/dev/block", "udev", "dev/block", "drives"})
        fs::create_directories(dir / folder);
    Commit();
}

FakeDriveSystem::~FakeDriveSystem() {
    SetDriveSystemPaths(DriveSystemPaths{});
}

void FakeDriveSystem::AddDisk(const Disk& disk, unsigned major, unsigned minor) {
    const fs::path sys = dir / "sys";
    fs::path folder;
    // Walking up from a USB disk's block folder meets a SCSI host, then a USB interface and port.
    // A SATA disk has only a SCSI host, and a virtual disk has no subsystem links.
    switch (disk.bus) {
        case Bus::Sata: {
            const fs::path host = sys / "devices/pci0000:00/0000:00:1f.2" / ("ata-" + disk.name) / "host0";
            fs::create_directories(host);
            fs::create_symlink(sys / "bus/scsi", host / "subsystem");
            folder = host / "target0:0:0/0:0:0:0/block" / disk.name;
            break;
        }
        case Bus::Usb: {
            const fs::path port = sys / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + disk.name);
            const fs::path interface = port / "1-1:1.0";
            const fs::path host = interface / "host6";
            fs::create_directories(host);
            fs::create_symlink(sys / "bus/usb", port / "subsystem");
            fs::create_symlink(sys / "bus/usb", interface / "subsystem");
            fs::create_symlink(sys / "bus/scsi", host / "subsystem");
            folder = host / "target6:0:0/6:0:0:0/block" / disk.name;
            break;
        }
        case Bus::Virtual:
            folder = sys / "devices/virtual/block" / disk.name;
            break;
    }
    fs::create_directories(folder);
    WriteFile(folder / "removable", disk.removable ? "1\n" : "0\n");
    WriteFile(folder / "ro", disk.read_only ? "1\n" : "0\n");
    WriteFile(folder / "dev", Number(major, minor) + "\n");
    // create_symlink throws if the link already exists, so adding the same device number twice
    // throws.
    fs::create_symlink(folder, sys / "dev/block" / Number(major, minor));
    disk_folders[disk.name] = folder;
}

void FakeDriveSystem::AddPartition(const std::string& disk, const std::string& partition, unsigned major,
                                   unsigned minor, bool read_only) {
    const auto found = disk_folders.find(disk);
    // A partition needs the folder that AddDisk recorded for its disk.
    if (found == disk_folders.end())
        throw std::logic_error("no disk " + disk);
    // Placing the partition inside the disk's folder makes the disk its parent in the tree.
    const fs::path folder = found->second / partition;
    fs::create_directories(folder);
    WriteFile(folder / "partition", "1\n");
    WriteFile(folder / "ro", read_only ? "1\n" : "0\n");
    fs::create_symlink(folder, dir / "sys/dev/block" / Number(major, minor));
}

void FakeDriveSystem::AddMount(unsigned major, unsigned minor, const std::string& mount_point,
                               const std::string& fs_type, const std::string& source,
                               const std::string& options, const std::string& root,
                               const std::string& super_options) {
    // Ids start at 30 and rise by one per line; parent id 1 is fixed. For example, (8, 17,
    // "/media/My Stick", "vfat", "/dev/sdb1") gives "30 1 8:17 / /media/My\040Stick rw,relatime
    // shared:30 - vfat /dev/sdb1 rw".
    const int id = next_mount_id++;
    mountinfo += std::to_string(id) + " 1 " + Number(major, minor) + " " + root + " " +
                 EscapeBlanks(mount_point) + " " + options + " shared:" + std::to_string(id) + " - " +
                 fs_type + " " + source + " " + super_options + "\n";
}

void FakeDriveSystem::AddRawMountLine(const std::string& line) {
    // The line is kept as given, with no escaping, and it uses no mount id.
    mountinfo += line + "\n";
}

void FakeDriveSystem::SetUdev(unsigned major, unsigned minor, const std::string& record) {
    // For device 8:17 the record goes to udev/b8:17.
    WriteFile(dir / "udev" / ("b" + Number(major, minor)), record);
}

void FakeDriveSystem::SetDeviceBytes(unsigned major, unsigned minor, const std::string& bytes) {
    WriteFile(dir / "dev/block" / Number(major, minor), bytes);
}

void FakeDriveSystem::Commit() {
    // The whole table is rewritten from everything collected so far, so Commit may be called again
    // after later Adds.
    WriteFile(dir / "mountinfo", mountinfo);
    DriveSystemPaths paths;
    paths.mountinfo = (dir / "mountinfo").string();
    paths.sys_root = (dir / "sys").string();
    paths.udev_data = (dir / "udev").string();
    paths.dev_block = (dir / "dev/block").string();
    SetDriveSystemPaths(paths);
}

fs::path FakeDriveSystem::MakeDriveFolder(const std::string& name) {
    // Calling this again with the same name returns the same folder, because create_directories
    // accepts an existing one.
    const fs::path folder = dir / "drives" / name;
    fs::create_directories(folder);
    return folder;
}

std::string BootSectorWith(std::size_t offset, const std::string& label, bool signature) {
    // The sector starts zero-filled. The label is copied at offset over whatever is already there,
    // and the signature fills the last two bytes only when requested.
    std::string sector(512, '\0');
    sector[0] = '\xEB';
    sector[1] = '\x58';
    sector[2] = '\x90';
    sector.replace(3, 8, "MSWIN4.1");
    sector.replace(offset, label.size(), label);
    if (signature) {
        sector[510] = '\x55';
        sector[511] = '\xAA';
    }
    return sector;
}

}  // namespace vn2test
