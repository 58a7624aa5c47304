// The program's watch on its own event loop (EventLoopGapWatch) with a real loop and window: a
// window that is made to stall shows as the longest gap, also a queued event's handler that
// blocks right after the start, and a loop kept busy without ever waiting; the start-up before
// the loop runs and a modal loop that runs on do not. The loop here goes to sleep when nothing
// is ready, as the program's does (the tests' usual pumping never waits).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/thread.h>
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
    // Runs an event loop of the program's kind until `done` (or 30 s): it waits for events
    // whenever nothing is ready.
    static bool RunLoopUntil(const std::function<bool()>& done) {
        const auto end = EventLoopGaps::Clock::now() + 30s;
        wxGUIEventLoop running;
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (done() || EventLoopGaps::Clock::now() >= end)
                running.Exit();
        });
        look.Start(10);
        if (!done())
            running.Run();
        return done();
    }
    // Runs the loop for a few of the watch's periods, so that it waits and ticks.
    static void LetItTick() {
        const auto end = EventLoopGaps::Clock::now() + 3 * EventLoopGapWatch::kPeriod;
        RunLoopUntil([&] { return EventLoopGaps::Clock::now() >= end; });
    }

    vn2test::ActiveEventLoop loop;
    wxFrame* frame = nullptr;
};

TEST_F(GapWatchTest, AModalLoopThatRunsOnIsNoGap) {
    EventLoopGapWatch watch;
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

// A window whose queued event's handler holds the GUI thread (a connect that waits) shows as the
// longest gap, also right after the start. What the program does before its loop runs is left
// out; a stall in the first seconds of the run went unseen when they were left out whatever held
// the thread.
TEST_F(GapWatchTest, AQueuedEventThatBlocksIsTheLongestGapAlsoRightAfterTheStart) {
    constexpr auto kStartUp = 500ms;
    constexpr auto kQueuedStall = 800ms;
    std::function<void()> on_thread_event;
    frame->Bind(wxEVT_THREAD, [&](wxThreadEvent&) { on_thread_event(); });
    // How the blocking handler comes to run on the GUI thread, from the window's event queue.
    const struct {
        const char* name;
        std::function<void(std::function<void()>)> queue;
    } rows[] = {
        {"a call queued on the window", [&](std::function<void()> handler) { frame->CallAfter(handler); }},
        {"an event queued by another thread",
         [&](std::function<void()> handler) {
             on_thread_event = std::move(handler);
             std::thread([this] { wxQueueEvent(frame, new wxThreadEvent); }).join();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EventLoopGapWatch watch;
        std::this_thread::sleep_for(kStartUp);  // the program's start-up, before its loop runs
        LetItTick();
        EXPECT_LT(watch.Gaps().Longest(), kStartUp) << "the start-up is left out";
        bool stalled = false;
        const auto before = EventLoopGaps::Clock::now();
        row.queue([&] {
            std::this_thread::sleep_for(kQueuedStall);
            stalled = true;
        });
        ASSERT_TRUE(RunLoopUntil([&] { return stalled; }));
        LetItTick();
        watch.Stop();
        EXPECT_GE(watch.Gaps().Longest(), kQueuedStall) << watch.Gaps().Summary();
        // It ended after the stall began.
        EXPECT_GE(watch.Gaps().LongestEndedAfter(), kStartUp + kQueuedStall);
        EXPECT_LE(watch.Gaps().LongestEndedAfter(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        EventLoopGaps::Clock::now() - before) +
                                                        kStartUp + 10s);
        EXPECT_NE(watch.Gaps().Summary().find("Longest event-loop gap: "), std::string::npos);
    }
}

// Stalls one after the other with no wait for events between them (a timer's handler that
// holds the thread, then the work it queued) are one stretch away from the loop, as a watch of
// the thread's system calls sees them: a tick of the watch's own timer between them split them
// (the panel said 0.8 to 3.5 s where that watch saw 4.6 to 16).
TEST_F(GapWatchTest, StallsOneAfterTheOtherWithoutAWaitAreOneGap) {
    constexpr auto kEach = 700ms;
    EventLoopGapWatch watch;
    ASSERT_TRUE(watch.WatchesWaits());
    LetItTick();
    bool done = false;
    wxTimer first;
    first.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        std::this_thread::sleep_for(kEach);
        frame->CallAfter([&] {
            std::this_thread::sleep_for(kEach);
            done = true;
        });
    });
    first.StartOnce(50);
    ASSERT_TRUE(RunLoopUntil([&] { return done; }));
    LetItTick();
    watch.Stop();
    EXPECT_GE(watch.Gaps().Longest(), 2 * kEach) << watch.Gaps().Summary();
}

// A loop that wakes at once from every wait (events keep coming while the thread hardly gets a
// processor) is hardly ever seen waiting: it counts as free only once its waits add up to what a
// watch of its system calls every 20 ms would see, so its word agrees with such a watch (it took
// each short wait for a free moment, and said 1.5 s where the watch saw 3.9 s).
TEST_F(GapWatchTest, WaitsTooShortToBeSeenLeaveTheLoopAway) {
    EventLoopGapWatch watch;
    LetItTick();
    const auto start = EventLoopGaps::Clock::now();
    for (int i = 0; i < 100; ++i) {
        // A wait that returns at once (events were waiting): on a busy machine a sleep of its
        // own would last as long as the processor was away, and be seen.
        watch.WaitBegins();
        watch.WaitEnded();
        const auto busy = EventLoopGaps::Clock::now() + 5ms;
        while (EventLoopGaps::Clock::now() < busy) {
        }
    }
    const auto away = EventLoopGaps::Clock::now() - start;
    LetItTick();
    watch.Stop();
    EXPECT_GE(watch.Gaps().Longest(), away / 2) << watch.Gaps().Summary();
}

}  // namespace
