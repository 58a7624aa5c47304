#pragma once
// A test's guard against a wait that would never end (an open of a FIFO nobody writes, a drive
// that never answers): unless Done() comes within its patience, it releases what is waited on,
// so that the fault fails the test instead of hanging it. Released() says whether it had to.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace vn2test {

class ReleaseWatchdog {
public:
    // `release` returns whether it released anything.
    ReleaseWatchdog(std::chrono::milliseconds patience, std::function<bool()> release)
        : thread([this, patience, release = std::move(release)] {
              std::unique_lock lock(mutex);
              if (!woken.wait_for(lock, patience, [this] { return done; }))
                  released = release();
          }) {}
    ~ReleaseWatchdog() { Done(); }
    ReleaseWatchdog(const ReleaseWatchdog&) = delete;
    ReleaseWatchdog& operator=(const ReleaseWatchdog&) = delete;

    // The wait is over: the watchdog ends (having released, or not).
    void Done() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        woken.notify_all();
        if (thread.joinable())
            thread.join();
    }
    bool Released() const {
        std::lock_guard lock(mutex);
        return released;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    bool released = false;
    std::thread thread;  // last: it starts once the rest is made
};

// Releases a reader waiting in its open of `fifo`: opens a writer without waiting, and closes
// it. Whether there was a reader to release.
inline bool OpenWriterOn(const std::filesystem::path& fifo) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0)
        return false;
    ::close(writer);
    return true;
}

}  // namespace vn2test
