// The event-loop gap bookkeeping: the longest time between two ticks, the stretch before the
// first tick (the program's start-up) left out, and the line written at exit.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/EventLoopGaps.h"

namespace {

using std::chrono::milliseconds;

struct GapCase {
    const char* name;
    std::vector<long long> ticks_ms;  // since start
    long long longest_ms;
    long long ended_ms;
};

class EventLoopGapsTest : public testing::TestWithParam<GapCase> {};

TEST_P(EventLoopGapsTest, RecordsTheLongestGapAfterTheFirstTick) {
    const GapCase& c = GetParam();
    const auto start = EventLoopGaps::Clock::now();
    EventLoopGaps gaps(start);
    for (long long t : c.ticks_ms)
        gaps.Tick(start + milliseconds(t));
    EXPECT_EQ(gaps.Longest(), milliseconds(c.longest_ms));
    EXPECT_EQ(gaps.LongestEndedAfter(), milliseconds(c.ended_ms));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventLoopGapsTest,
    testing::Values(GapCase{"NoTicks", {}, 0, 0}, GapCase{"OneTick", {100}, 0, 0},
                    GapCase{"EvenTicks", {0, 100, 200, 300}, 100, 100},
                    GapCase{"OneBlock", {0, 100, 3200, 3300}, 3100, 3200},
                    GapCase{"TheLongerOfTwoBlocks", {0, 2000, 2100, 6100, 6200, 7200}, 4000, 6100},
                    GapCase{"AnEqualLaterBlockKeepsTheFirst", {0, 1000, 2000}, 1000, 1000},
                    // Start-up blocks by design before the loop runs and ticks: not counted...
                    GapCase{"StartUpIsLeftOut", {4900, 5000, 5100}, 100, 5000},
                    GapCase{"NothingAfterStartUp", {4000}, 0, 0},
                    // ...a gap right after the first tick is, however soon it comes (a queued event
                    // whose handler blocks in the first seconds).
                    GapCase{"AGapRightAfterTheFirstTick", {300, 400, 2400, 2500}, 2000, 2400},
                    GapCase{"AGapAfterALongStartUp", {4900, 5000, 12000, 12100}, 7000, 12000}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// The loop's waits: a tick where it goes to sleep, Resume where it wakes. A wait of any length is
// no gap; the time it is away between two waits is.
TEST(EventLoopGaps, AWaitIsNoGapTheTimeBetweenWaitsIs) {
    const auto start = EventLoopGaps::Clock::now();
    const auto at = [&](long long ms) { return start + milliseconds(ms); };
    EventLoopGaps gaps(start);
    gaps.Resume(at(50));  // before the first tick: the start-up, left out
    gaps.Tick(at(100));
    gaps.Resume(at(9100));  // nine seconds with nothing to do
    gaps.Tick(at(9300));
    EXPECT_EQ(gaps.Longest(), milliseconds(200));
    gaps.Resume(at(9400));
    gaps.Tick(at(11900));  // busy without a wait
    EXPECT_EQ(gaps.Longest(), milliseconds(2500));
    EXPECT_EQ(gaps.LongestEndedAfter(), milliseconds(11900));
}

TEST(EventLoopGaps, TheExitLineGivesMillisecondsAndTheTimeWithoutTheLocale) {
    const auto start = EventLoopGaps::Clock::now();
    EventLoopGaps gaps(start);
    EXPECT_EQ(gaps.Summary(), "Longest event-loop gap: 0 ms (ended 0.0 s after start)");
    gaps.Tick(start + milliseconds(45000));
    gaps.Tick(start + milliseconds(45123));
    gaps.Tick(start + milliseconds(45223));
    EXPECT_EQ(gaps.Summary(), "Longest event-loop gap: 123 ms (ended 45.1 s after start)");
}

}  // namespace
