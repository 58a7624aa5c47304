// Frames, checksums and the two splitting rules of the speaker protocol.
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "QVRConnect/MessageFraming.h"
#include "support/test_support.h"

using namespace std::string_literals;

using vn2test::Visible;

// One worked frame: what FrameMessage must build from a command and a data text.
struct FrameCase {
    std::string command;
    std::string data;
    std::string frame;  // worked by hand: byte sum of everything before the last ";" mod 256
};

// Found by gtest through argument lookup to name each parameter in test output, with the data
// passed through Visible.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.command << " '" << Visible(c.data) << "'";
}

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
        FrameCase{"ACK", " ", "QVR;ACK; ;94"}, FrameCase{"SPKMUTE_SET", "ON", "QVR;SPKMUTE_SET;ON;128"},
        FrameCase{"SPKEQPARAMS_SET", "2,5,PEQ,1000,0,1", "QVR;SPKEQPARAMS_SET;2,5,PEQ,1000,0,1;77"},
        FrameCase{"DISCONNECT", "", "QVR;DISCONNECT;30"}, FrameCase{"SPKSOLO_GET", "", "QVR;SPKSOLO_GET;158"},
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

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << "'" << Visible(c.text) << "' at '" << c.separator << "'";
}

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, CutsLikeLineReading) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitString(c.text, c.separator), c.fields) << "text '" << c.text << "'";
}

// The expected fields show the rules: a separator at the very end adds no empty field ("a;" gives
// one field, while ";" gives one empty field), empty text gives no fields, and an embedded NUL
// ends the text, dropping everything after it.
INSTANTIATE_TEST_SUITE_P(Rules, SplitStringTest,
                         testing::Values(SplitCase{"a;b;c", ';', {"a", "b", "c"}},
                                         SplitCase{"a;;b", ';', {"a", "", "b"}},
                                         SplitCase{";a", ';', {"", "a"}}, SplitCase{"a;", ';', {"a"}},
                                         SplitCase{";", ';', {""}}, SplitCase{";;", ';', {"", ""}},
                                         SplitCase{"", ';', {}}, SplitCase{"abc", ';', {"abc"}},
                                         SplitCase{"a\0b;c"s, ';', {"a"}}, SplitCase{"\0a;b"s, ';', {}},
                                         SplitCase{"QVR;ACK;ON;219", ';', {"QVR", "ACK", "ON", "219"}},
                                         SplitCase{"U,3", ',', {"U", "3"}},
                                         SplitCase{"192.168.1.20", '.', {"192", "168", "1", "20"}}));

struct ChunkCase {
    std::string chunk;
    std::list<std::string> messages;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << "'" << Visible(c.chunk) << "'";
}

class SplitMessagesTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(SplitMessagesTest, SplitsAtEveryKeyword) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitMessages(c.chunk), c.messages) << "chunk '" << c.chunk << "'";
}

