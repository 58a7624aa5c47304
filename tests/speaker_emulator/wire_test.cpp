// The emulator's own framing, splitting and CRC, against examples worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/speaker_emulator/EmulatorWire.h"

using namespace vn2emu;

namespace {

struct FrameCase {
    const char* word;
    const char* data;
    const char* frame;  // worked out by hand, byte values summed modulo 256
};

// Byte values: Q 81, V 86, R 82, ";" 59, so "QVR;" sums to 308.
const FrameCase kFrames[] = {
    // 308 + A 65 + C 67 + K 75 = 515; 515 - 512 = 3
    {"ACK", "", "QVR;ACK;3"},
    // 308 + N 78 + 65 + 67 + 75 = 593; 593 - 512 = 81
    {"NACK", "", "QVR;NACK;81"},
    // 308 + S 83 P 80 K 75 S 83 O 79 L 76 O 79 _ 95 G 71 E 69 T 84 (874) = 1182; - 1024 = 158
    {"SPKSOLO_GET", "", "QVR;SPKSOLO_GET;158"},
    // 515 + 59 + O 79 + F 70 + F 70 = 793; 793 - 768 = 25
    {"ACK", "OFF", "QVR;ACK;OFF;25"},
    // 515 + 59 + 79 + N 78 = 731; 731 - 512 = 219
    {"ACK", "ON", "QVR;ACK;ON;219"},
    // 308 + A 65 L 76 I 73 V 86 E 69 (369) = 677; 677 - 512 = 165
    {"ALIVE", "", "QVR;ALIVE;165"},
    // 308 + DISCONNECT (746) = 1054; 1054 - 1024 = 30
    {"DISCONNECT", "", "QVR;DISCONNECT;30"},
    // 308 + HXN_AMPFAULT (935) + 59 + 79 + 78 = 1459; 1459 - 1280 = 179
    {"HXN_AMPFAULT", "ON", "QVR;HXN_AMPFAULT;ON;179"},
    // 308 + 935 + 59 + 79 + 70 + 70 = 1521; 1521 - 1280 = 241
    {"HXN_AMPFAULT", "OFF", "QVR;HXN_AMPFAULT;OFF;241"},
    // a sum of exactly 768: 515 + 59 + a 97 + a 97 -> written 0
    {"ACK", "aa", "QVR;ACK;aa;0"},
    // a sum of 767: 515 + 59 + 97 + ` 96 -> 255
    {"ACK", "a`", "QVR;ACK;a`;255"},
    // one blank is a data field of its own: 515 + 59 + 32 = 606; 606 - 512 = 94
    {"ACK", " ", "QVR;ACK; ;94"},
    // 308 + SPKSOLO_SET (886) + 59 + 79 + 78 = 1410; 1410 - 1280 = 130
    {"SPKSOLO_SET", "ON", "QVR;SPKSOLO_SET;ON;130"},
    // 593 + 59 + C 67 H 72 E 69 C 67 K 75 S 83 U 85 M 77 (595) = 1247; 1247 - 1024 = 223
    {"NACK", "CHECKSUM", "QVR;NACK;CHECKSUM;223"},
};

TEST(EmulatorWire, FramesMatchHandWorkedChecksums) {
    for (const auto& c : kFrames) {
        SCOPED_TRACE(std::string(c.word) + " / \"" + c.data + "\"");
        EXPECT_EQ(Frame(c.word, c.data), c.frame);
        const auto parsed = ParseFrame(c.frame);
        EXPECT_TRUE(parsed.checksum_ok);
        EXPECT_EQ(parsed.word, c.word);
        EXPECT_EQ(parsed.data, c.data);
        EXPECT_EQ(parsed.has_data, std::string(c.data) != "");
        EXPECT_TRUE(IsCompleteFrame(c.frame));
    }
}

TEST(EmulatorWire, ValueFieldIsKeptWhenEmpty) {
    // An empty preset name must still be field 3: 515 + 59 = 574; 574 - 512 = 62.
    EXPECT_EQ(FrameWithValue("ACK", ""), "QVR;ACK;;62");
    EXPECT_EQ(FrameWithValue("ACK", "OFF"), "QVR;ACK;OFF;25");
}

TEST(EmulatorWire, ParseFrameJudgesTheChecksum) {
    struct Case {
        const char* text;
        const char* word;
        const char* data;
        bool has_data;
        bool ok;
    } cases[] = {
        {"QVR;SPKSOLO_GET;158", "SPKSOLO_GET", "", false, true},
        {"QVR;SPKSOLO_GET;159", "SPKSOLO_GET", "", false, false},
        {"QVR;SPKSOLO_GET;0158", "SPKSOLO_GET", "", false, false},  // leading zero
        {"QVR;SPKSOLO_GET", "SPKSOLO_GET", "", false, false},       // no checksum field
        {"QVR;ACK;;62", "ACK", "", true, true},
        {"QVR;SPKNAME_SET;a;b;X", "SPKNAME_SET", "a;b", true, false},
        {"XYZ;ACK;3", "", "", false, false},
        {"QVR;", "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = ParseFrame(c.text);
        EXPECT_EQ(p.word, c.word);
        EXPECT_EQ(p.data, c.data);
        EXPECT_EQ(p.has_data, c.has_data);
        EXPECT_EQ(p.checksum_ok, c.ok);
    }
}

TEST(EmulatorWire, SplitFieldsCountsLikeLineReading) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a;b;c", {"a", "b", "c"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {";", {""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitFields(c.text, ';'), c.fields);
    }
}

