// The locations' tasks beside the window, without a window: a speaker's tasks run one after
// another in the order they were started, the wait ends at its bound, and an abandoned task
// asks nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVRConnect/VirtualClient.h"
#include "app/mainframe/LocationTasks.h"

namespace {

using namespace std::chrono_literals;

TEST(LocationTasksTest, ASpeakersTasksRunInTurnAndTheWaitEndsAtItsBound) {
    VirtualClient a(""), b("");
    LocationTasks tasks{WindowLink()};
    std::mutex lock;
    std::vector<std::string> order;
    const auto note = [&](const std::string& what) {
        const std::lock_guard<std::mutex> hold(lock);
        order.push_back(what);
    };
    // This task sleeps 300 ms, longer than the 100 ms bound of the first Wait, so it is still
    // running when that Wait returns.
    const auto first = tasks.Start(&a,
                                   [&](const std::function<bool()>&) {
                                       std::this_thread::sleep_for(300ms);
                                       note("a1");
                                   },
                                   {});
    // Started on the same speaker as the first, it runs only after that one, so it is unfinished
    // at the bound as well.
    const auto second = tasks.Start(&a, [&](const std::function<bool()>&) { note("a2"); }, {});
    const auto other = tasks.Start(&b, [&](const std::function<bool()>&) { note("b"); }, {});
    const auto start = std::chrono::steady_clock::now();
    // Each element tells whether that task ended within the bound; the 250 ms check shows Wait
    // returned at 100 ms rather than waiting for the 300 ms task.
    const std::vector<bool> ended = tasks.Wait({first, second, other}, 100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(ended, (std::vector<bool>{false, false, true})) << "the other speaker's task does not wait";
    EXPECT_TRUE(tasks.Uses(&a));
    EXPECT_FALSE(tasks.Uses(&b));
    EXPECT_EQ(tasks.Wait({first, second}, 2000ms), (std::vector<bool>{true, true}));
    // b comes first because another speaker's task does not queue behind a's; a1 precedes a2 in
    // the order they were started.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a1", "a2"}));
    EXPECT_FALSE(tasks.Uses(&a));
}

TEST(LocationTasksTest, AnAbandonedTaskAsksNothingMore) {
    VirtualClient a("");
    LocationTasks tasks{WindowLink()};
    std::atomic<int> asked{0};
    std::atomic<bool> started{false};
    // go_on is asked before every step; never stopped, each task would take 100 steps of 20 ms.
    const auto work = [&](const std::function<bool()>& go_on) {
        started = true;
        for (int i = 0; i < 100 && go_on(); ++i) {
            ++asked;
            std::this_thread::sleep_for(20ms);
        }
    };
    const auto first = tasks.Start(&a, work, {});
    const auto second = tasks.Start(&a, work, {});
    // Abandon is called only once the first task runs, so it is a running task's go_on that must
    // turn false.
    while (!started)
        std::this_thread::sleep_for(1ms);
    tasks.Abandon();
    EXPECT_EQ(tasks.Wait({first, second}, 1000ms), (std::vector<bool>{true, true}));
    // Summed over both tasks; a full run would reach 200.
    EXPECT_LT(asked.load(), 10);
    tasks.EndTasksOf(&a);
    EXPECT_FALSE(tasks.Uses(&a));
}

}  // namespace