// Bytes before the first keyword are dropped, a lone "QV" is not a message, and each "QVR" starts
// a new message even when nothing follows it.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitMessagesTest,
    testing::Values(ChunkCase{"QVR;ACK;3QVR;ALIVE;165", {"QVR;ACK;3", "QVR;ALIVE;165"}},
                    ChunkCase{"xyzQVR;ACK;3", {"QVR;ACK;3"}}, ChunkCase{"no keyword here", {}},
                    ChunkCase{"", {}}, ChunkCase{"QVR", {"QVR"}}, ChunkCase{"QVRQVR", {"QVR", "QVR"}},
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

struct CompleteCase {
    std::string message;
    bool complete;
};

void PrintTo(const CompleteCase& c, std::ostream* os) {
    *os << "'" << Visible(c.message) << "'";
}

class IsCompleteFrameTest : public testing::TestWithParam<CompleteCase> {};

TEST_P(IsCompleteFrameTest, OnlyAMessageEndingInItsOwnChecksumIsComplete) {
    const auto& c = GetParam();
    EXPECT_EQ(IsCompleteFrame(c.message), c.complete) << Visible(c.message);
}

// The checksum must be the last field, written in plain decimal without padding or signs, and must
// equal the byte sum of everything before the last ";".
INSTANTIATE_TEST_SUITE_P(
    Rules, IsCompleteFrameTest,
    testing::Values(CompleteCase{"QVR;ACK;3", true},
                    // 515 + 59 + 79 + 78 = 731; 731 mod 256 = 219.
                    CompleteCase{"QVR;ACK;ON;219", true},
                    // Cut inside the checksum, or before it.
                    CompleteCase{"QVR;ACK;ON;21", false}, CompleteCase{"QVR;ACK;ON;2", false},
                    CompleteCase{"QVR;ACK;ON;", false}, CompleteCase{"QVR;ACK;ON", false},
                    CompleteCase{"QVR;ACK;O", false}, CompleteCase{"QVR;", false}, CompleteCase{"QVR", false},
                    CompleteCase{"", false},
                    // Only the plain decimal form counts.
                    CompleteCase{"QVR;ACK;ON;0219", false}, CompleteCase{"QVR;ACK;ON;+219", false},
                    CompleteCase{"QVR;ACK;ON; 219", false}, CompleteCase{"QVR;ACK;ON;219 ", false},
                    // A wrong checksum never completes a message.
                    CompleteCase{"QVR;ACK;ON;7", false},
                    // 0x80 + 0x80 = 256 -> 0.
                    CompleteCase{"\x80\x80;0", true}, CompleteCase{"\x80\x80;00", false},
                    // A NUL is a byte like any other: 65 + 0 + 66 = 131.
                    CompleteCase{"A\0B;131"s, true}));

namespace {

// One read and what the reassembly makes of it.
struct ReadStep {
    // One read, what is expected to be handed on after it, and what is expected to be kept for the
    // next read.
    std::string read;
    std::list<std::string> complete;
    std::string rest;
};

struct ReassemblyCase {
    const char* name;
    std::vector<ReadStep> steps;
};

void PrintTo(const ReassemblyCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitReceivedTest : public testing::TestWithParam<ReassemblyCase> {};

}  // namespace

// Each read is appended to what the previous step kept, just as a receiver carries the unfinished
// end from one TCP read to the next.
TEST_P(SplitReceivedTest, KeepsTheUnfinishedEndForTheNextRead) {
    std::string rest;
    int i = 0;
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE("read " + std::to_string(++i) + " '" + Visible(step.read) + "'");
        auto received = SplitReceived(rest + step.read);
        EXPECT_EQ(received.complete, step.complete);
        // Compared through Visible so that a failure prints control bytes readably.
        EXPECT_EQ(Visible(received.rest), Visible(step.rest));
        rest = received.rest;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SplitReceivedTest,
    testing::Values(
        ReassemblyCase{"CutInTheChecksum",
                       {{"QVR;ACK;ON;2", {}, "QVR;ACK;ON;2"}, {"19", {"QVR;ACK;ON;219"}, ""}}},
        ReassemblyCase{
            "CutInTheData",
            {{"QVR;ACK;O", {}, "QVR;ACK;O"}, {"N", {}, "QVR;ACK;ON"}, {";219", {"QVR;ACK;ON;219"}, ""}}},
        ReassemblyCase{"SecondMessageCut",
                       {{"QVR;ACK;3QVR;AL", {"QVR;ACK;3"}, "QVR;AL"}, {"IVE;165", {"QVR;ALIVE;165"}, ""}}},
        ReassemblyCase{"KeywordCut",
                       {{"QVR;ACK;3", {"QVR;ACK;3"}, ""},
                        {"Q", {}, "Q"},
                        {"V", {}, "QV"},
                        {"R;ALIVE;165", {"QVR;ALIVE;165"}, ""}}},
        ReassemblyCase{
            "KeywordCutBehindAMessage",
            {{"QVR;ACK;3QV", {}, "QVR;ACK;3QV"}, {"R;ALIVE;165", {"QVR;ACK;3", "QVR;ALIVE;165"}, ""}}},
        ReassemblyCase{"LeadingBytesDropped", {{"xyzQV", {}, "QV"}, {"R;ACK;3", {"QVR;ACK;3"}, ""}}},
        ReassemblyCase{"NoKeywordAtAll", {{"xyz", {}, ""}, {"QVR;ACK;3", {"QVR;ACK;3"}, ""}}},
        // A message that the next keyword ends is complete whatever it holds.
        ReassemblyCase{"EndedByTheNextMessage", {{"QVR;BOGUS;1QVR;ACK;3", {"QVR;BOGUS;1", "QVR;ACK;3"}, ""}}},
        ReassemblyCase{"WholeReadsUnchanged",
                       {{"QVR;HXN_LIMITERENG;ON;73QVR;ACK;ON;219",
                         {"QVR;HXN_LIMITERENG;ON;73", "QVR;ACK;ON;219"},
                         ""}}}),
    [](const testing::TestParamInfo<ReassemblyCase>& info) { return std::string(info.param.name); });
