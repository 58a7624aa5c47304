// What a speaker sends, read apart from the connection that carries it: numbers at the start of
// its texts (as the standard conversions read them, but always with "." as the decimal point)
// and the on/off rule of its replies.
#include <gtest/gtest.h>

#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QVRConnect/SpeakerWire.h"
#include "support/test_support.h"

namespace {

// What the reading came to: the number in its shortest form, or the exception's type and text.
template <typename Number>
std::string Outcome(const std::string& text) {
    try {
        const Number value = ParseLeadingNumber<Number>(text);
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return std::string(buffer, end);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range ") + e.what();
    }
}

struct NumberCase {
    std::string text;  // as the speaker sent it
    std::string read;
};

}  // namespace

TEST(ParseLeadingNumber, Int) {
    const std::vector<NumberCase> cases = {
        {"17", "17"},
        {"  17", "17"},
        {"\t\n\v\f\r17", "17"},
        {"+17", "17"},
        {"-17", "-17"},
        {"17 minutes", "17"},
        {"17.9", "17"},
        {"1e3", "1"},
        {"0x10", "0"},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"2147483648", "out_of_range stoi"},
        {"-2147483649", "out_of_range stoi"},
        {"", "invalid_argument stoi"},
        {"   ", "invalid_argument stoi"},
        {"ON", "invalid_argument stoi"},
        {"+", "invalid_argument stoi"},
        {"+-1", "invalid_argument stoi"},
        {"++1", "invalid_argument stoi"},
        {"- 1", "invalid_argument stoi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome<int>(c.text), c.read) << "'" << vn2test::Visible(c.text) << "'";
}

TEST(ParseLeadingNumber, Double) {
    const std::vector<NumberCase> cases = {
        {"-3.5", "-3.5"},
        {"12.25", "12.25"},
        {"12.25ms", "12.25"},
        {" +0.5", "0.5"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1e3", "1000"},
        {"1E-2", "0.01"},
        {"2,5", "2"},
        {"0x10", "0"},
        {"-0", "-0"},
        {"inf", "inf"},
        {"1e999", "out_of_range stod"},
        {"", "invalid_argument stod"},
        {"dB", "invalid_argument stod"},
        {"+-0.5", "invalid_argument stod"},
        {"-", "invalid_argument stod"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome<double>(c.text), c.read) << "'" << vn2test::Visible(c.text) << "'";
}

TEST(ReplyIsOn, OnlyAThirdFieldOfExactlyOn) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"QVR;HXN_AMPFAULT;ON;233", true},
        {"QVR;HXN_AMPFAULT;OFF;66", false},
        {"QVR;ACK;ON;125", true},
        {"QVR;HXN_LIMITERENG;ON", true},
        {"QVR;HXN_LIMITERENG;on;1", false},
        {"QVR;HXN_LIMITERENG; ON;1", false},
        {"QVR;HXN_LIMITERENG;ON ;1", false},
        {"QVR;HXN_LIMITERENG;;ON", false},
        {"QVR;HXN_AMPFAULT", false},
        {"", false},
    };
    for (const auto& [reply, on] : cases)
        EXPECT_EQ(ReplyIsOn(reply), on) << reply;
}
