// Text rules of the band rows, headless.
#include <gtest/gtest.h>

#include <cmath>

#include "app/eqeditor/math/EQParamText.h"
#include "support/test_support.h"

using namespace eqparam;

// Each row's text is built when the table is made, and the bool picks the unit: true appends " Hz"
// or " dB", false gives the bare number shown while editing. Gain is first rounded to a 0.05 dB
// step and keeps two decimals only when that step needs them: 5.174 rounds to 5.15 and shows
// "5.15", while 6.02 rounds to 6.0 and shows "6.0". A value that rounds to zero from below shows
// "0.0", but -0.03 reaches the -0.05 step. Q always shows three decimals after rounding to 0.1.
TEST(ParamText, Formats) {
    struct Row {
        const char* name;
        std::string got;
        const char* want;
    } rows[] = {
        {"default frequency", FormatFrequency(1000, true), "1000.0 Hz"},
        {"frequency while edited", FormatFrequency(2000, false), "2000.0"},
        {"frequency rounds to 0.1 Hz", FormatFrequency(1000.06, true), "1000.1 Hz"},
        {"high frequency", FormatFrequency(40000, true), "40000.0 Hz"},
        {"gain", FormatGain(-3.5, true), "-3.5 dB"},
        {"gain while edited", FormatGain(12, false), "12.0"},
        {"gain rounds to 0.05 dB first", FormatGain(6.02, true), "6.0 dB"},
        {"a tiny negative gain shows no minus", FormatGain(-0.02, true), "0.0 dB"},
        {"negative zero gain", FormatGain(-0.0, false), "0.0"},
        {"the smallest negative gain step", FormatGain(-0.03, true), "-0.05 dB"},
        {"a gain as the speaker is sent it", FormatGain(5.15, true), "5.15 dB"},
        {"a gain between two steps", FormatGain(5.174, true), "5.15 dB"},
        {"a step of a tenth keeps one decimal", FormatGain(5.1, true), "5.1 dB"},
        {"two decimals while edited", FormatGain(-23.95, false), "-23.95"},
        {"lowest gain", FormatGain(-24, true), "-24.0 dB"},
        {"a tiny negative frequency shows no minus", FormatFrequency(-0.04, true), "0.0 Hz"},
        {"a tiny negative q shows no minus", FormatQ(-0.04), "0.000"},
        {"q", FormatQ(1), "1.000"},
        {"q rounds to 0.1", FormatQ(1.04), "1.000"},
        {"q 0.7", FormatQ(0.7), "0.700"},
        {"q 15", FormatQ(15), "15.000"},
    };
    // EXPECT rather than ASSERT, so every row is checked and each failure is reported under its
    // row name.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got, r.want);
    }
}

// Formatting and parsing must both keep the point as decimal separator under a comma locale; the
// test is skipped, with the locale helper's reason, when that locale cannot be set.
TEST(ParamText, FormatsIgnoreTheUserLocale) {
    const vn2test::CommaDecimalLocale german;
    if (!german.Problem().empty())
        GTEST_SKIP() << german.Problem();
    EXPECT_EQ(FormatFrequency(1000.5, true), "1000.5 Hz");
    EXPECT_EQ(FormatGain(-3.5, true), "-3.5 dB");
    EXPECT_EQ(FormatQ(0.7), "0.700");
    // The constructor takes type, frequency, Q and gain in that order, so this is 1000 Hz, Q 1, +3
    // dB.
    const EQInfo peq(EQType::PEQ, 1000, 1, 3);
    // Under the comma locale "1000.5" must still be read as 1000.5, not cut at the point to 1000.
    EXPECT_EQ(ApplyText(peq, Field::Frequency, "1000.5").freq, 1000.5);
    EXPECT_EQ(ApplyText(peq, Field::Gain, "-3.25 dB").gain, -3.25);
}

