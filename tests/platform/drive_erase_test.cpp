// The erasers of a drive's root on their own: what they remove, what they leave, and the
// failures they hand back as lines instead of logging them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/drive_erase.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The drive is a temporary folder holding a nested folder, a plain file and a hidden file: only
// the hidden one survives, and the erase reports complete with no error lines.
TEST(DriveErase, EmptiesTheFolderButLeavesHiddenEntries) {
    vn2test::TempDir drive;
    fs::create_directories(drive / "Folder/Inner");
    vn2test::WriteFile(drive / "Folder/Inner/a.txt", "x");
    vn2test::WriteFile(drive / "b.bin", "x");
    vn2test::WriteFile(drive / ".hidden", "x");
    const FolderErase erase = EraseFolder(drive.path().string(), false);
    EXPECT_TRUE(erase.complete);
    EXPECT_TRUE(erase.errors.empty());
    EXPECT_TRUE(fs::exists(drive / ".hidden"));
    EXPECT_FALSE(fs::exists(drive / "Folder"));
    EXPECT_FALSE(fs::exists(drive / "b.bin"));
    // After the erase, ListVisibleEntries yields an empty list, which compares equal to an empty
    // vector of names.
    EXPECT_EQ(ListVisibleEntries(drive.path().string(), 10), std::vector<std::string>{});
}

TEST(DriveErase, FailuresComeBackAsLines) {
    vn2test::TempDir dir;
    const std::string missing = (dir / "nothing").string();
    const FolderErase erase = EraseFolder(missing, false);
    EXPECT_FALSE(erase.complete);
    EXPECT_EQ(erase.errors,
              std::vector<std::string>{missing + " does not exist.  Could not remove directory."});
    // For a folder that cannot be listed, ListVisibleEntries yields something that tests false,
    // unlike the empty list of the emptied drive above.
    EXPECT_FALSE(ListVisibleEntries(missing, 10));

    // The file system's root gets a line of its own, different from the missing-folder line, and
    // is reported incomplete.
    const FolderErase root = EraseFolder("/", false);
    EXPECT_FALSE(root.complete);
    EXPECT_EQ(root.errors, std::vector<std::string>{"Could not remove directory /"});
}

// Of four files at the root only the .oveq and the firmware .BIN go, in the order of the outcomes
// checked; the hidden .old.bin stays, so a leading dot keeps a file even when its extension
// matches.
TEST(DriveErase, RootCleanupDeletesOnlyEqAndFirmwareFiles) {
    vn2test::TempDir drive;
    vn2test::WriteFile(drive / "orvane.oveq", "x");
    vn2test::WriteFile(drive / "VN2V130.BIN", "x");
    vn2test::WriteFile(drive / "notes.txt", "x");
    vn2test::WriteFile(drive / ".old.bin", "x");
    const RootCleanup cleanup = RemoveRootCleanupFiles(drive.path().string());
    EXPECT_TRUE(cleanup.Complete());
    ASSERT_EQ(cleanup.outcomes.size(), 2u);
    EXPECT_EQ(cleanup.outcomes[0].file.filename(), "orvane.oveq");
    EXPECT_EQ(cleanup.outcomes[1].file.filename(), "VN2V130.BIN");
    EXPECT_TRUE(fs::exists(drive / "notes.txt"));
    EXPECT_TRUE(fs::exists(drive / ".old.bin"));

    const RootCleanup missing = RemoveRootCleanupFiles((drive / "gone").string());
    // A root that cannot be listed reports listed as false, and Complete is false for it.
    EXPECT_FALSE(missing.listed);
    EXPECT_FALSE(missing.Complete());
}

}  // namespace
