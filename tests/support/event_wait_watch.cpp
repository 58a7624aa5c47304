#include "support/event_wait_watch.h"

#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vn2test {

namespace {

enum class Kind { Other, Poll, Any };

// What a system call number says about waiting for events: poll and ppoll count with more than
// one descriptor (their second argument), select and epoll waits always.
Kind KindOf(long number) {
    switch (number) {
#ifdef SYS_poll
        case SYS_poll:
#endif
        case SYS_ppoll:
            return Kind::Poll;
#ifdef SYS_select
        case SYS_select:
#endif
        case SYS_pselect6:
#ifdef SYS_epoll_wait
        case SYS_epoll_wait:
#endif
        case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
        case SYS_epoll_pwait2:
#endif
            return Kind::Any;
        default:
            return Kind::Other;
    }
}

}  // namespace

bool EventWaitWatch::IsEventWait(const std::string& line) {
    // "NUMBER ARG1 ARG2 ... SP PC" while in a system call, "running" or "-1 SP PC" otherwise.
    std::istringstream in(line);
    std::string number_text, first, second;
    if (!(in >> number_text >> first >> second))
        return false;
    char* end = nullptr;
    const long number = std::strtol(number_text.c_str(), &end, 10);
    if (end == number_text.c_str() || *end || number < 0)
        return false;
    switch (KindOf(number)) {
        case Kind::Any:
            return true;
        case Kind::Poll:
            return std::strtoull(second.c_str(), nullptr, 16) > 1;
        case Kind::Other:
            return false;
    }
    return false;
}

EventWaitWatch::EventWaitWatch(pid_t pid, pid_t tid, std::chrono::milliseconds step)
    : file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall"),
      step(step),
      sampler([this] { Run(); }) {}

EventWaitWatch::~EventWaitWatch() {
    Stop();
}

void EventWaitWatch::Stop() {
    if (stop.exchange(true))
        return;
    sampler.join();
}

void EventWaitWatch::Seen(Clock::time_point now) {
    const std::lock_guard<std::mutex> hold(lock);
    ++waits;
    Extend(now);
    last_wait = now;
    waited = true;
}

void EventWaitWatch::Extend(Clock::time_point now) {
    if (!waited)
        return;
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_wait);
    if (gap > longest) {
        longest = gap;
        longest_end = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    }
}

void EventWaitWatch::Run() {
    while (!stop) {
        std::ifstream in(file);
        std::string line;
        const bool read = static_cast<bool>(std::getline(in, line));
        const auto now = Clock::now();
        if (!read)
            break;  // the thread has ended
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (samples > 0)
                longest_step = std::max(
                    longest_step, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_sample));
            ++samples;
            last_sample = now;
        }
        if (IsEventWait(line)) {
            Seen(now);
        } else {
            // A stretch away from the loop counts while it lasts, so that a thread that never
            // comes back (or ends away from it) shows.
            const std::lock_guard<std::mutex> hold(lock);
            Extend(now);
        }
        std::this_thread::sleep_for(step);
    }
}

std::chrono::milliseconds EventWaitWatch::Longest() const {
    const std::lock_guard<std::mutex> hold(lock);
    return longest;
}

std::chrono::milliseconds EventWaitWatch::LongestEndedAfter() const {
    const std::lock_guard<std::mutex> hold(lock);
    return longest_end;
}

long EventWaitWatch::WaitsSeen() const {
    const std::lock_guard<std::mutex> hold(lock);
    return waits;
}

std::chrono::milliseconds EventWaitWatch::LongestStep() const {
    const std::lock_guard<std::mutex> hold(lock);
    return longest_step;
}

long EventWaitWatch::Samples() const {
    const std::lock_guard<std::mutex> hold(lock);
    return samples;
}

}  // namespace vn2test
