// The removable-drive functions against a made-up machine, and the clean-up of a drive's
// root folder against real files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/delivery/fstype.h"
#include "support/fake_drive_system.h"
#include "support/log_capture.h"
#include "support/release_watchdog.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using vn2test::BootSectorWith;
using vn2test::FakeDriveSystem;

namespace {

// ---- Mount table ----------------------------------------------------------------------

struct DecodeCase {
    // A raw field and the text it must decode to; the udev tests reuse it.
    std::string field;
    std::string decoded;
};

// An escape is a backslash and exactly three octal digits worth at most 255: \040 is 32, a space,
// and \134 is 92, a backslash. Anything else, such as \04, \080, \777 or a trailing backslash,
// stays as written, and escaped UTF-8 bytes come out as the same bytes.
TEST(MountTable, DecodesTheKernelsOctalEscapes) {
    const DecodeCase cases[] = {
        {"/media/studio/VN2USB", "/media/studio/VN2USB"},
        {"/media/studio/My\\040Stick", "/media/studio/My Stick"},
        {"/mnt/tab\\011here", "/mnt/tab\there"},
        {"/mnt/new\\012line", "/mnt/new\nline"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"/mnt/\\303\\251t\\303\\251", "/mnt/\xC3\xA9t\xC3\xA9"},
        {"/mnt/short\\04", "/mnt/short\\04"},    // too few digits
        {"/mnt/eight\\080", "/mnt/eight\\080"},  // not octal
        {"/mnt/big\\777", "/mnt/big\\777"},      // above one byte
        {"/mnt/end\\", "/mnt/end\\"},
        {"\\040\\040", "  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeMountField(c.field), c.decoded) << "field: " << c.field;
}

TEST(MountTable, ReadsTheFieldsAroundTheOptionalOnes) {
    // Before the lone "-" come mount id, parent id, major:minor, root, mount point and options,
    // with any number of optional tags between the options and the separator; after it come type,
    // source and super options.
    const auto entry = ParseMountInfoLine(
        "36 35 8:17 / /media/studio/My\\040Stick rw,nosuid,nodev,relatime shared:97 master:2 - vfat "
        "/dev/sdb1 "
        "rw,fmask=0022,dmask=0022,codepage=437");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->major, 8u);
    EXPECT_EQ(entry->minor, 17u);
    EXPECT_EQ(entry->root, "/");
    EXPECT_EQ(entry->mount_point, "/media/studio/My Stick");
    EXPECT_EQ(entry->options, "rw,nosuid,nodev,relatime");
    EXPECT_EQ(entry->fs_type, "vfat");
    EXPECT_EQ(entry->source, "/dev/sdb1");
    EXPECT_EQ(entry->super_options, "rw,fmask=0022,dmask=0022,codepage=437");

    // A trailing carriage return is dropped from the last field.
    const auto plain = ParseMountInfoLine("22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\r");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->major, 0u);
    EXPECT_EQ(plain->mount_point, "/sys");
    EXPECT_EQ(plain->super_options, "rw");

    // Super options may be missing altogether, and they are then empty.
    const auto no_super = ParseMountInfoLine("40 1 8:1 / /boot rw - ext4 /dev/sda1");
    ASSERT_TRUE(no_super);
    EXPECT_EQ(no_super->super_options, "");
}

TEST(MountTable, SkipsLinesItCannotRead) {
    // Each line is refused whole: for a missing separator or field, a major:minor that is not two
    // numbers in range, a non-numeric mount id, or a mount point that is not absolute.
    const char* lines[] = {
        "",
        "garbage",
        "36 35 8:17 / /media/x rw shared:1 vfat /dev/sdb1 rw",    // no separator
        "36 35 8:17 / /media/x rw -",                             // nothing after it
        "36 35 8:17 / /media/x rw - vfat",                        // no source
        "36 35 817 / /media/x rw - vfat /dev/sdb1 rw",            // no colon
        "36 35 8:x / /media/x rw - vfat /dev/sdb1 rw",            // not a number
        "36 35 8:99999999999 / /media/x rw - vfat /dev/sdb1 rw",  // out of range
        "x 35 8:17 / /media/x rw - vfat /dev/sdb1 rw",            // no mount id
        "36 35 8:17 / media/x rw - vfat /dev/sdb1 rw",            // relative mount point
        "36 35 8:17 / - rw - vfat /dev/sdb1 rw",                  // "-" as the mount point
    };
    for (const char* line : lines)
        EXPECT_FALSE(ParseMountInfoLine(line)) << "line: " << line;

    // The whole-table parse skips unreadable and empty lines and keeps the others in their order.
    const auto entries = ParseMountInfo(
        "garbage\n36 35 8:17 / /media/a rw - vfat /dev/sdb1 rw\n\n37 35 8:33 / /media/b ro - exfat /dev/sdc1 "
        "ro");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mount_point, "/media/a");
    EXPECT_EQ(entries[1].mount_point, "/media/b");
}

