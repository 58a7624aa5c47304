/*
 * Designs one digital second-order section from an EQ band for plotting its response, and turns a
 * design that cannot be plotted into a section that passes everything unchanged. ComputeBiquad
 * rounds the band's values the way they are written and compared, then hands them to DesignBiquad.
 * DesignBiquad derives the shared quantities once, fills the six coefficients for the band's type,
 * rejects degenerate results, and optionally divides through by a0.
 */
#include "QVRConnect/Biquad.h"

#include <cmath>

namespace {

// True only when all six coefficients are ordinary numbers; any NaN or infinity makes it false.
bool AllFinite(const BiquadCoefficients& c) {
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a0) &&
           std::isfinite(c.a1) && std::isfinite(c.a2);
}

}  // namespace

BiquadCoefficients FlatBiquad() {
    return BiquadCoefficients{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
}

// Rounding first makes the plot match the band as it is saved and compared: a gain of 3.07 dB
// becomes 3.05 and 1000.04 Hz becomes 1000.0 Hz.
BiquadCoefficients ComputeBiquad(bool normalise, const EQInfo& band, double sample_rate) {
    return DesignBiquad(normalise, band.type, EQInfo::RoundGain(band.gain), EQInfo::RoundFreq(band.freq),
                        EQInfo::RoundQ(band.q), sample_rate);
}

BiquadCoefficients DesignBiquad(bool normalise, EQType type, double gain_db, double freq, double q,
                                double sample_rate) {
    BiquadCoefficients c;
    // The shelf and peaking designs use the square root of the linear amplitude: 6 dB gives
    // 10^(6/20) ≈ 1.995, so A ≈ 1.413, and 0 dB gives A = 1.
    const double A = std::sqrt(std::pow(10.0, gain_db / 20.0));
    // The centre frequency in radians per sample: 1000 Hz at 48000 Hz gives w0 ≈ 0.1309.
    const double w0 = freq * 6.283185307179586 / sample_rate;
    const double cos_w0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * (q > 0.0 ? q : 1.0));
    // Only the first-order designs use K; at 1000 Hz and 48000 Hz it is about 0.0655.
    const double K = std::tan(w0 * 0.5);

    switch (type) {
        case EQType::LPF1:
            // For that K, b0 = b1 ≈ 0.0615 and a1 ≈ -0.877, so the gain at 0 Hz is (b0 + b1) / (1
            // + a1) = 1.
            c.b0 = K / (K + 1.0);
            c.b1 = K / (K + 1.0);
            c.a0 = 1.0;
            c.a1 = (K - 1.0) / (K + 1.0);
            break;
        case EQType::HPF1:
            c.b0 = 1.0 / (K + 1.0);
            c.b1 = -1.0 / (K + 1.0);
            c.a0 = 1.0;
            c.a1 = (K - 1.0) / (K + 1.0);
            break;
        case EQType::LPF2:
            c.b0 = (1.0 - cos_w0) / 2.0;
            c.b1 = 1.0 - cos_w0;
            c.b2 = (1.0 - cos_w0) / 2.0;
            c.a0 = 1.0 + alpha;
            c.a1 = -2.0 * cos_w0;
            c.a2 = 1.0 - alpha;
            break;
        case EQType::HPF2:
            c.b0 = (1.0 + cos_w0) / 2.0;
            c.b1 = -(1.0 + cos_w0);
            c.b2 = (1.0 + cos_w0) / 2.0;
            c.a0 = 1.0 + alpha;
            c.a1 = -2.0 * cos_w0;
            c.a2 = 1.0 - alpha;
            break;
        case EQType::PEQ:
            // At 0 dB A is 1, so the numerator equals the denominator and the band is flat.
            c.b0 = 1.0 + alpha * A;
            c.b1 = -2.0 * cos_w0;
            c.b2 = 1.0 - alpha * A;
            c.a0 = 1.0 + alpha / A;
            c.a1 = -2.0 * cos_w0;
            c.a2 = 1.0 - alpha / A;
            break;
        case EQType::LSH: {
            const double two_sqrt_a_alpha = 2.0 * std::sqrt(A) * alpha;
            c.b0 = A * ((A + 1.0) - (A - 1.0) * cos_w0 + two_sqrt_a_alpha);
            c.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cos_w0);
            c.b2 = A * ((A + 1.0) - (A - 1.0) * cos_w0 - two_sqrt_a_alpha);
            c.a0 = (A + 1.0) + (A - 1.0) * cos_w0 + two_sqrt_a_alpha;
            c.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cos_w0);
            c.a2 = (A + 1.0) + (A - 1.0) * cos_w0 - two_sqrt_a_alpha;
            break;
        }
        case EQType::HSH: {
            const double two_sqrt_a_alpha = 2.0 * std::sqrt(A) * alpha;
            c.b0 = A * ((A + 1.0) + (A - 1.0) * cos_w0 + two_sqrt_a_alpha);
            c.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cos_w0);
            c.b2 = A * ((A + 1.0) + (A - 1.0) * cos_w0 - two_sqrt_a_alpha);
            c.a0 = (A + 1.0) - (A - 1.0) * cos_w0 + two_sqrt_a_alpha;
            c.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cos_w0);
            c.a2 = (A + 1.0) - (A - 1.0) * cos_w0 - two_sqrt_a_alpha;
            break;
        }
        default:
            return c;  // not a filter type: all zeros
    }

    // At or above half the sample rate a design can degenerate: LPF2 at 36 kHz with Q 0.5 has
    // a0 = 0, HPF2 at exactly 24 kHz has an all-zero numerator. A plot that sums such a section
    // in dB turns into NaN or -inf in every column, so it counts as flat instead.
    const bool silent = c.b0 == 0.0 && c.b1 == 0.0 && c.b2 == 0.0;
    if (!AllFinite(c) || silent || (normalise && c.a0 == 0.0))
        return FlatBiquad();
    // Dividing by a0 makes a0 exactly 1 so a plot can use the section as a standard difference
    // equation.
    if (normalise) {
        const double a0 = c.a0;
        c.b0 /= a0;
        c.b1 /= a0;
        c.b2 /= a0;
        c.a0 = 1.0;
        c.a1 /= a0;
        c.a2 /= a0;
        // An a0 very close to zero can push the quotients past the double range, so the result is
        // checked again.
        if (!AllFinite(c))
            return FlatBiquad();
    }
    return c;
}
