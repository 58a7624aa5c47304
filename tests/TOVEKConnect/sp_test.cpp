// The bootloader protocol against a scripted link: the exact bytes of every command and
// the handling of every reply. Frames below are worked out by hand from ST's USART protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <optional>

#include "TOVEKConnect/sp.h"
#include "fake_link.h"
#include "tovek_test_support.h"

namespace {

using Bytes = FakeLink::Bytes;
// The reply bytes are fixed values rather than SP's own constants, so a wrong constant in SP shows
// up as a mismatch.
constexpr std::uint8_t ACK = 0x79;
constexpr std::uint8_t NACK = 0x1F;
using tovektest::kTimeout;

// A zero sync pause and DTR pulse keep the tests from sleeping. The reply and long timeouts keep
// their defaults, which the checks below expect to be 1 s and 5 s.
SpTimings Fast() {
    SpTimings t;
    t.sync_pause = std::chrono::milliseconds(0);
    t.dtr_pulse = std::chrono::milliseconds(0);
    return t;
}

using tovektest::ErrorOf;

// Each test gets its own link and SP. link is declared first, so it is built before sp, which is
// constructed from it. The log callback keeps only the text argument.
struct SpFixture : testing::Test {
    FakeLink link;
    std::vector<std::string> log_lines;
    SP sp{link, Fast(),
          [this](const char*, int, const char*, const std::string& text) { log_lines.push_back(text); }};
};

// Entry only toggles the modem lines, in the order DTR released, RTS asserted, DTR asserted, and
// it sends no bytes.
TEST_F(SpFixture, EnterBootloaderReleasesDtrAssertsRtsThenAssertsDtr) {
    sp.EnterBootloader();
    const std::vector<std::pair<ModemLine, bool>> expected = {
        {ModemLine::dtr, false}, {ModemLine::rts, true}, {ModemLine::dtr, true}};
    EXPECT_EQ(link.lines.changes, expected);
    EXPECT_TRUE(link.writes.empty());
}

// One SYNC byte 0x7F answered by ACK gives a single write, one success line in the log and one
// read under the 1 s reply timeout.
TEST_F(SpFixture, SyncAnsweredAtOnceTakesOneAttempt) {
    link.Script({{ACK}});
    sp.start_dataframe();
    EXPECT_EQ(link.writes, (std::vector<Bytes>{{0x7F}}));
    EXPECT_EQ(log_lines, (std::vector<std::string>{"Dataframe successfully acked."}));
    ASSERT_EQ(link.timeouts.size(), 1u);
    EXPECT_EQ(link.timeouts[0], std::chrono::microseconds(1'000'000));
}

// With no scripted replies every read times out: each of the eleven attempts is logged with the
// timeout text, and the timeout is what finally propagates.
TEST_F(SpFixture, SilentLineGivesElevenAttemptsThenTheTimeout) {
    EXPECT_EQ(ErrorOf([&] { sp.start_dataframe(); }), kTimeout);
    EXPECT_EQ(link.writes, std::vector<Bytes>(11, Bytes{0x7F}));
    ASSERT_EQ(log_lines.size(), 11u);
    for (const auto& line : log_lines)
        EXPECT_EQ(line, "Start dataframe exception, " + kTimeout);
}

// A NACK is a refusal, not an exception, so nothing is logged. Twenty NACKs are more than the
// eleven attempts use, and the run ends with kSpSyncFailed.
TEST_F(SpFixture, NackToEverySyncStillEndsAfterElevenAttempts) {
    link.Script(std::vector<Bytes>(20, Bytes{NACK}));
    EXPECT_EQ(ErrorOf([&] { sp.start_dataframe(); }), kSpSyncFailed);
    EXPECT_EQ(link.writes.size(), 11u);
    EXPECT_TRUE(log_lines.empty());
}

// The ten empty replies make the first ten attempts time out; the eleventh gets the ACK, so
// success on the last allowed attempt still counts.
TEST_F(SpFixture, LateAckOnTheLastAttemptStillSynchronises) {
    std::vector<Bytes> replies(10, Bytes{});
    replies.push_back({ACK});
    link.Script(replies);
    sp.start_dataframe();
    EXPECT_EQ(link.writes.size(), 11u);
    EXPECT_EQ(log_lines.back(), "Dataframe successfully acked.");
}

TEST_F(SpFixture, StaleByteBeforeSyncIsDiscardedNotTakenForTheReply) {
    // A glitch byte of the reset is already waiting when the first SYNC goes out.
    link.input = {0x00};
    link.Script({{ACK}});
    sp.start_dataframe();
    EXPECT_EQ(link.writes.size(), 1u);
    // At least one discard shows the input was flushed before the SYNC. The single write shows the
    // stale 0x00 was not read as a non-ACK reply that would cost an attempt.
    EXPECT_GE(link.discards, 1);
}

// Three frames, each answered by ACK: command 0x31 with its complement 0xCE, the address with its
// XOR byte, then count minus one, the data and their XOR. For 16 bytes the count byte is 0x0F and
// the frame has 1 + 16 + 1 = 18 bytes.
TEST_F(SpFixture, WriteMemoryOfSixteenBytesAt0x08001000) {
    Bytes data(16);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    link.Script({{ACK}, {ACK}, {ACK}});
    sp.WriteMemory(0x08001000u, data.data(), 16);
    // 0x0F ^ 0x00 ^ 0x01 ^ ... ^ 0x0F: the data XORs to 0, leaving 0x0F.
    Bytes data_frame = {0x0F};
    data_frame.insert(data_frame.end(), data.begin(), data.end());
    data_frame.push_back(0x0F);
    ASSERT_EQ(link.writes.size(), 3u);
    EXPECT_EQ(link.writes[0], (Bytes{0x31, 0xCE}));
    EXPECT_EQ(link.writes[1], (Bytes{0x08, 0x00, 0x10, 0x00, 0x18}));
    EXPECT_EQ(link.writes[2].size(), 18u);
    EXPECT_EQ(link.writes[2], data_frame);
    // The command and address replies wait the 1 s reply timeout; the reply to the data frame
    // waits the 5 s long timeout.
    const std::vector<std::chrono::microseconds> timeouts = {std::chrono::microseconds(1'000'000),
                                                             std::chrono::microseconds(1'000'000),
                                                             std::chrono::microseconds(5'000'000)};
    EXPECT_EQ(link.timeouts, timeouts);
}

// Three bytes go out as three, with count byte 0x02, and are not padded up to four.
TEST_F(SpFixture, WriteMemoryOfThreeBytesIsNotPadded) {
    const Bytes data = {0xAA, 0x55, 0x01};
    link.Script({{ACK}, {ACK}, {ACK}});
    sp.WriteMemory(0x08000000u, data.data(), 3);
    // 02 ^ AA ^ 55 ^ 01 = 02 ^ FF ^ 01 = FC
    EXPECT_EQ(link.writes[1], (Bytes{0x08, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(link.writes[2], (Bytes{0x02, 0xAA, 0x55, 0x01, 0xFC}));
}

TEST_F(SpFixture, WriteMemoryRefusesAnEmptyTransferBeforeSendingAnything) {
    const std::uint8_t none = 0;
    EXPECT_EQ(ErrorOf([&] { sp.WriteMemory(0x08000000u, &none, 0); }), kSpBadLength);
    EXPECT_TRUE(link.writes.empty());
}

// Read sends 0x11 0xEE, the address frame, then count minus one with its complement (0x0F, 0xF0
// for 16). The last reply is ACK followed directly by the data, read under the 5 s timeout.
TEST_F(SpFixture, ReadMemoryOfSixteenBytesAt0x08001000) {
    Bytes data(16, 0x5A);
    Bytes last = {ACK};
    last.insert(last.end(), data.begin(), data.end());
    link.Script({{ACK}, {ACK}, last});
    EXPECT_EQ(sp.Cmd_Read(0x08001000u, 16), data);
    ASSERT_EQ(link.writes.size(), 3u);
    EXPECT_EQ(link.writes[0], (Bytes{0x11, 0xEE}));
    EXPECT_EQ(link.writes[1], (Bytes{0x08, 0x00, 0x10, 0x00, 0x18}));
    EXPECT_EQ(link.writes[2], (Bytes{0x0F, 0xF0}));
    EXPECT_EQ(link.timeouts.back(), std::chrono::microseconds(5'000'000));
}

// The first two texts carry the received byte in decimal: NACK 0x1F gives 31 and a stray 0x00
// gives 0. Silence after the first ACK gives the timeout.
TEST_F(SpFixture, ReadMemoryRefusalsNameTheirStage) {
    struct Row {
        std::vector<Bytes> replies;
        std::string error;
    };
    const Row rows[] = {
        {{{NACK}}, "Initial command failed 31"},
        {{{ACK}, {NACK}}, "Address failed, 31"},
        {{{ACK}, {ACK}, {NACK}}, "got nack"},
        {{{0x00}}, "Initial command failed 0"},
        {{{ACK}, {}}, kTimeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        FakeLink fresh;
        SP reader(fresh, Fast());
        fresh.Script(row.replies);
        EXPECT_EQ(ErrorOf([&] { reader.Cmd_Read(0x08000000u, 4); }), row.error);
    }
}

// Code 0xFFFF asks for a global mass erase. Its checksum is 0xFF ^ 0xFF = 0x00, and the erase
// reply waits the 5 s long timeout.
TEST_F(SpFixture, ExtendedEraseIsAGlobalMassErase) {
    link.Script({{ACK}, {ACK}});
    sp.ExtendedErase();
    EXPECT_EQ(link.writes, (std::vector<Bytes>{{0x44, 0xBB}, {0xFF, 0xFF, 0x00}}));
    EXPECT_EQ(link.timeouts.back(), std::chrono::microseconds(5'000'000));
}

// A NACK at the command or at the erase code gives the same text; replies.size() in the failure
// message tells the two rows apart.
TEST_F(SpFixture, ExtendedEraseRefusals) {
    for (const auto& replies : {std::vector<Bytes>{{NACK}}, std::vector<Bytes>{{ACK}, {NACK}}}) {
        FakeLink fresh;
        SP eraser(fresh, Fast());
        fresh.Script(replies);
        EXPECT_EQ(ErrorOf([&] { eraser.ExtendedErase(); }), kSpEraseFailed) << replies.size();
    }
}

TEST_F(SpFixture, WriteMemoryRefusals) {
    const std::uint8_t byte = 0x42;
    struct Row {
        std::vector<Bytes> replies;
        std::string error;
    };
    const Row rows[] = {
        {{{NACK}}, kSpWriteInitFailed},
        {{{ACK}, {NACK}}, kSpWriteAddressFailed},
        {{{ACK}, {ACK}, {NACK}}, kSpWriteDataFailed},
        {{{ACK}, {ACK}, {}}, kTimeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        FakeLink fresh;
        SP writer(fresh, Fast());
        fresh.Script(row.replies);
        EXPECT_EQ(ErrorOf([&] { writer.WriteMemory(0x08000000u, &byte, 1); }), row.error);
    }
}

// Both ACKs arrive as one two-byte reply, and anything but ACK, ACK gives false instead of an
// error. 0x92 0x6D is Readout Unprotect; 0x73 0x8C is Write Unprotect.
TEST_F(SpFixture, UnprotectCommandsWantTwoAcks) {
    struct Row {
        bool readout;
        Bytes reply;
        bool result;
    };
    const Row rows[] = {
        {false, {ACK, ACK}, true},
        {false, {ACK, NACK}, false},
        {true, {ACK, ACK}, true},
        {true, {NACK, ACK}, false},
    };
    for (const Row& row : rows) {
        FakeLink fresh;
        SP unprotector(fresh, Fast());
        fresh.Script({row.reply});
        const bool result = row.readout ? unprotector.ReadoutUnprotect() : unprotector.WriteUnprotect();
        EXPECT_EQ(result, row.result) << row.readout << " " << int(row.reply[1]);
        EXPECT_EQ(fresh.writes[0], row.readout ? (Bytes{0x92, 0x6D}) : (Bytes{0x73, 0x8C}));
    }
}

// Get is 0x00 0xFF. Its reply is ACK, the count 0x0B of command codes, the version 0x31, the 11
// codes and a closing ACK.
TEST_F(SpFixture, GetListsVersionAndCommands) {
    link.Script({{ACK, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, ACK}});
    const BootloaderInfo info = sp.Get();
    EXPECT_EQ(link.writes[0], (Bytes{0x00, 0xFF}));
    EXPECT_EQ(info.version, 0x31);
    EXPECT_EQ(info.commands, (Bytes{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}));
}

// A NACK to Get or Get ID returns an empty result rather than an error. The second write, 0x02
// 0xFD, is the Get ID command.
TEST_F(SpFixture, GetAndGetIdRefusedGiveEmptyResults) {
    link.Script({{NACK}, {NACK}});
    const BootloaderInfo info = sp.Get();
    EXPECT_EQ(info.version, 0);
    EXPECT_TRUE(info.commands.empty());
    EXPECT_TRUE(sp.GetID().empty());
    EXPECT_EQ(link.writes[1], (Bytes{0x02, 0xFD}));
}

// Count 0x01 announces two ID bytes, since the count is one less than the bytes that follow.
TEST_F(SpFixture, GetIdReturnsTheProductId) {
    link.Script({{ACK, 0x01, 0x04, 0x13, ACK}});
    EXPECT_EQ(sp.GetID(), (Bytes{0x04, 0x13}));
}

// Replies that begin with ACK but break off, announce more than comes, or do not close with
// ACK: each gives its own error, never a result made of whatever bytes came.
TEST_F(SpFixture, BrokenGetAndGetIdRepliesAreErrors) {
    struct Row {
        const char* name;
        bool get_id;
        Bytes reply;
        std::string error;
    };
    const Bytes codes = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92};
    // Builds ACK, the count, version 0x31, the first codes_sent codes and an optional closing
    // byte, so a row can make the count and the codes disagree.
    auto get_reply = [&](std::uint8_t count, std::size_t codes_sent, std::optional<std::uint8_t> last) {
        Bytes r = {ACK, count, 0x31};
        r.insert(r.end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(codes_sent));
        if (last)
            r.push_back(*last);
        return r;
    };
    // A count that is too high leaves the module waiting for bytes that never come (cut). A count
    // that is too low puts some other byte where the closing ACK belongs (unclosed). With 0x0C,
    // the ACK is read as a twelfth code.
    const Row rows[] = {
        {"get: nothing after the ACK", false, {ACK}, kSpGetReplyCut},
        {"get: count without version", false, {ACK, 0x0B}, kSpGetReplyCut},
        {"get: codes cut short", false, get_reply(0x0B, 4, std::nullopt), kSpGetReplyCut},
        {"get: no closing byte", false, get_reply(0x0B, 11, std::nullopt), kSpGetReplyCut},
        {"get: count beyond the codes", false, get_reply(0xFF, 11, ACK), kSpGetReplyCut},
        {"get: count one too many", false, get_reply(0x0C, 11, ACK), kSpGetReplyCut},
        {"get: closed by NACK", false, get_reply(0x0B, 11, NACK), kSpGetReplyUnclosed},
        {"get: closed by a code", false, get_reply(0x0B, 11, 0x92), kSpGetReplyUnclosed},
        {"get: count one too few", false, get_reply(0x0A, 11, ACK), kSpGetReplyUnclosed},
        {"get: no codes, closed by a code", false, get_reply(0x00, 1, ACK), kSpGetReplyUnclosed},
        {"id: nothing after the ACK", true, {ACK}, kSpGetIdReplyCut},
        {"id: count only", true, {ACK, 0x01}, kSpGetIdReplyCut},
        {"id: one of two bytes", true, {ACK, 0x01, 0x04}, kSpGetIdReplyCut},
        {"id: no closing byte", true, {ACK, 0x01, 0x04, 0x13}, kSpGetIdReplyCut},
        {"id: count beyond the bytes", true, {ACK, 0xFF, 0x04, 0x13, ACK}, kSpGetIdReplyCut},
        {"id: closed by NACK", true, {ACK, 0x01, 0x04, 0x13, NACK}, kSpGetIdReplyUnclosed},
        {"id: count one too few", true, {ACK, 0x00, 0x04, 0x13, ACK}, kSpGetIdReplyUnclosed},
        {"id: closed by zero", true, {ACK, 0x01, 0x04, 0x13, 0x00}, kSpGetIdReplyUnclosed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLink fresh;
        SP sp(fresh, Fast());
        // The next command's reply follows; a broken reply must not leave bytes in front of it.
        fresh.Script({row.reply, {ACK, 0x01, 0x04, 0x13, ACK}});
        if (row.get_id)
            EXPECT_EQ(ErrorOf([&] { sp.GetID(); }), row.error);
        else
            EXPECT_EQ(ErrorOf([&] { sp.Get(); }), row.error);
        // Get ID on the next scripted reply gives 04 13 only if the broken reply's leftover bytes
        // were dropped.
        EXPECT_EQ(sp.GetID(), (Bytes{0x04, 0x13}));
    }
}

// Count 0x00 still carries a version byte. 0xFF, the largest one-byte count, announces 256 ID
// bytes.
TEST_F(SpFixture, GetWithoutCommandsAndLongestGetId) {
    link.Script({{ACK, 0x00, 0x22, ACK}});
    const BootloaderInfo info = sp.Get();
    EXPECT_EQ(info.version, 0x22);
    EXPECT_TRUE(info.commands.empty());

    Bytes id(256);
    std::iota(id.begin(), id.end(), std::uint8_t{0});
    Bytes reply = {ACK, 0xFF};
    reply.insert(reply.end(), id.begin(), id.end());
    reply.push_back(ACK);
    link.Script({reply});
    EXPECT_EQ(sp.GetID(), id);
}

// The bootloader speaks only when spoken to: bytes waiting before a command (a device that
// streams, a line picking up noise) end the command before it is sent, and are dropped.
TEST_F(SpFixture, BytesNobodyAskedForEndTheNextCommand) {
    struct Row {
        const char* name;
        std::function<void(SP&)> command;
    };
    const Row rows[] = {
        {"get", [](SP& sp) { sp.Get(); }},
        {"erase", [](SP& sp) { sp.ExtendedErase(); }},
        {"write",
         [](SP& sp) {
             const Bytes data = {1, 2, 3, 4};
             sp.WriteMemory(0x08000000u, data.data(), 4);
         }},
        {"read", [](SP& sp) { sp.Cmd_Read(0x08000000u, 4); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        link.writes.clear();
        link.input = {ACK, ACK, ACK};  // a stream of ACKs would pass every check that follows
        EXPECT_EQ(ErrorOf([&] { row.command(sp); }), kSpUnexpectedInput);
        EXPECT_TRUE(link.writes.empty()) << "sent a command into the stream";
        EXPECT_TRUE(link.input.empty());
    }
}

// Every frame goes out under a deadline: the margin and the frame's own time on the line.
TEST_F(SpFixture, EveryWriteHasItsDeadline) {
    link.Script({{ACK}, {ACK}, {ACK}});
    const Bytes data(256, 0x5A);
    sp.WriteMemory(0x08000000u, data.data(), 256);
    ASSERT_EQ(link.write_timeouts.size(), 3u);
    // Each deadline is the 1 s reply timeout plus 96 µs per byte of the frame: 2 for the command,
    // 5 for the address, and 258 for count, data and checksum.
    EXPECT_EQ(link.write_timeouts[0], std::chrono::microseconds(1'000'000 + 2 * 96));
    EXPECT_EQ(link.write_timeouts[1], std::chrono::microseconds(1'000'000 + 5 * 96));
    EXPECT_EQ(link.write_timeouts[2], std::chrono::microseconds(1'000'000 + 258 * 96));
}

// A stop reaches the synchronisation in its wait for an answer (SYNC is a whole command once
// sent), never in the middle of a frame.
TEST_F(SpFixture, AStopEndsTheSynchronisationBetweenItsSteps) {
    // SP reads the flag through a pointer. While it is false, CheckStop passes; once it is true,
    // the sync throws kSpStopped before writing and Pause throws RunStopped.
    std::atomic<bool> stop{false};
    sp.SetStop(&stop);
    EXPECT_NO_THROW(sp.CheckStop());
    stop = true;
    EXPECT_EQ(ErrorOf([&] { sp.start_dataframe(); }), kSpStopped);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_THROW(sp.Pause(std::chrono::seconds(30)), RunStopped);
    // Without a stop the synchronisation is the same as ever.
    sp.SetStop(nullptr);
    link.Script({{ACK}});
    sp.start_dataframe();
    EXPECT_EQ(link.writes, (std::vector<Bytes>{{0x7F}}));
}

// The address goes out high byte first, followed by the XOR of its four bytes. For 0x1FFFF800: 1F
// ^ FF = E0, ^ F8 = 18, ^ 00 = 18.
TEST(SpFrames, AddressFrameXorsTheFourBytes) {
    struct Row {
        std::uint32_t address;
        Bytes frame;
    };
    const Row rows[] = {
        {0x08001000u, {0x08, 0x00, 0x10, 0x00, 0x18}},
        {0x08000000u, {0x08, 0x00, 0x00, 0x00, 0x08}},
        {0x0801FFF0u, {0x08, 0x01, 0xFF, 0xF0, 0x06}},  // 08^01=09, ^FF=F6, ^F0=06
        {0x1FFFF800u, {0x1F, 0xFF, 0xF8, 0x00, 0x18}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SP::AddressFrame(row.address), row.frame) << std::hex << row.address;
}

}  // namespace
