// The byte rules of text: strict UTF-8, sequence by sequence. Each row's bytes are worked out
// by hand from the code point it names.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/text_encoding.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::size_t first;  // the length of the sequence at the start, 0 when none starts there
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name << " '" << vn2test::Visible(c.bytes) << "'";
}

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

}  // namespace

TEST_P(Utf8Test, StrictUtf8) {
    const auto& c = GetParam();
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    if (!c.bytes.empty()) {
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.first);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    testing::Values(
        Utf8Case{"Empty", "", true, 0}, Utf8Case{"Ascii", "Studio A", true, 1},
        Utf8Case{"Nul", "\0"s, true, 1}, Utf8Case{"Delete", "\x7F", true, 1},
        // U+0080 and U+07FF, the ends of the two-byte range.
        Utf8Case{"TwoBytesLowest", "\xC2\x80", true, 2}, Utf8Case{"TwoBytesHighest", "\xDF\xBF", true, 2},
        // "/" (U+002F) written in two and in three bytes.
        Utf8Case{"OverlongTwo", "\xC0\xAF", false, 0}, Utf8Case{"OverlongTwoC1", "\xC1\xBF", false, 0},
        Utf8Case{"OverlongThree", "\xE0\x80\xAF", false, 0},
        // U+0800, U+D7FF, U+E000 and U+FFFF around the surrogates.
        Utf8Case{"ThreeBytesLowest", "\xE0\xA0\x80", true, 3},
        Utf8Case{"BelowSurrogates", "\xED\x9F\xBF", true, 3},
        Utf8Case{"SurrogateLow", "\xED\xA0\x80", false, 0},
        Utf8Case{"SurrogateHigh", "\xED\xBF\xBF", false, 0},
        Utf8Case{"AboveSurrogates", "\xEE\x80\x80", true, 3},
        Utf8Case{"ThreeBytesHighest", "\xEF\xBF\xBF", true, 3},
        // U+10000 and U+10FFFF; U+FFFF in four bytes; U+110000 and a lead byte F5.
        Utf8Case{"FourBytesLowest", "\xF0\x90\x80\x80", true, 4},
        Utf8Case{"FourBytesHighest", "\xF4\x8F\xBF\xBF", true, 4},
        Utf8Case{"OverlongFour", "\xF0\x8F\xBF\xBF", false, 0},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", false, 0},
        Utf8Case{"LeadF5", "\xF5\x80\x80\x80", false, 0}, Utf8Case{"LeadFF", "\xFF", false, 0},
        Utf8Case{"StrayContinuation", "\x80", false, 0}, Utf8Case{"CutAtTheEnd", "ab\xE2\x82", false, 1},
        Utf8Case{"CutByAnAscii", "\xE2\x28\xA1", false, 0}, Utf8Case{"Latin1", "Caf\xE9", false, 1},
        Utf8Case{"Mixed",
                 "K\xC3\xBC"
                 "che \xE2\x82\xAC \xF0\x9F\x8E\xB5",
                 true, 1}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf8SequenceLength, StepsThroughATextSequenceBySequence) {
    // "a", U+00FC, U+20AC, U+1F3B5: sequences of one to four bytes; a continuation byte starts none.
    const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    EXPECT_EQ(Utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(Utf8SequenceLength(text, 2), 0u);
    EXPECT_EQ(Utf8SequenceLength(text, 3), 3u);
    EXPECT_EQ(Utf8SequenceLength(text, 6), 4u);
    // The last sequence cut short: what starts there is no sequence.
    EXPECT_EQ(Utf8SequenceLength(text.substr(0, 9), 6), 0u);
}

TEST(HexDigitValue, DigitsAndLettersOfBothCasesAndNothingElse) {
    struct Case {
        char c;
        int value;
    };
    // The neighbours of each range: '/' and ':' around the digits, '@' 'G' '`' 'g' around the letters.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},  {'F', 15},
                          {'c', 12}, {'D', 13}, {'/', -1}, {':', -1}, {'@', -1},  {'G', -1},
                          {'`', -1}, {'g', -1}, {'x', -1}, {' ', -1}, {'\0', -1}, {'\xFF', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << "'" << vn2test::Visible(std::string(1, c.c)) << "'";
}
