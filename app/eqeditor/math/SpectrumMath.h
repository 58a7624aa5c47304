#pragma once
// The plain maths of the EQ editor's response plot: axis mappings, where a band's handle
// sits, which slot a new band takes, the sort order and the summed response curve. The
// windows (Spectrum, EQDrop, EQWindow) call these; tests run them without a display.
#include <array>
#include <optional>
#include <vector>

#include "QVRConnect/EQInfo.h"

namespace eqplot {

using Bands = std::array<EQInfo, 8>;

// log10(24000) - 1: the decades between 10 Hz (left edge) and 24 kHz (right edge).
extern const double FrequencyScale;

// Sample rate at which the plot designs each band's section.
inline constexpr double PlotSampleRate = 48000.0;

// Gain range of the plot: +18 dB at the top edge, -24 dB at the bottom.
inline constexpr double TopGain = 18.0;
inline constexpr double BottomGain = -24.0;

// Fraction 0..1 of the plot width at which a whole number of hertz lies.
double FreqToX(int f);
// Frequency at column x of a plot `width` pixels wide.
double XToFreq(int x, int width);
// Row of a gain on a plot `height` pixels high, in single precision like the drawing.
float GainToY(double g, int height);
// Gain at row y, the inverse of GainToY on whole pixels: of the gains whose GainToY lies in
// row y (y <= GainToY < y + 1), the roundest (a 6 dB grid step, else whole, half, tenth or
// twentieth of a decibel), so that a band dropped at a row has its handle drawn on that row
// and a drop on a grid line sets that line's gain. The lowest row also takes -24 dB (the
// bottom edge lies just below the plot). Above the plot +18 dB, below it -24 dB.
double YToGain(int y, int height);

// The band with every value that is not finite (NaN, infinity) replaced by the default
// band's: such values would poison the curve and never compare equal to anything.
EQInfo FiniteBand(const EQInfo& band);

// A band is active unless it is a peaking band whose gain rounds to 0 dB; an inactive band
// is a free slot.
bool IsActiveBand(const EQInfo& band);

// Index of the first inactive band, or nothing when all eight are in use.
std::optional<int> FirstFreeSlot(const Bands& bands);

// Active bands first, by frequency rounded to 0.1 Hz; inactive bands after them.
Bands SortByFrequency(const Bands& bands);

struct HandlePlacement {
    int left = 0;
    int top = 0;
};

// Top-left corner of a handle of handle_w x handle_h pixels whose centre marks the band on a
// plot of plot_w x plot_h pixels. Bands without gain sit on the 0 dB line.
HandlePlacement PlaceHandle(const EQInfo& band, int plot_w, int plot_h, int handle_w, int handle_h);

// The band a point of the plot gives: frequency from x (kept when outside 10..40000 Hz), gain
// from y (for types without gain only an exact 0 is taken), then the type when given.
EQInfo BandFromPoint(const EQInfo& band, int x, int y, int plot_w, int plot_h,
                     std::optional<EQType> type = std::nullopt);

// The band after `rotation / delta` wheel notches (integer division): Q moves by 0.5 per notch
// within 0.1..15, from Q rounded to 0.1. Nothing when Q would not change. First-order types
// have no Q: their band comes back unchanged (still a report) unless their Q is 0.
std::optional<EQInfo> WheelQ(const EQInfo& band, int rotation, int delta);

// One section of the response, normalised (a0 = 1).
struct Section {
    double b0, b1, b2, a1, a2;
};

// The sections of the bands at the plot's sample rate. A band whose coefficients are not all
// finite is left out, so one bad band cannot hide the curve of the others.
std::vector<Section> MakeSections(const Bands& bands);

// Summed level in dB of the sections at frequency f (Hz), pi taken as 3.14159 as the drawing
// does.
double LevelAt(const std::vector<Section>& sections, double f);

// The curve: one y per column x = 0..width-1 of a plot width x height. Always finite: a level
// that runs off to infinity is held a plot height beyond the edge it runs to.
std::vector<float> ResponseCurve(const Bands& bands, int width, int height);
// Same, into a caller's buffer (no allocation while dragging).
void ResponseCurve(const std::vector<Section>& sections, int width, int height, std::vector<float>& out);

// Grid: the x of the minor frequency lines (10..90, 200..900, 2000..9000, 20000 Hz), cut to
// whole pixels, and the y of the eight 6 dB gain lines.
std::vector<int> MinorFrequencyLines(int width);
std::array<int, 8> GainLines(int height);

}  // namespace eqplot
