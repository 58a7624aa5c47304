/*
 * Checks EQInfo, one equaliser band. The tests cover its type table and name lookups, the limits
 * its setters and KeepWithinLimits keep, and reading and writing its two text forms. Those forms
 * are speaker text "SHORT,freq,gain,Q" and file lines "CODE,freq,gain,Q" with an optional "#n,"
 * prefix. Band equality compares rounded values. The limits are 10 to 40000 Hz, -24 to 18 dB and Q
 * 0.1 to 15. Types without gain hold 0 dB, and first-order types hold Q 1 unless Q is 0. Numbers
 * read from text go through float, so expected values are passed through F.
 */
#include "QVRConnect/EQInfo.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values read from text pass through single precision.
double F(double value) {
    // For example, "0.7" read as float is 0.699999988..., not the double 0.7, so exact comparisons
    // need F(0.7).
    return static_cast<double>(static_cast<float>(value));
}

std::string Describe(const EQInfo& b) {
    // The type is printed as its number, so a band with an out-of-table type can still be
    // described.
    return "{" + std::to_string(static_cast<int>(b.type)) + ", " + std::to_string(b.freq) + " Hz, q " +
           std::to_string(b.q) + ", " + std::to_string(b.gain) + " dB}";
}

// Field-by-field identity, stricter than the rounded equality under test elsewhere.
void ExpectSameBand(const EQInfo& actual, const EQInfo& expected) {
    // Exact comparison: no rounding, and a NaN field never matches.
    EXPECT_EQ(actual.type, expected.type) << Describe(actual);
    EXPECT_EQ(actual.freq, expected.freq) << Describe(actual);
    EXPECT_EQ(actual.q, expected.q) << Describe(actual);
    EXPECT_EQ(actual.gain, expected.gain) << Describe(actual);
}

TEST(EQInfo, DefaultBandIsPeakingAt1000HzQ1Flat) {
    const EQInfo band;
    ExpectSameBand(band, EQInfo(EQType::PEQ, 1000, 1, 0));
    EXPECT_EQ(EQInfo::NumBands, 8);
}

// Lookup order is PEQ, HPF1, HPF2, LPF1, LPF2, LSH, HSH. File codes such as PEAK and HPII differ
// from the short names.
TEST(EQInfo, TypeTableRowsInLookupOrder) {
    struct Row {
        EQType type;
        const char* short_name;
        const char* long_name;
        const char* file_code;
    };
    const Row expected[] = {
        {EQType::PEQ, "PEQ", "Peaking EQ", "PEAK"},         {EQType::HPF1, "HPF1", "First-order HPF", "HPI"},
        {EQType::HPF2, "HPF2", "Second-order HPF", "HPII"}, {EQType::LPF1, "LPF1", "First-order LPF", "LPI"},
        {EQType::LPF2, "LPF2", "Second-order LPF", "LPII"}, {EQType::LSH, "LSH", "Low-shelf", "LSHE"},
        {EQType::HSH, "HSH", "High-shelf", "HSHE"},
    };
    const auto& table = EQInfo::TypeNames();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].short_name);
        EXPECT_EQ(table[i].type, expected[i].type);
        EXPECT_EQ(table[i].short_name, expected[i].short_name);
        EXPECT_EQ(table[i].long_name, expected[i].long_name);
        EXPECT_EQ(table[i].file_code, expected[i].file_code);
        EXPECT_EQ(EQInfo::TypeFromShortName(expected[i].short_name), expected[i].type);
        EXPECT_EQ(EQInfo::TypeFromLongName(expected[i].long_name), expected[i].type);
        // MatchTypeData must return a reference into the same table, not a copy, so the addresses
        // are compared.
        EXPECT_EQ(&EQInfo::MatchTypeData(expected[i].type), &table[i]);
        EXPECT_EQ(EQInfo::ShortName(expected[i].type), expected[i].short_name);
        EXPECT_EQ(EQInfo::LongName(expected[i].type), expected[i].long_name);
    }
    EXPECT_EQ(&EQInfo::TypeNames(), &table) << "the table is built once";
}

