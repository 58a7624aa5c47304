// The firmware copy of the USB firmware disk: staged in a hidden file on the drive, flushed,
// then renamed; and which root files count as firmware or EQ files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/delivery/NewFWUSB.h"
#include "platform/atomic_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(FirmwareCopy, MatchesFirmwareAndEqNamesLikeTheDrive) {
    const std::pair<const char*, bool> cases[] = {
        {"VN2V130.bin", true}, {"vn2v.BIN", true},   {"VN2V128.Bin", true}, {"orvane.oveq", true},
        {"A.OVEQ", true},      {"other.bin", false}, {"VN2.bin", false},    {"VN2V130.bin.txt", false},
        {".VN2V1.bin", false}, {".oveq", false},     {"oveq", false},       {"", false},
    };
    for (const auto& [name, match] : cases)
        EXPECT_EQ(IsFirmwareOrEQFileName(name), match) << name;
}

TEST(FirmwareCopy, StagesFlushesAndRenames) {
    vn2test::TempDir dir;
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    vn2test::WriteFile(dir / "VN2V130.bin", bytes);
    fs::create_directory(dir / "drive");
    vn2test::WriteFile(dir / "drive" / "VN2V130.bin", "old");
    const auto staged =
        StageFileCopy((dir / "VN2V130.bin").string(), (dir / "drive" / "VN2V130.bin").string());
    ASSERT_TRUE(staged);
    const fs::path temporary = staged->TemporaryPath();
    EXPECT_EQ(temporary.parent_path(), dir / "drive");
    EXPECT_EQ(temporary.filename().string()[0], '.');
    EXPECT_FALSE(IsFirmwareOrEQFileName(temporary.filename().string()));
    EXPECT_EQ(vn2test::ReadFile(dir / "drive" / "VN2V130.bin"), "old");  // untouched until committed
    staged->Commit();
    EXPECT_EQ(vn2test::ReadFile(dir / "drive" / "VN2V130.bin"), bytes);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(FirmwareCopy, AFailedCopyLeavesNothingBehind) {
    vn2test::TempDir dir;
    fs::create_directory(dir / "drive");
    fs::create_directory(dir / "folder.bin");
    vn2test::WriteFile(dir / "VN2V130.bin", "fw");
    EXPECT_FALSE(StageFileCopy((dir / "missing.bin").string(), (dir / "drive" / "VN2V130.bin").string()));
    EXPECT_FALSE(StageFileCopy((dir / "folder.bin").string(), (dir / "drive" / "VN2V130.bin").string()));
    EXPECT_FALSE(StageFileCopy((dir / "VN2V130.bin").string(), (dir / "no-drive" / "VN2V130.bin").string()));
    EXPECT_TRUE(fs::is_empty(dir / "drive"));

    // A rename onto a folder fails and removes the staged copy.
    fs::create_directory(dir / "drive" / "VN2V130.bin");
    const auto staged =
        StageFileCopy((dir / "VN2V130.bin").string(), (dir / "drive" / "VN2V130.bin").string());
    ASSERT_TRUE(staged);
    const fs::path temporary = staged->TemporaryPath();
    EXPECT_THROW(staged->Commit(), AtomicFileError);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_directory(dir / "drive" / "VN2V130.bin"));
}

}  // namespace
