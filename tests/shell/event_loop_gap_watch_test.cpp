// The program's watch on its own event loop (EventLoopGapWatch) with a real timer and window: a
// window that is made to stall shows as the longest gap, a modal loop that runs on does not.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "app/shell/EventLoopGapWatch.h"
#include "support/gui_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStall = 1500ms;

class GapWatchTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Gap watch");
        frame->Show();
        vn2test::PumpEvents(50);
    }
    void TearDown() override {
        frame->Destroy();
        vn2test::PumpEvents(20);
    }
    // Runs the loop for a few of the watch's periods, so that it ticks.
    static void LetItTick() {
        const auto end = EventLoopGaps::Clock::now() + 3 * EventLoopGapWatch::kPeriod;
        vn2test::PumpUntil([&] { return EventLoopGaps::Clock::now() >= end; }, 30000);
    }

    vn2test::ActiveEventLoop loop;
    wxFrame* frame = nullptr;
};

TEST_F(GapWatchTest, AWindowThatStallsIsTheLongestGap) {
    EventLoopGapWatch watch(0ms);
    LetItTick();
    bool stalled = false;
    const auto before = EventLoopGaps::Clock::now();
    frame->CallAfter([&] {
        std::this_thread::sleep_for(kStall);  // the window's handler holds the GUI thread
        stalled = true;
    });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return stalled; }, 30000));
    LetItTick();
    watch.Stop();
    EXPECT_GE(watch.Gaps().Longest(), kStall);
    // It ended after the stall began.
    EXPECT_GE(watch.Gaps().LongestEndedAfter(), kStall);
    EXPECT_LE(
        watch.Gaps().LongestEndedAfter(),
        std::chrono::duration_cast<std::chrono::milliseconds>(EventLoopGaps::Clock::now() - before) + 10s);
    EXPECT_NE(watch.Gaps().Summary().find("Longest event-loop gap: "), std::string::npos);
}

TEST_F(GapWatchTest, AModalLoopThatRunsOnIsNoGap) {
    EventLoopGapWatch watch(0ms);
    LetItTick();
    wxDialog dialog(frame, wxID_ANY, "Waiting");
    wxTimer end_it;
    end_it.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
    end_it.StartOnce(static_cast<int>(std::chrono::milliseconds(kStall).count()));
    const auto start = EventLoopGaps::Clock::now();
    const vn2test::RealDialogs shown(dialog);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_GE(EventLoopGaps::Clock::now() - start, kStall);
    LetItTick();
    watch.Stop();
    // The watch ticked inside the dialog's loop: had it not, the gap would span the dialog.
    EXPECT_LT(watch.Gaps().Longest(), kStall);
}

TEST_F(GapWatchTest, AStallWithinTheSettleTimeIsNotCounted) {
    constexpr auto kSettle = 60s;
    const auto start = EventLoopGaps::Clock::now();
    EventLoopGapWatch watch(kSettle);
    LetItTick();
    bool stalled = false;
    frame->CallAfter([&] {
        std::this_thread::sleep_for(kStall);
        stalled = true;
    });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return stalled; }, 30000));
    LetItTick();
    watch.Stop();
    ASSERT_LT(EventLoopGaps::Clock::now() - start, kSettle);
    EXPECT_EQ(watch.Gaps().Longest(), 0ms);
}

}  // namespace