// Units and letters are dropped and the sign and point are kept; text with no number gives an
// empty string.
TEST(ParamText, KeepNumberChars) {
    EXPECT_EQ(KeepNumberChars("1000.0 Hz"), "1000.0");
    EXPECT_EQ(KeepNumberChars("-3.5 dB"), "-3.5");
    EXPECT_EQ(KeepNumberChars("1.000"), "1.000");
    EXPECT_EQ(KeepNumberChars("abc"), "");
}

// What typed text does to a peaking band at 1000 Hz, Q 1, +3 dB: the number at its start is
// read as the standard string-to-float conversion reads it; no number, or one the field does
// not take, leaves the band as it was.
TEST(ParamText, ApplyText) {
    const EQInfo peq(EQType::PEQ, 1000, 1, 3);
    struct Row {
        const char* text;
        Field field;
        // The typed value after the range rules, so "50000" Hz lists 1000 because the band is left
        // unchanged.
        double want;  // the field's value afterwards
    } rows[] = {
        {"2000", Field::Frequency, 2000.0},
        {"  2000", Field::Frequency, 2000.0},
        {" \t\n2000", Field::Frequency, 2000.0},
        {"2000 Hz", Field::Frequency, 2000.0},
        {"1e3", Field::Frequency, 1000.0},
        {"1.5e2", Field::Frequency, 150.0},
        {".5e3", Field::Frequency, 500.0},
        {"5.e2", Field::Frequency, 500.0},
        {"0x1F4", Field::Frequency, 500.0},  // hexadecimal, as the standard conversion reads it
        {"1000,5", Field::Frequency, 1000.0},
        {"50000", Field::Frequency, 1000.0},
        {"12abc", Field::Gain, 12.0},
        {"-3.5", Field::Gain, -3.5},
        {"+5", Field::Gain, 5.0},
        {"1,5", Field::Gain, 1.0},  // a comma ends the number
        {",5", Field::Gain, 3.0},
        {".5", Field::Gain, 0.5},
        {"5.", Field::Gain, 5.0},
        {"2.5e-1x", Field::Gain, 0.25},
        {"1e", Field::Gain, 1.0},
        {"abc", Field::Gain, 3.0},
        {"", Field::Gain, 3.0},
        {"-", Field::Gain, 3.0},
        {".", Field::Gain, 3.0},
        {"+-3", Field::Gain, 3.0},
        {"-+3", Field::Gain, 3.0},
        {"--3", Field::Gain, 3.0},
        {"- 3", Field::Gain, 3.0},
        {"1e40", Field::Gain, 3.0},  // beyond the float range
        {"-1e40", Field::Gain, 3.0},
        {"inf", Field::Gain, 3.0},
        {"nan", Field::Gain, 3.0},
        {"0.7", Field::Q, static_cast<double>(0.7f)},  // single precision, widened
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const EQInfo got = ApplyText(peq, r.field, r.text);
        // The expected band goes through ApplyField with the plain number, so both sides meet the
        // same range and type rules; only the text reading differs between them.
        const EQInfo want = ApplyField(peq, r.field, r.want);
        EXPECT_EQ(got.type, want.type);
        // Exact comparison: the 0.7 Q row wants the float 0.7 widened, which differs from the
        // double 0.7.
        EXPECT_EQ(got.freq, want.freq);
        EXPECT_EQ(got.gain, want.gain);
        EXPECT_EQ(got.q, want.q);
    }
    // A typed negative zero keeps its sign: a gain of -0 goes out as such.
    EXPECT_TRUE(std::signbit(ApplyText(peq, Field::Gain, "-0").gain));
    EXPECT_TRUE(std::signbit(ApplyText(peq, Field::Gain, "-0.0e3").gain));
    EXPECT_FALSE(std::signbit(ApplyText(peq, Field::Gain, "+0").gain));
}