TEST(EmulatorWire, CompleteFrameNeedsTheDataItsWordCarries) {
    // 308 + SPKDELAY_SET; a partial frame whose data looks like a checksum is not finished
    // because SPKDELAY_SET always carries data.
    std::string partial = "QVR;SPKDELAY_SET";
    unsigned sum = 0;
    for (unsigned char ch : partial)
        sum += ch;
    partial += ";" + std::to_string(sum % 256);
    EXPECT_FALSE(IsCompleteFrame(partial));
    EXPECT_TRUE(IsCompleteFrame("QVR;SPKSOLO_SET;ON;130"));
    EXPECT_FALSE(IsCompleteFrame("QVR;SPKSOLO_SET;ON;13"));
    EXPECT_FALSE(IsCompleteFrame("QVR;SPKSOLO_SET;ON;"));
}

TEST(EmulatorWire, FirmwareBlockCrc) {
    EXPECT_EQ(FirmwareBlockCrc("abcd"), 2788105270u);
    // The bytes past the last whole word are not covered.
    EXPECT_EQ(FirmwareBlockCrc("abcde"), 2788105270u);
    EXPECT_EQ(FirmwareBlockCrc("abcdefg"), 2788105270u);
    // No whole word: the register keeps its initial value.
    EXPECT_EQ(FirmwareBlockCrc(""), 0xFFFFFFFFu);
    EXPECT_EQ(FirmwareBlockCrc("abc"), 0xFFFFFFFFu);
    EXPECT_NE(FirmwareBlockCrc("abce"), 2788105270u);
}

TEST(EmulatorWire, BlockHeader) {
    const auto h = ParseBlockHeader("QVR;FWDATA;3,1024,2788105270;rest");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->index, 3);
    EXPECT_EQ(h->length, 1024);
    EXPECT_EQ(h->crc, 2788105270u);
    EXPECT_EQ(h->header_size, std::string("QVR;FWDATA;3,1024,2788105270;").size());
    EXPECT_FALSE(ParseBlockHeader("QVR;FWDATA;3,1025,1;"));  // longer than a block
    EXPECT_FALSE(ParseBlockHeader("QVR;FWDATA;3,10;"));
    EXPECT_FALSE(ParseBlockHeader("QVR;FWDATA;x,10,1;"));
    EXPECT_FALSE(ParseBlockHeader("QVR;FWDATA;3,10,4294967296;"));  // beyond 32 bits
    EXPECT_TRUE(BlockHeaderIncomplete("QVR;FWD"));
    EXPECT_TRUE(BlockHeaderIncomplete("QVR;FWDATA;3,10"));
    EXPECT_FALSE(BlockHeaderIncomplete("QVR;SPK"));
}

// Feeds the chunks one by one and collects every message that comes out.
std::vector<std::string> Split(const std::vector<std::string>& chunks, bool flush = false) {
    FrameSplitter s;
    std::vector<std::string> out;
    for (const auto& c : chunks) {
        s.Append(c);
        while (auto m = s.Next())
            out.push_back(*m);
    }
    if (flush) {
        if (auto m = s.Flush())
            out.push_back(*m);
    }
    return out;
}

TEST(EmulatorWire, SplitterReassemblesTheStream) {
    const std::string solo_get = "QVR;SPKSOLO_GET;158";
    const std::string solo_set = "QVR;SPKSOLO_SET;ON;130";
    const std::string block = std::string("QVR;FWDATA;0,4,2788105270;") + "abcd";
    const std::string tricky_block = "QVR;FWDATA;0,7,4294967295;QVR;ACK";  // 7 bytes, "QVR" inside
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> messages;
    } cases[] = {
        {"one frame", {solo_get}, {solo_get}},
        {"two frames in one read", {solo_get + solo_set}, {solo_get, solo_set}},
        {"cut inside the checksum", {"QVR;SPKSOLO_SET;ON;13", "0"}, {solo_set}},
        {"cut inside the word", {"QVR;SPK", "SOLO_GET;158"}, {solo_get}},
        {"cut inside the keyword", {"QV", "R;SPKSOLO_GET;158"}, {solo_get}},
        {"next keyword only begun", {solo_get + "Q", "VR;SPKSOLO_SET;ON;130"}, {solo_get, solo_set}},
        {"bytes before the keyword dropped", {"xx\x01" + solo_get}, {solo_get}},
        {"byte by byte", {}, {solo_set}},
        {"firmware block", {block}, {block}},
        {"firmware block in pieces", {"QVR;FWDA", "TA;0,4,2788", "105270;ab", "cd"}, {block}},
        {"block bytes hold the keyword", {tricky_block + solo_get}, {tricky_block, solo_get}},
        {"unfinished frame waits", {"QVR;SPKSOLO_SET;ON"}, {}},
    };
    for (char ch : solo_set)
        cases[7].chunks.push_back(std::string(1, ch));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Split(c.chunks), c.messages);
    }
}

TEST(EmulatorWire, SplitterFlushGivesUpOnAnUnfinishedFrame) {
    EXPECT_EQ(Split({"QVR;SPKSOLO_SET;ON"}, true), std::vector<std::string>{"QVR;SPKSOLO_SET;ON"});
    EXPECT_EQ(Split({"QVR;SPKSOLO_GET;99"}, true), std::vector<std::string>{"QVR;SPKSOLO_GET;99"});
    EXPECT_EQ(Split({"garbage"}, true), std::vector<std::string>{});

    FrameSplitter s;
    s.Append("junkQ");
    EXPECT_FALSE(s.Next());
    EXPECT_FALSE(s.Flush());
    EXPECT_EQ(s.TakeDiscarded(), "junkQ");
}

}  // namespace
