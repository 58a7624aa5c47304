#include "app/eqeditor/math/SpectrumMath.h"

#include <algorithm>
#include <cmath>

#include "QVRConnect/Biquad.h"

namespace eqplot {

const double FrequencyScale = std::log10(24000.0) - 1.0;

namespace {

constexpr double GainSpan = TopGain - BottomGain;  // 42 dB over the plot's height

// pi as the response drawing has always taken it; the curve's columns depend on it.
constexpr double DrawingPi = 3.14159;

// A level beyond this is off the plot by far; holding it here keeps every sum finite.
constexpr double LevelLimit = 1000.0;

bool SameStep(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

}  // namespace

double FreqToX(int f) {
    // A frequency below 1 Hz has no place on a log axis; it sits where 1 Hz would.
    return (std::log10(static_cast<double>(std::max(f, 1))) - 1.0) / FrequencyScale;
}

double XToFreq(int x, int width) {
    const double fraction = width > 0 ? static_cast<double>(x) / width : 0.0;
    return std::pow(10.0, fraction * FrequencyScale + 1.0);
}

float GainToY(double g, int height) {
    // Products first: a grid line's row (6 dB steps) comes out whole, not a hair above it.
    return static_cast<float>((TopGain - g) * height / GainSpan);
}

double YToGain(int y, int height) {
    if (height <= 0 || y <= 0)
        return TopGain;
    if (y >= height)
        return BottomGain;
    // Gain at the top of a row: the exact inverse of GainToY.
    const auto top_of = [height](int row) { return TopGain - GainSpan * row / height; };
    const double upper = top_of(y);
    const bool lowest_row = y == height - 1;
    const double lower = lowest_row ? BottomGain : top_of(y + 1);
    // Steps as fractions (6/1 dB ... 1/20 dB), so that a multiple is a correctly rounded quotient.
    struct Step {
        double num, den;
    };
    constexpr Step steps[] = {{6, 1}, {1, 1}, {1, 2}, {1, 10}, {1, 20}};
    constexpr double slack = 1e-9;
    for (const Step& s : steps) {
        const double n = std::floor(upper * s.den / s.num + slack);
        const double g = n * s.num / s.den;
        if (lowest_row ? g >= lower - slack : g > lower + slack)
            return std::clamp(g, BottomGain, TopGain);
    }
    // A row thinner than the finest step: its middle.
    return (upper + lower) / 2.0;
}

EQInfo FiniteBand(const EQInfo& band) {
    const EQInfo defaults;
    EQInfo out = band;
    if (!std::isfinite(out.freq))
        out.freq = defaults.freq;
    if (!std::isfinite(out.q))
        out.q = defaults.q;
    if (!std::isfinite(out.gain))
        out.gain = defaults.gain;
    return out;
}

bool IsActiveBand(const EQInfo& band) {
    if (band.type != EQType::PEQ)
        return true;
    return std::fabs(EQInfo::RoundToStep(band.gain, 0.05)) >= 1e-6;
}

std::optional<int> FirstFreeSlot(const Bands& bands) {
    for (int i = 0; i < static_cast<int>(bands.size()); ++i)
        if (!IsActiveBand(bands[i]))
            return i;
    return std::nullopt;
}

Bands SortByFrequency(const Bands& bands) {
    Bands sorted = bands;
    // Stable, so equal frequencies and the free slots keep the order the user gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const EQInfo& a, const EQInfo& b) {
        if (!IsActiveBand(a))
            return false;
        if (!IsActiveBand(b))
            return true;
        return EQInfo::RoundToStep(a.freq, 0.1) < EQInfo::RoundToStep(b.freq, 0.1);
    });
    return sorted;
}

HandlePlacement PlaceHandle(const EQInfo& band, int plot_w, int plot_h, int handle_w, int handle_h) {
    const int whole_hz = static_cast<int>(EQInfo::RoundToStep(band.freq, 0.1));
    const double x = FreqToX(whole_hz) * plot_w;
    const double g = EQInfo::HasGain(band.type) ? EQInfo::RoundToStep(band.gain, 0.05) : 0.0;
    const float y = GainToY(g, plot_h);
    return {static_cast<int>(x) - handle_w / 2, static_cast<int>(y) - handle_h / 2};
}

