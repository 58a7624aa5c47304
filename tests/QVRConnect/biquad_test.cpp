/*
 * Checks the coefficients from ComputeBiquad and DesignBiquad against what the transfer function
 * must give, not against stored numbers. ResponseDb evaluates |H| at one frequency, and each test
 * compares it with a closed-form target: the gain at a peaking centre, Q at a second-order corner,
 * half power at a first-order corner, and the full gain at a shelf's far end. ComputeBiquad takes
 * an EQInfo band and rounds its values first. DesignBiquad takes the raw numbers in the order
 * type, gain, freq, Q. The first argument of both chooses division by a0, and unusable sections
 * fall back to FlatBiquad.
 */
#include "QVRConnect/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// Every design here uses 48 kHz, so w0 = 2*pi*f/48000; for example, 1000 Hz gives pi/24.
constexpr double kFs = 48000.0;

// |H(e^jw)| in dB at frequency f, straight from the transfer function.
double ResponseDb(const BiquadCoefficients& c, double f, double fs = kFs) {
    // z^-1 = e^(-jw) is 1 at 0 Hz and -1 at fs/2. Because num/den is a ratio, raw and normalised
    // coefficients give the same level.
    const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);  // z^-1
    const auto num = c.b0 + c.b1 * zi + c.b2 * zi * zi;
    const auto den = c.a0 + c.a1 * zi + c.a2 * zi * zi;
    return 20.0 * std::log10(std::abs(num / den));
}

// EQInfo takes type, freq, Q, gain, while DesignBiquad takes gain before freq and Q; this keeps
// the band order in one place.
EQInfo Band(EQType type, double freq, double q, double gain) {
    return EQInfo(type, freq, q, gain);
}

TEST(Biquad, PeakingBandAtItsCentreGivesExactlyItsGain) {
    struct Case {
        double freq, gain, q;
    };
    for (const Case& c : {Case{1000, 6, 1}, Case{100, -12, 0.7}, Case{15000, 18, 4}, Case{40, -24, 15},
                          Case{5000, 0.05, 0.1}}) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz " << c.gain << " dB Q " << c.q);
        const auto coeffs = ComputeBiquad(true, Band(EQType::PEQ, c.freq, c.q, c.gain), kFs);
        EXPECT_NEAR(ResponseDb(coeffs, c.freq), c.gain, 1e-9);
    }
}

// At w0, second-order pass sections have |H| = Q. For example, Q 0.7 gives about -3.1 dB and Q 2
// gives +6.02 dB at the corner.
TEST(Biquad, SecondOrderPassAtItsCornerGivesQInDb) {
    for (EQType type : {EQType::LPF2, EQType::HPF2}) {
        for (double q : {0.5, 0.7, 1.0, 2.0, 10.0}) {
            for (double freq : {100.0, 1000.0, 10000.0}) {
                SCOPED_TRACE(testing::Message() << EQInfo::ShortName(type) << " " << freq << " Hz Q " << q);
                const auto coeffs = ComputeBiquad(true, Band(type, freq, q, 0), kFs);
                EXPECT_NEAR(ResponseDb(coeffs, freq), 20.0 * std::log10(q), 1e-9);
            }
        }
    }
}

// A first-order corner has |H|^2 = 1/2. The first check is the familiar -3.0103 dB; the second
// ties it to 10 log10 0.5 at full precision.
TEST(Biquad, FirstOrderPassAtItsCornerIsHalfPower) {
    for (EQType type : {EQType::LPF1, EQType::HPF1}) {
        for (double freq : {20.0, 1000.0, 10000.0}) {
            SCOPED_TRACE(testing::Message() << EQInfo::ShortName(type) << " " << freq << " Hz");
            const auto coeffs = ComputeBiquad(true, Band(type, freq, 1, 0), kFs);
            EXPECT_NEAR(ResponseDb(coeffs, freq), -3.0103, 1e-4);
            EXPECT_NEAR(ResponseDb(coeffs, freq), 10.0 * std::log10(0.5), 1e-9);
        }
    }
}