TEST(MountTable, FindsReadOnlyAmongTheOptions) {
    // "ro" counts only as a whole comma-separated option, anywhere in the list;
    // "errors=remount-ro" and "rox" merely contain it.
    const std::pair<const char*, bool> cases[] = {
        {"ro", true}, {"ro,relatime", true},        {"rw,ro", true}, {"rw,relatime", false},
        {"", false},  {"errors=remount-ro", false}, {"rox", false},  {"nosuid,ro,nodev", true},
    };
    for (const auto& [options, ro] : cases)
        EXPECT_EQ(MountOptionsReadOnly(options), ro) << "options: " << options;
}

// ---- udev database -------------------------------------------------------------------

TEST(UdevRecord, KeepsThePropertyLinesOnly) {
    // Only E: lines are kept, split at the first "=", so EQUALS keeps "a=b". A line with an empty
    // key or with no "=" is dropped, an empty value is kept, a trailing carriage return is
    // removed, and encoded values stay undecoded.
    const auto properties = ParseUdevProperties(
        "S:disk/by-label/VN2USB\n"
        "I:123456\n"
        "E:ID_FS_TYPE=vfat\r\n"
        "E:ID_FS_VERSION=FAT32\n"
        "E:ID_FS_LABEL=My_Stick\n"
        "E:ID_FS_LABEL_ENC=My\\x20Stick\n"
        "E:EQUALS=a=b\n"
        "E:=no key\n"
        "E:NOEQUALS\n"
        "G:systemd\n"
        "E:EMPTY=");
    const std::map<std::string, std::string> expected{
        {"ID_FS_TYPE", "vfat"},      {"ID_FS_VERSION", "FAT32"},
        {"ID_FS_LABEL", "My_Stick"}, {"ID_FS_LABEL_ENC", "My\\x20Stick"},
        {"EQUALS", "a=b"},           {"EMPTY", ""}};
    EXPECT_EQ(properties, expected);
}

TEST(UdevRecord, DecodesEncodedLabels) {
    // \x takes two hex digits of either case, and an incomplete or non-hex escape stays literal.
    // If the decoded text holds a control byte or is not UTF-8, the whole label is refused as
    // empty rather than cut short.
    const DecodeCase cases[] = {
        {"VN2USB", "VN2USB"},
        {"My\\x20Stick", "My Stick"},
        {"\\xc3\\xa9t\\xc3\\xA9", "\xC3\xA9t\xC3\xA9"},
        {"back\\x5cslash", "back\\slash"},
        {"short\\x2", "short\\x2"},
        {"nohex\\xzz", "nohex\\xzz"},
        {"line\\x0abreak", ""},  // a control byte is no label
        {"bad\\xff", ""},        // not UTF-8
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeUdevEncoded(c.field), c.decoded) << "text: " << c.field;
}

// ---- File-system names -----------------------------------------------------------------