EQInfo BandFromPoint(const EQInfo& band, int x, int y, int plot_w, int plot_h, std::optional<EQType> type) {
    EQInfo out = band;
    const double f = XToFreq(x, plot_w);
    if (f >= EQInfo::MinFreq && f <= EQInfo::MaxFreq)
        out.freq = f;
    const double g = YToGain(y, plot_h);
    if (EQInfo::HasGain(out.type) || g == 0.0)
        out.gain = g;
    if (type)
        out.Type(*type);
    return out;
}

std::optional<EQInfo> WheelQ(const EQInfo& band, int rotation, int delta) {
    if (delta == 0)
        return std::nullopt;
    const int steps = rotation / delta;
    const double old_q = EQInfo::RoundToStep(band.q, 0.1);
    const double new_q = std::clamp(old_q + 0.5 * steps, EQInfo::MinQ, EQInfo::MaxQ);
    if (SameStep(new_q, old_q))
        return std::nullopt;
    EQInfo out = band;
    if (EQInfo::HasQ(band.type) || band.q == 0.0)
        out.q = new_q;
    return out;
}

std::vector<Section> MakeSections(const Bands& bands) {
    std::vector<Section> sections;
    sections.reserve(bands.size());
    for (const EQInfo& band : bands) {
        const BiquadCoefficients c = ComputeBiquad(true, band, PlotSampleRate);
        const bool finite = std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) &&
                            std::isfinite(c.a1) && std::isfinite(c.a2);
        if (!finite)
            continue;
        // A flat section (a peaking band at 0 dB) adds 0 dB everywhere: skip its work.
        if (c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2)
            continue;
        sections.push_back({c.b0, c.b1, c.b2, c.a1, c.a2});
    }
    return sections;
}

namespace {

double LevelAtAngle(const std::vector<Section>& sections, double w) {
    // |H(e^jw)| of (b0 z^2 + b1 z + b2) / (z^2 + a1 z + a2) equals that of the same section in
    // powers of z^-1, since |z| = 1.
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    double level = 0.0;
    for (const Section& s : sections) {
        const double nre = s.b0 + s.b1 * c1 + s.b2 * c2;
        const double nim = s.b1 * s1 + s.b2 * s2;
        const double dre = 1.0 + s.a1 * c1 + s.a2 * c2;
        const double dim = s.a1 * s1 + s.a2 * s2;
        double term = 10.0 * std::log10((nre * nre + nim * nim) / (dre * dre + dim * dim));
        if (std::isnan(term))
            term = 0.0;  // a zero on a pole: the section passes the signal unchanged there
        level += std::clamp(term, -LevelLimit, LevelLimit);
    }
    return level;
}

}  // namespace

double LevelAt(const std::vector<Section>& sections, double f) {
    return LevelAtAngle(sections, f / 24000.0 * DrawingPi);
}

void ResponseCurve(const std::vector<Section>& sections, int width, int height, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(std::max(width, 0)));
    const double h = height;
    const double lowest = -h, highest = 2.0 * h;
    for (int x = 0; x < width; ++x) {
        const double f = XToFreq(x, width);
        const double level = LevelAt(sections, f);
        const double y = h * (1.0 - (level - BottomGain) / GainSpan);
        out[static_cast<std::size_t>(x)] = static_cast<float>(std::clamp(y, lowest, highest));
    }
}

std::vector<float> ResponseCurve(const Bands& bands, int width, int height) {
    std::vector<float> out;
    ResponseCurve(MakeSections(bands), width, height, out);
    return out;
}

std::vector<int> MinorFrequencyLines(int width) {
    std::vector<int> xs;
    int step = 10;
    for (int f = 10; f < 24000; f += step) {
        if (f == 100 || f == 1000 || f == 10000) {
            step = f;
            continue;
        }
        xs.push_back(static_cast<int>((std::log10(static_cast<double>(f)) - 1.0) / FrequencyScale * width));
    }
    return xs;
}

std::array<int, 8> GainLines(int height) {
    std::array<int, 8> ys{};
    const float step = static_cast<float>(height) / 7.0f;
    float y = 0.0f;
    for (int& line : ys) {
        line = static_cast<int>(y);
        y += step;
    }
    return ys;
}

}  // namespace eqplot
