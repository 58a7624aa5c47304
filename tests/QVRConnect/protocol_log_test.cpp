// The process-wide protocol log: bound, order, time stamps and the log file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/stdpaths.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/Utf8.h"
#include "support/test_support.h"

using namespace std::chrono;
using namespace std::string_literals;

// The log is process-wide and holds at most 1000 entries. Appending 1001 (0 through 1000) drops
// the oldest one and also pushes out anything earlier tests left.
TEST(ProtocolLog, KeepsTheLastThousandEntries) {
    for (int i = 0; i <= 1000; ++i)
        AppendMessageLog("bound-" + std::to_string(i), "N/A");
    const auto log = CopyMessageLog();
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.front().message, "bound-1");  // bound-0 was pushed out
    EXPECT_EQ(log.back().message, "bound-1000");
    EXPECT_EQ(log.back().response, "N/A");
}

// Four threads of 250 make exactly the 1000-entry cap. So if nothing is lost, the log holds only
// this test's entries, each starting with "thread-".
TEST(ProtocolLog, ConcurrentAppendersLoseNothingAndStayBounded) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                AppendMessageLog("thread-" + std::to_string(t), std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    const auto log = CopyMessageLog();
    ASSERT_EQ(log.size(), 1000u);
    // Each thread's entries keep their own order.
    std::vector<int> next(4, 0);
    for (const auto& e : log) {
        ASSERT_EQ(e.message.rfind("thread-", 0), 0u) << e.message;
        // The last character is the thread digit, which works because t stays below 10.
        const int t = e.message.back() - '0';
        // Threads may interleave in any way, but within one thread the responses must count up
        // from 0 with no gaps.
        EXPECT_EQ(e.response, std::to_string(next[t]));
        ++next[t];
    }
}

// The builder runs inside AppendMessageLogWith. If it throws, the exception reaches the caller and
// the log is left as it was.
TEST(ProtocolLog, BuilderThatThrowsAppendsNothing) {
    AppendMessageLog("before", "N/A");
    EXPECT_THROW(
        AppendMessageLogWith([]() -> MessageLogEntry { throw std::runtime_error("remote_endpoint"); }),
        std::runtime_error);
    EXPECT_EQ(CopyMessageLog().back().message, "before");
    AppendMessageLogWith([] { return MessageLogEntry{"built", "ok"}; });
    EXPECT_EQ(CopyMessageLog().back().message, "built");
}

// The stamp is taken when each entry is appended. So in log order the stamps never decrease and
// stay between before and after.
TEST(ProtocolLog, StampedEntriesTakeTheTimeOfAppendingAndStayInTimeOrder) {
    const std::string before = FormatLogTimestamp(system_clock::now());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                AppendStampedMessageLog({": ", "stamped-", std::to_string(t)}, std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    const std::string after = FormatLogTimestamp(system_clock::now());
    const auto log = CopyMessageLog();
    ASSERT_EQ(log.size(), 1000u);
    std::string previous = before;
    for (const auto& e : log) {
        // "2024-11-08 13:45:12.345: stamped-N"
        ASSERT_EQ(e.message.size(), 23u + 2 + 9) << e.message;
        const std::string stamp = e.message.substr(0, 23);
        EXPECT_EQ(e.message.substr(23, 10), ": stamped-") << e.message;
        // Plain string comparison matches time order because every field is zero-padded and
        // fixed-width, most significant first.
        EXPECT_LE(previous, stamp);  // the text sorts as the time does
        EXPECT_LE(stamp, after);
        previous = stamp;
    }
}

struct StampCase {
    system_clock::time_point when;
    std::string text;
};

// Lets gtest show the expected text, rather than raw bytes, when naming a failing parameter.
void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.text;
}

class LogTimestampTest : public testing::TestWithParam<StampCase> {};

TEST_P(LogTimestampTest, IsUtcToTheMillisecond) {
    EXPECT_EQ(FormatLogTimestamp(GetParam().when), GetParam().text);
}

