// The response plot's maths, headless: axis mappings, handle placement, free slots, sorting,
// the wheel rule and the summed response curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/eqeditor/math/SpectrumMath.h"

using namespace eqplot;

namespace {

constexpr int W = 1000;
constexpr int H = 420;  // 10 px per dB: 0 dB at y = 180

Bands Defaults() {
    return Bands{};
}

EQInfo Band(EQType t, double f, double q, double g) {
    return EQInfo(t, f, q, g);
}

}  // namespace

TEST(SpectrumAxes, FrequencyMapping) {
    // log10(24000) - 1 = 3.380211241711606
    struct Row {
        int f;
        double x;
    } rows[] = {
        {10, 0.0},
        {100, 1.0 / 3.380211241711606},
        {1000, 2.0 / 3.380211241711606},
        {10000, 3.0 / 3.380211241711606},
        {24000, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.f);
        EXPECT_NEAR(FreqToX(r.f), r.x, 1e-12);
    }
    EXPECT_NEAR(XToFreq(0, W), 10.0, 1e-9);
    EXPECT_NEAR(XToFreq(W, W), 24000.0, 1e-6);
    // 591.679 px is 1000 Hz on a 1000 px plot
    EXPECT_NEAR(XToFreq(500, W), std::pow(10.0, 0.5 * 3.380211241711606 + 1.0), 1e-9);
}

TEST(SpectrumAxes, GainMapping) {
    struct Row {
        double g;
        float y;
    } rows[] = {
        {18.0, 0.0f}, {0.0, 180.0f}, {-24.0, 420.0f}, {6.0, 120.0f}, {-12.0, 300.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.g);
        EXPECT_NEAR(GainToY(r.g, H), r.y, 1e-4);
    }
}

TEST(SpectrumAxes, YToGainTakesTheRoundestGainOfTheRow) {
    // 10 px per dB: row y holds the gains from 18 - (y + 1) / 10 (excluded) to 18 - y / 10.
    struct Row {
        int y;
        double g;
    } rows[] = {
        {0, 18.0},                  // the upper edge
        {180, 0.0},                 // the 0 dB grid line
        {170, 1.0},                 // +1 dB
        {120, 6.0},                 // the +6 dB grid line
        {121, 5.9},                 // a row below it
        {119, 6.1},                 // a row above it
        {415, -23.5},               // near the bottom
        {419, -24.0},               // the lowest row also takes the bottom edge
        {420, -24.0}, {-10, 18.0},  // beyond the plot while dragging
        {-200, 18.0}, {900, -24.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_NEAR(YToGain(r.y, H), r.g, 1e-9);
    }
    // 200 px: a row spans 0.21 dB, and the 0 dB line's row (85, where 85.71 is cut) also holds
    // +0.15 dB, which the plain inverse of the row's top would give.
    EXPECT_EQ(YToGain(85, 200), 0.0);
    // Rows thinner than a twentieth of a decibel: the row's middle.
    EXPECT_NEAR(YToGain(1, 1680), 18.0 - 1.5 * 42.0 / 1680, 1e-9);
}

TEST(SpectrumAxes, AGainFromARowIsDrawnOnThatRow) {
    // Over the plot's heights: the gain a row gives, and what the wire and the handle make of
    // it (rounded to 0.05 dB), lie on that row; the lowest row's -24 dB lies on the edge below.
    for (int h = 40; h <= 1200; ++h) {
        for (int y = 0; y < h - 1; ++y) {
            const double g = YToGain(y, h);
            ASSERT_EQ(static_cast<int>(GainToY(g, h)), y)
                << "height " << h << ", row " << y << ", " << g << " dB";
            if (h <= 840) {  // rows of at least 0.05 dB hold a gain the wire can carry
                ASSERT_EQ(static_cast<int>(GainToY(EQInfo::RoundGain(g), h)), y)
                    << "height " << h << ", row " << y << ", " << g << " dB";
            }
            ASSERT_GE(YToGain(y, h), YToGain(y + 1, h)) << "height " << h << ", row " << y;
        }
        ASSERT_EQ(YToGain(h - 1, h), BottomGain) << "height " << h;
    }
}

TEST(SpectrumAxes, ADropOnAGridLineSetsItsGain) {
    for (int h = 40; h <= 1200; ++h) {
        const auto lines = GainLines(h);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const double line_gain = TopGain - 6.0 * static_cast<double>(k);
            SCOPED_TRACE(testing::Message()
                         << "height " << h << ", line " << line_gain << " dB at " << lines[k]);
            EXPECT_EQ(YToGain(lines[k], h), line_gain);
            const EQInfo dropped = BandFromPoint(EQInfo{}, 100, lines[k], W, h, EQType::PEQ);
            EXPECT_EQ(dropped.gain, line_gain);
            // and its handle's centre sits on the line (the bottom one lies on or just below
            // the lowest row)
            const HandlePlacement p = PlaceHandle(dropped, W, h, 10, 10);
            if (k + 1 < lines.size())
                EXPECT_EQ(p.top + 5, lines[k]);
        }
    }
}

