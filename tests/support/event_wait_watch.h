#pragma once
// Watches from outside whether a thread of another process keeps coming back to wait for
// events, without the process's own word: every few milliseconds it reads the system call the
// thread is in (/proc/PID/task/TID/syscall). The thread waits for events when it sits in poll,
// ppoll, select, pselect6 or epoll_wait with more than one descriptor (an event loop watches
// its wake-up descriptor and at least one more, such as the X connection; a blocking call that
// waits for one socket with a time-out does not count). The longest time between two samples
// that found it waiting is how long, at least, it stayed away from its event loop.
//
// Needs the right to read the thread's system call (the same user, or root).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vn2test {

class EventWaitWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching thread `tid` of process `pid` (the main thread: tid == pid).
    EventWaitWatch(pid_t pid, pid_t tid, std::chrono::milliseconds step = std::chrono::milliseconds(20));
    ~EventWaitWatch();
    EventWaitWatch(const EventWaitWatch&) = delete;
    EventWaitWatch& operator=(const EventWaitWatch&) = delete;

    // Stops sampling (also when the thread ends). A stretch away from the loop counts while it
    // lasts, so a thread that never comes back shows too.
    void Stop();

    // The longest time between two samples that found the thread waiting for events.
    std::chrono::milliseconds Longest() const;
    // When that stretch ended, counted from the watch's start.
    std::chrono::milliseconds LongestEndedAfter() const;
    // How many samples found the thread waiting for events (none: the watch saw nothing).
    long WaitsSeen() const;
    // How many samples could read the thread's system call at all.
    long Samples() const;
    // The longest time between two samples in a row: the step, or more when the watch itself
    // could not run (a busy machine). A stretch seen from outside may be that much too long.
    std::chrono::milliseconds LongestStep() const;

    // Whether one line of /proc/.../syscall shows a wait for events.
    static bool IsEventWait(const std::string& syscall_line);

private:
    void Run();
    void Seen(Clock::time_point now);
    // The time since the last wait seen, as the longest stretch when it is; `lock` held.
    void Extend(Clock::time_point now);

    const std::string file;
    const std::chrono::milliseconds step;
    const Clock::time_point start = Clock::now();
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    Clock::time_point last_wait{};
    bool waited = false;
    std::chrono::milliseconds longest{0};
    std::chrono::milliseconds longest_end{0};
    long waits = 0;
    long samples = 0;
    Clock::time_point last_sample{};
    std::chrono::milliseconds longest_step{0};
    std::thread sampler;
};

}  // namespace vn2test
