#pragma once
// The program's watch on its own event loop (see EventLoopGaps): a timer on the GUI thread,
// every 100 ms, from construction until Stop. The timer also fires inside modal loops (message
// boxes, menus, drags), so only time in which no loop ran at all counts as a gap. Made before
// the program's start-up blocks (its window, its first configuration): that stretch, up to the
// first tick of a running loop, is left out; whatever holds the thread after it counts.
//
// GUI thread only.
#include <chrono>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>

#include "app/shell/EventLoopGaps.h"

class EventLoopGapWatch : public wxEvtHandler {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    EventLoopGapWatch();
    ~EventLoopGapWatch() override;
    EventLoopGapWatch(const EventLoopGapWatch&) = delete;
    EventLoopGapWatch& operator=(const EventLoopGapWatch&) = delete;

    // Stops the timer; what was recorded stays.
    void Stop();
    const EventLoopGaps& Gaps() const { return gaps; }

private:
    void OnTick(wxTimerEvent& event);

    EventLoopGaps gaps;
    wxTimer timer;
};