TEST(SpectrumHandles, Placement) {
    // 2 / 3.380211 * 1000 = 591.68 -> 591, minus half the 10 px handle
    struct Row {
        const char* name;
        EQInfo band;
        int left;
        int top;
    } rows[] = {
        {"peq 1000 Hz +6 dB", Band(EQType::PEQ, 1000, 1, 6), 586, 115},
        {"1000.06 Hz sits at 1000 Hz", Band(EQType::PEQ, 1000.06, 1, 6), 586, 115},
        {"10 Hz low shelf -12 dB", Band(EQType::LSH, 10, 1, -12), -5, 295},
        {"first-order low-pass on the 0 dB line", Band(EQType::LPF1, 1000, 1, 0), 586, 175},
        {"a stray gain on a type without gain is ignored", Band(EQType::HPF2, 1000, 1, 9), 586, 175},
        {"gain rounds to 0.05 dB", Band(EQType::PEQ, 1000, 1, 6.02), 586, 115},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const HandlePlacement p = PlaceHandle(r.band, W, H, 10, 10);
        EXPECT_EQ(p.left, r.left);
        EXPECT_EQ(p.top, r.top);
    }
}

TEST(SpectrumHandles, ClickedBandLandsAtTheMappedPoint) {
    struct Row {
        int x;
        int y;
    } rows[] = {{100, 50}, {591, 170}, {900, 300}, {10, 400}, {500, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        const EQInfo band = BandFromPoint(EQInfo{}, r.x, r.y, W, H, EQType::PEQ);
        EXPECT_NEAR(band.freq, XToFreq(r.x, W), 1e-9);
        EXPECT_NEAR(band.gain, YToGain(r.y, H), 1e-9);
        const HandlePlacement p = PlaceHandle(band, W, H, 10, 10);
        // The centre is the mapped point of the band: its frequency cut to whole hertz
        // sideways (at low frequencies one hertz spans several pixels), and the clicked row.
        const int whole_hz = static_cast<int>(EQInfo::RoundToStep(band.freq, 0.1));
        EXPECT_EQ(p.left + 5, static_cast<int>(FreqToX(whole_hz) * W));
        if (r.x >= 300) {
            EXPECT_NEAR(p.left + 5, r.x, 1);
        }
        const double expected_y = GainToY(EQInfo::RoundToStep(band.gain, 0.05), H);
        EXPECT_EQ(p.top + 5, static_cast<int>(expected_y));
        EXPECT_EQ(p.top + 5, r.y);
    }
}

TEST(SpectrumHandles, PointRules) {
    const EQInfo hpf = Band(EQType::HPF2, 1000, 1, 0);
    // A band without gain moves only sideways.
    EQInfo moved = BandFromPoint(hpf, 300, 20, W, H);
    EXPECT_NEAR(moved.freq, XToFreq(300, W), 1e-9);
    EXPECT_EQ(moved.gain, 0.0);
    // Beyond the right edge the frequency would pass 40 kHz: it is kept.
    moved = BandFromPoint(Band(EQType::PEQ, 2000, 1, 3), 1200, 180, W, H);
    EXPECT_EQ(moved.freq, 2000.0);
    // A first-order high-pass dropped anywhere has 0 dB.
    moved = BandFromPoint(EQInfo{}, 400, 20, W, H, EQType::HPF1);
    EXPECT_EQ(moved.type, EQType::HPF1);
    EXPECT_EQ(moved.gain, 0.0);
    EXPECT_NEAR(moved.freq, XToFreq(400, W), 1e-9);
}

TEST(SpectrumBands, ActiveAndFreeSlots) {
    struct Row {
        const char* name;
        EQInfo band;
        bool active;
    } rows[] = {
        {"default band", EQInfo{}, false},
        {"peq +0.02 dB rounds to 0", Band(EQType::PEQ, 500, 1, 0.02), false},
        {"peq -0.03 dB", Band(EQType::PEQ, 500, 1, -0.03), true},
        {"peq +6 dB", Band(EQType::PEQ, 500, 1, 6), true},
        {"low shelf at 0 dB", Band(EQType::LSH, 500, 1, 0), true},
        {"first-order low-pass", Band(EQType::LPF1, 500, 1, 0), true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(IsActiveBand(r.band), r.active);
    }
    Bands b = Defaults();
    EXPECT_EQ(FirstFreeSlot(b), 0);
    b[0] = Band(EQType::PEQ, 100, 1, 3);
    b[2] = Band(EQType::HPF2, 100, 1, 0);
    EXPECT_EQ(FirstFreeSlot(b), 1);
    for (auto& band : b)
        band = Band(EQType::LSH, 100, 1, 0);
    EXPECT_FALSE(FirstFreeSlot(b).has_value());
}

TEST(SpectrumBands, SortByFrequency) {
    Bands b = Defaults();
    b[1] = Band(EQType::PEQ, 500, 1, 3);
    b[4] = Band(EQType::HPF2, 100, 2, 0);
    b[7] = Band(EQType::LSH, 2000, 1, -6);
    const Bands s = SortByFrequency(b);
    EXPECT_EQ(s[0], b[4]);
    EXPECT_EQ(s[1], b[1]);
    EXPECT_EQ(s[2], b[7]);
    for (int i = 3; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(IsActiveBand(s[i]));
    }
}

TEST(SpectrumBands, WheelChangesQ) {
    struct Row {
        const char* name;
        EQInfo band;
        int rotation;
        std::optional<double> q;
    } rows[] = {
        {"one notch up from 1.04 (rounds to 1.0)", Band(EQType::PEQ, 1000, 1.04, 3), 120, 1.5},
        {"one notch down from 0.3", Band(EQType::PEQ, 1000, 0.3, 3), -120, 0.1},
        {"down at 0.1 changes nothing", Band(EQType::PEQ, 1000, 0.1, 3), -120, std::nullopt},
        {"up at 15 changes nothing", Band(EQType::PEQ, 1000, 15, 3), 120, std::nullopt},
        {"up from 14.8 clamps to 15", Band(EQType::PEQ, 1000, 14.8, 3), 120, 15.0},
        {"two notches in one event", Band(EQType::HPF2, 1000, 1, 0), 240, 2.0},
        {"less than a notch", Band(EQType::PEQ, 1000, 1, 3), 60, std::nullopt},
        {"first-order keeps its Q", Band(EQType::LPF1, 1000, 1, 0), 120, 1.0},
        {"first-order with Q 0 takes the new Q", Band(EQType::HPF1, 1000, 0, 0), 120, 0.5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto out = WheelQ(r.band, r.rotation, 120);
        ASSERT_EQ(out.has_value(), r.q.has_value());
        if (out) {
            EXPECT_NEAR(out->q, *r.q, 1e-9);
            EXPECT_EQ(out->freq, r.band.freq);
            EXPECT_EQ(out->gain, r.band.gain);
        }
    }
    EXPECT_FALSE(WheelQ(EQInfo{}, 120, 0).has_value());
}

TEST(SpectrumCurve, LevelAtAPeakingCentreEqualsItsGain) {
    struct Row {
        double f;
        double q;
        double g;
    } rows[] = {
        {100, 1, 6}, {1000, 4, -12}, {5000, 0.7, 18}, {250, 10, -24}, {40, 2, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.f << " Hz Q " << r.q << " " << r.g << " dB");
        Bands b = Defaults();
        b[3] = Band(EQType::PEQ, r.f, r.q, r.g);
        EXPECT_NEAR(LevelAt(MakeSections(b), r.f), r.g, 0.01);
    }
}

TEST(SpectrumCurve, SumOfSections) {
    Bands b = Defaults();
    b[0] = Band(EQType::PEQ, 100, 1, 6);
    b[5] = Band(EQType::PEQ, 100, 1, 6);
    EXPECT_NEAR(LevelAt(MakeSections(b), 100), 12.0, 0.01);
    // A low shelf lifts the lowest column by its gain; a high-pass cuts it.
    Bands shelf = Defaults();
    shelf[2] = Band(EQType::LSH, 1000, 0.7, -9);
    EXPECT_NEAR(LevelAt(MakeSections(shelf), 10), -9.0, 0.05);
    Bands hp = Defaults();
    hp[2] = Band(EQType::HPF2, 1000, 0.7, 0);
    EXPECT_LT(LevelAt(MakeSections(hp), 10), -70.0);
}

TEST(SpectrumCurve, DefaultBandsDrawAFlatLineAtZero) {
    const auto ys = ResponseCurve(Defaults(), W, H);
    ASSERT_EQ(ys.size(), static_cast<std::size_t>(W));
    for (int x = 0; x < W; x += 37) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(ys[x], 180.0f);
    }
}

TEST(SpectrumCurve, ColumnsFollowTheFrequencyAxis) {
    Bands b = Defaults();
    b[0] = Band(EQType::PEQ, 1000, 2, 12);
    const auto ys = ResponseCurve(b, W, H);
    // The peak column is the one at 1000 Hz (x = 591.7).
    int peak = 0;
    for (int x = 1; x < W; ++x)
        if (ys[x] < ys[peak])
            peak = x;
    EXPECT_NEAR(peak, 592, 1);
    EXPECT_NEAR(ys[peak], 180.0 - 120.0, 0.5);
}

TEST(SpectrumCurve, AlwaysFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Bands b = Defaults();
    b[0] = Band(EQType::PEQ, nan, 1, 6);
    b[1] = Band(EQType::LSH, 1000, inf, 18);
    b[2] = Band(EQType::LPF2, 10, 15, 0);
    b[3] = Band(EQType::LPF2, 10, 15, 0);
    b[4] = Band(EQType::LPF2, 10, 15, 0);
    b[5] = Band(EQType::HPF2, 40000, 15, 0);
    b[6] = Band(EQType::PEQ, 24000, 0.1, nan);
    b[7] = Band(static_cast<EQType>(42), 1000, 1, 0);
    const auto ys = ResponseCurve(b, W, H);
    for (int x = 0; x < W; ++x) {
        ASSERT_TRUE(std::isfinite(ys[x])) << "column " << x;
        ASSERT_GE(ys[x], -H) << "column " << x;
        ASSERT_LE(ys[x], 2 * H) << "column " << x;
    }
    // Empty and degenerate plots.
    EXPECT_TRUE(ResponseCurve(b, 0, H).empty());
    for (float y : ResponseCurve(b, 5, 0))
        EXPECT_TRUE(std::isfinite(y));
}

TEST(SpectrumGrid, Lines) {
    const auto xs = MinorFrequencyLines(W);
    ASSERT_EQ(xs.size(), 26u);  // 10..90, 200..900, 2000..9000 and 20000
    EXPECT_EQ(xs.front(), 0);   // 10 Hz
    EXPECT_EQ(xs[1], static_cast<int>(std::log10(2.0) / 3.380211241711606 * W));
    EXPECT_EQ(xs.back(), static_cast<int>((std::log10(20000.0) - 1) / 3.380211241711606 * W));
    const auto ys = GainLines(H);
    const int expected[8] = {0, 60, 120, 180, 240, 300, 360, 420};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ys[i], expected[i], 1);  // a float running sum may land one pixel short
    }
}

TEST(SpectrumBands, FiniteBand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        EQInfo in;
        EQInfo out;
    } rows[] = {
        {"finite band unchanged", EQInfo(EQType::LSH, 250, 2, -3), EQInfo(EQType::LSH, 250, 2, -3)},
        {"frequency", EQInfo(EQType::PEQ, nan, 2, 6), EQInfo(EQType::PEQ, 1000, 2, 6)},
        {"q", EQInfo(EQType::HPF2, 80, inf, 0), EQInfo(EQType::HPF2, 80, 1, 0)},
        {"gain", EQInfo(EQType::PEQ, 80, 3, -inf), EQInfo(EQType::PEQ, 80, 3, 0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const EQInfo got = FiniteBand(r.in);
        EXPECT_EQ(got.type, r.out.type);
        EXPECT_EQ(got.freq, r.out.freq);
        EXPECT_EQ(got.q, r.out.q);
        EXPECT_EQ(got.gain, r.out.gain);
    }
}