TEST(FileSystemNames, NameTheTypesAsAUserKnowsThem) {
    struct Case {
        const char* type;
        const char* version;
        const char* name;
    };
    // FAT is named by its version only when that is exactly FAT12, FAT16 or FAT32 in capitals.
    // exfat and both NTFS drivers get their usual names, any other type is passed on unchanged,
    // and an empty type gives nothing.
    const Case cases[] = {
        {"vfat", "FAT32", "FAT32"}, {"vfat", "FAT16", "FAT16"}, {"vfat", "FAT12", "FAT12"},
        {"vfat", "", ""},           {"vfat", "fat32", ""},      {"msdos", "FAT32", "FAT32"},
        {"exfat", "1.0", "exFAT"},  {"ntfs", "", "NTFS"},       {"ntfs3", "", "NTFS"},
        {"ext4", "1.0", "ext4"},    {"fuseblk", "", "fuseblk"}, {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemNameFor(c.type, c.version), c.name) << c.type << " + " << c.version;
}

TEST(FileSystemNames, ReadTheFatTypeFromTheBootSector) {
    struct Case {
        const char* what;
        std::string sector;
        const char* type;
    };
    // Only a FAT12, FAT16 or FAT32 label in a whole sector that carries the boot signature names a
    // type. A plain FAT label, an exFAT sector, a sector one byte short, or no bytes at all give
    // nothing.
    const Case cases[] = {
        {"FAT32", BootSectorWith(82, "FAT32   "), "FAT32"},
        {"FAT16", BootSectorWith(54, "FAT16   "), "FAT16"},
        {"FAT12", BootSectorWith(54, "FAT12   "), "FAT12"},
        {"plain FAT says nothing", BootSectorWith(54, "FAT     "), ""},
        {"FAT32 without boot signature", BootSectorWith(82, "FAT32   ", false), ""},
        {"exFAT", BootSectorWith(3, "EXFAT   "), ""},
        {"short read", BootSectorWith(82, "FAT32   ").substr(0, 511), ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatTypeFromBootSector(c.sector), c.type) << c.what;
}

// ---- The machine's drives -------------------------------------------------------------

// A PC as a studio has it: a system disk, a loop device, virtual file systems and a share.
void AddFixedParts(FakeDriveSystem& fake) {
    // A disk entry reads as name, bus, removable and read-only, as the listing test's notes show;
    // none of these fixed parts may count as removable, and the proc, sys and nfs lines have no
    // disk of the fake behind them.
    fake.AddDisk({"vda", FakeDriveSystem::Bus::Sata, false, false}, 254, 0);
    fake.AddPartition("vda", "vda1", 254, 1);
    fake.AddPartition("vda", "vda2", 254, 2);
    fake.AddDisk({"loop0", FakeDriveSystem::Bus::Virtual, false, true}, 7, 0);
    fake.AddMount(254, 1, "/", "ext4", "/dev/vda1");
    fake.AddRawMountLine("21 27 0:20 / /proc rw,relatime - proc proc rw");
    fake.AddRawMountLine("22 27 0:21 / /sys rw,relatime - sysfs sysfs rw");
    fake.AddMount(254, 2, "/data", "ext4", "/dev/vda2");
    fake.AddMount(7, 0, "/snap/core/1", "squashfs", "/dev/loop0", "ro,nodev");
    fake.AddRawMountLine("60 27 0:50 / /mnt/share rw,relatime - nfs4 server:/export rw,vers=4.2");
}

std::vector<std::string> Names(const DriveList& drives) {
    std::vector<std::string> names;
    // GetName gives the mount point, with its escapes decoded.
    for (const auto& d : drives)
        names.push_back(d->GetName());
    return names;
}

TEST(RemovableDrives, APcWithoutRemovableDrivesHasNone) {
    FakeDriveSystem fake;
    AddFixedParts(fake);
    fake.Commit();
    EXPECT_TRUE(GetRemovableDrives().empty());
}

TEST(RemovableDrives, AnUnreadableMountTableGivesNoDrives) {
    FakeDriveSystem fake;
    // Only the mount table's path is redirected, to a file that does not exist; the result is an
    // empty list, not an error.
    DriveSystemPaths paths = GetDriveSystemPaths();
    paths.mountinfo = (fake.root() / "no-such-table").string();
    SetDriveSystemPaths(paths);
    EXPECT_TRUE(GetRemovableDrives().empty());
}

TEST(RemovableDrives, ListsMountedRemovableWritableDrivesInTableOrder) {
    FakeDriveSystem fake;
    AddFixedParts(fake);
    using Bus = FakeDriveSystem::Bus;
    // A drive is listed if it is on USB, or marked removable on any bus (the SATA card reader). An
    // ro mount, a read-only disk or partition, the optical disc, and ro among the super options
    // each keep a drive off the list.
    fake.AddDisk({"sdb", Bus::Usb, true, false}, 8, 16);  // a stick
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddDisk({"sdc", Bus::Usb, false, false}, 8, 32);  // an SSD in a USB case
    fake.AddPartition("sdc", "sdc1", 8, 33);
    fake.AddDisk({"sdd", Bus::Sata, true, false}, 8, 48);  // a card reader in a drive bay
    fake.AddDisk({"sde", Bus::Usb, true, false}, 8, 64);   // a stick mounted read-only
    fake.AddPartition("sde", "sde1", 8, 65);
    fake.AddDisk({"sdf", Bus::Usb, true, true}, 8, 80);  // a stick with its lock switch on
    fake.AddPartition("sdf", "sdf1", 8, 81);
    fake.AddDisk({"sdg", Bus::Usb, true, false}, 8, 96);  // a read-only partition
    fake.AddPartition("sdg", "sdg1", 8, 97, true);
    fake.AddDisk({"sr0", Bus::Sata, true, true}, 11, 0);   // an optical disc
    fake.AddDisk({"sdh", Bus::Usb, true, false}, 8, 112);  // mounted with ro among the file-system options
    fake.AddPartition("sdh", "sdh1", 8, 113);

    // The table escapes the space as \040, and the listed name carries it decoded.
    fake.AddMount(8, 17, "/media/studio/VN2\\040USB", "vfat", "/dev/sdb1");
    fake.AddMount(8, 33, "/media/studio/SSD", "exfat", "/dev/sdc1");
    fake.AddMount(8, 48, "/media/studio/CARD", "vfat", "/dev/sdd");
    fake.AddMount(8, 65, "/media/studio/RO", "vfat", "/dev/sde1", "ro,relatime");
    fake.AddMount(8, 81, "/media/studio/LOCKED", "vfat", "/dev/sdf1");
    fake.AddMount(8, 97, "/media/studio/ROPART", "vfat", "/dev/sdg1");
    fake.AddMount(11, 0, "/media/cdrom", "iso9660", "/dev/sr0", "ro");
    fake.AddMount(8, 113, "/media/studio/ROSUPER", "vfat", "/dev/sdh1", "rw", "/", "ro,fmask=0022");
    // The stick again: a folder of it bound elsewhere, and the whole of it a second time.
    fake.AddMount(8, 17, "/srv/presets", "vfat", "/dev/sdb1", "rw", "/presets");
    fake.AddMount(8, 17, "/mnt/again", "vfat", "/dev/sdb1");

    // The decoded ID_FS_LABEL_ENC, "VN2 USB", is preferred over ID_FS_LABEL's "VN2_USB". When
    // there is only a plain label, that label is used, and when there is none, the mount folder's
    // name stands in.
    fake.SetUdev(8, 17, "E:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=VN2_USB\nE:ID_FS_LABEL_ENC=VN2\\x20USB\n");
    fake.SetUdev(8, 33, "E:ID_FS_TYPE=exfat\nE:ID_FS_LABEL=Samples\n");
    fake.Commit();

    // Each device appears once, at its first whole mount in table order; the folder bound at
    // /srv/presets and the second mount at /mnt/again are not listed.
    const DriveList drives = GetRemovableDrives();
    EXPECT_EQ(Names(drives),
              (std::vector<std::string>{"/media/studio/VN2 USB", "/media/studio/SSD", "/media/studio/CARD"}));
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0]->GetDisplayName(), "VN2 USB (/media/studio/VN2 USB)");
    EXPECT_EQ(drives[1]->GetDisplayName(), "Samples (/media/studio/SSD)");
    EXPECT_EQ(drives[2]->GetDisplayName(), "CARD (/media/studio/CARD)");  // no label: the folder's name
    EXPECT_EQ(drives[0]->GetDevice(), "/dev/sdb1");
    for (const auto& d : drives) {
        EXPECT_EQ(d->GetFlags(), DriveVolumeMounted | DriveVolumeRemovable) << d->GetName();
        EXPECT_EQ(d->GetKind(), DriveVolumeKind::Disk) << d->GetName();
        EXPECT_TRUE(d->IsWritable()) << d->GetName();
    }
}

