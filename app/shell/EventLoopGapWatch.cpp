#include "app/shell/EventLoopGapWatch.h"

#include <dlfcn.h>

#include <atomic>

namespace {

// GLib's poll function and the calls that set it, found at run time as the program's other
// GLib calls are (GtkModalLoops.cpp): GPollFD is {gint fd; gushort events; gushort revents}.
struct PollFd {
    int fd;
    unsigned short events;
    unsigned short revents;
};
using PollFunc = int (*)(PollFd* fds, unsigned count, int timeout);

struct GLibPoll {
    void* (*context_default)() = nullptr;
    PollFunc (*get_poll_func)(void* context) = nullptr;
    void (*set_poll_func)(void* context, PollFunc func) = nullptr;
    bool Found() const { return context_default && get_poll_func && set_poll_func; }
};

const GLibPoll& Functions() {
    static const GLibPoll glib = [] {
        GLibPoll g;
        g.context_default = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
        g.get_poll_func =
            reinterpret_cast<PollFunc (*)(void*)>(dlsym(RTLD_DEFAULT, "g_main_context_get_poll_func"));
        g.set_poll_func =
            reinterpret_cast<void (*)(void*, PollFunc)>(dlsym(RTLD_DEFAULT, "g_main_context_set_poll_func"));
        return g;
    }();
    return glib;
}

std::atomic<EventLoopGapWatch*> active{nullptr};
PollFunc original_poll = nullptr;

int WatchedPoll(PollFd* fds, unsigned count, int timeout) {
    // Only a poll with nothing ready is a wait for events: with something ready the loop asks
    // without waiting (a zero time-out) and goes on with it.
    EventLoopGapWatch* watch = timeout != 0 ? active.load() : nullptr;
    if (watch)
        watch->WaitBegins();
    const int ready = original_poll(fds, count, timeout);
    if (watch && active.load() == watch)
        watch->WaitEnded();
    return ready;
}

}  // namespace

EventLoopGapWatch::EventLoopGapWatch() : gaps(EventLoopGaps::Clock::now()), timer(this) {
    const GLibPoll& glib = Functions();
    EventLoopGapWatch* none = nullptr;
    if (glib.Found() && active.compare_exchange_strong(none, this)) {
        void* context = glib.context_default();
        original_poll = glib.get_poll_func(context);
        if (original_poll) {
            glib.set_poll_func(context, WatchedPoll);
            watching_waits = true;
        } else {
            active = nullptr;
        }
    }
    // Also with the waits watched: the loop wakes at least this often.
    Bind(wxEVT_TIMER, &EventLoopGapWatch::OnTick, this, timer.GetId());
    timer.Start(static_cast<int>(kPeriod.count()));
}

EventLoopGapWatch::~EventLoopGapWatch() {
    Stop();
}

void EventLoopGapWatch::Stop() {
    if (stopped)
        return;
    stopped = true;
    timer.Stop();
    if (watching_waits) {
        const GLibPoll& glib = Functions();
        glib.set_poll_func(glib.context_default(), original_poll);
        active = nullptr;
    }
    // The stretch since the last wait (or tick) counts too: the loop may have ended after a block.
    gaps.Tick(EventLoopGaps::Clock::now());
}

void EventLoopGapWatch::WaitBegins() {
    wait_began = EventLoopGaps::Clock::now();
}

void EventLoopGapWatch::WaitEnded() {
    const auto now = EventLoopGaps::Clock::now();
    waited += now - wait_began;
    if (waited < kSeenWaiting)
        return;
    // Free from the moment its waits since it was last free came to kSeenWaiting.
    gaps.Tick(now - (waited - kSeenWaiting));
    gaps.Resume(now);
    waited = {};
}

void EventLoopGapWatch::OnTick(wxTimerEvent&) {
    if (!watching_waits)
        gaps.Tick(EventLoopGaps::Clock::now());
}