// A low shelf gives its gain at 0 Hz (z = 1) and 0 dB at fs/2 (z = -1). A high shelf does the
// reverse.
TEST(Biquad, ShelvesReachTheirGainAtTheFarEnd) {
    for (double gain : {-24.0, -6.0, 12.0, 18.0}) {
        SCOPED_TRACE(gain);
        const auto low = ComputeBiquad(true, Band(EQType::LSH, 300, 0.7, gain), kFs);
        EXPECT_NEAR(ResponseDb(low, 0), gain, 1e-9);
        EXPECT_NEAR(ResponseDb(low, kFs / 2), 0.0, 1e-9);
        const auto high = ComputeBiquad(true, Band(EQType::HSH, 3000, 0.7, gain), kFs);
        EXPECT_NEAR(ResponseDb(high, kFs / 2), gain, 1e-9);
        EXPECT_NEAR(ResponseDb(high, 0), 0.0, 1e-9);
    }
}

TEST(Biquad, ShelfAlphaComesFromQ) {
    // With alpha from Q a higher Q gives a steeper shelf: the response an octave below the
    // corner of a high shelf then differs; with a slope-based alpha it would not move.
    const auto soft = ComputeBiquad(true, Band(EQType::HSH, 2000, 0.5, 12), kFs);
    const auto steep = ComputeBiquad(true, Band(EQType::HSH, 2000, 2.0, 12), kFs);
    EXPECT_GT(std::fabs(ResponseDb(soft, 1000) - ResponseDb(steep, 1000)), 0.5);
    // The expected raw a0 uses A = 10^(12/40), about 1.995, and alpha = sin(w0)/(2Q) with Q 2. It
    // is compared unnormalised, so it exposes how alpha is formed.
    const double A = std::pow(10.0, 12.0 / 40.0);
    const double w0 = 2000 * 2 * std::numbers::pi / kFs;
    const double alpha = std::sin(w0) / (2 * 2.0);
    const auto raw = DesignBiquad(false, EQType::HSH, 12, 2000, 2.0, kFs);
    EXPECT_NEAR(raw.a0, (A + 1) - (A - 1) * std::cos(w0) + 2 * std::sqrt(A) * alpha, 1e-12);
}

// With 0 dB gain, A is 1, so numerator and denominator coincide term by term. Normalised, both b0
// and a0 become exactly 1.
TEST(Biquad, FlatPeakingBandIsTheIdentity) {
    const auto raw = ComputeBiquad(false, Band(EQType::PEQ, 1234, 3, 0), kFs);
    EXPECT_DOUBLE_EQ(raw.b0, raw.a0);
    EXPECT_DOUBLE_EQ(raw.b1, raw.a1);
    EXPECT_DOUBLE_EQ(raw.b2, raw.a2);
    const auto norm = ComputeBiquad(true, Band(EQType::PEQ, 1234, 3, 0), kFs);
    EXPECT_DOUBLE_EQ(norm.b0, 1.0);
    EXPECT_DOUBLE_EQ(norm.a0, 1.0);
    EXPECT_DOUBLE_EQ(norm.b1, norm.a1);
    EXPECT_DOUBLE_EQ(norm.b2, norm.a2);
}

// The band's values are rounded before the design: 1000.04 Hz designs as 1000 Hz, 0.02 dB as 0 dB,
// and Q 0.74 as 0.7. The coefficient sets compare exactly equal.
TEST(Biquad, InputsAreRoundedBeforeTheDesign) {
    EXPECT_EQ(ComputeBiquad(true, Band(EQType::PEQ, 1000.04, 2, 6), kFs),
              ComputeBiquad(true, Band(EQType::PEQ, 1000, 2, 6), kFs));
    EXPECT_EQ(ComputeBiquad(true, Band(EQType::PEQ, 1000, 2, 0.02), kFs),
              ComputeBiquad(true, Band(EQType::PEQ, 1000, 2, 0), kFs));
    EXPECT_EQ(ComputeBiquad(true, Band(EQType::LPF2, 1000, 0.74, 0), kFs),
              ComputeBiquad(true, Band(EQType::LPF2, 1000, 0.7, 0), kFs));
}