TEST(RemovableDrives, ADriveMountedOverAnotherIsTheOneListed) {
    FakeDriveSystem fake;
    using Bus = FakeDriveSystem::Bus;
    fake.AddDisk({"sdb", Bus::Usb, true, false}, 8, 16);
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddDisk({"sdc", Bus::Usb, true, false}, 8, 32);
    fake.AddPartition("sdc", "sdc1", 8, 33);
    // Both disks mount at /mnt/usb, and the later entry covers the earlier, so only sdc1 is
    // listed.
    fake.AddMount(8, 17, "/mnt/usb", "vfat", "/dev/sdb1");
    fake.AddMount(8, 33, "/mnt/usb", "vfat", "/dev/sdc1");
    fake.Commit();
    const DriveList drives = GetRemovableDrives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]->GetDevice(), "/dev/sdc1");
}

TEST(RemovableDrives, NoPartOfADiskTheSystemRunsFromIsListed) {
    FakeDriveSystem fake;
    using Bus = FakeDriveSystem::Bus;
    // sda is on USB, but because it carries / and /boot/firmware, both of its partitions are left
    // out, not only the one the system runs from.
    fake.AddDisk({"sda", Bus::Usb, false, false}, 8, 0);  // the PC boots from a USB SSD
    fake.AddPartition("sda", "sda1", 8, 1);
    fake.AddPartition("sda", "sda2", 8, 2);
    fake.AddDisk({"sdb", Bus::Usb, true, false}, 8, 16);
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddMount(8, 1, "/boot/firmware", "vfat", "/dev/sda1");
    fake.AddMount(8, 2, "/", "ext4", "/dev/sda2");
    fake.AddMount(8, 17, "/media/studio/VN2USB", "vfat", "/dev/sdb1");
    fake.Commit();
    EXPECT_EQ(Names(GetRemovableDrives()), std::vector<std::string>{"/media/studio/VN2USB"});
}

