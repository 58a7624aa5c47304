#include "app/shell/EventLoopGaps.h"

EventLoopGaps::EventLoopGaps(Clock::time_point start) : start(start) {}

void EventLoopGaps::Tick(Clock::time_point now) {
    // The first tick ends the start-up: the stretch before it is not a gap of the loop.
    if (ticked && now > last) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
        if (gap > longest) {
            longest = gap;
            longest_end = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        }
    }
    last = now;
    ticked = true;
}

void EventLoopGaps::Resume(Clock::time_point now) {
    if (ticked && now > last)
        last = now;
}

std::string EventLoopGaps::Summary() const {
    // Locale-free: tenths of a second written by hand.
    const long long tenths = longest_end.count() / 100;
    return "Longest event-loop gap: " + std::to_string(longest.count()) + " ms (ended " +
           std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s after start)";
}
