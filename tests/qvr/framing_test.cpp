// Frames, checksums and the two splitting rules of the speaker protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "QVRConnect/MessageFraming.h"

using namespace std::string_literals;

namespace {
// Case texts as readable test names: control and high bytes as \xNN.
std::string Visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}
}  // namespace

struct FrameCase {
    std::string command;
    std::string data;
    std::string frame;  // worked by hand: byte sum of everything before the last ";" mod 256
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.command << " '" << Visible(c.data) << "'"; }

class FrameMessageTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameMessageTest, BuildsTheExactFrame) {
    const auto& c = GetParam();
    EXPECT_EQ(FrameMessage(c.command, c.data), c.frame) << c.command << " / '" << c.data << "'";
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FrameMessageTest,
    testing::Values(
        // 81+86+82+59+65+67+75 = 515; 515 mod 256 = 3; no data field for empty data.
        FrameCase{"ACK", "", "QVR;ACK;3"},
        // A data text of one blank is a field of its own: 515 + 59 + 32 = 606 -> 94.
        FrameCase{"ACK", " ", "QVR;ACK; ;94"},
        FrameCase{"SPKMUTE_SET", "ON", "QVR;SPKMUTE_SET;ON;128"},
        FrameCase{"SPKEQPARAMS_SET", "2,5,PEQ,1000,0,1", "QVR;SPKEQPARAMS_SET;2,5,PEQ,1000,0,1;77"},
        FrameCase{"DISCONNECT", "", "QVR;DISCONNECT;30"},
        FrameCase{"SPKSOLO_GET", "", "QVR;SPKSOLO_GET;158"},
        FrameCase{"ALIVE", "", "QVR;ALIVE;165"}));

TEST(Checksum, WrapsAtByteBoundary) {
    // Bytes count unsigned: 0x80 + 0x80 = 256 -> 0; a lone 0xFF stays 255.
    EXPECT_EQ(MessageChecksum("\x80\x80"), 0);
    EXPECT_EQ(AppendChecksum("\x80\x80"), "\x80\x80;0");
    EXPECT_EQ(MessageChecksum("\xff"), 255);
    EXPECT_EQ(AppendChecksum("\xff"), "\xff;255");
    EXPECT_EQ(AppendChecksum(""), ";0");
}

TEST(Checksum, CountsEmbeddedNulBytes) {
    // The frame is a byte string: a NUL inside is summed like any byte, never a terminator.
    const std::string text("A\0B", 3);
    EXPECT_EQ(MessageChecksum(text), 65 + 66);
}

struct SplitCase {
    std::string text;
    char separator;
    std::vector<std::string> fields;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << "'" << Visible(c.text) << "' at '" << c.separator << "'"; }

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, CutsLikeLineReading) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitString(c.text, c.separator), c.fields) << "text '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SplitStringTest,
    testing::Values(SplitCase{"a;b;c", ';', {"a", "b", "c"}},
                    SplitCase{"a;;b", ';', {"a", "", "b"}},
                    SplitCase{";a", ';', {"", "a"}},
                    SplitCase{"a;", ';', {"a"}},
                    SplitCase{";", ';', {""}},
                    SplitCase{";;", ';', {"", ""}},
                    SplitCase{"", ';', {}},
                    SplitCase{"abc", ';', {"abc"}},
                    SplitCase{"a\0b;c"s, ';', {"a"}},
                    SplitCase{"\0a;b"s, ';', {}},
                    SplitCase{"QVR;ACK;ON;219", ';', {"QVR", "ACK", "ON", "219"}},
                    SplitCase{"U,3", ',', {"U", "3"}},
                    SplitCase{"192.168.1.20", '.', {"192", "168", "1", "20"}}));

struct ChunkCase {
    std::string chunk;
    std::list<std::string> messages;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << "'" << Visible(c.chunk) << "'"; }

class SplitMessagesTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(SplitMessagesTest, SplitsAtEveryKeyword) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitMessages(c.chunk), c.messages) << "chunk '" << c.chunk << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SplitMessagesTest,
    testing::Values(
        ChunkCase{"QVR;ACK;3QVR;ALIVE;165", {"QVR;ACK;3", "QVR;ALIVE;165"}},
        ChunkCase{"xyzQVR;ACK;3", {"QVR;ACK;3"}},
        ChunkCase{"no keyword here", {}},
        ChunkCase{"", {}},
        ChunkCase{"QVR", {"QVR"}},
        ChunkCase{"QVRQVR", {"QVR", "QVR"}},
        ChunkCase{"QV", {}},
        // The keyword inside a data text (a speaker name) starts a new message there.
        ChunkCase{"QVR;ACK;MyQVRBox;1", {"QVR;ACK;My", "QVRBox;1"}},
        // A chunk is bounded by its size, not by a NUL inside it.
        ChunkCase{"QVR;ACK;3\0QVR;ALIVE;165"s, {"QVR;ACK;3\0"s, "QVR;ALIVE;165"}}));

TEST(SplitMessages, WrongChecksumIsKeptAsReceived) {
    // Receivers never verify the checksum: the message is handed on unchanged.
    EXPECT_EQ(SplitMessages("QVR;ACK;ON;7"), (std::list<std::string>{"QVR;ACK;ON;7"}));
    EXPECT_EQ(SplitMessages("QVR;ACK;ON;219"), (std::list<std::string>{"QVR;ACK;ON;219"}));
}
