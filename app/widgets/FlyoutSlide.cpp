/*
 * Computes each tick's height for a pop-up's opening and closing slides, and the window height
 * that shows it.
 */
#include "app/widgets/FlyoutSlide.h"

#include <algorithm>

double FlyoutStepSize(int full_height) {
    return full_height / 10.0;
}

FlyoutSlideStep FlyoutOpenTick(int height, double step, int full_height) {
    const int grown = static_cast<int>(height + step);
    return {grown, grown >= full_height};
}

FlyoutSlideStep FlyoutCloseTick(int height, double step) {
    // Clamped at 0 so a last tick, such as height 7 with step 10.0, ends exactly at 0.
    const int shrunk = std::max(0, static_cast<int>(height - step));
    return {shrunk, shrunk == 0};
}

int FlyoutWindowHeight(int height) {
    return std::max(height, kFlyoutMinWindowHeight);
}
