// Numbers in text as every reader and writer of the program handles them: leading numbers
// read from typed text, files and speaker texts, and fixed decimals written into boxes, files
// and commands. The edge cases are the ones a person or a file brings: signs, negative zero,
// exponents, trailing text, a comma for the decimal point.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVRConnect/NumberText.h"
#include "QVRConnect/SpeakerWire.h"
#include "support/test_support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number in its shortest form ("-0" keeps the sign of a zero).
std::string Shortest(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// What reading came to: the number, or the failure.
std::string ReadOutcome(const std::string& text) {
    try {
        return Shortest(number_text::ParseFloat(text));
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
    {"0x.8", "0.5"},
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

// Typed text and files: the same reading, nothing where it fails.
TEST(LeadingNumber, ReadFloatIsParseFloatWithoutTheExceptions) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE("\"" + vn2test::Visible(c.text) + "\"");
        const std::optional<double> value = number_text::ReadFloat(c.text);
        const bool fails = c.read.find(':') != std::string::npos;
        ASSERT_EQ(value.has_value(), !fails);
        if (value) {
            EXPECT_EQ(Shortest(*value), c.read);
        }
    }
}

struct IntCase {
    std::string text;
    std::optional<int> value;
    std::size_t end = 0;  // where reading stopped, when it read a number
};

// Whole numbers in boxes (feet and inches, standby hours and minutes) and announcements.
TEST(LeadingNumber, ReadIntReadsLikeStoi) {
    const std::vector<IntCase> cases = {
        {"5000", 5000, 4},
        {"  42", 42, 4},
        {"\t\n\v\f\r42", 42, 7},
        {"+7", 7, 2},
        {"-7", -7, 2},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"++5", std::nullopt},
        {"+", std::nullopt},
        {" - 5", std::nullopt},
        {"-0", 0, 2},
        {"00042", 42, 5},
        {"12ab", 12, 2},
        {"1e3", 1, 1},
        {"1.9", 1, 1},
        {"1,5", 1, 1},
        {"0x10", 0, 1},
        {"13' 6\"", 13, 2},
        {"2147483647", 2147483647, 10},
        {"-2147483648", -2147483647 - 1, 11},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE("\"" + vn2test::Visible(c.text) + "\"");
        std::size_t pos = 0;
        EXPECT_EQ(number_text::ReadInt(c.text, pos), c.value);
        EXPECT_EQ(pos, c.value ? c.end : 0u);
        EXPECT_EQ(number_text::ReadInt(c.text), c.value);
    }
    // Reading goes on where the last one stopped.
    const std::string feet = "13' -6\"";
    std::size_t pos = 4;
    EXPECT_EQ(number_text::ReadInt(feet, pos), -6);
    EXPECT_EQ(pos, 6u);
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
    int decimals;
    std::string fixed;  // files and speaker commands: the sign of zero kept
    std::string shown;  // the number boxes: no minus on a zero
};

const std::vector<FixedCase> kFixedCases = {
    {0.0, 2, "0.00", "0.00"},
    {-0.0, 2, "-0.00", "0.00"},
    {-0.001, 2, "-0.00", "0.00"},
    {-0.004999, 2, "-0.00", "0.00"},
    {-0.005, 2, "-0.01", "-0.01"},  // a little beyond -0.005 in binary
    {1.005, 2, "1.00", "1.00"},     // a little below 1.005 in binary
    {2.5, 2, "2.50", "2.50"},
    {-3.5, 2, "-3.50", "-3.50"},
    {1e-7, 2, "0.00", "0.00"},
    {-1e-7, 2, "-0.00", "0.00"},
    {12345.678, 2, "12345.68", "12345.68"},
    {1e20, 2, "100000000000000000000.00", "100000000000000000000.00"},
    {-0.0, 1, "-0.0", "0.0"},
    {-0.04, 1, "-0.0", "0.0"},
    {-0.05, 1, "-0.1", "-0.1"},  // a little beyond -0.05 in binary
    {-0.4, 0, "-0", "0"},
    {-0.5, 0, "-0", "0"},  // a tie goes to the even zero
    {-1.5, 0, "-2", "-2"},
    {-0.0004, 3, "-0.000", "0.000"},
    {15.0, 3, "15.000", "15.000"},
    {kInf, 2, "inf", "inf"},
    {-kInf, 1, "-inf", "-inf"},
};

TEST(FixedDecimals, FilesAndCommandsKeepTheSignOfZeroTheBoxesDoNot) {
    for (const FixedCase& c : kFixedCases) {
        SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(c.decimals) + " decimals");
        EXPECT_EQ(number_text::FormatFixed(c.value, c.decimals), c.fixed);
        EXPECT_EQ(number_text::FormatShown(c.value, c.decimals), c.shown);
        if (c.decimals == 2) {
            EXPECT_EQ(WriteOutcome(FormatWireNumber, c.value), c.fixed);
        }
    }
}

// A speaker is never sent a number of more than 64 characters; a file line or a box has no
// such limit.
TEST(FixedDecimals, OnlyCommandsRefuseHugeNumbers) {
    EXPECT_EQ(FormatWireNumber(1e61).size(), 64u);  // 61 digits: 1e61 lies a little below in binary
    EXPECT_EQ(WriteOutcome(FormatWireNumber, -1e61), "out of range");
    EXPECT_EQ(WriteOutcome(FormatWireNumber, 1e62), "out of range");
    EXPECT_EQ(number_text::FormatFixed(-1e61, 2).size(), 65u);
    EXPECT_EQ(number_text::FormatFixed(1e300, 2).size(), 304u);
    EXPECT_EQ(number_text::FormatFixed(-std::numeric_limits<double>::max(), 17).size(), 328u);
    EXPECT_EQ(number_text::FormatShown(1e25, 0), "10000000000000000905969664");
    const std::string nan = number_text::FormatFixed(kNaN, 2);
    EXPECT_EQ(nan.find("nan"), nan.size() - 3);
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
        EXPECT_EQ(number_text::FormatGeneral(value), text) << value;
}

TEST(Numbers, IgnoreTheUserLocale) {
    std::vector<std::string> got;
    {
        const vn2test::CommaDecimalLocale german;
        if (!german.Problem().empty())
            GTEST_SKIP() << german.Problem();
        got = {ReadOutcome("1,5"),
               ReadOutcome("1.5"),
               number_text::FormatFixed(-3.5, 2),
               number_text::FormatShown(-0.25, 1),
               FormatWireNumber(1.25),
               number_text::FormatGeneral(1234.5),
               std::to_string(number_text::ReadInt(" 1.000").value())};
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1", "1.5", "-3.50", "-0.2", "1.25", "1234.5", "1"}));
}

}  // namespace
