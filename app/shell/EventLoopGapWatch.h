#pragma once
// The program's watch on its own event loop (see EventLoopGaps): a timer on the GUI thread,
// every 100 ms, from construction until Stop. The timer also fires inside modal loops (message
// boxes, menus, drags), so only time in which no loop ran at all counts as a gap.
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
    // Start-up's own blocking (window, first configuration, first discovery) is left out.
    static constexpr std::chrono::milliseconds kSettle{5000};

    // Gaps that begin within `settle` of construction are not counted.
    explicit EventLoopGapWatch(std::chrono::milliseconds settle = kSettle);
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
