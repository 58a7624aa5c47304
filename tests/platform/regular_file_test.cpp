// Reading a file the user chose as a whole: a regular file is read once, at its size; anything
// else is refused at once, before a byte is read, and so is a file beyond the bound.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/regular_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(RegularFile, ARegularFileIsReadWholeAndAnythingElseIsRefusedAtOnce) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "image.bin", std::string(3000, 'x'));
    vn2test::WriteFile(dir / "empty.bin", "");
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);  // no writer ever comes
    fs::create_directory(dir / "folder.bin");
    struct Case {
        const char* name;
        std::uintmax_t bound;
        std::optional<RegularFileError::Kind> refused;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"image.bin", 3000, std::nullopt, 3000},
        {"empty.bin", 3000, std::nullopt, 0},
        {"image.bin", 2999, RegularFileError::Kind::TooLarge, 3000},
        {"pipe.bin", 3000, RegularFileError::Kind::NotRegular, 0},
        {"folder.bin", 3000, RegularFileError::Kind::NotRegular, 0},
        {"missing.bin", 3000, RegularFileError::Kind::CannotOpen, 0},
        {"/dev/zero", 3000, RegularFileError::Kind::NotRegular, 0},
    };
    for (const Case& c : cases) {
        const fs::path path = c.name[0] == '/' ? fs::path(c.name) : dir / c.name;
        SCOPED_TRACE(path.string());
        const auto began = std::chrono::steady_clock::now();
        try {
            const std::string bytes = ReadRegularFile(path.string(), c.bound);
            EXPECT_FALSE(c.refused) << "read";
            EXPECT_EQ(bytes.size(), c.size);
            EXPECT_EQ(bytes.capacity() < c.size + 64, true) << "held more than its size";
        } catch (const RegularFileError& e) {
            ASSERT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.What(), *c.refused) << e.what();
            if (e.What() == RegularFileError::Kind::TooLarge) {
                EXPECT_EQ(e.Size(), c.size);
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    }
}

}  // namespace
