#pragma once
// The program's watch on its own event loop (see EventLoopGaps): how long the GUI thread stayed
// away from waiting for events. GLib's loop (the toolkit's, and every modal loop inside it: a
// message box, a menu, a drag) goes to sleep in one poll of its descriptors whenever nothing is
// ready; the watch takes each such wait from that poll. The loop counts as free once it has
// waited kSeenWaiting in all since it was last free (what a watch from outside that looks at the
// thread's system calls every 20 ms sees of it), and the longest stretch between two such
// moments is the longest the window could not be repainted or answer a click. A loop kept busy
// without ever going to sleep (a stream of queued events), or one that wakes at once every time
// (a thread that cannot get a processor), counts as away. Where the poll cannot be watched, a
// timer on the GUI thread every 100 ms takes its place (the longest time between two ticks).
//
// Made before the program's start-up blocks (its window, its first configuration): that
// stretch, up to the loop's first wait, is left out; whatever holds the thread after it counts.
//
// GUI thread only; one watch at a time.
#include <chrono>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>

#include "app/shell/EventLoopGaps.h"

class EventLoopGapWatch : public wxEvtHandler {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};
    static constexpr std::chrono::milliseconds kSeenWaiting{20};

    EventLoopGapWatch();
    ~EventLoopGapWatch() override;
    EventLoopGapWatch(const EventLoopGapWatch&) = delete;
    EventLoopGapWatch& operator=(const EventLoopGapWatch&) = delete;

    // Stops watching; what was recorded stays.
    void Stop();
    const EventLoopGaps& Gaps() const { return gaps; }
    // Whether the loop's waits are watched (else the timer's ticks stand for them).
    bool WatchesWaits() const { return watching_waits; }

    // The loop's poll: it goes to sleep now, and has woken.
    void WaitBegins();
    void WaitEnded();

private:
    void OnTick(wxTimerEvent& event);

    EventLoopGaps gaps;
    EventLoopGaps::Clock::time_point wait_began{};
    EventLoopGaps::Clock::duration waited{};  // since the loop was last free
    wxTimer timer;
    bool watching_waits = false;
    bool stopped = false;
};
