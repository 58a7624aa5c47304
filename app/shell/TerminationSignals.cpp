#include "app/shell/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <exception>

#include "QVRConnect/DebugLog.h"

namespace {
sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal or a session manager's hang-up ends the panel as a logout does.
    sigaddset(&set, SIGHUP);
    return set;
}

void UnblockInChild() {
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
}  // namespace

void BlockTerminationSignals() {
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A program the panel starts (a browser for a link) must stay stoppable.
    static const bool registered = (pthread_atfork(nullptr, nullptr, &UnblockInChild), true);
    (void)registered;
}

TerminationSignalWatcher::TerminationSignalWatcher(std::function<void(int)> handler,
                                                   std::chrono::milliseconds poll_period)
    : on_signal(std::move(handler)), poll(poll_period) {
    thread = std::thread([this] { Run(); });
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    Stop();
}

void TerminationSignalWatcher::Stop() {
    stop_requested = true;
    if (thread.joinable())
        thread.join();
}

void TerminationSignalWatcher::Run() {
    const sigset_t set = TerminationSet();
    // This thread must have them blocked too, or sigtimedwait could miss one to a handler.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const auto ms = poll.count();
    timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (!stop_requested) {
        const int signal_number = sigtimedwait(&set, nullptr, &timeout);
        if (signal_number < 0)
            continue;  // EAGAIN (poll period over) or EINTR
        try {
            on_signal(signal_number);
        } catch (const std::exception& e) {
            QVR_LOG_DEBUG(std::string("Exception: ") + e.what());
        }
    }
}
