// Replacing a file: the old one stays whole until the new one is complete, and a failure
// leaves neither a changed target nor a temporary behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::size_t EntryCount(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "settings.json", "old contents that are longer than the new ones");
    ReplaceFileAtomically(dir / "settings.json", "new");
    EXPECT_EQ(vn2test::ReadFile(dir / "settings.json"), "new");
    EXPECT_EQ(EntryCount(dir.path()), 1u);

    ReplaceFileAtomically(dir / "fresh.oveq", "");
    EXPECT_TRUE(fs::exists(dir / "fresh.oveq"));
    EXPECT_EQ(vn2test::ReadFile(dir / "fresh.oveq"), "");
}

TEST(AtomicFile, TheTargetIsUntouchedUntilCommitAndWithoutIt) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "VN2V130.bin", "old");
    fs::path temporary;
    {
        AtomicFile file(dir / "VN2V130.bin");
        file.Write("new firmware");
        temporary = file.TemporaryPath();
        EXPECT_EQ(temporary.parent_path(), dir.path());
        EXPECT_EQ(temporary.filename().string()[0], '.');  // hidden from listings
        EXPECT_EQ(vn2test::ReadFile(temporary), "new firmware");
        EXPECT_EQ(vn2test::ReadFile(dir / "VN2V130.bin"), "old");
    }
    EXPECT_EQ(vn2test::ReadFile(dir / "VN2V130.bin"), "old");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(AtomicFile, AFailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
    vn2test::TempDir dir;
    fs::create_directory(dir / "taken");
    vn2test::WriteFile(dir / "taken" / "inside", "kept");
    AtomicFile file(dir / "taken");
    file.Write("bytes");
    const fs::path temporary = file.TemporaryPath();
    try {
        file.Commit();
        FAIL() << "a folder cannot be replaced by a file";
    } catch (const AtomicFileError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "taken").string()), std::string::npos) << e.what();
        EXPECT_NE(e.Errno(), 0);
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(vn2test::ReadFile(dir / "taken" / "inside"), "kept");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(AtomicFile, AMissingFolderIsAnErrorNamingThePath) {
    vn2test::TempDir dir;
    const fs::path target = dir / "no-such-folder" / "settings.json";
    try {
        ReplaceFileAtomically(target, "x");
        FAIL() << "no folder, no file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
}

TEST(AtomicFile, KeepsPermissionsAndReplacesWhatALinkPointsTo) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "real.json", "old");
    fs::permissions(dir / "real.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real.json", dir / "link.json");
    ReplaceFileAtomically(dir / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(vn2test::ReadFile(dir / "real.json"), "new");
    EXPECT_EQ(fs::status(dir / "real.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
