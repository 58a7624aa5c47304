#pragma once
// The arithmetic of the sliding pop-ups, apart from any window so it can be checked exactly.
//
// A slide moves the height by one tenth of the full height per tick. The heights here are
// the pop-up's own counting, which starts at 0; the window itself is never made lower than
// kFlyoutMinWindowHeight because GTK refuses top-level windows of height 0.

inline constexpr int kFlyoutTickMs = 25;
inline constexpr int kFlyoutMinWindowHeight = 1;

struct FlyoutSlideStep {
    int height;  // the new height after this tick
    bool done;   // the slide ends with this tick
};

// Pixels per tick: the full height divided by 10.
double FlyoutStepSize(int full_height);

// One tick of the opening slide: grows by `step`, truncated; ends at or above the full height
// (not clamped: the last tick may overshoot by less than one step).
FlyoutSlideStep FlyoutOpenTick(int height, double step, int full_height);

// One tick of the closing slide: shrinks by `step`, truncated toward zero, never below 0;
// ends at 0.
FlyoutSlideStep FlyoutCloseTick(int height, double step);

// The window height that shows a pop-up height.
int FlyoutWindowHeight(int height);
