// Texts from a speaker on their way to the screen and to files: UTF-8 or Latin-1, cut for a
// message box, and the name an unnamed speaker is shown under.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "QVRConnect/SpeakerText.h"
#include "platform/text_encoding.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

using vn2test::Visible;

struct TextCase {
    const char* name;
    std::string bytes;  // as the speaker sent them
    std::string utf8;   // worked by hand
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name << " '" << Visible(c.bytes) << "'";
}

class SpeakerTextToUtf8Test : public testing::TestWithParam<TextCase> {};

}  // namespace

TEST_P(SpeakerTextToUtf8Test, KeepsUtf8AndReadsAnythingElseAsLatin1) {
    const auto& c = GetParam();
    const std::string got = SpeakerTextToUtf8(c.bytes);
    EXPECT_EQ(Visible(got), Visible(c.utf8));
    EXPECT_TRUE(IsValidUtf8(got));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeakerTextToUtf8Test,
    testing::Values(
        TextCase{"Ascii", "Studio A", "Studio A"}, TextCase{"Empty", "", ""},
        TextCase{"Utf8Kept",
                 "K\xC3\xBC"
                 "che",
                 "K\xC3\xBC"
                 "che"},
        TextCase{"Utf8FourBytesKept", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        // e-acute as one Latin-1 byte E9 becomes C3 A9.
        TextCase{"Latin1", "Caf\xE9", "Caf\xC3\xA9"},
        // Latin-1 A0 and FF: C2 A0 and C3 BF.
        TextCase{"Latin1Edges", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        // One bad byte makes the whole text Latin-1, the valid pair too (C3 -> C3 83, BC -> C2 BC).
        TextCase{"MixedIsLatin1",
                 "K\xC3\xBC"
                 "che \xE9",
                 "K\xC3\x83\xC2\xBC"
                 "che \xC3\xA9"},
        // Overlong "/", a surrogate, a value above U+10FFFF and a cut sequence are not UTF-8.
        TextCase{"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        TextCase{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        TextCase{"AboveUnicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        TextCase{"CutSequence", "ab\xE2\x80", "ab\xC3\xA2\xC2\x80"}, TextCase{"NulKept", "a\0b"s, "a\0b"s}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(CutSpeakerText, ShortTextsStayWhole) {
    EXPECT_EQ(CutSpeakerText("Message: QVR;BOGUS;180\n"), "Message: QVR;BOGUS;180\n");
    EXPECT_EQ(CutSpeakerText(std::string(200, 'x')), std::string(200, 'x'));
    // Ten lines with a final line end are not cut.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "line\n";
    EXPECT_EQ(CutSpeakerText(ten), ten);
}

TEST(CutSpeakerText, CutsAfterTwoHundredCharactersWithAnEllipsis) {
    EXPECT_EQ(CutSpeakerText(std::string(201, 'x')), std::string(200, 'x') + "\xE2\x80\xA6");
    // Characters, not bytes: 300 two-byte characters keep 200 of them whole.
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "\xC3\xBC";
    std::string kept;
    for (int i = 0; i < 200; ++i)
        kept += "\xC3\xBC";
    EXPECT_EQ(CutSpeakerText(umlauts), kept + "\xE2\x80\xA6");
    // Latin-1 bytes are converted before they are counted.
    EXPECT_EQ(CutSpeakerText(std::string(250, '\xE9')).size(), 200u * 2 + 3);
}

TEST(CutSpeakerText, CutsAfterTenLines) {
    // The frame of empty fields that once made a box taller than the screen.
    std::string diagnostic =
        "Message: QVR" + std::string(4000, ';') + "\nMessage not processed. Tokens:\nQVR\n";
    for (int i = 0; i < 4000; ++i)
        diagnostic += "\n";
    const std::string cut = CutSpeakerText(diagnostic);
    EXPECT_LE(cut.size(), 200u + 3);
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += std::to_string(i) + "\n";
    EXPECT_EQ(CutSpeakerText(lines), "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\xE2\x80\xA6");
}

TEST(SpeakerDisplayName, AnEmptyNameShowsAsUnknown) {
    EXPECT_EQ(SpeakerDisplayName(""), "(Unknown)");
    EXPECT_EQ(SpeakerDisplayName("Left"), "Left");
    EXPECT_EQ(SpeakerDisplayName(" "), " ");
}

struct InlineTextCase {
    const char* what;
    std::string sent;  // by the speaker
    std::size_t max;
    std::string shown;
};

TEST(SpeakerTextInline, CutToItsLengthAndKeptOnOneLine) {
    const std::vector<InlineTextCase> cases = {
        {"short", "Left", 40, "Left"},
        {"exactly the limit", std::string(40, 'a'), 40, std::string(40, 'a')},
        {"one over", std::string(41, 'a'), 40, std::string(37, 'a') + "..."},
        {"line breaks and tabs", "A\nB\tC\r", 40, "A B C "},
        {"C1 controls and line separators",
         "A\xC2\x85"
         "B\xE2\x80\xA8"
         "C",
         40, "A B C"},
        {"UTF-8 counted by characters",
         "K\xC3\xBC"
         "che",
         4, "K..."},
        {"UTF-8 within the limit",
         "K\xC3\xBC"
         "che",
         5,
         "K\xC3\xBC"
         "che"},
        {"not UTF-8: read as Latin-1",
         "K\xFC"
         "che",
         40,
         "K\xC3\xBC"
         "che"},
        {"a cut never splits a character", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3, "..."},
        {"empty", "", 40, ""},
        // What reorders the text or hides itself is left out: the name shows in the order it
        // holds its characters ("exe.txt edirrevo LTR" was listed for the first).
        {"a right-to-left override",
         "\xE2\x80\xAE"
         "RTL override txt.exe",
         40, "RTL override txt.exe"},
        {"embeddings and their end",
         "A\xE2\x80\xAA"
         "B\xE2\x80\xAB"
         "C\xE2\x80\xAC"
         "D\xE2\x80\xAD"
         "E",
         40, "ABCDE"},
        {"isolates",
         "\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9",
         40, "abc"},
        {"marks",
         "L\xE2\x80\x8E"
         "R\xE2\x80\x8F"
         "A\xD8\x9C",
         40, "LRA"},
        {"zero-width characters and the byte-order mark",
         "\xEF\xBB\xBF"
         "Le\xE2\x80\x8B"
         "ft\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0",
         40, "Left"},
        {"tag characters",
         "Left\xF3\xA0\x80\x81\xF3\xA0\x81\x81\xF3\xA0\x81\xBF",  // U+E0001, U+E0041, U+E007F
         40, "Left"},
        {"a grapheme joiner, variation selectors and a soft hyphen",
         "L\xCD\x8F"
         "e\xEF\xB8\x8F"
         "f\xF3\xA0\x84\x80"
         "t\xC2\xAD",  // U+034F, U+FE0F, U+E0100, U+00AD
         40, "Left"},
        {"Hangul fillers",
         "\xE1\x85\x9F\xE1\x85\xA0\xE3\x85\xA4\xEF\xBE\xA0"
         "A",  // U+115F, U+1160, U+3164, U+FFA0
         40, "A"},
        {"not counted toward the length", std::string(40, 'a') + "\xE2\x80\xAE", 40, std::string(40, 'a')},
        {"right-to-left letters stay", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 40,
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SpeakerTextInline(c.sent, c.max), c.shown);
    }
}

TEST(SpeakerDisplayName, ANameOfNothingButHiddenCharactersShowsAsUnknown) {
    EXPECT_EQ(SpeakerDisplayName("\xE2\x80\xAE\xE2\x80\x8B"), "(Unknown)");
    // A combining grapheme joiner, a variation selector and tag characters: shown alone, a
    // dotted circle or nothing.
    EXPECT_EQ(SpeakerDisplayName("\xCD\x8F\xEF\xB8\x80\xF3\xA0\x80\x81\xF3\xA0\x81\x81"), "(Unknown)");
    EXPECT_EQ(SpeakerDisplayName("\xE2\x80\xAE"
                                 "txt.exe"),
              "txt.exe");
}

// Every code point with the Unicode property Default_Ignorable_Code_Point (as the Unicode
// Character Database lists it), and none beside: each range's ends, and its neighbours.
TEST(ReordersOrHidesText, IsTheDefaultIgnorableCodePointsWhole) {
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const auto& [first, last] : ranges) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<unsigned>(first) << "..U+"
                                        << static_cast<unsigned>(last));
        EXPECT_TRUE(ReordersOrHidesText(first));
        EXPECT_TRUE(ReordersOrHidesText(last));
        EXPECT_TRUE(ReordersOrHidesText(first + (last - first) / 2));
        EXPECT_FALSE(ReordersOrHidesText(first - 1));
        EXPECT_FALSE(ReordersOrHidesText(last + 1));
    }
    for (const char32_t kept : {U'A', U'\u00E9', U'\u2028', U'\uFFFD', U'\U0001F600', U'\U000E1000'})
        EXPECT_FALSE(ReordersOrHidesText(kept)) << static_cast<unsigned>(kept);
}

TEST(CutSpeakerText, LeavesOutWhatReordersOrHidesText) {
    EXPECT_EQ(CutSpeakerText("error \xE2\x80\xAE"
                             "fo\xEF\xBB\xBF"
                             "o"),
              "error foo");
}

struct EscapeCase {
    const char* what;
    std::string sent;   // by the speaker
    std::string shown;  // worked by hand
};

TEST(EscapeUnprintable, ShowsEveryByteReadably) {
    const std::vector<EscapeCase> cases = {
        {"printable text", "QVR;SPKAVAIL;12", "QVR;SPKAVAIL;12"},
        {"line ends stay, returns and tabs are named", "A\r\nB\tC", "A\\r\nB\\tC"},
        {"a backslash is doubled", "C:\\x41", "C:\\\\x41"},
        {"control bytes and DEL", "\x01\x1b[0m\x7f"s, "\\x01\\x1B[0m\\x7F"},
        {"a zero byte", "A\0B"s, "A\\x00B"},
        {"UTF-8 letters stay",
         "K\xC3\xBC"
         "che \xE2\x82\xAC",
         "K\xC3\xBC"
         "che \xE2\x82\xAC"},
        {"bytes outside UTF-8",
         "K\xFC"
         "che\xFF",
         "K\\xFCche\\xFF"},
        {"a sequence cut short", "A\xE2\x82", "A\\xE2\\x82"},
        {"UTF-8 controls and line separators",
         "A\xC2\x85"
         "B\xE2\x80\xA8"
         "C\xE2\x80\xA9",
         "A\\u0085B\\u2028C\\u2029"},
        {"what reorders or hides text is named",
         "A\xE2\x80\xAE"
         "B\xE2\x81\xA6"
         "C\xEF\xBB\xBF",
         "A\\u202EB\\u2066C\\uFEFF"},
        {"beyond U+FFFF with eight digits",
         "A\xF3\xA0\x81\x81"
         "B",
         "A\\U000E0041B"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = EscapeUnprintable(c.sent);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(IsValidUtf8(shown));
    }
}
