#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "TOVEKConnect/intel_hex.h"
#include "support/allocation_watch.h"
#include "support/hex_fixture.h"
#include "tovek_test_support.h"

namespace {

const std::string kInvalid = "The specified file does not appear to be a valid firmware file.";
const std::string kChecksum = "The specified file has an invalid checksum.";
const std::string kUnsupported = "Unsupported intel hex type.";

std::string Malformed(const std::string& line) {
    return kInvalid + " (Invalid line is \"" + line + "\".)";
}

struct Outcome {
    std::vector<HexRecord> records;
    std::optional<std::string> error;
};

Outcome Read(const std::string& text) {
    std::istringstream in(text);
    Outcome out;
    try {
        out.records = ReadIntelHex(in);
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    return out;
}

// 20 records of 16 bytes at 0x0001F000: enough to pass the size rule, behind an extended
// address line so that losing that line shows in their addresses.
std::vector<std::string> FillerLines() {
    std::vector<std::string> lines = {":020000040001F9"};
    for (int i = 0; i < 20; ++i)
        lines.push_back(hexfix::Line(0x00, static_cast<std::uint16_t>(0xF000 + 16 * i),
                                     hexfix::Pattern(16, static_cast<std::uint8_t>(i))));
    return lines;
}

struct Case {
    const char* name;
    std::vector<std::string> lines;  // after the filler
    std::optional<std::string> error = {};
    std::vector<HexRecord> expected = {};  // after the filler's 20
    std::string eol = "\n";
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class HexReaderCases : public testing::TestWithParam<Case> {};

TEST_P(HexReaderCases, ReadsAsSpecified) {
    const Case& c = GetParam();
    std::string text;
    for (const auto& line : FillerLines())
        text += line + c.eol;
    for (const auto& line : c.lines)
        text += line + c.eol;
    const Outcome out = Read(text);
    if (c.error) {
        ASSERT_TRUE(out.error.has_value()) << "no error, " << out.records.size() << " records";
        EXPECT_EQ(*out.error, *c.error);
        return;
    }
    ASSERT_FALSE(out.error.has_value()) << *out.error;
    ASSERT_EQ(out.records.size(), 20 + c.expected.size());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(out.records[i].address, 0x0001F000u + 16u * i) << "filler " << i;
        EXPECT_EQ(out.records[i].data, hexfix::Pattern(16, static_cast<std::uint8_t>(i))) << "filler " << i;
    }
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(out.records[20 + i].address, c.expected[i].address) << "record " << i;
        EXPECT_EQ(out.records[20 + i].data, c.expected[i].data) << "record " << i;
    }
}

// Lines below were checksummed by hand: e.g. 04+10+00+00+01+02+03+04 = 1E, so E2.
INSTANTIATE_TEST_SUITE_P(
    Lines, HexReaderCases,
    testing::Values(Case{"upper_address_combines_with_offset",
                         {":020000040800F2", ":0410000001020304E2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}}},
                    Case{"upper_address_stays_in_force",
                         {":020000040800F2", ":0410000001020304E2", ":0420000005060708C2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}, {0x08002000u, {5, 6, 7, 8}}}},
                    Case{"file_order_kept",
                         {":0420000005060708C2", ":0410000001020304E2"},
                         {},
                         {{0x00012000u, {5, 6, 7, 8}}, {0x00011000u, {1, 2, 3, 4}}}},
                    Case{"touching_records_kept",
                         {":0410040005060708CE", ":0410000001020304E2"},
                         {},
                         {{0x00011004u, {5, 6, 7, 8}}, {0x00011000u, {1, 2, 3, 4}}}},
                    // Two records for one byte would be written one over the other after the erase, and
                    // the write refused: the file is refused before, naming both lines (the filler takes
                    // lines 1 to 21).
                    Case{"repeated_record_refused",
                         {":0420000005060708C2", ":0410000001020304E2", ":0410000001020304E2"},
                         "The specified file writes the same flash memory twice (line 24 overlaps line 23)."},
                    Case{"overlap_by_one_byte_refused",
                         {":02100200AABB87", ":0410000001020304E2"},
                         "The specified file writes the same flash memory twice (line 23 overlaps line 22)."},
                    Case{"overlap_with_the_filler_refused",
                         {":04F000000102030402"},
                         "The specified file writes the same flash memory twice (line 22 overlaps line 2)."},
                    // A colon line longer than any record is refused by its number, not quoted.
                    Case{"line_longer_than_a_record_refused",
                         {":" + std::string(1 + 2 * 260, '0')},
                         kInvalid + " (Line 22 is longer than a record can be.)"},
                    Case{"lower_case_digits",
                         {":020000040800f2", ":0410000001020304e2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}}},
                    Case{"crlf_line_ends",
                         {":020000040800F2", ":0410000001020304E2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}},
                         "\r\n"},
                    Case{"comments_and_empty_lines_ignored",
                         {"", "; built by the factory", ":020000040800F2", "", "x:0410000001020304E3",
                          ":0410000001020304E2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}}},
                    Case{"end_of_file_stops_reading",
                         {":00000001FF", ":0410000001020304E3", "garbage", ":020000021000EC"},
                         {},
                         {}},
                    Case{
                        "no_end_of_file_is_fine", {":0410000001020304E2"}, {}, {{0x00011000u, {1, 2, 3, 4}}}},
                    Case{"start_linear_address_ignored",
                         {":04000005080001C925", ":0410000001020304E2"},
                         {},
                         {{0x00011000u, {1, 2, 3, 4}}}},
                    Case{"empty_data_record_kept_empty", {":00100000F0"}, {}, {{0x00011000u, {}}}},
                    Case{"checksum_off_by_one", {":0410000001020304E3"}, kChecksum},
                    Case{"non_hex_character", {":0410000001020G04E2"}, kChecksum},
                    Case{"type_02_refused", {":020000021000EC"}, kUnsupported},
                    Case{"type_03_refused", {":0400000300003800C1"}, kUnsupported},
                    Case{"type_06_refused", {":00000006FA"}, kUnsupported},
                    Case{"ten_characters_malformed", {":00000001F"}, Malformed(":00000001F")},
                    Case{"twelve_characters_malformed", {":00000001FF0"}, Malformed(":00000001FF0")},
                    Case{"malformed_quote_excludes_cr", {":00000001F"}, Malformed(":00000001F"), {}, "\r\n"},
                    // A byte count that does not describe the line is malformed: one more than the data
                    // would take the checksum byte for data, one less would leave a byte unwritten.
                    Case{"byte_count_too_large", {":0510000001020304E1"}, Malformed(":0510000001020304E1")},
                    Case{"byte_count_too_small", {":0310000001020304E3"}, Malformed(":0310000001020304E3")},
                    // An extended address line must carry two bytes; with one, the checksum would become
                    // half of the address.
                    Case{"extended_address_of_one_byte", {":0100000408F3"}, kInvalid},
                    Case{"leading_white_space_stripped",
                         {"  \t:020000040800F2", ":0410000001020304E2"},
                         {},
                         {{0x08001000u, {1, 2, 3, 4}}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- lines of any length: memory bounded by the records, never by a line ----

// Text made as it is read: a file of many megabytes without the test holding it.
class MadeText : public std::streambuf {
public:
    // `head`, then `count` times `fill`, then `tail`.
    MadeText(std::string head, char fill, std::size_t count, std::string tail)
        : head(std::move(head)), fill(fill), count(count), tail(std::move(tail)) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        chunk.clear();
        if (at < head.size()) {
            chunk = head.substr(at);
            at = head.size();
        } else if (made < count) {
            const std::size_t n = std::min<std::size_t>(count - made, 16 * 1024);
            chunk.assign(n, fill);
            made += n;
        } else if (!tail_given) {
            chunk = tail;
            tail_given = true;
        }
        if (chunk.empty())
            return traits_type::eof();
        setg(chunk.data(), chunk.data(), chunk.data() + chunk.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string head;
    char fill;
    std::size_t count;
    std::string tail;
    std::string chunk;
    std::size_t at = 0;
    std::size_t made = 0;
    bool tail_given = false;
};

std::string FillerText() {
    std::string text;
    for (const auto& line : FillerLines())
        text += line + "\n";
    return text;
}

struct LongLineRow {
    const char* name;
    std::string head;  // after the filler
    char fill;
    std::string tail;
    std::optional<std::string> error;
};

TEST(HexReader, ALineOfTwentyMegabytesIsNeverKeptWhole) {
    // The watch sees what is allocated (through operator new, or a sanitizer's hook): a bound
    // below is no bound if it sees nothing.
    volatile std::size_t kept = 0;
    ASSERT_GE(vn2test::LargestAllocationDuring([&] { kept = std::string(100000, 'x').size(); }), 100000u);
    const std::size_t twenty_mb = 20 * 1024 * 1024;
    const LongLineRow rows[] = {
        // A corrupt record line: refused by its number (line 22: after the 21 of the filler).
        {"colon_line", ":", '0', "\n:00000001FF\n", kInvalid + " (Line 22 is longer than a record can be.)"},
        // Blanks as far as can be seen might still lead to a record: refused too.
        {"blank_line", "", ' ', ":00000001FF\n", kInvalid + " (Line 22 is longer than a record can be.)"},
        // A comment may be as long as it likes: skipped, the records around it kept.
        {"comment_line", "; ", 'x', "\n:0410000001020304E2\n:00000001FF\n", std::nullopt},
    };
    for (const LongLineRow& row : rows) {
        SCOPED_TRACE(row.name);
        MadeText text(FillerText() + row.head, row.fill, twenty_mb, row.tail);
        std::istream in(&text);
        std::optional<std::string> error;
        std::vector<HexRecord> records;
        const std::size_t largest = vn2test::LargestAllocationDuring([&] {
            try {
                records = ReadIntelHex(in);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        });
        EXPECT_EQ(error, row.error);
        if (!row.error) {
            ASSERT_EQ(records.size(), 21u);
            EXPECT_EQ(records.back().address, 0x00011000u);
            EXPECT_EQ(records.back().line, 23u);
        }
        EXPECT_LT(largest, 64u * 1024) << "a line was kept whole";
    }
}

TEST(HexReader, RecordsKnowTheirLines) {
    const Outcome out = Read("; made by hand\n" + FillerText());
    ASSERT_FALSE(out.error.has_value()) << *out.error;
    ASSERT_EQ(out.records.size(), 20u);
    EXPECT_EQ(out.records.front().line, 3u);
    EXPECT_EQ(out.records.back().line, 22u);
}

TEST(HexReader, AStopEndsTheReadingWithinALongLine) {
    MadeText text(FillerText() + "; ", 'x', 64 * 1024 * 1024, "\n");
    std::istream in(&text);
    std::atomic<bool> stop{true};
    EXPECT_EQ(tovektest::ErrorOf([&] { ReadIntelHex(in, &stop); }), kHexStopped);
}

TEST(HexReader, ByteOrderMarkBeforeFirstLineIsStripped) {
    // The filler's extended address line is the first line: were it skipped, its records
    // would land at 0x0000F000 instead of 0x0001F000.
    std::string text = "\xEF\xBB\xBF";
    for (const auto& line : FillerLines())
        text += line + "\n";
    const Outcome out = Read(text);
    ASSERT_FALSE(out.error.has_value()) << *out.error;
    ASSERT_EQ(out.records.size(), 20u);
    EXPECT_EQ(out.records.front().address, 0x0001F000u);
}

TEST(HexReader, TwentyDataRecordsAreEnoughNineteenAreNot) {
    const auto twenty = Read(hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16));
    ASSERT_FALSE(twenty.error.has_value()) << *twenty.error;
    ASSERT_EQ(twenty.records.size(), 20u);
    EXPECT_EQ(twenty.records.back().address, 0x08000000u + 19 * 16);

    const auto nineteen = Read(hexfix::Image(0x08000000u, hexfix::Pattern(19 * 16), 16));
    ASSERT_TRUE(nineteen.error.has_value());
    EXPECT_EQ(*nineteen.error, kInvalid);
}

TEST(HexReader, ImageAcrossSegmentsKeepsEveryByte) {
    // 96 KiB from 0x08008000 crosses 0x08010000: the generator emits a new extended line.
    const auto bytes = hexfix::Pattern(96 * 1024, 7);
    const auto out = Read(hexfix::Image(0x08008000u, bytes, 32));
    ASSERT_FALSE(out.error.has_value()) << *out.error;
    ASSERT_EQ(out.records.size(), bytes.size() / 32);
    for (std::size_t i = 0; i < out.records.size(); ++i) {
        ASSERT_EQ(out.records[i].address, 0x08008000u + 32 * i) << i;
        ASSERT_TRUE(
            std::equal(out.records[i].data.begin(), out.records[i].data.end(), bytes.begin() + 32 * i))
            << i;
    }
}

TEST(HexReaderHelpers, CutAndChecksum) {
    struct Row {
        std::string line;
        std::string cut;
        bool checksum_ok;
    };
    const Row rows[] = {
        {":00000001FF\r\n", ":00000001FF", true},
        {":00000001FF\rjunk", ":00000001FF", true},
        {":00000001FE", ":00000001FE", false},
        {":00000001F", ":00000001F", false},    // a digit without its partner
        {":0000000+FF", ":0000000+FF", false},  // a sign is not a digit
        {":00 000001FF", ":00 000001FF", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(CutAtLineEnd(row.line), row.cut);
        EXPECT_EQ(HexLineChecksumOk(CutAtLineEnd(row.line)), row.checksum_ok);
    }
}

}  // namespace