TEST(EQInfo, UnknownTypeNamesAndValuesRaiseAClearError) {
    // Names match exactly: case, trailing blanks and empty text are all refused.
    for (const char* name : {"XYZ", "peq", "", "PEQ ", "Peaking eq"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(EQInfo::TypeFromShortName(name), UnknownEQTypeError);
        EXPECT_THROW(EQInfo::TypeFromLongName(name), UnknownEQTypeError);
    }
    try {
        EQInfo::TypeFromShortName("XYZ");
        FAIL();
    } catch (const std::runtime_error& e) {
        // UnknownEQTypeError is catchable as std::runtime_error, and its message quotes the
        // rejected name.
        EXPECT_NE(std::string(e.what()).find("\"XYZ\""), std::string::npos) << e.what();
    }
    for (int value : {-1, 7, 1000}) {
        SCOPED_TRACE(value);
        const auto t = static_cast<EQType>(value);
        EXPECT_THROW(EQInfo::MatchTypeData(t), UnknownEQTypeError);
        EXPECT_THROW(EQInfo::ShortName(t), UnknownEQTypeError);
        EXPECT_THROW(EQInfo::LongName(t), UnknownEQTypeError);
        EQInfo band(EQType::PEQ, 500, 2, 6);
        // A refused type leaves every field of the band as it was.
        EXPECT_THROW(band.Type(t), UnknownEQTypeError);
        ExpectSameBand(band, EQInfo(EQType::PEQ, 500, 2, 6));
    }
}

enum class Setter { Freq, Gain, Q };

// One setter call: the band before, which setter gets which value, whether it is accepted, and the
// band after.
struct SetterCase {
    const char* what;
    EQInfo start;
    Setter setter;
    double value;
    bool accepted;
    EQInfo after;
};

std::ostream& operator<<(std::ostream& os, const SetterCase& c) {
    return os << c.what;
}

class EQInfoSetters : public testing::TestWithParam<SetterCase> {};

// The setter reports acceptance. A refused value leaves the band exactly as it was.
TEST_P(EQInfoSetters, AcceptOnlyValuesInsideTheLimits) {
    const SetterCase& c = GetParam();
    EQInfo band = c.start;
    bool accepted = false;
    switch (c.setter) {
        case Setter::Freq:
            accepted = band.Freq(c.value);
            break;
        case Setter::Gain:
            accepted = band.Gain(c.value);
            break;
        case Setter::Q:
            accepted = band.Q(c.value);
            break;
    }
    EXPECT_EQ(accepted, c.accepted);
    ExpectSameBand(band, c.after);
}

const EQInfo kPeq(EQType::PEQ, 1000, 1, 0);
const EQInfo kHpf2(EQType::HPF2, 1000, 1, 0);
const EQInfo kLpf1(EQType::LPF1, 1000, 1, 0);
// A first-order band with Q 0, the one state in which its Q setter takes a value.
const EQInfo kLpf1Q0(EQType::LPF1, 1000, 0, 0);

// Both ends of each range are accepted, and anything past them, NaN or infinity is refused. Types
// without gain accept only 0 dB. A first-order band refuses a new Q while its Q is 1, takes one
// while it is 0, and still range-checks it then.
INSTANTIATE_TEST_SUITE_P(
    Table, EQInfoSetters,
    testing::Values(
        SetterCase{"freq lowest", kPeq, Setter::Freq, 10, true, {EQType::PEQ, 10, 1, 0}},
        SetterCase{"freq highest", kPeq, Setter::Freq, 40000, true, {EQType::PEQ, 40000, 1, 0}},
        SetterCase{"freq below", kPeq, Setter::Freq, 9.99, false, kPeq},
        SetterCase{"freq above", kPeq, Setter::Freq, 40000.01, false, kPeq},
        SetterCase{"freq NaN", kPeq, Setter::Freq, kNaN, false, kPeq},
        SetterCase{"freq inf", kPeq, Setter::Freq, kInf, false, kPeq},
        SetterCase{"gain lowest", kPeq, Setter::Gain, -24, true, {EQType::PEQ, 1000, 1, -24}},
        SetterCase{"gain highest", kPeq, Setter::Gain, 18, true, {EQType::PEQ, 1000, 1, 18}},
        SetterCase{"gain below", kPeq, Setter::Gain, -24.01, false, kPeq},
        SetterCase{"gain above", kPeq, Setter::Gain, 18.001, false, kPeq},
        SetterCase{"gain NaN", kPeq, Setter::Gain, kNaN, false, kPeq},
        SetterCase{"gain on type without gain", kHpf2, Setter::Gain, 1, false, kHpf2},
        SetterCase{"zero gain on type without gain", kHpf2, Setter::Gain, 0, true, kHpf2},
        SetterCase{"q lowest", kPeq, Setter::Q, 0.1, true, {EQType::PEQ, 1000, 0.1, 0}},
        SetterCase{"q highest", kHpf2, Setter::Q, 15, true, {EQType::HPF2, 1000, 15, 0}},
        SetterCase{"q below", kPeq, Setter::Q, 0.09, false, kPeq},
        SetterCase{"q above", kPeq, Setter::Q, 15.01, false, kPeq},
        SetterCase{"q NaN", kPeq, Setter::Q, kNaN, false, kPeq},
        SetterCase{"first-order q keeps 1", kLpf1, Setter::Q, 2, false, kLpf1},
        SetterCase{"first-order q taken while 0", kLpf1Q0, Setter::Q, 2, true, {EQType::LPF1, 1000, 2, 0}},
        SetterCase{"first-order q 0 still range checked", kLpf1Q0, Setter::Q, 20, false, kLpf1Q0}));

// LSH has gain, so 6 dB survives the switch, while HPF2 has none and drops it to 0. Frequency and
// Q are kept both times.
TEST(EQInfo, TypeSetterZeroesGainOnlyForTypesWithoutGain) {
    EQInfo band(EQType::PEQ, 250, 2.5, 6);
    band.Type(EQType::LSH);
    ExpectSameBand(band, EQInfo(EQType::LSH, 250, 2.5, 6));
    band.Type(EQType::HPF2);
    ExpectSameBand(band, EQInfo(EQType::HPF2, 250, 2.5, 0));
}

struct SpeakerTextCase {
    const char* text;
    EQInfo expected;
};

std::ostream& operator<<(std::ostream& os, const SpeakerTextCase& c) {
    return os << '"' << c.text << '"';
}

class EQInfoFromSpeakerText : public testing::TestWithParam<SpeakerTextCase> {};

TEST_P(EQInfoFromSpeakerText, RefusedValuesKeepTheDefault) {
    // Speaker text orders fields freq, gain, Q, while the EQInfo constructor takes freq, Q, gain.
    ExpectSameBand(EQInfo(std::string(GetParam().text)), GetParam().expected);
}

// An unknown or lowercase name falls back to PEQ with its values kept. Gain on LPF1 or LPF2
// becomes 0, and LPF1's Q 0.7 becomes 1. Each out-of-limit, NaN or infinite value takes the
// default's value on its own. Extra fields and a trailing comma are ignored, and numbers are read
// like stof, from a leading number: " 2000x" gives 2000 and "+1.5" gives 1.5.
INSTANTIATE_TEST_SUITE_P(
    Table, EQInfoFromSpeakerText,
    testing::Values(SpeakerTextCase{"PEQ,1000,0,1", EQInfo()},
                    SpeakerTextCase{"XYZ,500,3,2", {EQType::PEQ, 500, 2, 3}},
                    SpeakerTextCase{"lsh,500,3,2", {EQType::PEQ, 500, 2, 3}},
                    SpeakerTextCase{"LPF1,100,5,0.7", {EQType::LPF1, 100, 1, 0}},
                    SpeakerTextCase{"PEQ,5,30,20", EQInfo()}, SpeakerTextCase{"PEQ,5.00,0.00,1.00", EQInfo()},
                    SpeakerTextCase{"HPF2,80,0,0.7", {EQType::HPF2, 80, F(0.7), 0}},
                    SpeakerTextCase{"LPF2,1000,6,2", {EQType::LPF2, 1000, 2, 0}},
                    SpeakerTextCase{"LSH,120.5,-6.5,0.7,extra", {EQType::LSH, 120.5, F(0.7), -6.5}},
                    SpeakerTextCase{"PEQ, 2000x,\t-3.05dB,+1.5", {EQType::PEQ, 2000, 1.5, F(-3.05)}},
                    SpeakerTextCase{"HSH,40000,18,15", {EQType::HSH, 40000, 15, 18}},
                    SpeakerTextCase{"HSH,10,-24,0.1", {EQType::HSH, 10, F(0.1), -24}},
                    SpeakerTextCase{"HSH,40000.1,18.01,15.01", {EQType::HSH, 1000, 1, 0}},
                    SpeakerTextCase{"PEQ,nan,inf,-inf", EQInfo()},
                    SpeakerTextCase{"PEQ,1000,0,1,", EQInfo()}));

// The band's rule for values taken as they came (a file's, a speaker's): what the setters
// refuse goes back to the default band's, and says which did.
TEST(EQInfo, KeepWithinLimitsGivesRefusedValuesTheDefault) {
    // Expected fields plus a flag for each field KeepWithinLimits reports as changed.
    struct Case {
        const char* what;
        EQInfo given;
        EQInfo kept;
        bool freq, gain, q;
    };
    const std::vector<Case> cases = {
        {"within every limit", {EQType::LSH, 120, 0.7, -6}, {EQType::LSH, 120, 0.7, -6}, false, false, false},
        {"the limits themselves",
         {EQType::HSH, 40000, 15, 18},
         {EQType::HSH, 40000, 15, 18},
         false,
         false,
         false},
        {"the other limits", {EQType::HSH, 10, 0.1, -24}, {EQType::HSH, 10, 0.1, -24}, false, false, false},
        {"beyond each", {EQType::PEQ, 50000, 20, 30}, EQInfo(), true, true, true},
        {"below each", {EQType::PEQ, 5, 0.05, -30}, EQInfo(), true, true, true},
        {"not a number", {EQType::PEQ, kNaN, kNaN, kNaN}, EQInfo(), true, true, true},
        {"infinities", {EQType::LSH, kInf, -kInf, kInf}, {EQType::LSH, 1000, 1, 0}, true, true, true},
        {"gain of a type without gain",
         {EQType::HPF2, 80, 0.7, 6},
         {EQType::HPF2, 80, 0.7, 0},
         false,
         true,
         false},
        {"a first-order band keeps its Q",
         {EQType::LPF1, 100, 0.7, 0},
         {EQType::LPF1, 100, 0.7, 0},
         false,
         false,
         false},
        {"a first-order band's Q that is no number",
         {EQType::HPF1, 100, kInf, 0},
         {EQType::HPF1, 100, 1, 0},
         false,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EQInfo band = c.given;
        // The type is never reset; with infinite values, LSH stays LSH and only the numbers become
        // the default band's.
        const EQInfo::LimitChanges changes = band.KeepWithinLimits();
        EXPECT_EQ(band.type, c.kept.type);
        EXPECT_EQ(band.freq, c.kept.freq);
        EXPECT_EQ(band.gain, c.kept.gain);
        EXPECT_EQ(band.q, c.kept.q);
        EXPECT_EQ(changes.freq, c.freq);
        EXPECT_EQ(changes.gain, c.gain);
        EXPECT_EQ(changes.q, c.q);
        EXPECT_EQ(changes.Any(), c.freq || c.gain || c.q);
    }
}

TEST(EQInfo, SpeakerTextWithoutANumberThrowsLikeStof) {
    struct Case {
        const char* text;
        bool out_of_range;
    };
    // A missing or non-numeric field, including a missing Q, throws invalid_argument with stof's
    // own message. 1e39 exceeds float range and throws out_of_range.
    for (const Case& c :
         {Case{"PEQ,abc,0,1", false}, Case{"PEQ,1000,0", false}, Case{"", false}, Case{"PEQ,1000,,1", false},
          Case{"PEQ,1000,0,-", false}, Case{"PEQ,1e39,0,1", true}, Case{"PEQ,1000,0,-1e40", true}}) {
        SCOPED_TRACE(c.text);
        if (c.out_of_range) {
            EXPECT_THROW(EQInfo{std::string(c.text)}, std::out_of_range);
        } else {
            try {
                EQInfo{std::string(c.text)};
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "invalid stof argument");
            }
        }
    }
}

TEST(EQInfo, FourItemConstructorTakesTypeFreqGainQ) {
    // The four-string constructor follows the text order (type, freq, gain, Q), not the numeric
    // constructor's.
    ExpectSameBand(EQInfo("LSH", "100", "-6", "0.5"), EQInfo(EQType::LSH, 100, 0.5, -6));
}

struct WriteCase {
    EQInfo band;
    const char* speaker_text;
    const char* file_line;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c) {
    return os << c.speaker_text;
}

class EQInfoWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(EQInfoWrite, BothTextFormsRoundTheValues) {
    // Values are rounded before either form is written. For example, 12345.67 Hz becomes 12345.7
    // in both forms, 10.04 Hz becomes 10, Q 14.96 becomes 15, and -23.98 dB becomes -24. Speaker
    // text drops trailing zeros, while the file line always has two decimals. A tiny cut keeps its
    // sign, as in "-0" and "-0.00".
    EXPECT_EQ(GetParam().band.ToSpeakerText(), GetParam().speaker_text);
    EXPECT_EQ(GetParam().band.ToFileLine(), GetParam().file_line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EQInfoWrite,
    testing::Values(WriteCase{EQInfo(), "PEQ,1000,0,1", "PEAK,1000.00,0.00,1.00"},
                    WriteCase{
                        {EQType::PEQ, 12345.67, 1, -3.05}, "PEQ,12345.7,-3.05,1", "PEAK,12345.70,-3.05,1.00"},
                    WriteCase{{EQType::PEQ, 1000, 1, -0.02}, "PEQ,1000,-0,1", "PEAK,1000.00,-0.00,1.00"},
                    WriteCase{{EQType::HPF2, 80, F(0.7), 0}, "HPF2,80,0,0.7", "HPII,80.00,0.00,0.70"},
                    WriteCase{{EQType::LPF1, 100, 1, 0}, "LPF1,100,0,1", "LPI,100.00,0.00,1.00"},
                    WriteCase{{EQType::LSH, 40000, 15, 18}, "LSH,40000,18,15", "LSHE,40000.00,18.00,15.00"},
                    WriteCase{{EQType::HSH, 10.04, 14.96, 0.024}, "HSH,10,0,15", "HSHE,10.00,0.00,15.00"},
                    WriteCase{{EQType::LPF2, 999.96, 0.14, 0}, "LPF2,1000,0,0.1", "LPII,1000.00,0.00,0.10"},
                    WriteCase{{EQType::PEQ, 2000, 2, -23.98}, "PEQ,2000,-24,2", "PEAK,2000.00,-24.00,2.00"}));

struct FileLineCase {
    const char* line;
    std::optional<EQInfo> expected;
};

std::ostream& operator<<(std::ostream& os, const FileLineCase& c) {
    return os << '"' << c.line << '"';
}

class EQInfoFromFileLine : public testing::TestWithParam<FileLineCase> {};

TEST_P(EQInfoFromFileLine, RefusesTheWholeLineOnAnyBadValue) {
    // A valid line gives a band, and a line that is not a band line, or has any value out of
    // limits, gives nullopt rather than the default.
    const auto band = EQInfo::FromFileLine(GetParam().line);
    ASSERT_EQ(band.has_value(), GetParam().expected.has_value());
    if (band)
        ExpectSameBand(*band, *GetParam().expected);
}

// The "#n," prefix and a trailing \r are optional. DELAY and TRIM lines are not bands. LPI never
// reads gain or Q, so "abc,xyz" passes, and "HPI,50" needs only the frequency. An HPII gain of 5
// is dropped to 0, not refused. Lowercase codes, "#1PEAK", "#PEAK" and empty lines are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, EQInfoFromFileLine,
    testing::Values(FileLineCase{"#3,PEAK,1000.00,0.00,1.00", EQInfo()},
                    FileLineCase{"PEAK,1000.00,0.00,1.00", EQInfo()},
                    FileLineCase{"PEAK,1000.00,0.00,1.00\r", EQInfo()},
                    FileLineCase{"#9,DELAY,2.5", std::nullopt}, FileLineCase{"#10,TRIM,0", std::nullopt},
                    FileLineCase{"LPI,100.00,abc,xyz", EQInfo(EQType::LPF1, 100, 1, 0)},
                    FileLineCase{"HPI,50", EQInfo(EQType::HPF1, 50, 1, 0)},
                    FileLineCase{"HPII,80.00,5.00,0.70", EQInfo(EQType::HPF2, 80, F(0.7), 0)},
                    FileLineCase{"LSHE,120.00,-24.00,0.10", EQInfo(EQType::LSH, 120, F(0.1), -24)},
                    FileLineCase{"HSHE,40000.00,18.00,15.00,more", EQInfo(EQType::HSH, 40000, 15, 18)},
                    FileLineCase{"PEAK,5.00,0.00,1.00", std::nullopt},
                    FileLineCase{"PEAK,40000.10,0.00,1.00", std::nullopt},
                    FileLineCase{"HSHE,120.00,18.01,1.00", std::nullopt},
                    FileLineCase{"LPII,120.00,0.00,15.10", std::nullopt},
                    FileLineCase{"LPII,120.00,0.00,0.05", std::nullopt},
                    FileLineCase{"peak,1000.00,0.00,1.00", std::nullopt},
                    FileLineCase{"#1PEAK,1000,0,1", std::nullopt}, FileLineCase{"#PEAK", std::nullopt},
                    FileLineCase{"", std::nullopt}));

TEST(EQInfo, FileLineMissingANeededNumberThrowsLikeStof) {
    // Where the type needs the field, a missing or non-numeric frequency, gain or Q throws like
    // stof instead of returning nullopt.
    for (const char* line : {"PEAK,1000", "PEAK,,0,1", "HPII,80,0,", "LSHE,80,x,1"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(EQInfo::FromFileLine(line), std::invalid_argument);
    }
    EXPECT_THROW(EQInfo::FromFileLine("PEAK,1e39,0,1"), std::out_of_range);
}

TEST(EQInfo, FileLineOfEveryTypeReadsBackEqual) {
    for (const auto& row : EQInfo::TypeNames()) {
        EQInfo band(EQType::PEQ, 3210.04, 4.44, -7.77);
        // Switching type zeroes the gain of types without it, and -7.77 dB survives only for PEQ
        // and the shelves.
        band.Type(row.type);
        SCOPED_TRACE(band.ToFileLine());
        if (!EQInfo::HasQ(row.type))
            band.q = 1;
        const auto back = EQInfo::FromFileLine("#4," + band.ToFileLine());
        ASSERT_TRUE(back.has_value());
        // Equality is rounded, so 3210.04 Hz written as 3210.00 still reads back equal.
        EXPECT_EQ(*back, band);
        EXPECT_EQ(EQInfo(band.ToSpeakerText()), band);
    }
}

struct EqualityCase {
    EQInfo a;
    EQInfo b;
    bool equal;
};

std::ostream& operator<<(std::ostream& os, const EqualityCase& c) {
    return os << Describe(c.a) << " vs " << Describe(c.b);
}

class EQInfoEquality : public testing::TestWithParam<EqualityCase> {};

// The thresholds: 1000.04 Hz equals 1000 but 1000.06 does not; 0.02 dB equals 0 dB but 0.03 does
// not; Q 1.04 equals 1 but 1.06 does not. The float 0.7 equals the double 0.7, and a NaN band
// never equals itself.
TEST_P(EQInfoEquality, ComparesRoundedValues) {
    EXPECT_EQ(GetParam().a == GetParam().b, GetParam().equal);
    EXPECT_EQ(GetParam().a != GetParam().b, !GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EQInfoEquality,
    testing::Values(EqualityCase{{EQType::PEQ, 1000.04, 1, 0}, EQInfo(), true},
                    EqualityCase{{EQType::PEQ, 1000.06, 1, 0}, EQInfo(), false},
                    EqualityCase{{EQType::PEQ, 1000, 1, 0.02}, EQInfo(), true},
                    EqualityCase{{EQType::PEQ, 1000, 1, 0.03}, EQInfo(), false},
                    EqualityCase{{EQType::PEQ, 1000, 1, -0.02}, EQInfo(), true},
                    EqualityCase{{EQType::PEQ, 1000, F(0.7), 0}, {EQType::PEQ, 1000, 0.7, 0}, true},
                    EqualityCase{{EQType::PEQ, 1000, 1.04, 0}, EQInfo(), true},
                    EqualityCase{{EQType::PEQ, 1000, 1.06, 0}, EQInfo(), false},
                    EqualityCase{{EQType::LSH, 1000, 1, 0}, EQInfo(), false},
                    EqualityCase{{EQType::PEQ, kNaN, 1, 0}, {EQType::PEQ, kNaN, 1, 0}, false}));

// A German user locale writes and reads "1,5"; the band texts must not follow it.
TEST(EQInfo, NumbersIgnoreTheUserLocale) {
    std::string text, line;
    std::optional<EQInfo> from_file;
    {
        // The comma locale holds only within this block. The results are kept and checked after it
        // is restored, and the test is skipped where that locale cannot be set.
        const vn2test::CommaDecimalLocale german;
        if (!german.Problem().empty())
            GTEST_SKIP() << german.Problem();
        const EQInfo band(std::string("PEQ,1234.5,-3.5,0.7"));
        text = band.ToSpeakerText();
        line = band.ToFileLine();
        from_file = EQInfo::FromFileLine("LSHE,120.50,-6.50,0.70");
    }
    EXPECT_EQ(text, "PEQ,1234.5,-3.5,0.7");
    EXPECT_EQ(line, "PEAK,1234.50,-3.50,0.70");
    ASSERT_TRUE(from_file.has_value());
    EXPECT_EQ(*from_file, EQInfo(EQType::LSH, 120.5, 0.7, -6.5));
}

}  // namespace
