// The outside watch on another process's event loop (support/event_wait_watch.h), against a
// child process that waits for events on two descriptors and is told to stall: by sleeping, by
// computing, or by waiting for one descriptor only (a blocking call with a time-out, not its
// loop).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/event_wait_watch.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using vn2test::EventWaitWatch;

constexpr auto kStall = 1000ms;

// A child that waits for commands in a loop of poll() on two descriptors with a short
// time-out; each command stalls it for kStall and is answered with a byte once over.
class LoopChild {
public:
    LoopChild() {
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0 || ::pipe(never) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(to_child[1]);
            ::close(from_child[0]);
            Loop();
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
    }
    ~LoopChild() {
        if (pid > 0) {
            ::close(to_child[1]);  // the child ends when it reads the end
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid; }
    // Sends a command and waits for the child to come back from its stall.
    bool Stall(char how) {
        if (::write(to_child[1], &how, 1) != 1)
            return false;
        pollfd done{from_child[0], POLLIN, 0};
        char answer = 0;
        return ::poll(&done, 1, 60000) == 1 && ::read(from_child[0], &answer, 1) == 1 && answer == how;
    }

private:
    [[noreturn]] void Loop() {
        pollfd fds[2] = {{to_child[0], POLLIN, 0}, {never[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, 50) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP)))
                continue;
            char how = 0;
            if (::read(to_child[0], &how, 1) != 1)
                ::_exit(0);
            const auto end = std::chrono::steady_clock::now() + kStall;
            if (how == 's') {
                std::this_thread::sleep_for(kStall);
            } else if (how == 'c') {
                volatile unsigned long n = 0;
                while (std::chrono::steady_clock::now() < end)
                    n = n + 1;
            } else if (how == '1') {
                while (std::chrono::steady_clock::now() < end)
                    ::poll(&fds[1], 1, 100);
            }
            if (::write(from_child[1], &how, 1) != 1)
                ::_exit(1);
        }
    }

    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    int never[2] = {-1, -1};
    pid_t pid = -1;
};

struct StallCase {
    const char* name;
    char how;
};

class EventWaitWatchTest : public testing::TestWithParam<StallCase> {};

TEST_P(EventWaitWatchTest, AStallShowsAsTimeAwayFromTheLoop) {
    LoopChild child;
    ASSERT_GT(child.Pid(), 0);
    EventWaitWatch watch(child.Pid(), child.Pid(), 10ms);
    ASSERT_TRUE(vn2test::WaitUntil([&] { return watch.WaitsSeen() >= 3; }, 30000ms)) << "never seen waiting";
    ASSERT_TRUE(child.Stall(GetParam().how));
    // Back in its loop afterwards, and seen there.
    const long before = watch.WaitsSeen();
    ASSERT_TRUE(vn2test::WaitUntil([&] { return watch.WaitsSeen() > before; }, 30000ms));
    watch.Stop();
    EXPECT_GE(watch.Longest(), kStall);
}

INSTANTIATE_TEST_SUITE_P(Stalls, EventWaitWatchTest,
                         testing::Values(StallCase{"Sleeping", 's'}, StallCase{"Computing", 'c'},
                                         StallCase{"WaitingForOneDescriptor", '1'}),
                         [](const testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EventWaitWatch, ALoopThatKeepsWaitingShowsNoStall) {
    LoopChild child;
    ASSERT_GT(child.Pid(), 0);
    EventWaitWatch watch(child.Pid(), child.Pid(), 10ms);
    ASSERT_TRUE(vn2test::WaitUntil([&] { return watch.WaitsSeen() >= 50; }, 60000ms));
    watch.Stop();
    // Its loop comes back every 50 ms; a stall of the test's own making is twenty times that.
    EXPECT_LT(watch.Longest(), kStall);
}

TEST(EventWaitWatch, ReadsTheSystemCallLine) {
    const auto call = [](long number, const char* args) { return std::to_string(number) + " " + args; };
    const struct Row {
        std::string line;
        bool waiting;
    } rows[] = {
        {call(SYS_ppoll, "0x55d0c0a1b2c0 0x3 0x0 0x0 0x8 0x0 0x7ffd2a0 0x7f12"), true},  // three descriptors
        {call(SYS_ppoll, "0x55d0c0a1b2c0 0x2 0x0 0x0 0x8 0x0 0x7ffd2a0 0x7f12"), true},  // two
        {call(SYS_ppoll, "0x55d0c0a1b2c0 0x1 0x7ffd 0x0 0x8 0x0 0x7ffd2a0 0x7f12"),
         false},  // one: not a loop
        {call(SYS_epoll_pwait, "0x5 0x7ffef7fd2d00 0x100 0x1c9ec 0x1 0x0 0x7ffe 0x7fc4"), true},
        {call(SYS_pselect6, "0x9 0x7ffd 0x0 0x0 0x7ffd 0x0 0x7ffd2a0 0x7f12"), true},
        {call(SYS_futex, "0x55d0c0a1b2c0 0x80 0x0 0x0 0x0 0x0 0x7ffd2a0 0x7f12"), false},
        {call(SYS_read, "0x3 0x7ffd 0x400 0x0 0x0 0x0 0x7ffd2a0 0x7f12"), false},
        {"running", false},
        {"-1 0x7ffd2a0 0x7f12", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(EventWaitWatch::IsEventWait(row.line), row.waiting);
    }
}

}  // namespace