// A Q of zero or less designs as Q 1, both normalised (PEQ) and raw (LPF2), so alpha never divides
// by zero.
TEST(Biquad, QOfZeroOrLessCountsAsOne) {
    for (double q : {0.0, -2.0}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(DesignBiquad(true, EQType::PEQ, 6, 1000, q, kFs),
                  DesignBiquad(true, EQType::PEQ, 6, 1000, 1, kFs));
        EXPECT_EQ(DesignBiquad(false, EQType::LPF2, 0, 500, q, kFs),
                  DesignBiquad(false, EQType::LPF2, 0, 500, 1, kFs));
    }
}

TEST(Biquad, FirstOrderLowPassWorkedExample) {
    // At 1000 Hz and 48 kHz, w0 = pi/24, so K = tan(w0/2) = tan(pi/48).
    const double K = std::tan(std::numbers::pi / 48.0);  // w0 / 2 for 1000 Hz at 48 kHz
    const auto c = DesignBiquad(false, EQType::LPF1, 0, 1000, 1, kFs);
    // The first-order sections put 1 in a0 and 0 in b2 and a2 even unnormalised. This is why a0
    // and the zero terms are compared exactly.
    EXPECT_NEAR(c.b0, K / (K + 1), 1e-15);
    EXPECT_NEAR(c.b1, K / (K + 1), 1e-15);
    EXPECT_EQ(c.b2, 0.0);
    EXPECT_EQ(c.a0, 1.0);
    EXPECT_NEAR(c.a1, (K - 1) / (K + 1), 1e-15);
    EXPECT_EQ(c.a2, 0.0);
    const auto h = DesignBiquad(false, EQType::HPF1, 0, 1000, 1, kFs);
    EXPECT_NEAR(h.b0, 1 / (K + 1), 1e-15);
    EXPECT_NEAR(h.b1, -1 / (K + 1), 1e-15);
}

TEST(Biquad, NormalisingDividesByA0) {
    const auto raw = DesignBiquad(false, EQType::LPF2, 0, 2000, 0.7, kFs);
    const auto norm = DesignBiquad(true, EQType::LPF2, 0, 2000, 0.7, kFs);
    // Guards the comparison: if raw a0 were already 1, dividing by it would prove nothing.
    ASSERT_NE(raw.a0, 1.0);
    EXPECT_EQ(norm.a0, 1.0);
    EXPECT_DOUBLE_EQ(norm.b0, raw.b0 / raw.a0);
    EXPECT_DOUBLE_EQ(norm.b1, raw.b1 / raw.a0);
    EXPECT_DOUBLE_EQ(norm.a1, raw.a1 / raw.a0);
    EXPECT_DOUBLE_EQ(norm.a2, raw.a2 / raw.a0);
}

TEST(Biquad, SectionThatCannotBeNormalisedIsFlat) {
    // 36 kHz at 48 kHz: sin(w0) = -1, so with Q 0.5 alpha = -1 and a0 = 1 + alpha = 0.
    const auto raw = DesignBiquad(false, EQType::LPF2, 0, 36000, 0.5, kFs);
    EXPECT_EQ(raw.a0, 0.0);
    // Normalising by a zero a0 would give infinities; the normalised result is the flat section
    // instead. A NaN frequency, on the next line, ends the same way.
    EXPECT_EQ(ComputeBiquad(true, Band(EQType::LPF2, 36000, 0.5, 0), kFs), FlatBiquad());
    EXPECT_EQ(DesignBiquad(true, EQType::PEQ, 6, std::nan(""), 1, kFs), FlatBiquad());
    // Exactly half the sample rate: cos(w0) = -1 zeroes the whole high-pass numerator.
    EXPECT_EQ(ComputeBiquad(true, Band(EQType::HPF2, 24000, 0.7, 0), kFs), FlatBiquad());
}

// Value 9 matches no type row. It gives a default-constructed, all-zero section, which is not the
// flat one.
TEST(Biquad, UnknownTypeGivesZeros) {
    EXPECT_EQ(DesignBiquad(true, static_cast<EQType>(9), 6, 1000, 1, kFs), BiquadCoefficients{});
}

