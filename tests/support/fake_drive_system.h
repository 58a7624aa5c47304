#pragma once
// A made-up machine for the removable-drive functions: a mount table, a sysfs tree with
// disks on a SATA or a USB bus, udev records and block devices, all below one temporary
// folder. While it lives the drive functions read it instead of the real system.
#include <filesystem>
#include <map>
#include <string>

#include "platform/removable_drives.h"
#include "support/test_support.h"

namespace vn2test {

class FakeDriveSystem {
public:
    enum class Bus { Sata, Usb, Virtual };
    struct Disk {
        std::string name;  // "sdb"
        Bus bus = Bus::Sata;
        bool removable = false;
        bool read_only = false;
    };

    FakeDriveSystem();
    ~FakeDriveSystem();
    FakeDriveSystem(const FakeDriveSystem&) = delete;
    FakeDriveSystem& operator=(const FakeDriveSystem&) = delete;

    // A whole disk with the device number major:minor.
    void AddDisk(const Disk& disk, unsigned major, unsigned minor);
    // A partition of a disk added before.
    void AddPartition(const std::string& disk, const std::string& partition, unsigned major, unsigned minor,
                      bool read_only = false);
    // One mount-table line. Blanks in mount_point are escaped here; other escapes may be
    // written as the kernel writes them ("\\134").
    void AddMount(unsigned major, unsigned minor, const std::string& mount_point, const std::string& fs_type,
                  const std::string& source, const std::string& options = "rw,relatime",
                  const std::string& root = "/", const std::string& super_options = "rw");
    void AddRawMountLine(const std::string& line);
    // The udev record of a block device ("E:ID_FS_TYPE=vfat\n...").
    void SetUdev(unsigned major, unsigned minor, const std::string& record);
    // The first bytes of a block device.
    void SetDeviceBytes(unsigned major, unsigned minor, const std::string& bytes);
    // Writes the mount table; call after the last Add.
    void Commit();

    // A folder that stands in for a mounted drive.
    std::filesystem::path MakeDriveFolder(const std::string& name);

    const std::filesystem::path& root() const { return dir.path(); }

private:
    TempDir dir;
    std::map<std::string, std::filesystem::path> disk_folders;
    std::string mountinfo;
    int next_mount_id = 30;
};

// A boot sector of 512 bytes with the boot signature and `label` (8 bytes) at `offset`.
std::string BootSectorWith(std::size_t offset, const std::string& label, bool signature = true);

}  // namespace vn2test
