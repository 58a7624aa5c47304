#include "app/shell/EventLoopGapWatch.h"

EventLoopGapWatch::EventLoopGapWatch() : gaps(EventLoopGaps::Clock::now()), timer(this) {
    Bind(wxEVT_TIMER, &EventLoopGapWatch::OnTick, this, timer.GetId());
    timer.Start(static_cast<int>(kPeriod.count()));
}

EventLoopGapWatch::~EventLoopGapWatch() {
    Stop();
}

void EventLoopGapWatch::Stop() {
    if (!timer.IsRunning())
        return;
    timer.Stop();
    // The stretch since the last tick counts too: the loop may have ended after a block.
    gaps.Tick(EventLoopGaps::Clock::now());
}

void EventLoopGapWatch::OnTick(wxTimerEvent&) {
    gaps.Tick(EventLoopGaps::Clock::now());
}
