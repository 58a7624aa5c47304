// Numbers in text as every reader and writer of the program handles them: leading numbers
// read from typed text, files and speaker texts, and fixed decimals written into files and
// commands. The edge cases are the ones a person or a file brings: signs, negative zero,
// exponents, trailing text, a comma for the decimal point.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/SpeakerWire.h"
#include "support/test_support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What reading came to: the number in its shortest form ("-0" keeps the sign of a zero), or
// the failure.
std::string ReadOutcome(const std::string& text) {
    try {
        const double value = eq_text::ParseFloat(text);
        char buffer[64];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out of range: ") + e.what();
    }
}

struct ReadCase {
    std::string text;
    std::string read;
};

const std::vector<ReadCase> kReadCases = {
    {"1000.5", "1000.5"},
    {"-3.25 dB", "-3.25"},
    // signs
    {"+5", "5"},
    {"-5", "-5"},
    {"+-5", "invalid: invalid stof argument"},
    {"-+5", "invalid: invalid stof argument"},
    {"--5", "invalid: invalid stof argument"},
    {"+", "invalid: invalid stof argument"},
    {"-", "invalid: invalid stof argument"},
    {"- 5", "invalid: invalid stof argument"},
    // negative zero
    {"-0", "-0"},
    {"-0.000", "-0"},
    {"+0", "0"},
    {"-0e9", "-0"},
    // exponent
    {"1e3", "1000"},
    {"1E3", "1000"},
    {"2.5e-1", "0.25"},
    {"1e", "1"},
    {"1e+", "1"},
    {"1e-x", "1"},
    {"1e39", "out of range: stof argument out of range"},
    {"-1e39", "out of range: stof argument out of range"},
    // trailing text
    {"12abc", "12"},
    {"2000 Hz", "2000"},
    {"5.", "5"},
    {".5", "0.5"},
    {".", "invalid: invalid stof argument"},
    {"dB", "invalid: invalid stof argument"},
    // comma decimals: the comma ends the number
    {"1,5", "1"},
    {"-1,5", "-1"},
    {",5", "invalid: invalid stof argument"},
    {"1.000,5", "1"},
    // blanks, hexadecimal, the special values, the end of the text
    {" \t\n\v\f\r2.5", "2.5"},
    {"", "invalid: invalid stof argument"},
    {"0x10", "16"},
    {"-0x1p3", "-8"},
    {"0x", "0"},
    {"0xg", "0"},
    {"inf", "inf"},
    {"-Infinity", "-inf"},
    {"nan", "nan"},
    {std::string("\0"
                 "5",
                 2),
     "invalid: invalid stof argument"},
    {std::string("5\0"
                 "5",
                 3),
     "5"},
    // single precision, widened
    {"0.7", "0.699999988079071"},
};

TEST(LeadingNumber, ReadsLikeStofWithAPointForTheDecimals) {
    for (const ReadCase& c : kReadCases)
        EXPECT_EQ(ReadOutcome(c.text), c.read) << "\"" << vn2test::Visible(c.text) << "\"";
}

// What writing came to: the text, or the failure.
template <typename Write>
std::string WriteOutcome(Write write, double value) {
    try {
        return write(value);
    } catch (const std::out_of_range&) {
        return "out of range";
    }
}

struct FixedCase {
    double value;
    std::string two_decimals;  // EQ files and speaker commands: the sign of zero kept
};

const std::vector<FixedCase> kFixedCases = {
    {0.0, "0.00"},
    {-0.0, "-0.00"},
    {-0.001, "-0.00"},
    {-0.004999, "-0.00"},
    {-0.005, "-0.01"},  // a little beyond -0.005 in binary
    {1.005, "1.00"},    // a little below 1.005 in binary
    {2.5, "2.50"},
    {-3.5, "-3.50"},
    {1e-7, "0.00"},
    {12345.678, "12345.68"},
    {1e20, "100000000000000000000.00"},
    {kInf, "inf"},
    {-kInf, "-inf"},
};

TEST(FixedDecimals, FilesAndCommandsKeepTheSignOfZero) {
    for (const FixedCase& c : kFixedCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(eq_text::FormatFixed2(c.value), c.two_decimals);
        EXPECT_EQ(WriteOutcome(FormatWireNumber, c.value), c.two_decimals);
    }
}

// A speaker is never sent a number of more than 64 characters; a file line has no such limit.
TEST(FixedDecimals, OnlyCommandsRefuseHugeNumbers) {
    EXPECT_EQ(FormatWireNumber(1e61).size(), 64u);  // 61 digits: 1e61 lies a little below in binary
    EXPECT_EQ(WriteOutcome(FormatWireNumber, -1e61), "out of range");
    EXPECT_EQ(WriteOutcome(FormatWireNumber, 1e62), "out of range");
    EXPECT_EQ(eq_text::FormatFixed2(-1e61).size(), 65u);
    EXPECT_EQ(eq_text::FormatFixed2(1e300).size(), 304u);
    EXPECT_EQ(eq_text::FormatFixed2(kNaN).find("nan"), eq_text::FormatFixed2(kNaN).size() - 3);
}

TEST(GeneralForm, SixSignificantDigitsAndTheSignOfZero) {
    const std::
        vector<std::pair<double, std::string>>
            cases =
                {
                    {1000.0, "1000"},     {12345.67, "12345.7"}, {-3.05, "-3.05"}, {-0.0, "-0"},
                    {0.0, "0"},           {1e6, "1e+06"},        {1e-5, "1e-05"},  {0.0001, "0.0001"},
                    {123456.5, "123456"},  // halves to even at the sixth digit: 123456.5 is exact in binary
                };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(eq_text::FormatGeneral(value), text) << value;
}

TEST(Numbers, IgnoreTheUserLocale) {
    std::vector<std::string> got;
    {
        const vn2test::CommaDecimalLocale german;
        if (!german.Problem().empty())
            GTEST_SKIP() << german.Problem();
        got = {ReadOutcome("1,5"), ReadOutcome("1.5"), eq_text::FormatFixed2(-3.5), FormatWireNumber(1.25),
               eq_text::FormatGeneral(1234.5)};
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1", "1.5", "-3.50", "1.25", "1234.5"}));
}

}  // namespace