TEST(RemovableDrives, WritesTheDebugLinesForEachDriveChecked) {
    FakeDriveSystem fake;
    AddFixedParts(fake);
    fake.AddDisk({"sdb", FakeDriveSystem::Bus::Usb, true, false}, 8, 16);
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddDisk({"sr0", FakeDriveSystem::Bus::Sata, true, true}, 11, 0);
    fake.AddMount(8, 17, "/media/studio/VN2USB", "vfat", "/dev/sdb1");
    fake.AddMount(11, 0, "/media/cdrom", "iso9660", "/dev/sr0", "ro");
    fake.Commit();

    LogCapture log;
    ASSERT_EQ(GetRemovableDrives().size(), 1u);
    // Each mounted block device that is checked gets a line with its mount point, its flags in hex
    // and its kind. The optical disc is checked but never called removable, and virtual file
    // systems such as /proc are skipped before any line is written.
    EXPECT_TRUE(log.Contains("Checking drive /, 0x1, 1"));
    EXPECT_TRUE(log.Contains("Checking drive /media/studio/VN2USB, 0x3, 1"));
    EXPECT_TRUE(log.Contains("Drive /media/studio/VN2USB is removable."));
    EXPECT_TRUE(log.Contains("Checking drive /media/cdrom, 0x7, 2"));
    EXPECT_FALSE(log.Contains("Drive /media/cdrom is removable."));
    EXPECT_FALSE(log.Contains("Checking drive /proc"));
}