// The response plot sums 20 log10 |H| of all eight bands per column; a single non-finite
// section would blank the whole curve.
TEST(Biquad, SummedResponseIsFiniteForEveryValidBand) {
    // The test frequencies run from 10 Hz to 40 kHz in 3% steps, plus points at and around 24 kHz
    // and 36 kHz, where the terms of the design change sign.
    std::vector<double> freqs;
    for (double f = 10; f <= 40000; f *= 1.03)
        freqs.push_back(f);
    for (double f : {12000.0, 24000.0, 23999.9, 24000.1, 36000.0, 40000.0})
        freqs.push_back(f);
    const std::vector<double> qs{0.1, 0.2, 0.3, 0.4, 0.5, 0.7, 1, 2, 5, 15};
    // Where 1 + alpha vanishes for Q <= 0.5: sin(w0) = -2Q above half the sample rate.
    for (double q : qs) {
        if (q <= 0.5) {
            // This solves sin(w0) = -2Q for w0 in (pi, 3pi/2]: w0 = pi + asin(2Q). For example, Q
            // 0.5 gives 36000 Hz, and Q 0.1 gives about 25538 Hz. Points 0.1 Hz either side are
            // rounded as a band would store them.
            const double f = kFs * (std::numbers::pi + std::asin(2 * q)) / (2 * std::numbers::pi);
            for (double d : {-0.1, 0.0, 0.1})
                if (f + d <= 40000)
                    freqs.push_back(EQInfo::RoundFreq(f + d));
        }
    }
    std::vector<double> columns;  // the plot's columns: pi taken as 3.14159, 10 Hz to 24 kHz
    // There are 200 columns, log-spaced from 10^1 Hz to 10^log10(24000) Hz, the span the plot
    // draws.
    for (int x = 0; x < 200; ++x)
        columns.push_back(std::pow(10.0, x / 200.0 * (std::log10(24000.0) - 1) + 1));

    // A default band is PEQ at 1000 Hz, Q 1, 0 dB, whose section is flat. It is counted seven
    // times, as in an eight-band sum.
    const EQInfo others;  // seven default (flat) bands beside the band under test
    const auto flat = ComputeBiquad(true, others, kFs);
    for (const auto& row : EQInfo::TypeNames()) {
        const bool has_gain = EQInfo::HasGain(row.type);
        // Types without gain are tried only at 0 dB; types with gain are tried at both limits, a
        // tiny cut, 0 dB and two boosts.
        for (double gain : has_gain ? std::vector<double>{-24, -0.05, 0, 6, 18} : std::vector<double>{0}) {
            for (double q : qs) {
                for (double f : freqs) {
                    const auto c = ComputeBiquad(true, Band(row.type, f, q, gain), kFs);
                    // Every normalised design, including the flat fallback, must leave a0 at
                    // exactly 1. Otherwise the denominator below, written with a leading 1, would
                    // be wrong.
                    ASSERT_EQ(c.a0, 1.0) << row.short_name << " " << f << " Hz Q " << q;
                    for (double col : columns) {
                        // This evaluates with z = e^(jw) in positive powers (z^2 + a1 z + a2).
                        // This equals the z^-1 form multiplied through by z^2.
                        const double w = col / 24000 * 3.14159;
                        const std::complex<double> z = std::polar(1.0, w);
                        const double level =
                            20 * std::log10(
                                     std::abs((c.b0 * z * z + c.b1 * z + c.b2) / (z * z + c.a1 * z + c.a2))) +
                            7 * 20 *
                                std::log10(std::abs((flat.b0 * z * z + flat.b1 * z + flat.b2) /
                                                    (z * z + flat.a1 * z + flat.a2)));
                        // The first non-finite level stops the test with the band and the column
                        // that gave it.
                        if (!std::isfinite(level)) {
                            FAIL() << row.short_name << " " << f << " Hz Q " << q << " " << gain << " dB at "
                                   << col << " Hz: " << level;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
