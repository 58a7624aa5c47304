#pragma once
// SIGINT, SIGTERM and SIGHUP end the program the normal way (the main window closes, speakers are
// disconnected, settings written) instead of killing it.
//
// The three signals are blocked in every thread (BlockTerminationSignals, called by main before
// any thread exists, so every later thread inherits the mask) and one watcher thread takes
// them with sigtimedwait. Nothing runs in a signal handler, so nothing has to be
// async-signal-safe, and a library that installs its own handler for these signals later
// (the announcement server's signal set) cannot take them away or reset them to the default.
// Children started with fork get the signals unblocked again.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it starts later).
void BlockTerminationSignals();

class TerminationSignalWatcher {
public:
    // `on_signal` runs on the watcher thread with the signal number; it hands the work to the
    // GUI thread through a window's link (ThreadToWindow).
    explicit TerminationSignalWatcher(std::function<void(int)> on_signal,
                                      std::chrono::milliseconds poll = std::chrono::milliseconds(100));
    ~TerminationSignalWatcher();  // Stop()
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

    // Ends and joins the thread (within one poll period).
    void Stop();

private:
    void Run();

    std::function<void(int)> on_signal;
    std::chrono::milliseconds poll;
    std::atomic<bool> stop_requested{false};
    std::thread thread;
};