// ---- File-system names of mounted drives ---------------------------------------------------

class FileSystemOfDrive : public ::testing::Test {
protected:
    void SetUp() override {
        using Bus = FakeDriveSystem::Bus;
        fake.AddDisk({"sdb", Bus::Usb, true, false}, 8, 16);
        for (unsigned p = 1; p <= 9; ++p)
            fake.AddPartition("sdb", "sdb" + std::to_string(p), 8, 16 + p);
    }
    FakeDriveSystem fake;
};

TEST_F(FileSystemOfDrive, NamesEachKindOfDrive) {
    // The sources are tried in this order: udev's version, udev's type (ntfs under a fuseblk
    // mount), the mount table's type when there is no udev record, and a FAT boot sector read from
    // the device when udev names no version. When all of these fail, the result is nothing.
    fake.AddMount(8, 17, "/media/u/FAT32", "vfat", "/dev/sdb1");
    fake.SetUdev(8, 17, "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n");
    fake.AddMount(8, 18, "/media/u/FAT16", "vfat", "/dev/sdb2");
    fake.SetUdev(8, 18, "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT16\n");
    fake.AddMount(8, 19, "/media/u/EXFAT", "exfat", "/dev/sdb3");
    fake.SetUdev(8, 19, "E:ID_FS_TYPE=exfat\nE:ID_FS_VERSION=1.0\n");
    fake.AddMount(8, 20, "/media/u/NTFS", "fuseblk", "/dev/sdb4");
    fake.SetUdev(8, 20, "E:ID_FS_TYPE=ntfs\n");
    fake.AddMount(8, 21, "/media/u/EXT4", "ext4", "/dev/sdb5");  // no udev record
    fake.AddMount(8, 22, "/media/u/BOOT32", "vfat", "/dev/sdb6");
    fake.SetDeviceBytes(8, 22, BootSectorWith(82, "FAT32   "));
    fake.AddMount(8, 23, "/media/u/BOOT16", "vfat", "/dev/sdb7");
    fake.SetUdev(8, 23, "E:ID_FS_TYPE=vfat\n");
    fake.SetDeviceBytes(8, 23, BootSectorWith(54, "FAT16   "));
    fake.AddMount(8, 24, "/media/u/UNREADABLE", "vfat", "/dev/sdb8");  // no version, no device
    fake.AddMount(8, 25, "/media/u/BADSECTOR", "vfat", "/dev/sdb9");
    fake.SetDeviceBytes(8, 25, BootSectorWith(54, "FAT     "));
    fake.Commit();

    struct Case {
        const char* root;
        const char* name;
        bool fat32;
    };
    // Trailing slashes are ignored. A folder that holds mounts but is not one itself (/media/u),
    // an unmounted path and an empty path name nothing, and IsFAT32 holds only where the name is
    // FAT32.
    const Case cases[] = {
        {"/media/u/FAT32", "FAT32", true},
        {"/media/u/FAT32/", "FAT32", true},
        {"/media/u/FAT32//", "FAT32", true},
        {"/media/u/FAT16", "FAT16", false},
        {"/media/u/EXFAT", "exFAT", false},
        {"/media/u/NTFS", "NTFS", false},
        {"/media/u/EXT4", "ext4", false},
        {"/media/u/BOOT32", "FAT32", true},
        {"/media/u/BOOT16", "FAT16", false},
        {"/media/u/UNREADABLE", "", false},
        {"/media/u/BADSECTOR", "", false},
        {"/media/u/GONE", "", false},  // not ready: not mounted
        {"/media/u", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileSystemName(c.root), c.name) << "root: " << c.root;
        EXPECT_EQ(IsFAT32(c.root), c.fat32) << "root: " << c.root;
    }
}

