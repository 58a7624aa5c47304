#pragma once
// How long the GUI thread stayed away from its event loop: fed with each moment the loop was
// free (a tick: the loop goes to wait for events, or a timer's tick came), the longest time
// between two of them is the longest the window could not be repainted or answer a click. A
// wait itself is no gap: the moment it ends resumes the count (Resume). Plain bookkeeping (no
// timer, no clock of its own).
//
// What the program does before its event loop first runs (building the window, loading the
// first configuration) blocks by design and is measured elsewhere: the stretch from the start
// to the first tick, which only a running loop delivers, is left out. Every later gap counts,
// whatever held the thread: the handler of a queued event, of a timer or of idle time, also
// in the first seconds of the run.
#include <chrono>
#include <string>

class EventLoopGaps {
public:
    using Clock = std::chrono::steady_clock;

    explicit EventLoopGaps(Clock::time_point start);

    // One tick at `now` (ticks come in time order): the loop is free.
    void Tick(Clock::time_point now);
    // The loop, free since the last tick (waiting for events), goes on at `now`: the time since
    // that tick is no gap.
    void Resume(Clock::time_point now);

    // The longest gap counted so far (0 before two ticks).
    std::chrono::milliseconds Longest() const { return longest; }
    // When the longest gap ended, counted from `start`.
    std::chrono::milliseconds LongestEndedAfter() const { return longest_end; }

    // The line the program writes at exit:
    // "Longest event-loop gap: 123 ms (ended 45.6 s after start)".
    std::string Summary() const;

private:
    Clock::time_point start;
    Clock::time_point last{};
    bool ticked = false;
    std::chrono::milliseconds longest{0};
    std::chrono::milliseconds longest_end{0};
};
