// The recovery file that keeps unsaved changes when the panel must end without asking: its
// name, and that it never replaces a file that is there.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// tm counts years from 1900 and months from 0, so At(2024, 3, 7, ...) sets tm_year 124 and tm_mon
// 2; every other field is zero.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Attempt 1 gives the plain name; a later attempt adds its number inside the parentheses.
struct NameCase {
    std::string base;
    int attempt;
    std::string expected;
};

class RecoveryNameTest : public testing::TestWithParam<NameCase> {};

// Every case uses 2024-03-07 09:05:02, which the name shows zero-padded as "09-05-02".
TEST_P(RecoveryNameTest, Name) {
    const NameCase& c = GetParam();
    EXPECT_EQ(RecoveryFileName(c.base, At(2024, 3, 7, 9, 5, 2), c.attempt), c.expected)
        << "base \"" << c.base << "\"";
}

// Characters a file name cannot hold, and the tab, become '_'. Leading blanks and dots and
// trailing blanks are dropped, and a base left empty becomes "Configuration".
INSTANTIATE_TEST_SUITE_P(
    Names, RecoveryNameTest,
    testing::Values(
        NameCase{"room a", 1, "room a (recovered 2024-03-07 09-05-02).orvane"},
        NameCase{"room a", 2, "room a (recovered 2024-03-07 09-05-02, 2).orvane"},
        NameCase{"New Configuration", 1, "New Configuration (recovered 2024-03-07 09-05-02).orvane"},
        // What a file name cannot hold, here or on the other desktops.
        NameCase{"A/B\\C:D*E?F\"G<H>I|J", 1, "A_B_C_D_E_F_G_H_I_J (recovered 2024-03-07 09-05-02).orvane"},
        NameCase{"tab\there", 1, "tab_here (recovered 2024-03-07 09-05-02).orvane"},
        // Not a hidden file, no blanks at the ends.
        NameCase{" ..studio  ", 1, "studio (recovered 2024-03-07 09-05-02).orvane"},
        NameCase{"", 1, "Configuration (recovered 2024-03-07 09-05-02).orvane"},
        NameCase{"...", 1, "Configuration (recovered 2024-03-07 09-05-02).orvane"},
        NameCase{"Régie Süd", 1, "Régie Süd (recovered 2024-03-07 09-05-02).orvane"}));

// The base is 105 bytes: 99 'a', then 'é' in bytes 100 and 101, then "tail". The expected name
// keeps only the 99 'a', so the cut falls before the 'é' and not through it.
TEST(RecoveryName, ALongNameIsCutBetweenCharacters) {
    std::string base(99, 'a');
    base += "é";  // two bytes that straddle the limit of 100
    base += "tail";
    const std::string name = RecoveryFileName(base, At(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(name, std::string(99, 'a') + " (recovered 2024-01-02 03-04-05).orvane");
}

// The folder does not exist yet. Each write must load back equal to what was written.
TEST(RecoveryFile, WrittenBesideOthersNeverOverThem) {
    vn2test::TempDir dir;
    const fs::path folder = dir / "Documents";  // made when missing
    ConfigInfo config;
    config.Name = "Studio";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Mix";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    const std::time_t now = std::time(nullptr);

    const std::string first = WriteRecoveryFile(folder.string(), "room", config, now);
    EXPECT_EQ(fs::path(first).parent_path(), folder);
    EXPECT_EQ(LoadConfigFile(first), config);

    // Same second, same base: the next name; the first file stays as it was.
    ConfigInfo later = config;
    later.Name = "Studio 2";
    // The same second and the same base would give the first name again, so the write must choose
    // the ", 2" name and leave the first file untouched.
    const std::string second = WriteRecoveryFile(folder.string(), "room", later, now);
    EXPECT_NE(second, first);
    EXPECT_NE(second.find(", 2).orvane"), std::string::npos) << second;
    EXPECT_EQ(LoadConfigFile(first).Name, "Studio");
    EXPECT_EQ(LoadConfigFile(second).Name, "Studio 2");
    // Only the two files: the save's temporary file went.
    int files = 0;
    // Counts every entry in the folder. Exactly two means no temporary file from the save was left
    // behind.
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

// The folder would have to be made under a plain file, which cannot be done, so the write throws.
TEST(RecoveryFile, AFolderThatCannotBeWrittenThrows) {
    vn2test::TempDir dir;
    const fs::path blocker = dir / "not a folder";
    vn2test::WriteFile(blocker, "x");
    EXPECT_THROW(
        WriteRecoveryFile((blocker / "Documents").string(), "room", ConfigInfo{}, std::time(nullptr)),
        std::runtime_error);
}

}  // namespace

namespace {

// The folders are tried in order. The first lies under a plain file, so the file must land in the
// second.
TEST(RecoveryFile, GoesToTheFirstFolderThatTakesIt) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "plain-file", "x");
    const std::string blocked = (dir / "plain-file" / "Documents").string();  // cannot be made
    const std::string settings = (dir / "settings").string();
    ConfigInfo config;
    config.Name = "Studio";
    const std::time_t now = std::time(nullptr);

    const std::string path = WriteRecoveryFileInFirst({blocked, settings}, "room", config, now);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(settings));
    EXPECT_EQ(LoadConfigFile(path), config);

    const std::string also_blocked = (dir / "plain-file" / "tmp").string();
    // When no folder takes the file, the error's message must name each folder, followed by ": ".
    try {
        WriteRecoveryFileInFirst({blocked, also_blocked}, "room", config, now);
        ADD_FAILURE() << "written";
    } catch (const ConfigFileError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(blocked + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(also_blocked + ": "), std::string::npos) << text;
    }
}

}  // namespace
