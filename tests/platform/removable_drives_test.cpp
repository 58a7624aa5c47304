// The drive layer's own answers: every block-device mount with what the drive list weighs,
// and the files of a root folder that a clean-up would take, without deleting anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/removable_drives.h"
#include "support/fake_drive_system.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using vn2test::FakeDriveSystem;

namespace {

// One fake machine holds a SATA system disk, a USB stick and an optical drive, mounted so that
// each way a mount is listed but not offered shows up once. Of the six mount lines, the /proc line
// names no block device and must be dropped, which leaves five rows.
TEST(DriveMounts, ListsEveryBlockDeviceMountAndSaysWhichIsOffered) {
    FakeDriveSystem fake;
    using Bus = FakeDriveSystem::Bus;
    fake.AddDisk({"vda", Bus::Sata, false, false}, 254, 0);
    fake.AddPartition("vda", "vda1", 254, 1);
    fake.AddDisk({"sdb", Bus::Usb, true, false}, 8, 16);
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddDisk({"sr0", Bus::Sata, true, true}, 11, 0);
    fake.AddMount(254, 1, "/", "ext4", "/dev/vda1");
    fake.AddRawMountLine("21 27 0:20 / /proc rw,relatime - proc proc rw");
    fake.AddMount(8, 17, "/media/studio/VN2USB", "vfat", "/dev/sdb1");
    fake.AddMount(11, 0, "/media/cdrom", "iso9660", "/dev/sr0", "ro");
    // The stick's partition mounted a second time with "/presets" as the mounted subtree, so the
    // mount holds only a folder of the stick.
    fake.AddMount(8, 17, "/srv/presets", "vfat", "/dev/sdb1", "rw", "/presets");
    // A third mount of the same 8:17 device: the expected rows offer only the first of these
    // mounts in table order.
    fake.AddMount(8, 17, "/mnt/again", "vfat", "/dev/sdb1");
    // The label carries a "\x20" escape, and the display name expected below reads "Stick A", so
    // the listing unescapes it.
    fake.SetUdev(8, 17, "E:ID_FS_TYPE=vfat\nE:ID_FS_LABEL_ENC=Stick\\x20A\n");
    // Commit comes after every disk, partition, mount and udev entry has been added, and before
    // the listing reads them.
    fake.Commit();

    struct Row {
        const char* name;
        int flags;
        DriveVolumeKind kind;
        bool offered;
    };
    // The rows follow the order of the mount table, and the loop below compares them to the
    // listing by index.
    const Row expected[] = {
        {"/", 0x1, DriveVolumeKind::Disk, false},  // the system's own disk
        {"/media/studio/VN2USB", 0x3, DriveVolumeKind::Disk, true},
        {"/media/cdrom", 0x7, DriveVolumeKind::CDROM, false},  // read-only
        {"/srv/presets", 0x3, DriveVolumeKind::Disk, false},   // a folder of the stick
        {"/mnt/again", 0x3, DriveVolumeKind::Disk, false},     // the stick a second time
    };
    const std::vector<BlockDeviceMount> mounts = ListBlockDeviceMounts();
    // ASSERT stops the test on a wrong count, so the indexing in the loop and the mounts[1]
    // lookups stay in range.
    ASSERT_EQ(mounts.size(), std::size(expected));
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const DriveVolume& v = mounts[i].volume;
        EXPECT_EQ(v.GetName(), expected[i].name) << "row " << i;
        EXPECT_EQ(v.GetFlags(), expected[i].flags) << expected[i].name;
        EXPECT_EQ(v.GetKind(), expected[i].kind) << expected[i].name;
        EXPECT_EQ(mounts[i].offered, expected[i].offered) << expected[i].name;
    }
    // mounts[1] is the stick's first mount; its display name joins the udev label with the mount
    // point in parentheses.
    EXPECT_EQ(mounts[1].volume.GetDisplayName(), "Stick A (/media/studio/VN2USB)");
    EXPECT_EQ(mounts[1].volume.GetDevice(), "/dev/sdb1");
}

// The mountinfo path points at a file that does not exist, and the listing returns an empty list
// instead of failing.
TEST(DriveMounts, AnUnreadableMountTableGivesNone) {
    FakeDriveSystem fake;
    DriveSystemPaths paths = GetDriveSystemPaths();
    paths.mountinfo = (fake.root() / "no-such-table").string();
    SetDriveSystemPaths(paths);
    EXPECT_TRUE(ListBlockDeviceMounts().empty());
}

class DriveRootCleanupFiles : public ::testing::Test {
protected:
    // Parent folders are created first, so nested names such as "sub/x.bin" can be written.
    void File(const std::string& name) {
        fs::create_directories((dir.path() / name).parent_path());
        vn2test::WriteFile(dir.path() / name, "x");
    }
    vn2test::TempDir dir;
};

// Expected order: .oveq files come before .bin files, each group sorted by byte value ('M' < 'z',
// 'A' < 'b'), and extensions match in any case. The hidden .h.bin, notes.txt, sub/x.bin below the
// root, the folder folder.bin and the symlink link.bin are all left out.
TEST_F(DriveRootCleanupFiles, ListsEqFilesThenFirmwareOfTheRootAndTouchesNothing) {
    for (const char* name : {"b.bin", "A.BIN", "z.oveq", "M.OVEQ", ".h.bin", "notes.txt", "sub/x.bin"})
        File(name);
    fs::create_directories(dir.path() / "folder.bin");
    fs::create_symlink(dir.path() / "b.bin", dir.path() / "link.bin");
    const std::vector<fs::path> expected{dir.path() / "M.OVEQ", dir.path() / "z.oveq", dir.path() / "A.BIN",
                                         dir.path() / "b.bin"};
    // A root with or without a trailing slash must give the same joined paths.
    for (const std::string& root : {dir.path().string(), dir.path().string() + "/"}) {
        const RootCleanupFiles found = ListRootCleanupFiles(root);
        EXPECT_TRUE(found.listed) << root;
        EXPECT_EQ(found.files, expected) << root;
    }
    // Every candidate still exists after listing, so listing deletes nothing.
    for (const char* name : {"b.bin", "A.BIN", "z.oveq", "M.OVEQ", ".h.bin", "sub/x.bin", "link.bin"})
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

TEST_F(DriveRootCleanupFiles, AFolderThatCannotBeListedSaysWhy) {
    // A missing folder gives listed false, a non-empty error and no files; an empty root string is
    // not listed either.
    const RootCleanupFiles missing = ListRootCleanupFiles((dir.path() / "no-such-drive").string());
    EXPECT_FALSE(missing.listed);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_TRUE(missing.files.empty());
    EXPECT_FALSE(ListRootCleanupFiles("").listed);
}

TEST_F(DriveRootCleanupFiles, AFileOutsideAFatDriveHasNoHiddenAttribute) {
    File("VN2V128.bin");
    // A file on the temporary filesystem has no FAT hidden attribute, and a missing file also
    // gives false.
    EXPECT_FALSE(HasFatHiddenAttribute(dir.path() / "VN2V128.bin"));
    EXPECT_FALSE(HasFatHiddenAttribute(dir.path() / "gone.bin"));
}

}  // namespace