// Frequency is taken from 10 to 40000 Hz (10 included, 5 and 50000 kept out), gain up to 18 dB,
// and Q from 0.1. First-order types ignore gain, and they keep their Q unless it is 0, in which
// case the typed Q is taken.
TEST(ParamText, ApplyField) {
    const EQInfo peq(EQType::PEQ, 1000, 1, 3);
    const EQInfo lpf1(EQType::LPF1, 1000, 1, 0);
    const EQInfo lpf1_q0(EQType::LPF1, 1000, 0, 0);
    struct Row {
        const char* name;
        EQInfo band;
        Field field;
        double v;
        EQInfo want;
    } rows[] = {
        {"frequency taken", peq, Field::Frequency, 2000, EQInfo(EQType::PEQ, 2000, 1, 3)},
        {"frequency too high", peq, Field::Frequency, 50000, peq},
        {"frequency too low", peq, Field::Frequency, 5, peq},
        {"frequency at the limits", peq, Field::Frequency, 10, EQInfo(EQType::PEQ, 10, 1, 3)},
        {"gain taken", peq, Field::Gain, 12, EQInfo(EQType::PEQ, 1000, 1, 12)},
        {"gain out of range", peq, Field::Gain, 18.5, peq},
        {"gain on a type without gain", lpf1, Field::Gain, 3, lpf1},
        {"zero gain on a type without gain", lpf1, Field::Gain, 0, lpf1},
        {"q taken", peq, Field::Q, 4, EQInfo(EQType::PEQ, 1000, 4, 3)},
        {"q out of range", peq, Field::Q, 0.05, peq},
        {"q of a first-order band", lpf1, Field::Q, 4, lpf1},
        {"q of a first-order band with q 0", lpf1_q0, Field::Q, 4, EQInfo(EQType::LPF1, 1000, 4, 0)},
    };
    // EXPECT_DOUBLE_EQ allows a few units of last-place difference, unlike the exact checks in
    // ApplyText.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const EQInfo got = ApplyField(r.band, r.field, r.v);
        EXPECT_EQ(got.type, r.want.type);
        EXPECT_DOUBLE_EQ(got.freq, r.want.freq);
        EXPECT_DOUBLE_EQ(got.gain, r.want.gain);
        EXPECT_DOUBLE_EQ(got.q, r.want.q);
    }
}

TEST(ParamText, TypedOutOfRange) {
    // Whether the user is told the field's range: only for a number the field leaves out.
    struct Row {
        Field field;
        const char* text;
        // Limits are inclusive: 10 and 40000 Hz, -24 and 18 dB, and Q 0.1 and 15 all give false.
        // "1e40" gives true here even though ApplyText drops it, and "nan" gives false.
        bool told;
    } rows[] = {
        {Field::Frequency, "10", false}, {Field::Frequency, "40000", false},
        {Field::Frequency, "9.9", true}, {Field::Frequency, "50000", true},
        {Field::Gain, "-24", false},     {Field::Gain, "18", false},
        {Field::Gain, "18.05", true},    {Field::Gain, "-24.5 dB", true},
        {Field::Q, "0.1", false},        {Field::Q, "15", false},
        {Field::Q, "0.05", true},        {Field::Q, "-1", true},
        {Field::Gain, "1e40", true},  // beyond the float range: out of the field's too
        {Field::Gain, "-inf", true},     {Field::Gain, "nan", false},
        {Field::Gain, "abc", false},     {Field::Gain, "", false},
        {Field::Gain, "-", false},
    };
    for (const auto& r : rows) {
        // Field is an enum, so its number is printed to tell rows with the same text apart.
        SCOPED_TRACE(std::string(r.text) + " in field " + std::to_string(static_cast<int>(r.field)));
        EXPECT_EQ(TypedOutOfRange(r.field, r.text), r.told);
    }
}

// In every row the first hyphen or space becomes the line break, and any later separator stays, as
// in "First\norder HPF".
TEST(ParamText, TwoLineLabels) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"Peaking EQ", "Peaking\nEQ"},
        {"First-order HPF", "First\norder HPF"},
        {"Second-order HPF", "Second\norder HPF"},
        {"First-order LPF", "First\norder LPF"},
        {"Second-order LPF", "Second\norder LPF"},
        {"Low-shelf", "Low\nshelf"},
        {"High-shelf", "High\nshelf"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(TwoLineLabel(r.in), r.out);
    }
}
