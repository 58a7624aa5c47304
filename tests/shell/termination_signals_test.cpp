// SIGINT, SIGTERM and SIGHUP reach the watcher thread instead of ending the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "app/shell/TerminationSignals.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(TerminationSignals, EachSignalReachesTheWatcherAndTheProcessLives) {
    // This test binary has only its main thread here, so blocking in it blocks everywhere.
    BlockTerminationSignals();
    // The watcher's callback and the test both touch the received list, so every access is made
    // under the mutex.
    std::mutex mutex;
    std::vector<int> received;
    {
        TerminationSignalWatcher watcher(
            [&](int signal_number) {
                std::lock_guard lock(mutex);
                received.push_back(signal_number);
            },
            20ms);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(sig);
            // The count is taken before each signal, so the wait below checks for exactly one new
            // arrival.
            const std::size_t before = [&] {
                std::lock_guard lock(mutex);
                return received.size();
            }();
            // The signal is blocked, so it reaches the watcher rather than ending the process.
            ASSERT_EQ(kill(getpid(), sig), 0);
            ASSERT_TRUE(vn2test::WaitUntil(
                [&] {
                    std::lock_guard lock(mutex);
                    return received.size() == before + 1;
                },
                5000ms));
            std::lock_guard lock(mutex);
            EXPECT_EQ(received.back(), sig);
        }
        watcher.Stop();
        watcher.Stop();  // a second stop is harmless
    }
    // The watcher is destroyed at the end of its scope; exactly three signals, one of each kind,
    // were received.
    EXPECT_EQ(received.size(), 3u);
}

TEST(TerminationSignals, AHandlerThatThrowsDoesNotEndTheWatcher) {
    BlockTerminationSignals();
    std::atomic<int> calls{0};
    TerminationSignalWatcher watcher(
        [&](int) {
            ++calls;
            throw std::runtime_error("window gone");
        },
        20ms);
    // The callback throws every time; the second signal still being counted shows the watcher kept
    // running after the first throw.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(kill(getpid(), SIGTERM), 0);
        ASSERT_TRUE(vn2test::WaitUntil([&] { return calls.load() == i; }, 5000ms));
    }
}

}  // namespace