// Zero is the epoch. 951868799 seconds is the last second of the leap day in 2000, and 999999
// microseconds stays .999 instead of rolling over into March.
INSTANTIATE_TEST_SUITE_P(
    Examples, LogTimestampTest,
    testing::Values(StampCase{system_clock::time_point{}, "1970-01-01 00:00:00.000"},
                    StampCase{system_clock::time_point{seconds(1731073512) + milliseconds(345)},
                              "2024-11-08 13:45:12.345"},
                    // Cut, not rounded, to whole milliseconds.
                    StampCase{system_clock::time_point{seconds(951868799) + microseconds(999999)},
                              "2000-02-29 23:59:59.999"},
                    StampCase{system_clock::time_point{seconds(951868799) + milliseconds(7)},
                              "2000-02-29 23:59:59.007"}));

struct PointerCase {
    std::uintptr_t value;
    std::string text;
};

void PrintTo(const PointerCase& c, std::ostream* os) {
    *os << c.text;
}

class PointerFormatTest : public testing::TestWithParam<PointerCase> {};

TEST_P(PointerFormatTest, SixteenUpperCaseHexDigits) {
    // The value is zero-padded to 16 upper-case hex digits, so the all-ones row gives sixteen F's.
    EXPECT_EQ(qvr::FormatPointer(reinterpret_cast<const void*>(GetParam().value)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Examples, PointerFormatTest,
                         testing::Values(PointerCase{0, "0000000000000000"},
                                         PointerCase{0xabcdef, "0000000000ABCDEF"},
                                         PointerCase{0x7ffd12345678, "00007FFD12345678"},
                                         PointerCase{~std::uintptr_t{0}, "FFFFFFFFFFFFFFFF"}));

// Writing 1000 entries replaces every earlier one, so the file is fully known. The "s" literal
// keeps the NUL inside the last response.
TEST(ProtocolLogFile, WritesTwoLinesPerEntryOldestFirst) {
    // Fill the log with entries of this test only, so the file content is known.
    for (int i = 0; i < 1000; ++i)
        AppendMessageLog("m" + std::to_string(i), i == 999 ? "cut\0hidden"s : "r" + std::to_string(i));
    vn2test::TempDir dir;
    // Setting the flag first shows that a successful write clears it.
    SetLogDumpFlag(true);
    ASSERT_TRUE(WriteProtocolLogFile(dir.path()));
    EXPECT_FALSE(GetLogDumpFlag());
    const std::string text = vn2test::ReadFile(dir / "orvane_log.txt");
    std::string expected;
    for (int i = 0; i < 999; ++i)
        expected += "Message: m" + std::to_string(i) + "\n    Response: r" + std::to_string(i) + "\n";
    expected += "Message: m999\n    Response: cut\n";  // written up to the first NUL
    EXPECT_EQ(text, expected);
    // No temporary file is left beside it.
    int files = 0;
    // One entry in the folder means the write left nothing beside orvane_log.txt.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// The log is process-wide and cannot be emptied from here, so this test is meaningful only when
// nothing has been appended before it.
TEST(ProtocolLogFile, EmptyLogGivesEmptyFile) {
    if (!CopyMessageLog().empty())
        GTEST_SKIP() << "another test of this process has written to the log";
    vn2test::TempDir dir;
    ASSERT_TRUE(WriteProtocolLogFile(dir.path()));
    EXPECT_EQ(vn2test::ReadFile(dir / "orvane_log.txt"), "");
}

TEST(ProtocolLogFile, FailedOpenStillClearsTheFlag) {
    vn2test::TempDir dir;
    SetLogDumpFlag(true);
    // A folder that does not exist makes the write return false and leaves it uncreated, yet the
    // flag is still cleared.
    EXPECT_FALSE(WriteProtocolLogFile(dir / "missing" / "folder"));
    EXPECT_FALSE(GetLogDumpFlag());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(ProtocolLogFile, DefaultGoesToTheApplicationDocumentsFolder) {
    AppendMessageLog("documents", "N/A");
    SetLogDumpFlag(true);
    // With no folder given, the write goes to wxWidgets' application documents folder. The return
    // value is ignored here, and the content is checked instead.
    WriteProtocolLogFile();
    EXPECT_FALSE(GetLogDumpFlag());
    const std::string folder = ToUtf8(wxStandardPaths::Get().GetAppDocumentsDir());
    // HOME is the test's own folder, never the user's.
    ASSERT_EQ(folder.rfind(std::getenv("HOME"), 0), 0u) << folder;
    const std::string text = vn2test::ReadFile(std::filesystem::path(folder) / "orvane_log.txt");
    EXPECT_NE(text.find("Message: documents\n    Response: N/A\n"), std::string::npos);
}
