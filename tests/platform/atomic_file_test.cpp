// Replacing a file: the old one stays whole until the new one is complete, and a failure
// leaves neither a changed target nor a temporary behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_encoding.h"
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

// Every name the file system takes is written, up to its longest: the temporary's name, which
// adds a dot and ".tmp-XXXXXX" to the target's, is cut to fit (at a character's start), and a
// temporary of such a name left behind is found again.
TEST(AtomicFile, ANameAsLongAsTheFileSystemTakesIsWritten) {
    vn2test::TempDir dir;
    const std::string two_bytes = "\xc3\xa9";  // é
    std::vector<std::string> names;
    for (std::size_t length : {200u, 243u, 244u, 250u, 255u})
        names.push_back(std::string(length - 7, 'n') + ".orvane");
    // 254 bytes of two-byte characters and one more: no cut may fall inside a character.
    std::string accented;
    while (accented.size() + two_bytes.size() <= 254)
        accented += two_bytes;
    names.push_back(accented + "x");
    for (const std::string& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const fs::path target = dir / name;
        AtomicFile file(target);
        const std::string temporary = file.TemporaryPath().filename().string();
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_EQ(temporary[0], '.');
        EXPECT_TRUE(IsValidUtf8(temporary)) << temporary;
        file.Write("contents");
        file.Commit();
        EXPECT_EQ(vn2test::ReadFile(target), "contents");
        EXPECT_EQ(EntryCount(dir.path()), 1u) << "a temporary stayed";
        // One left behind by a process that ended before its rename is recognised.
        vn2test::WriteFile(dir / temporary, "half");
        EXPECT_EQ(RemoveLeftoverTemporaries(target), 1u);
        fs::remove(target);
    }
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

// A link whose file does not exist yet (the file was deleted, or is to be made on first use)
// is written through too: the file appears where the link points, the link stays a link.
// Before, the link itself was replaced by a regular file.
struct LinkCase {
    const char* name;
    // Makes the link chain in `dir`; returns the path that is written and the file that must
    // hold the contents afterwards.
    std::function<std::pair<fs::path, fs::path>(const fs::path& dir)> make;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkTargetTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargetTest, TheNewContentsGoWhereTheLinkPointsAndTheLinkStays) {
    vn2test::TempDir dir;
    const auto [written, holder] = GetParam().make(dir.path());
    ReplaceFileAtomically(written, "new");
    EXPECT_TRUE(fs::is_symlink(written)) << written << " was replaced";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(holder))) << holder;
    EXPECT_EQ(vn2test::ReadFile(holder), "new");
    // Nothing else was made: the links, the file, the folders of the case.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTargetTest,
    testing::Values(LinkCase{"DanglingRelative",
                             [](const fs::path& d) {
                                 fs::create_symlink("real.json", d / "link.json");
                                 return std::make_pair(d / "link.json", d / "real.json");
                             }},
                    LinkCase{"DanglingAbsoluteInAnotherFolder",
                             [](const fs::path& d) {
                                 fs::create_directory(d / "elsewhere");
                                 fs::create_symlink(d / "elsewhere" / "real.json", d / "link.json");
                                 return std::make_pair(d / "link.json", d / "elsewhere" / "real.json");
                             }},
                    LinkCase{"DanglingRelativeFromASubfolder",
                             [](const fs::path& d) {
                                 fs::create_directory(d / "sub");
                                 fs::create_directory(d / "data");
                                 fs::create_symlink("../data/real.json", d / "sub" / "link.json");
                                 return std::make_pair(d / "sub" / "link.json", d / "data" / "real.json");
                             }},
                    LinkCase{"ChainEndingDangling",
                             [](const fs::path& d) {
                                 fs::create_directory(d / "data");
                                 fs::create_symlink("data/second.json", d / "first.json");
                                 fs::create_symlink("real.json", d / "data" / "second.json");
                                 return std::make_pair(d / "first.json", d / "data" / "real.json");
                             }},
                    LinkCase{"ChainToAnExistingFile",
                             [](const fs::path& d) {
                                 vn2test::WriteFile(d / "real.json", "old");
                                 fs::create_symlink("real.json", d / "second.json");
                                 fs::create_symlink("second.json", d / "first.json");
                                 return std::make_pair(d / "first.json", d / "real.json");
                             }}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(AtomicFile, ALinkLoopIsAnErrorAndLeavesTheLinksAlone) {
    vn2test::TempDir dir;
    fs::create_symlink("b.json", dir / "a.json");
    fs::create_symlink("a.json", dir / "b.json");
    EXPECT_THROW(ReplaceFileAtomically(dir / "a.json", "new"), AtomicFileError);
    EXPECT_TRUE(fs::is_symlink(dir / "a.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "b.json"));
    EXPECT_EQ(EntryCount(dir.path()), 2u);
}

// What a replacement that never reached its rename leaves (a crash, a power cut) goes; files
// that only look alike, and other programs' files, stay.
TEST(AtomicFile, LeftoverTemporariesOfTheTargetAreRemovedAndNothingElse) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / ".VN2", "settings");
    const std::vector<std::string> leftovers = {"..VN2.tmp-a1B2c3", "..VN2.tmp-XXXXXX", "..VN2.tmp-000000"};
    const std::vector<std::string> others = {
        "..VN2.tmp-a1B2c",    // too short for a temporary
        "..VN2.tmp-a1B2c3d",  // too long
        "..VN2.tmp-a1B2c_",   // not a character mkostemp uses
        "..VN2.bak-a1B2c3",   // another mark
        ".VN2.tmp-a1B2c3",    // no leading dot of ours
        "..VN2X.tmp-a1B2c3",  // another file's temporary
        ".studio.orvane.tmp-a1B2c3", "VN2",
    };
    for (const auto& name : leftovers)
        vn2test::WriteFile(dir / name, "half");
    for (const auto& name : others)
        vn2test::WriteFile(dir / name, "keep");
    // A folder or a link of the right name is no file of ours.
    fs::create_directory(dir / "..VN2.tmp-dir123");
    fs::create_symlink(".VN2", dir / "..VN2.tmp-lnk123");

    EXPECT_EQ(RemoveLeftoverTemporaries(dir / ".VN2"), leftovers.size());
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / "..VN2.tmp-dir123"));
    EXPECT_TRUE(fs::is_symlink(dir / "..VN2.tmp-lnk123"));
    EXPECT_EQ(vn2test::ReadFile(dir / ".VN2"), "settings");
}

// Through a link the temporaries lie beside the file it points to; those beside the link of
// the link's own name go too (a dangling link's writes used to make them there).
TEST(AtomicFile, LeftoverTemporariesBesideALinksFileAreRemoved) {
    vn2test::TempDir dir;
    fs::create_directory(dir / "dotfiles");
    fs::create_symlink("dotfiles/VN2.ini", dir / ".VN2");
    vn2test::WriteFile(dir / "dotfiles" / ".VN2.ini.tmp-Qw3rTy", "half");
    vn2test::WriteFile(dir / "..VN2.tmp-Qw3rTy", "half");
    EXPECT_EQ(RemoveLeftoverTemporaries(dir / ".VN2"), 2u);
    EXPECT_EQ(EntryCount(dir / "dotfiles"), 0u);
    EXPECT_EQ(EntryCount(dir.path()), 2u);  // the link and its folder
}

}  // namespace
