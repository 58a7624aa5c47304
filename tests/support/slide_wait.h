#pragma once
// Waiting for a sliding pop-up (Flyout) to come to rest, for tests that read its size.
#include <gtest/gtest.h>

#include "app/widgets/Flyout.h"
#include "app/widgets/FlyoutSlide.h"
#include "support/gui_test_support.h"

namespace vn2test {

// Runs the event loop until `popup`'s slide has ended and the toolkit reports the window at
// the slide's last height and full width. Ending the slide is not enough: GTK applies each
// resize asynchronously, and under load the size notice of an earlier tick can arrive after
// the last tick, so the window briefly reports an older height (198 of 220).
inline ::testing::AssertionResult WaitForSlideEnd(const Flyout& popup, int deadline_ms = 3000) {
    const auto at_rest = [&popup] {
        return !popup.IsSliding() && popup.GetSize().y == FlyoutWindowHeight(popup.SlideHeight()) &&
               popup.GetSize().x == popup.FullSize().x;
    };
    if (PumpUntil(at_rest, deadline_ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the pop-up did not come to rest within " << deadline_ms << " ms: sliding " << popup.IsSliding()
           << ", slide height " << popup.SlideHeight() << ", window " << popup.GetSize().x << "x"
           << popup.GetSize().y;
}

}  // namespace vn2test
