#pragma once
// The end of a worker thread that a window may stop waiting for: a drive's check or a firmware
// copy onto a drive that stalls. The thread marks its end as its last act; whoever waits does
// so with a bound, and a thread that has not ended by then is left to end on its own (it holds
// nothing of its owner but what the two share through a shared state, this among it).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "QVRConnect/DebugLog.h"

class ThreadEnd {
public:
    // The worker thread, as its last act.
    void Mark() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    // Whether the thread has ended, waiting until `deadline` at most.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [this] { return ended; });
    }
    bool WaitFor(std::chrono::milliseconds wait) const {
        return WaitUntil(std::chrono::steady_clock::now() + wait);
    }

    // Joins `worker` when it ends within `wait`; otherwise logs `left` and leaves it to end on
    // its own.
    void JoinOrLeave(std::thread& worker, std::chrono::milliseconds wait, const std::string& left) const {
        if (WaitFor(wait)) {
            worker.join();
        } else {
            QVR_LOG_DEBUG(left);
            worker.detach();
        }
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool ended = false;
};