TEST_F(FileSystemOfDrive, TheLastMountAtAPlaceIsTheOneThatCounts) {
    // There are two mounts at one place: the later, exfat one is named, even though only the
    // earlier one has a udev record.
    fake.AddMount(8, 17, "/media/u/STICK", "vfat", "/dev/sdb1");
    fake.SetUdev(8, 17, "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n");
    fake.AddMount(8, 18, "/media/u/STICK", "exfat", "/dev/sdb2");
    fake.Commit();
    EXPECT_EQ(GetFileSystemName("/media/u/STICK"), "exFAT");
}

// The block device a FAT volume's type is read from, as links in /dev/block are: a link to an
// image is read; a FIFO (nothing a real system has there, but nothing at that path may hold the
// check) is neither read nor waited on. Before, its open waited for a writer (a watchdog here
// opens one after a while, so that the fault fails the test instead of hanging it).
TEST_F(FileSystemOfDrive, ABootSectorIsReadOnlyFromADeviceOrAnImage) {
    fake.AddMount(8, 17, "/media/u/LINKED", "vfat", "/dev/sdb1");
    fake.AddMount(8, 18, "/media/u/FIFO", "vfat", "/dev/sdb2");
    fake.Commit();
    const fs::path image = fake.root() / "sdb1.img";
    vn2test::WriteFile(image, BootSectorWith(82, "FAT32   "));
    fs::create_symlink(image, fake.root() / "dev/block/8:17");
    const fs::path fifo = fake.root() / "dev/block/8:18";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vn2test::ReleaseWatchdog watchdog(std::chrono::milliseconds(3000),
                                      [&] { return vn2test::OpenWriterOn(fifo); });
    struct Case {
        const char* root;
        const char* name;
    };
    for (const Case& c : {Case{"/media/u/LINKED", "FAT32"}, Case{"/media/u/FIFO", ""}})
        EXPECT_EQ(GetFileSystemName(c.root), c.name) << "root: " << c.root;
    watchdog.Done();
    EXPECT_FALSE(watchdog.Released()) << "the open of the FIFO waited for a writer";
}

// ---- Clearing a drive's root folder ---------------------------------------------------------

class RootCleanup : public ::testing::Test {
protected:
    // Creates missing parent folders, so nested names such as x/y.bin work.
    fs::path File(const std::string& name, const std::string& bytes = "x") {
        const fs::path p = dir.path() / name;
        fs::create_directories(p.parent_path());
        vn2test::WriteFile(p, bytes);
        return p;
    }
    bool Exists(const std::string& name) const { return fs::exists(dir.path() / name); }
    vn2test::TempDir dir;
};

TEST_F(RootCleanup, DeletesFirmwareAndEqFilesOfTheRootOnly) {
    // Only files of the root whose names end in .bin or .oveq, in any case, are removed; nested
    // files, hidden files and a folder with such a name stay, and the root path may end with a
    // slash. The second pass recreates the files in the same folder.
    for (const bool trailing_slash : {false, true}) {
        SCOPED_TRACE(trailing_slash ? "with trailing /" : "without trailing /");
        File("A.BIN");
        File("b.oveq");
        File("notes.txt");
        File("x/y.bin");
        File("VN2V130.Bin");
        File("preset.OVEQ");
        File(".hidden.bin");
        fs::create_directories(dir.path() / "folder.bin");
        std::string root = dir.path().string();
        if (trailing_slash)
            root += "/";
        EXPECT_TRUE(CleanupRootDir(root));
        for (const char* gone : {"A.BIN", "b.oveq", "VN2V130.Bin", "preset.OVEQ"})
            EXPECT_FALSE(Exists(gone)) << gone;
        for (const char* kept : {"notes.txt", "x/y.bin", ".hidden.bin", "folder.bin"})
            EXPECT_TRUE(Exists(kept)) << kept;
        fs::remove(dir.path() / "notes.txt");
    }
}

