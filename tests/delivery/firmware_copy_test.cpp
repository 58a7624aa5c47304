// The firmware copy of the USB firmware disk, on its own thread: staged in a hidden file on the
// drive, flushed, then renamed; a stop or a failure leaves the drive as it was, with no
// temporary; only a regular file is copied; and which root files count as firmware or EQ files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/delivery/FirmwareCopy.h"
#include "app/delivery/NewFWUSB.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using Result = FirmwareCopyOutcome::Result;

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

struct CopyFixture : testing::Test {
    CopyFixture() { fs::create_directory(drive()); }
    ~CopyFixture() override { SetFirmwareCopyChunkPause(std::chrono::milliseconds(0)); }

    fs::path drive() const { return dir / "drive"; }
    // Everything in the drive's root, hidden files included.
    std::vector<std::string> DriveFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(drive()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs a copy to its end (or until `while_running` has run and stopped it).
    FirmwareCopyOutcome Copy(const fs::path& source, bool clean_root = false,
                             const std::function<void(FirmwareCopy&)>& while_running = {}) {
        std::promise<FirmwareCopyOutcome> result;
        auto future = result.get_future();
        FirmwareCopyRequest request{source.string(), (drive() / "VN2V130.bin").string(), drive().string(),
                                    clean_root};
        FirmwareCopy copy(request, [&](const FirmwareCopyOutcome& outcome) { result.set_value(outcome); });
        if (while_running)
            while_running(copy);
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    vn2test::TempDir dir;
};

std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST_F(CopyFixture, CopiesWholeAndLeavesNoTemporary) {
    const std::string bytes = Bytes(3 * 1024 * 1024 + 17);
    vn2test::WriteFile(dir / "VN2V130.bin", bytes);
    vn2test::WriteFile(drive() / "VN2V130.bin", "old");
    vn2test::WriteFile(drive() / "other.bin", "kept");
    const FirmwareCopyOutcome outcome = Copy(dir / "VN2V130.bin");
    EXPECT_EQ(outcome.result, Result::copied) << outcome.reason;
    EXPECT_EQ(vn2test::ReadFile(drive() / "VN2V130.bin"), bytes);
    EXPECT_EQ(DriveFiles(), (std::vector<std::string>{"VN2V130.bin", "other.bin"}));
}

TEST_F(CopyFixture, CleaningTheRootComesOnlyOnceTheCopyIsWhole) {
    vn2test::WriteFile(dir / "VN2V130.bin", "new firmware");
    vn2test::WriteFile(drive() / "VN2V128.bin", "old firmware");
    vn2test::WriteFile(drive() / "photo.bin", "x");
    vn2test::WriteFile(drive() / "a.oveq", "eq");
    EXPECT_EQ(Copy(dir / "VN2V130.bin", true).result, Result::copied);
    EXPECT_EQ(DriveFiles(), (std::vector<std::string>{"VN2V130.bin"}));

    // A source that cannot be read clears nothing.
    vn2test::WriteFile(drive() / "VN2V128.bin", "old firmware");
    EXPECT_EQ(Copy(dir / "missing.bin", true).result, Result::source_failed);
    EXPECT_EQ(DriveFiles(), (std::vector<std::string>{"VN2V128.bin", "VN2V130.bin"}));
}

// What is not a regular file is refused at once, never waited on: a FIFO without a writer
// would hold an open (and a read) for ever.
TEST_F(CopyFixture, OnlyARegularFileIsCopied) {
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.bin");
    struct Row {
        fs::path source;
        std::string reason;
    };
    const Row rows[] = {
        {dir / "fifo.bin", "it is a FIFO (named pipe), not a regular file"},
        {dir / "folder.bin", "it is a folder, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {dir / "missing.bin", "No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source.string());
        const auto start = std::chrono::steady_clock::now();
        const FirmwareCopyOutcome outcome = Copy(row.source);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(outcome.result, Result::source_failed);
        EXPECT_EQ(outcome.reason, row.reason);
        EXPECT_EQ(FirmwareCopyMessage(outcome, row.source.string()),
                  "Unable to read the firmware file " + row.source.string() + " (" + row.reason + ").");
        EXPECT_TRUE(DriveFiles().empty());
    }
}

TEST_F(CopyFixture, AStopMidCopyLeavesTheDriveAsItWas) {
    vn2test::WriteFile(dir / "VN2V130.bin", Bytes(40 * 1024 * 1024));
    vn2test::WriteFile(drive() / "VN2V130.bin", "old");
    SetFirmwareCopyChunkPause(std::chrono::milliseconds(20));
    std::chrono::steady_clock::duration stopping{};
    const FirmwareCopyOutcome outcome = Copy(dir / "VN2V130.bin", false, [&](FirmwareCopy& copy) {
        for (int i = 0; i < 500 && copy.Copied() < 4 * 1024 * 1024; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(copy.Copied(), 4u * 1024 * 1024) << "the copy did not get going";
        EXPECT_LT(copy.Copied(), copy.Total());
        const auto start = std::chrono::steady_clock::now();
        copy.Stop();
        EXPECT_TRUE(copy.Ended(std::chrono::seconds(5)));
        stopping = std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(outcome.result, Result::stopped);
    EXPECT_LT(stopping, std::chrono::seconds(2));
    EXPECT_EQ(DriveFiles(), (std::vector<std::string>{"VN2V130.bin"})) << "a temporary was left";
    EXPECT_EQ(vn2test::ReadFile(drive() / "VN2V130.bin"), "old");
}

// What the display's loss and the main window's ending call: every copy stops and its
// temporary goes before it returns.
TEST_F(CopyFixture, StoppingEveryCopyRemovesTheirTemporaries) {
    vn2test::WriteFile(dir / "VN2V130.bin", Bytes(40 * 1024 * 1024));
    SetFirmwareCopyChunkPause(std::chrono::milliseconds(20));
    const FirmwareCopyOutcome outcome = Copy(dir / "VN2V130.bin", false, [&](FirmwareCopy& copy) {
        for (int i = 0; i < 500 && copy.Copied() < 2 * 1024 * 1024; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(DriveFiles().size(), 1u);
        EXPECT_EQ(DriveFiles()[0].rfind(".VN2V130.bin.tmp-", 0), 0u) << DriveFiles()[0];
        StopFirmwareDiskCopies();
        EXPECT_TRUE(copy.Ended());
        EXPECT_TRUE(DriveFiles().empty());
    });
    EXPECT_EQ(outcome.result, Result::stopped);
    StopFirmwareDiskCopies();  // none left: returns at once
}

// A copy cut short by the program's death leaves its temporary; the next copy onto the drive
// removes it (and another one's of a firmware or EQ name), and nothing else that is hidden.
TEST_F(CopyFixture, TheNextCopyRemovesWhatACopyCutShortLeft) {
    vn2test::WriteFile(dir / "VN2V130.bin", "fw");
    vn2test::WriteFile(drive() / ".VN2V130.bin.tmp-a1B2c3", "half");
    vn2test::WriteFile(drive() / ".VN2V129.BIN.tmp-zzzzzz", "half");
    vn2test::WriteFile(drive() / ".export.oveq.tmp-q1w2e3", "half");
    vn2test::WriteFile(drive() / ".notes.txt.tmp-a1B2c3", "not ours");
    vn2test::WriteFile(drive() / ".VN2V130.bin.tmp-toolong1", "not ours");
    EXPECT_EQ(Copy(dir / "VN2V130.bin").result, Result::copied);
    EXPECT_EQ(DriveFiles(), (std::vector<std::string>{".VN2V130.bin.tmp-toolong1", ".notes.txt.tmp-a1B2c3",
                                                      "VN2V130.bin"}));
}

TEST_F(CopyFixture, ADriveThatWentAwayIsNamedSo) {
    vn2test::WriteFile(dir / "VN2V130.bin", Bytes(8 * 1024 * 1024));
    SetFirmwareCopyChunkPause(std::chrono::milliseconds(20));
    const FirmwareCopyOutcome outcome = Copy(dir / "VN2V130.bin", false, [&](FirmwareCopy& copy) {
        for (int i = 0; i < 500 && copy.Copied() < 2 * 1024 * 1024; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // As a pulled stick's mount point empties: the folder goes with the staged file in it.
        fs::remove_all(drive());
    });
    EXPECT_EQ(outcome.result, Result::drive_removed) << outcome.reason;
    EXPECT_EQ(FirmwareCopyMessage(outcome, "x"),
              "The USB drive was removed before the firmware file was copied to it completely. Please insert "
              "it and try again.");
}

}  // namespace
