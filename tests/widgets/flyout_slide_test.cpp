/*
 * Checks the arithmetic behind the pop-ups' slide animation without any window. The helpers replay
 * open and close ticks from the step size, and a parameterised table pins the exact height after
 * every tick for each pop-up height.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/widgets/FlyoutSlide.h"

namespace {

// Starts at height 0 and applies opening ticks until one reports done, recording every height; the
// 50-tick cap makes a slide that never ends fail instead of hanging the test.
std::vector<int> OpeningHeights(int full_height) {
    const double step = FlyoutStepSize(full_height);
    std::vector<int> heights;
    int h = 0;
    for (int tick = 0; tick < 50; ++tick) {
        const FlyoutSlideStep next = FlyoutOpenTick(h, step, full_height);
        h = next.height;
        heights.push_back(h);
        if (next.done)
            break;
    }
    return heights;
}

// Same as opening but from a given height, so a close can start from an overshoot or from part way
// open.
std::vector<int> ClosingHeights(int from, int full_height) {
    const double step = FlyoutStepSize(full_height);
    std::vector<int> heights;
    int h = from;
    for (int tick = 0; tick < 50; ++tick) {
        const FlyoutSlideStep next = FlyoutCloseTick(h, step);
        h = next.height;
        heights.push_back(h);
        if (next.done)
            break;
    }
    return heights;
}

struct SlideCase {
    int full_height;
    std::vector<int> opening;
    std::vector<int> closing;
};

class FlyoutSlideTable : public testing::TestWithParam<SlideCase> {};

TEST_P(FlyoutSlideTable, HeightsTickByTick) {
    const SlideCase& c = GetParam();
    const std::vector<int> opening = OpeningHeights(c.full_height);
    EXPECT_EQ(opening, c.opening) << "opening, full height " << c.full_height;
    // Closing starts from the last opening height, which can pass the full height: for 155 the
    // slide opens to 165, then closes in steps of 16 down to 5 and is clamped to 0.
    EXPECT_EQ(ClosingHeights(opening.back(), c.full_height), c.closing)
        << "closing, full height " << c.full_height;
}

// The pop-ups' own heights: standby 155, rename 198, delay and trim 220.
INSTANTIATE_TEST_SUITE_P(PopUps, FlyoutSlideTable,
                         testing::Values(SlideCase{155,
                                                   {15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165},
                                                   {149, 133, 117, 101, 85, 69, 53, 37, 21, 5, 0}},
                                         SlideCase{198,
                                                   {19, 38, 57, 76, 95, 114, 133, 152, 171, 190, 209},
                                                   {189, 169, 149, 129, 109, 89, 69, 49, 29, 9, 0}},
                                         SlideCase{220,
                                                   {22, 44, 66, 88, 110, 132, 154, 176, 198, 220},
                                                   {198, 176, 154, 132, 110, 88, 66, 44, 22, 0}}),
                         [](const testing::TestParamInfo<SlideCase>& info) {
                             // Names each case after its full height so a failure points at the
                             // pop-up concerned.
                             return "FullHeight" + std::to_string(info.param.full_height);
                         });

TEST(FlyoutSlide, ClosingFromAPartlyOpenPopUpStopsAtZero) {
    // A close that starts before the opening slide has ended.
    EXPECT_EQ(ClosingHeights(30, 155), (std::vector<int>{14, 0}));
    // Closing from 0 still takes one tick, which stays at 0 and reports done.
    EXPECT_EQ(ClosingHeights(0, 155), (std::vector<int>{0}));
}

TEST(FlyoutSlide, WindowNeverLowerThanOnePixel) {
    // GTK refuses top-level windows of height 0.
    EXPECT_EQ(FlyoutWindowHeight(0), 1);
    EXPECT_EQ(FlyoutWindowHeight(1), 1);
    EXPECT_EQ(FlyoutWindowHeight(155), 155);
}

}  // namespace