TEST_F(RootCleanup, EqFilesGoFirstAndEachDeletionIsLogged) {
    // Within the root, .oveq files are deleted before .bin files, and each deletion gets its own
    // "File <path> deleted" line.
    const fs::path bin = File("VN2V128.bin");
    const fs::path eq = File("orvane.oveq");
    LogCapture log;
    EXPECT_TRUE(CleanupRootDir(dir.path().string()));
    std::vector<std::string> deleted;
    for (const auto& line : log.lines)
        if (line.text.starts_with("File "))
            deleted.push_back(line.text);
    EXPECT_EQ(deleted, (std::vector<std::string>{"File " + eq.string() + " deleted",
                                                 "File " + bin.string() + " deleted"}));
}

// Nothing to delete counts as success.
TEST_F(RootCleanup, AnEmptyRootIsClean) {
    EXPECT_TRUE(CleanupRootDir(dir.path().string()));
}

TEST_F(RootCleanup, ARootThatCannotBeListedIsNotClean) {
    // A folder that cannot be listed, or an empty path, counts as a failure.
    EXPECT_FALSE(CleanupRootDir((dir.path() / "no-such-drive").string()));
    EXPECT_FALSE(CleanupRootDir(""));
}

// Makes a file undeletable for as long as it lives. Root may delete anything in a read-only
// folder, so as root the file is made immutable instead (chattr), which root must respect.
class Undeletable {
public:
    explicit Undeletable(const fs::path& file) : file(file), folder(file.parent_path()) {
        // When not running as root, the folder loses its write permission, so no entry in it can
        // be unlinked. When running as root, the file is made immutable, and ok records whether
        // chattr succeeded.
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            ok = true;
        } else {
            immutable = true;
            ok = std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) == 0;
        }
    }
    // Undoes whichever lock was taken, so the temporary folder can be removed afterwards.
    ~Undeletable() {
        if (immutable)
            (void)std::system(("chattr -i '" + file.string() + "' 2>/dev/null").c_str());
        else
            fs::permissions(folder, fs::perms::owner_all);
    }
    bool ok = false;

private:
    fs::path file;
    fs::path folder;
    bool immutable = false;
};

TEST_F(RootCleanup, AFileThatCannotBeDeletedMakesItFailAfterTheOthersWereTried) {
    const fs::path locked = File("VN2V128.bin");
    File("a.oveq");
    File("z.bin");
    Undeletable guard(locked);
    if (!guard.ok)
        GTEST_SKIP() << "cannot make a file undeletable here (running as root without chattr support)";
    LogCapture log;
    std::vector<std::string> failures;
    // The call returns false, yet it carries on past the locked file: exactly one failure is
    // reported, and as root the other matching files are gone.
    EXPECT_FALSE(CleanupRootDir(dir.path().string(), &failures));
    EXPECT_TRUE(Exists("VN2V128.bin"));
    EXPECT_TRUE(log.Contains("Error removing file " + locked.string()));
    // Told to the caller, who shows it in a box of its own; nothing at the framework's error
    // level, which would open a box of the framework's outside the message-box rule.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("Cannot remove the file '" + locked.string() + "' (", 0), 0u) << failures[0];
    for (const auto& line : log.lines)
        EXPECT_GT(line.level, wxLOG_Warning) << line.text;
    if (::geteuid() == 0) {
        // Only the immutable file resists; a read-only folder keeps every file.
        EXPECT_FALSE(Exists("a.oveq"));
        EXPECT_FALSE(Exists("z.bin"));
    }
}

}  // namespace
