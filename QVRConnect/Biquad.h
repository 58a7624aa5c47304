// Turns an EQ band into the coefficients of one digital second-order section, for the
// response plot of the EQ editor.
#pragma once

#include "QVRConnect/EQInfo.h"

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); a0 is 1 when normalised.
struct BiquadCoefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

// The section that passes everything unchanged: {1, 0, 0, 1, 0, 0}.
BiquadCoefficients FlatBiquad();

// The band's frequency and Q rounded to 0.1 and its gain to 0.05, then DesignBiquad.
BiquadCoefficients ComputeBiquad(bool normalise, const EQInfo& band, double sample_rate);

// Audio EQ Cookbook sections for the second-order types (shelves take alpha from Q) and
// bilinear first-order sections for LPF1/HPF1. A Q of 0 or less counts as 1. A degenerate
// design (a0 = 0 when normalising, coefficients not finite, or a numerator of all zeros) gives
// FlatBiquad(), so no band poisons a summed response in dB. An unknown type gives all zeros.
BiquadCoefficients DesignBiquad(bool normalise, EQType type, double gain_db, double freq, double q,
                                double sample_rate);
