// EQ text files: the writer byte for byte, the import line rules, the import loop on a fake
// speaker, file decoding, and what a failed export leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/ConfigInfo.h"
#include "app/model/EQFile.h"
#include "app/model/EQFileLine.h"
#include "support/fake_speaker.h"
#include "support/test_support.h"

namespace {

using vn2test::FakeSpeaker;
namespace fs = std::filesystem;

// Eight default bands as the writer puts them: number, PEAK, then frequency, gain and Q with two
// decimals, each line ended by CR LF.
std::string DefaultBandLines() {
    std::string lines;
    for (int band = 1; band <= 8; ++band)
        lines += "#" + std::to_string(band) + ",PEAK,1000.00,0.00,1.00\r\n";
    return lines;
}

// The header carries the name and timestamp exactly as passed. After the eight band lines come
// delay and trim, written as plain numbers, all lines ending in CR LF.
TEST(EQFileText, DefaultPresetWorkedExample) {
    const std::string text =
        BuildEQFileText("Left", "01-02-2026 03:04:05", ISpeakerClient::PresetBands{}, 1.5, -3);
    EXPECT_EQ(text, "REM EQ Data for speaker Left (01-02-2026 03:04:05)\r\n" + DefaultBandLines() +
                        "#9,DELAY,1.5\r\n#10,TRIM,-3\r\n");
}

// A speaker names itself: whatever its name holds, the header stays one line, and a file the
// panel wrote reads back as the bands, delay and trim it wrote, nothing more.
TEST(EQFileText, TheSpeakersNameNeverAddsALine) {
    // Each line break, separator or control character in the name becomes one space. So CR LF
    // gives two spaces, while a UTF-8 next line (two bytes) and a Latin-1 next line (one byte)
    // each give one.
    struct Case {
        const char* what;
        std::string name;
        std::string header_name;
    };
    const std::vector<Case> cases = {
        {"CR LF and a band line", "L\r\n#1,PEAK,40,18,15", "L  #1,PEAK,40,18,15"},
        {"a lone LF", "L\n#9,DELAY,12", "L #9,DELAY,12"},
        {"a lone CR", "L\r#10,TRIM,6", "L #10,TRIM,6"},
        {"next line (C1)", "L\xC2\x85#10,TRIM,6", "L #10,TRIM,6"},
        {"line and paragraph separators", "L\xE2\x80\xA8#1\xE2\x80\xA9x", "L #1 x"},
        {"Latin-1 next line", "L\x85#10,TRIM,6", "L #10,TRIM,6"},
        {"tab, NUL, escape", std::string("a\tb\0c\x1B", 6), "a b c "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = BuildEQFileText(c.name, "t", ISpeakerClient::PresetBands{}, 1.5, -3);
        EXPECT_EQ(text, "REM EQ Data for speaker " + c.header_name + " (t)\r\n" + DefaultBandLines() +
                            "#9,DELAY,1.5\r\n#10,TRIM,-3\r\n");
        // Read back through decode and import, the text must give the eight bands and the trim and
        // skip only the header, so no name text is ever taken as a band, delay or trim line.
        const std::vector<std::string> lines = DecodeEQFileText(text);
        FakeSpeaker speaker;
        // Preset 1 is reported so the bands have a valid preset to go to; nullptr means there is
        // no scene record to update.
        speaker.SetReportedPreset(1);
        const EQImportResult result = ApplyEQImport(lines, speaker, nullptr);
        EXPECT_EQ(result.bands_applied, 8);
        EXPECT_EQ(result.lines_skipped, 1) << "the header alone";
        ASSERT_TRUE(result.trim);
        EXPECT_DOUBLE_EQ(*result.trim, -3);
    }
}

struct BandLineCase {
    EQInfo band;
    std::string line;
};

// Values are snapped before they are written: 1234.56 Hz becomes 1234.60, 1.23 dB becomes 1.25 and
// Q 0.707 becomes 0.70. The line puts frequency, gain, Q, though EQInfo is built as type,
// frequency, Q, gain. Each EQType has its own word in the file.
TEST(EQFileText, BandsAreRoundedAndCoded) {
    const BandLineCase cases[] = {
        {EQInfo(EQType::PEQ, 1234.56, 0.707, 1.23), "PEAK,1234.60,1.25,0.70"},
        {EQInfo(EQType::HPF1, 80, 1, 0), "HPI,80.00,0.00,1.00"},
        {EQInfo(EQType::HPF2, 100, 0.7, 0), "HPII,100.00,0.00,0.70"},
        {EQInfo(EQType::LPF1, 20000, 1, 0), "LPI,20000.00,0.00,1.00"},
        {EQInfo(EQType::LPF2, 15000, 2, 0), "LPII,15000.00,0.00,2.00"},
        {EQInfo(EQType::LSH, 60, 0.5, -6), "LSHE,60.00,-6.00,0.50"},
        {EQInfo(EQType::HSH, 8000, 0.5, 3.5), "HSHE,8000.00,3.50,0.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ISpeakerClient::PresetBands bands{};
        // The band is placed third, so the search for CR LF #3 followed by CR LF checks both the
        // number and that the line stands alone.
        bands[2] = c.band;
        const std::string text = BuildEQFileText("x", "t", bands, 0, 0);
        EXPECT_NE(text.find("\r\n#3," + c.line + "\r\n"), std::string::npos) << text;
    }
}

struct NumberCase {
    double value;
    const char* text;
};

// Delay and trim use the default stream form: up to six significant digits, no trailing zeros, and
// exponent form for very small or large values, as 1234567 gives 1.23457e+06.
TEST(EQFileText, DelayAndTrimAsTheStreamWritesThem) {
    const NumberCase cases[] = {{0, "0"},
                                {1.5, "1.5"},
                                {-3.25, "-3.25"},
                                {12, "12"},
                                {11.98250768, "11.9825"},
                                {0.00001, "1e-05"},
                                {1234567, "1.23457e+06"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatEQFileNumber(c.value), c.text);
    }
}

// The .oveq extension is added only when the file name itself has none. An existing extension is
// kept whatever its case. A dot in a folder name or the leading dot of a hidden file does not
// count.
TEST(EQFileName, ANameWithoutExtensionGetsOveq) {
    struct Row {
        const char* typed;
        const char* written;
    } rows[] = {
        {"/home/u/leftmain", "/home/u/leftmain.oveq"},
        {"leftmain", "leftmain.oveq"},
        {"/home/u/left.oveq", "/home/u/left.oveq"},
        {"/home/u/left.txt", "/home/u/left.txt"},
        {"/home/u/left.OVEQ", "/home/u/left.OVEQ"},
        {"/home/u/room.v2/left", "/home/u/room.v2/left.oveq"},  // a dot in a folder is no extension
        {"/home/u/.left", "/home/u/.left.oveq"},                // a hidden file's dot neither
        {"/home/u/my left main", "/home/u/my left main.oveq"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WithEQFileExtension(row.typed), row.written) << row.typed;
}

// tm_year counts from 1900 and tm_mon from 0, and the text puts the month first: tm_mon 0 and
// tm_mday 2 give 01-02, with the hour in 24-hour form.
TEST(EQFileText, TimestampForm) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 15;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(EQFileTimestamp(t), "01-02-2026 15:04:05");
}

// The fake speaker is named Left and reports preset 3. That preset of the user bank holds two set
// bands, delay is 2.5 and trim -1.5. ClearCalls comes last, so the tests see only the calls the
// export makes.
class EQFileWriteTest : public testing::Test {
protected:
    void SetUp() override {
        speaker.SetName("Left");
        speaker.SetReportedPreset(3);
        ISpeakerClient::PresetBands bands{};
        bands[0] = EQInfo(EQType::HPF1, 80, 1, 0);
        bands[1] = EQInfo(EQType::PEQ, 1234.56, 0.707, 1.23);
        speaker.SetBands(PresetType::User, 3, bands);
        speaker.SetDelay(2.5);
        speaker.SetTrimLevel(-1.5);
        speaker.ClearCalls();
    }
    // Lists every entry of the temporary folder, to show that a write leaves no temporary file
    // behind.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        return names;
    }
    FakeSpeaker speaker;
    vn2test::TempDir dir;
};

// The timestamp comes from the clock, so only its shape is matched. The speaker is asked once for
// the reported preset's bands, with args naming the user bank and preset 3.
TEST_F(EQFileWriteTest, WritesTheReportedPresetDelayAndTrim) {
    const fs::path file = dir / "left.oveq";
    // The last argument says whether delay and trim from the speaker go into the file; the next
    // test passes false.
    ASSERT_TRUE(WriteEQFile(file.string(), speaker, true));
    const std::string bytes = vn2test::ReadFile(file);
    const auto expected = testing::MatchesRegex(
        "REM EQ Data for speaker Left \\([0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\)\r\n"
        "#1,HPI,80.00,0.00,1.00\r\n#2,PEAK,1234.60,1.25,0.70\r\n"
        "#3,PEAK,1000.00,0.00,1.00\r\n#4,PEAK,1000.00,0.00,1.00\r\n#5,PEAK,1000.00,0.00,1.00\r\n"
        "#6,PEAK,1000.00,0.00,1.00\r\n#7,PEAK,1000.00,0.00,1.00\r\n#8,PEAK,1000.00,0.00,1.00\r\n"
        "#9,DELAY,2.5\r\n#10,TRIM,-1.5\r\n");
    EXPECT_THAT(bytes, expected);
    ASSERT_EQ(speaker.Calls("GetSpeakerEQParameters").size(), 1u);
    EXPECT_EQ(speaker.Calls("GetSpeakerEQParameters")[0].args, "U,3");
    EXPECT_EQ(Files(), std::vector<std::string>{"left.oveq"}) << "no temporary file stays";
}

// With the flag false the file gets 0 for delay and trim, yet the speaker is still asked once for
// each.
TEST_F(EQFileWriteTest, OfflineWritesZeroDelayAndTrimButStillAsks) {
    const fs::path file = dir / "off.oveq";
    ASSERT_TRUE(WriteEQFile(file.string(), speaker, false));
    const std::string bytes = vn2test::ReadFile(file);
    EXPECT_NE(bytes.find("\r\n#9,DELAY,0\r\n#10,TRIM,0\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(speaker.Count("GetDelay"), 1);
    EXPECT_EQ(speaker.Count("GetTrimLevel"), 1);
}

// A speaker error during export leaves WriteEQFile as an exception. The text goes to a temporary
// file before it replaces the target, so the old file keeps its bytes and no temporary file stays.
TEST_F(EQFileWriteTest, AFailingSpeakerLeavesTheOldFileUntouched) {
    const fs::path file = dir / "keep.oveq";
    vn2test::WriteFile(file, "old contents");
    speaker.ThrowOn("GetTrimLevel");
    EXPECT_THROW(WriteEQFile(file.string(), speaker, true), std::runtime_error);
    EXPECT_EQ(vn2test::ReadFile(file), "old contents");
    EXPECT_EQ(Files(), std::vector<std::string>{"keep.oveq"});
}

TEST_F(EQFileWriteTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothing) {
    // The target is a folder: the rename over it fails after the text was written.
    fs::create_directory(dir / "taken");
    // A failure to write the file is reported by returning false, unlike a speaker failure, which
    // throws.
    EXPECT_FALSE(WriteEQFile((dir / "taken").string(), speaker, true));
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(Files(), std::vector<std::string>{"taken"}) << "the temporary file is removed";

    // A missing folder fails the same way. ExportEQFile turns this failure into an EQFileError
    // carrying EQFileWriteFailedText.
    EXPECT_FALSE(WriteEQFile((dir / "missing" / "x.oveq").string(), speaker, true));
    try {
        ExportEQFile((dir / "missing" / "x.oveq").string(), speaker, true);
        ADD_FAILURE() << "no error";
    } catch (const EQFileError& e) {
        EXPECT_STREQ(e.what(), EQFileWriteFailedText);
    }
}

// The expected parse of one line: band is checked only for Band, value only for Delay and Trim.
struct LineCase {
    std::string line;
    EQImportLine::Kind kind;
    int band;
    double value;
};

// A band number must be plain digits right after # and within 1 to 8, leading zeros allowed. Any
// other number, or none, makes the line NoSuchBand so the user can be told of it. The values are
// checked first, though: #12 with a 5 Hz frequency is Skip.
TEST(EQImportLineTest, OnlyBandsOneToEightAndValuesInRange) {
    using K = EQImportLine::Kind;
    // Values out of range, unreadable numbers and unknown or lower-case type names make a line
    // Skip. Text after a number is ignored, as in 1.5 ms. Delay 12 is taken but 12.5 and -1 are
    // not; trim -12 and 6 are taken but 6.5 and nan are not. REM header lines are skipped even
    // when the name holds DELAY or TRIM.
    const LineCase cases[] = {
        {"#3,PEAK,500,2.5,1.4", K::Band, 3, 0},
        {"#8,LPI,20000,5,0", K::Band, 8, 0},  // no gain or Q read for a first-order type
        {"#03,PEAK,1000,0,1", K::Band, 3, 0},
        // The number is all of the text up to the comma: band 12, not band 1.
        {"#12,PEAK,300.00,6.00,1.00", K::NoSuchBand, 0, 0},
        {"#10,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#0,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#9,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#99999999999999999999,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#4294967297,PEAK,1000,0,1", K::NoSuchBand, 0, 0},  // 2^32 + 1: band 1 in 32 bits
        {"#-1,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"# 3,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#3a,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"#,PEAK,1000,0,1", K::NoSuchBand, 0, 0},
        {"PEAK,1000,0,1", K::NoSuchBand, 0, 0},  // no band number at all
        {"#12,PEAK,5,0,1", K::Skip, 0, 0},       // no band line: frequency below 10 Hz
        {"#1,PEAK,5,0,1", K::Skip, 0, 0},        // frequency below 10 Hz
        {"#1,PEAK,1000,19,1", K::Skip, 0, 0},    // gain above 18 dB
        {"#1,PEAK,1000,0,16", K::Skip, 0, 0},    // Q above 15
        {"#1,peak,1000,0,1", K::Skip, 0, 0},
        {"#1,PEAK,abc,0,1", K::Skip, 0, 0},  // no number: skipped, not fatal
        {"#1,PEAK", K::Skip, 0, 0},
        {"#9,DELAY,12", K::Delay, 0, 12},
        {"#9,DELAY,1.5 ms", K::Delay, 0, 1.5},
        {"#9,DELAY,12.5", K::Skip, 0, 0},
        {"#9,DELAY,-1", K::Skip, 0, 0},
        {"#9,DELAY,", K::Skip, 0, 0},
        {"#9,DELAY", K::Skip, 0, 0},
        {"#10,TRIM,-12", K::Trim, 0, -12},
        {"#10,TRIM,6", K::Trim, 0, 6},
        {"#10,TRIM,6.5", K::Skip, 0, 0},
        {"#10,TRIM,nan", K::Skip, 0, 0},
        {"#10,TRIM", K::Skip, 0, 0},
        {"REM EQ Data for speaker TRIMMER (01-02-2026 03:04:05)", K::Skip, 0, 0},
        {"REM EQ Data for speaker DELAY,9 (01-02-2026 03:04:05)", K::Skip, 0, 0},  // a name, not data
        {"REM EQ Data for speaker X,TRIM,-6 (01-02-2026 03:04:05)", K::Skip, 0, 0},
        {"", K::Skip, 0, 0},
        {"#", K::Skip, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const EQImportLine parsed = ParseEQImportLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        if (c.kind == K::Band) {
            EXPECT_EQ(parsed.band, c.band);
        }
        if (c.kind == K::Delay || c.kind == K::Trim) {
            EXPECT_DOUBLE_EQ(parsed.value, c.value);
        }
    }
    // A first-order type reads only its frequency: LPI with 5 and 0 in the file becomes Q 1 and
    // gain 0.
    const EQImportLine first_order = ParseEQImportLine("#8,LPI,20000,5,0");
    EXPECT_EQ(first_order.info, EQInfo(EQType::LPF1, 20000, 1, 0));
}

// Bands go to the preset the speaker reports, here 2, and into record Presets[1]. Both #3 lines
// and the #1 line are applied, three in all. The #12 and #0 lines are listed with their 1-based
// line numbers, 5 and 6, and also count among the five skipped lines, along with the header, the
// 12.5 delay and the 6.5 trim.
TEST(EQImportApply, SendsToTheCurrentPresetAndStoresInTheRecord) {
    FakeSpeaker speaker;
    speaker.SetReportedPreset(2);
    SpeakerInfo record;
    const std::vector<std::string> lines = {
        "REM EQ Data for speaker Left (01-02-2026 03:04:05)",
        "#3,PEAK,500,2.5,1.4",
        "#3,PEAK,600,-2.5,2",  // a second line for the same band wins
        "#1,LSHE,120,4,0.7",
        "#12,HSHE,8000,3,0.7",  // band 12, which no preset has: band 1 stays as it is
        "#0,PEAK,100,1,1",
        "#9,DELAY,12.5",
        "#9,DELAY,12",
        "#10,TRIM,6.5",
        "#10,TRIM,-12",
    };
    const EQImportResult result = ApplyEQImport(lines, speaker, &record);
    EXPECT_EQ(result.preset, 2);
    EXPECT_EQ(result.bands_applied, 3);
    ASSERT_TRUE(result.delay);
    EXPECT_DOUBLE_EQ(*result.delay, 12);
    ASSERT_TRUE(result.trim);
    EXPECT_DOUBLE_EQ(*result.trim, -12);
    ASSERT_EQ(result.no_such_band.size(), 2u);
    EXPECT_EQ(result.no_such_band[0].number, 5u);
    EXPECT_EQ(result.no_such_band[0].text, "#12,HSHE,8000,3,0.7");
    EXPECT_EQ(result.no_such_band[1].number, 6u);
    EXPECT_EQ(result.no_such_band[1].text, "#0,PEAK,100,1,1");
    EXPECT_EQ(result.lines_skipped, 5) << "the header, two band lines, a delay and a trim";

    // Each accepted band line is sent as it is read, so both #3 lines are written; the last write
    // carries the file's band number 1, from the LSHE line.
    const auto writes = speaker.EQWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].preset, 2);
    EXPECT_EQ(writes[2].band, 1);
    const auto bands = speaker.Bands(PresetType::User, 2);
    EXPECT_EQ(bands[2], EQInfo(EQType::PEQ, 600, 2, -2.5));
    EXPECT_EQ(bands[0], EQInfo(EQType::LSH, 120, 0.7, 4));
    // One SetDelay call: the 12.5 line was skipped, so only the 12 line is sent.
    EXPECT_EQ(speaker.Count("SetDelay"), 1);
    EXPECT_DOUBLE_EQ(speaker.GetDelay(), 12);
    EXPECT_DOUBLE_EQ(speaker.GetTrimLevel(), -12);

    // The scene record keeps what the speaker got, delay and trim included.
    EXPECT_EQ(record.Presets[1].Bands[2], EQInfo(EQType::PEQ, 600, 2, -2.5));
    EXPECT_EQ(record.Presets[1].Bands[0], EQInfo(EQType::LSH, 120, 0.7, 4));
    // Presets the import did not touch stay at their defaults in the record.
    EXPECT_EQ(record.Presets[0], EQPresetInfo{});
    EXPECT_DOUBLE_EQ(record.Delay, 12);
    EXPECT_DOUBLE_EQ(record.Trim, -12);
}

// Each listed line is shown with its 1-based number after one heading line, so the newline count
// is one more than the lines shown. With 25 lines, 12 newlines mean 10 lines shown plus the tail
// for the other 15. Long names and lines are shortened so the whole text stays under 1200 bytes.
TEST(EQImportApply, TheLinesLeftOutForTheirBandNumbersAreNamed) {
    EXPECT_EQ(NoSuchBandMessage("Left", {{4, "#12,PEAK,300.00,6.00,1.00"}, {9, "PEAK,1000,0,1"}}),
              "These lines of the EQ file for \"Left\" name no band from 1 to 8. They were skipped:\n"
              "\nLine 4: #12,PEAK,300.00,6.00,1.00"
              "\nLine 9: PEAK,1000,0,1");
    // A file full of them gives a message that fits a screen, whatever its lines hold.
    std::vector<EQFileLineText> many;
    for (std::size_t n = 1; n <= 25; ++n)
        many.push_back({n, "#12,PEAK,1000,0,1" + std::string(200, ' ') + "\t#"});
    const std::string text = NoSuchBandMessage(std::string(100, 'L'), many);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12) << text;
    EXPECT_NE(text.find("\n... and 15 more lines"), std::string::npos) << text;
    EXPECT_LT(text.size(), 1200u) << text;
}

// A reported preset of 0 is outside 1 to 8, so band lines are dropped without any speaker call,
// while the delay is still sent.
TEST(EQImportApply, APresetOutsideOneToEightGetsNoBands) {
    FakeSpeaker speaker;
    speaker.SetReportedPreset(0);
    const EQImportResult result = ApplyEQImport({"#1,PEAK,500,1,1", "#9,DELAY,3"}, speaker, nullptr);
    EXPECT_EQ(result.bands_applied, 0);
    EXPECT_EQ(speaker.Count("SetSpeakerEQParameters"), 0);
    EXPECT_EQ(speaker.Count("SetDelay"), 1);
}

// SetDelay throwing ends the import. The band line before it is already in the record, the band
// line after it never arrives, and the delay is not stored.
TEST(EQImportApply, AFailingSpeakerEndsTheImportKeepingWhatWasStored) {
    FakeSpeaker speaker;
    speaker.SetReportedPreset(1);
    speaker.ThrowOn("SetDelay");
    SpeakerInfo record;
    EXPECT_THROW(ApplyEQImport({"#1,PEAK,500,1,1", "#9,DELAY,3", "#2,PEAK,700,1,1"}, speaker, &record),
                 std::runtime_error);
    EXPECT_EQ(record.Presets[0].Bands[0], EQInfo(EQType::PEQ, 500, 1, 1));
    EXPECT_EQ(record.Presets[0].Bands[1], EQInfo());
    EXPECT_DOUBLE_EQ(record.Delay, 0);
}

struct DecodeCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
};

// The encoding is chosen by byte-order mark. CR LF, LF and CR each end one line, and an empty
// final line is dropped. Without a mark, valid UTF-8 is kept as it is and anything else is read as
// Latin-1 and converted to UTF-8.
TEST(EQFileDecode, EncodingsAndLineEnds) {
    const DecodeCase cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf and cr", "a\nb\rc", {"a", "b", "c"}},
        {"empty lines", "a\r\n\r\nb", {"a", "", "b"}},
        {"empty", "", {}},
        {"utf8 bom", "\xEF\xBB\xBF#9,DELAY,1\r\n", {"#9,DELAY,1"}},
        {"utf16le bom",
         std::string("\xFF\xFE#\0"
                     "1\0\r\0\n\0x\0",
                     12),
         {"#1", "x"}},
        {"utf16be bom",
         std::string("\xFE\xFF\0#\0"
                     "1",
                     6),
         {"#1"}},
        {"latin-1 fallback", "caf\xE9\n", {"caf\xC3\xA9"}},
        {"utf8 kept", "caf\xC3\xA9\n", {"caf\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeEQFileText(c.bytes), c.lines);
    }
}

// Text that a Unicode file cannot hold as it stands: every unit that is no character becomes
// U+FFFD, and everything around it is read.
TEST(EQFileDecode, BrokenUnicodeKeepsTheRestOfTheFile) {
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    // Builds the bytes from ints, so NULs and high bytes are written plainly.
    auto bytes = [](std::initializer_list<int> list) {
        std::string out;
        for (int b : list)
            out += static_cast<char>(b);
        return out;
    };
    // A cut final unit, an unpaired surrogate and a UTF-32 value above U+10FFFF each become one
    // U+FFFD. Two high surrogates in a row give U+FFFD for the first and still pair the second
    // with the low surrogate that follows. A UTF-8 mark followed by bytes that are not UTF-8 falls
    // back to Latin-1.
    const DecodeCase cases[] = {
        {"utf16le odd length", bytes({0xFF, 0xFE, '#', 0, '1', 0, '\r', 0, '\n', 0, 'x'}), {"#1", bad}},
        {"utf16be odd length", bytes({0xFE, 0xFF, 0, '#', 0, '9', 0}), {"#9" + bad}},
        {"utf16le lone high surrogate",
         bytes({0xFF, 0xFE, '#', 0, 0x00, 0xD8, '1', 0, '\n', 0, 'x', 0}),
         {"#" + bad + "1", "x"}},
        {"utf16le lone low surrogate", bytes({0xFF, 0xFE, 0x00, 0xDC, 'a', 0}), {bad + "a"}},
        {"utf16le high surrogate last", bytes({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8}), {"a" + bad}},
        {"utf16be two high surrogates then a pair",
         bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00}),
         {bad + "\xF0\x9F\x98\x80"}},
        {"utf16le pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), {"\xF0\x9F\x98\x80"}},
        {"utf32le beyond U+10FFFF",
         bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, 0, 0, 0x11, 0, 'b', 0, 0, 0}),
         {"a" + bad + "b"}},
        {"utf32be surrogate and a cut unit",
         bytes({0, 0, 0xFE, 0xFF, 0, 0, 0xD8, 0, 0, 0, 0, 'z', 0, 0}),
         {bad + "z" + bad}},
        {"utf8 bom, then not utf8",
         "\xEF\xBB\xBF"
         "caf\xE9\r\n",
         {"caf\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeEQFileText(c.bytes), c.lines);
    }
}

// A file that cannot be opened throws EQFileError with the message the user sees, before the
// speaker is called at all.
TEST(EQFileImport, AMissingFileSaysSo) {
    FakeSpeaker speaker;
    vn2test::TempDir dir;
    try {
        ImportEQFile((dir / "none.oveq").string(), speaker, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EQFileError& e) {
        EXPECT_STREQ(e.what(), "Unable to open the specified file. Please check it and try again.");
    }
    EXPECT_EQ(speaker.TotalCalls(), 0);
}

// Preset 4 is exported from one fake and imported into another that reports preset 6, so the bands
// land in preset 6 and in record Presets[5]. Each must compare equal to what was exported.
TEST(EQFileImport, WrittenAndReadBackGivesTheSameSettings) {
    FakeSpeaker source;
    source.SetName("DELAY,9 \xC3\xA9t\xC3\xA9");  // the header line is never read as data
    source.SetReportedPreset(4);
    ISpeakerClient::PresetBands bands{};
    bands[0] = EQInfo(EQType::LPF1, 120, 1, 0);
    bands[3] = EQInfo(EQType::LSH, 45.67, 0.73, -4.42);
    bands[7] = EQInfo(EQType::HPF2, 25, 0.7, 0);
    source.SetBands(PresetType::User, 4, bands);
    source.SetDelay(3.25);
    source.SetTrimLevel(-4.5);
    vn2test::TempDir dir;
    const std::string path = (dir / "round.oveq").string();
    ASSERT_TRUE(WriteEQFile(path, source, true));

    FakeSpeaker target;
    target.SetReportedPreset(6);
    SpeakerInfo record;
    // All eight band lines of the written file are applied, the default ones included, so
    // bands_applied is 8 though only three bands were set.
    const EQImportResult result = ImportEQFile(path, target, &record);
    EXPECT_EQ(result.bands_applied, 8);
    const auto got = target.Bands(PresetType::User, 6);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i], bands[i]);
        EXPECT_EQ(record.Presets[5].Bands[i], bands[i]);
    }
    EXPECT_EQ(target.Count("SetDelay"), 1) << "only the DELAY line, not the header";
    EXPECT_DOUBLE_EQ(target.GetDelay(), 3.25);
    EXPECT_DOUBLE_EQ(target.GetTrimLevel(), -4.5);
}

}  // namespace
