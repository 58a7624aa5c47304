// The emulated speaker on loopback, driven through plain sockets: the test plays the panel.
// Reply frames are the hand-worked ones of wire_test.cpp (byte sums modulo 256).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "raw_socket.h"
#include "support/test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

using namespace vn2emu;
using namespace emutest;

namespace {

// Frames the test sends; each checksum worked out by hand (see wire_test.cpp).
const std::string kSoloGet = "QVR;SPKSOLO_GET;158";
const std::string kSoloSetOn = "QVR;SPKSOLO_SET;ON;130";
const std::string kMuteSetOn = "QVR;SPKMUTE_SET;ON;128";  // 308 + 884 + 59 + 157 = 1408 -> 128
const std::string kAck = "QVR;ACK;3";
const std::string kAckOff = "QVR;ACK;OFF;25";
const std::string kAckOn = "QVR;ACK;ON;219";
const std::string kAlive = "QVR;ALIVE;165";

// The panel's frame, with its checksum summed by the test itself.
std::string PanelFrame(const std::string& word, const std::string& data = "") {
    std::string text = "QVR;" + word + (data.empty() ? "" : ";" + data);
    return text + ";" + std::to_string(ByteSum(text));
}

// The block CRC as its description reads, bit by bit, kept apart from the emulator's.
std::uint32_t ReferenceCrc(const std::string& block) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t w = 0; w + 4 <= block.size(); w += 4) {
        const std::uint32_t word =
            static_cast<unsigned char>(block[w]) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(block[w + 1])) << 8) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(block[w + 2])) << 16) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(block[w + 3])) << 24);
        for (int bit = 31; bit >= 0; --bit) {
            const bool data_bit = (word >> bit) & 1u;
            const bool top = (reg >> 31) & 1u;
            reg <<= 1;
            if (top != data_bit)
                reg ^= 0x04C11DB7u;
        }
    }
    return reg;
}

std::string BlockMessage(int index, const std::string& bytes, std::uint32_t crc) {
    return "QVR;FWDATA;" + std::to_string(index) + "," + std::to_string(bytes.size()) + "," +
           std::to_string(crc) + ";" + bytes;
}

// One speaker announced to the test's own listener, with the panel's command connection open.
class EmulatedSpeakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        speaker = &emulator.AddSpeaker(Config());
        Attach(*speaker, link, command);
    }

    virtual SpeakerConfig Config() { return {}; }

    // Announces `s` to the listener and opens its command connection.
    void Attach(EmulatedSpeaker& s, RawSocket& speaker_link, RawSocket& command_link) {
        s.AnnounceTo("127.0.0.1", panel.Port());
        speaker_link = panel.Accept();
        ASSERT_TRUE(speaker_link.Valid());
        const std::string text = "QVR;SPKAVAIL;127.0.0.1," + std::to_string(s.CommandPort());
        const std::string expected = text + ";" + std::to_string(ByteSum(text));
        EXPECT_EQ(speaker_link.ReadExactly(expected.size()), expected);
        command_link = RawSocket::Connect("127.0.0.1", s.CommandPort());
        ASSERT_TRUE(s.WaitForCommandConnection(2000ms));
    }

    // Sends a frame on the command connection and reads `size` bytes of answer from the link.
    std::string Ask(const std::string& frame, std::size_t size) {
        command.Send(frame);
        return link.ReadExactly(size);
    }

    SpeakerEmulator emulator;
    RawListener panel;
    EmulatedSpeaker* speaker = nullptr;
    RawSocket link;     // the speaker's connection to the panel: every answer arrives here
    RawSocket command;  // the panel's command connection
};

TEST_F(EmulatedSpeakerTest, AnswersOnItsOwnConnectionToThePanel) {
    EXPECT_TRUE(speaker->IsAnnounced());
    EXPECT_EQ(Ask(kSoloGet, kAckOff.size()), kAckOff);
    EXPECT_EQ(Ask(kSoloSetOn, kAck.size()), kAck);
    EXPECT_EQ(Ask(kSoloGet, kAckOn.size()), kAckOn);
    EXPECT_TRUE(speaker->State().solo);
    // Nothing ever comes back on the command connection.
    EXPECT_EQ(command.ReadFor(30ms, 100ms), "");

    const auto log = speaker->Commands();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].raw, kSoloGet);
    EXPECT_EQ(log[0].word, "SPKSOLO_GET");
    EXPECT_TRUE(log[0].checksum_ok);
    EXPECT_EQ(log[0].reply, kAckOff);
    EXPECT_EQ(log[1].data, "ON");
    EXPECT_EQ(speaker->CommandCount(), 3u);
}

TEST_F(EmulatedSpeakerTest, RefusesAFrameWithAWrongChecksum) {
    const std::string nack = "QVR;NACK;CHECKSUM;223";
    EXPECT_EQ(Ask("QVR;SPKSOLO_SET;ON;131", nack.size()), nack);
    EXPECT_FALSE(speaker->State().solo);
    const auto log = speaker->Commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].checksum_ok);
}

// A speaker that waits for the rest of a message as long as it takes.
class PatientSpeakerTest : public EmulatedSpeakerTest {
protected:
    SpeakerConfig Config() override {
        SpeakerConfig config;
        config.partial_frame_timeout = std::chrono::hours(1);
        return config;
    }
};

TEST_F(PatientSpeakerTest, ReassemblesFramesAcrossReads) {
    // Each piece is read before the next is sent, however busy the machine: three reads.
    command.Send("QVR;SPKSO");
    ASSERT_TRUE(vn2test::WaitUntil([&] { return speaker->IncompleteBytes() == 9; }, 10000ms));
    command.Send("LO_GET;15");
    ASSERT_TRUE(vn2test::WaitUntil([&] { return speaker->IncompleteBytes() == 18; }, 10000ms));
    EXPECT_EQ(Ask("8", kAckOff.size()), kAckOff);
    EXPECT_EQ(speaker->IncompleteBytes(), 0u);
    // Two frames in one write: two answers, in order.
    EXPECT_EQ(Ask(kSoloSetOn + kSoloGet, kAck.size() + kAckOn.size()), kAck + kAckOn);
    // Bytes before the keyword are dropped and remembered.
    EXPECT_EQ(Ask("\x01zz" + kSoloGet, kAckOn.size()), kAckOn);
    EXPECT_EQ(speaker->DiscardedBytes(), "\x01zz");
}

TEST_F(EmulatedSpeakerTest, EveryCommandHasItsReplyFormat) {
    speaker->UpdateState([](SpeakerState& s) {
        s.name = "Left";
        s.speaker_id = "ID7";
        s.Band('U', 3, 2) = {"LSH", 120.5, -6.5, 0.7};
        s.PresetName('U', 3) = "Vocal";
    });
    struct Case {
        std::string word;
        std::string data;
        std::string value;  // the reply's value field; "-" for a plain "ACK"
    } cases[] = {
        {"SPKNAME_GET", "", "Left"},
        {"SPKNAME_SET", "Right", "-"},
        {"SPKNAME_GET", "", "Right"},
        {"SPKMUTE_GET", "", "OFF"},
        {"SPKSOLOMUTE_GET", "", "OFF"},
        {"SPKDIM_SET", "ON", "-"},
        {"SPKDIM_GET", "", "ON"},
        {"SPKSTANDBYENABLE_GET", "", "OFF"},
        {"SPKSTANDBYDLY_SET", "15", "-"},
        {"SPKSTANDBYDLY_GET", "", "15"},
        {"SPKAESEBUCFG_SET", "L", "-"},
        {"SPKAESEBUCFG_GET", "", "L"},
        {"SPKFIRMWAREVER_GET", "", "VN2,1.2.8,ID7"},
        {"SPKEQPARAMS_GET", "U,3,2", "LSH,120.5,-6.5,0.7"},
        {"SPKEQPARAMS_SET", "3,2,HPF2,80,0,0.7", "-"},
        {"SPKEQPARAMS_GET", "U,3,2", "HPF2,80,0,0.7"},
        {"SPKPRESET_SET", "U,3", "-"},
        {"SPKPRESET_GET", "", "U,3"},
        {"SPKEQNAME_GET", "U,3", "Vocal"},
        {"SPKEQNAME_SET", "U,3,Mix, room", "-"},
        {"SPKEQNAME_GET", "U,3", "Mix, room"},
        {"SPKEQNAME_GET", "U,4", ""},
        {"SPKTRIMLEVEL_SET", "-3.50", "-"},
        {"SPKTRIMLEVEL_GET", "", "-3.50"},
        {"SPKDELAY_SET", "12.00", "-"},
        {"SPKDELAY_GET", "", "12.00"},
        {"SPKLOCATE", "", "-"},
        {"ALIVE", "", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word + " " + c.data);
        const std::string reply = c.value == "-" ? kAck : PanelFrame("ACK;" + c.value);
        EXPECT_EQ(Ask(PanelFrame(c.word, c.data), reply.size()), reply);
    }
    const auto s = speaker->State();
    EXPECT_EQ(s.locate_count, 1);
    EXPECT_EQ(s.PresetName('U', 3), "Mix, room");
}

TEST_F(EmulatedSpeakerTest, SendsItsOwnMessagesAndCountsThePanelsAcks) {
    speaker->SendAlive();
    EXPECT_EQ(link.ReadExactly(kAlive.size()), kAlive);
    speaker->SendAmpFault(true);
    EXPECT_EQ(link.ReadExactly(23), "QVR;HXN_AMPFAULT;ON;179");
    speaker->SendAmpFault(false);
    EXPECT_EQ(link.ReadExactly(24), "QVR;HXN_AMPFAULT;OFF;241");
    // 308 + HXN_LIMITERENG (1085) + 59 + 157 = 1609; 1609 - 1536 = 73
    speaker->SendLimiterEngaged(true);
    EXPECT_EQ(link.ReadExactly(25), "QVR;HXN_LIMITERENG;ON;73");
    speaker->SendDisconnect();
    EXPECT_EQ(link.ReadExactly(17), "QVR;DISCONNECT;30");
    const auto s = speaker->State();
    EXPECT_FALSE(s.amp_fault);
    EXPECT_TRUE(s.limiter_engaged);

    command.Send(kAck + kAck);
    EXPECT_TRUE(speaker->WaitUntil([](const EmulatedSpeaker& sp) { return sp.AcksReceived() == 2; }, 2000ms));
    // An acknowledgement is not answered.
    EXPECT_EQ(link.ReadFor(50ms, 200ms), "");
}

// Reports one after the other, each its own frame, ON and OFF by turns; the states are kept.
TEST_F(EmulatedSpeakerTest, FloodsAmplifierFaultAndLimiterReports) {
    speaker->StartNotificationFlood(5ms, 3);
    const std::string received = link.ReadExactly(600);
    speaker->StopNotificationFlood();
    const auto count = [&](const std::string& frame) {
        std::size_t n = 0;
        for (auto at = received.find(frame); at != std::string::npos; at = received.find(frame, at + 1))
            ++n;
        return n;
    };
    EXPECT_GE(count("QVR;HXN_AMPFAULT;ON;179"), 3u);
    EXPECT_GE(count("QVR;HXN_AMPFAULT;OFF;241"), 3u);
    EXPECT_GE(count("QVR;HXN_LIMITERENG;ON;73"), 3u);
    EXPECT_GE(speaker->NotificationsSent(), 24u);
    // The flood has stopped: what was sent before arrives, nothing after.
    link.ReadFor(100ms);
    EXPECT_EQ(link.ReadFor(50ms, 200ms), "");
}

TEST_F(EmulatedSpeakerTest, ReceivesFirmwareCutByBlockLength) {
    ASSERT_EQ(ReferenceCrc("abcd"), 2788105270u);  // the reference against the worked example
    // Block 0 holds frames and the keyword in its raw bytes; only its length ends it.
    std::string block0;
    while (block0.size() < 1024)
        block0 += kSoloGet + "QVR";
    block0.resize(1024);
    const std::string block1 = "abcde";
    const std::string image = block0 + block1;

    EXPECT_EQ(Ask("QVR;SPKFWSTART;2;186", kAck.size()), kAck);
    EXPECT_EQ(Ask(BlockMessage(0, block0, ReferenceCrc(block0)), kAck.size()), kAck);
    EXPECT_EQ(Ask(BlockMessage(1, block1, 2788105270u), kAck.size()), kAck);
    EXPECT_EQ(Ask(PanelFrame("SPKFWCOMPLETE", "PGM"), kAck.size()), kAck);

    const auto s = speaker->State();
    EXPECT_EQ(s.firmware_image, image);
    EXPECT_EQ(s.firmware_programmed, 1);
    const auto blocks = speaker->Commands("FWDATA");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].data, "1,5,2788105270");
    EXPECT_EQ(blocks[1].raw, BlockMessage(1, block1, 2788105270u));
    EXPECT_TRUE(blocks[1].checksum_ok);
    // Only the two blocks and the two commands arrived: no frame was read out of block 0.
    EXPECT_EQ(speaker->CommandCount(), 4u);
}

TEST_F(EmulatedSpeakerTest, RefusesABlockWithAWrongCrc) {
    EXPECT_EQ(Ask("QVR;SPKFWSTART;2;186", kAck.size()), kAck);
    // 308 + NACK (285) + 59 + C 67 R 82 C 67 = 868; 868 - 768 = 100
    const std::string nack = "QVR;NACK;CRC;100";
    EXPECT_EQ(Ask(BlockMessage(0, std::string(1024, 'x'), 12345), nack.size()), nack);
    EXPECT_FALSE(speaker->Commands("FWDATA").at(0).checksum_ok);
    EXPECT_EQ(Ask(PanelFrame("SPKFWCOMPLETE", "NPGM"), kAck.size()), kAck);
    EXPECT_EQ(speaker->State().firmware_abandoned, 1);
    EXPECT_TRUE(speaker->State().firmware_image.empty());
}

TEST_F(EmulatedSpeakerTest, AShortBlockIsRefusedOnceTheWaitIsOver) {
    EXPECT_EQ(Ask("QVR;SPKFWSTART;2;186", kAck.size()), kAck);
    // The header promises 1024 bytes; only 4 come. 652 + LENGTH (450) = 1102; 1102 - 1024 = 78
    const std::string nack = "QVR;NACK;LENGTH;78";
    EXPECT_EQ(Ask("QVR;FWDATA;0,1024,2788105270;abcd", nack.size()), nack);
    const auto blocks = speaker->Commands("FWDATA");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].checksum_ok);
    EXPECT_EQ(speaker->State().firmware_next_block, 0);
}

TEST_F(EmulatedSpeakerTest, NoReplyStillAppliesTheCommand) {
    speaker->AddFault(Fault::NoReplyTo("SPKMUTE_SET"));
    command.Send(kMuteSetOn);
    ASSERT_TRUE(speaker->WaitForCommand("SPKMUTE_SET", 2000ms));
    EXPECT_EQ(link.ReadFor(100ms, 200ms), "");
    EXPECT_TRUE(speaker->State().mute);
    // The fault acted once; the next command is answered.
    EXPECT_EQ(Ask(kMuteSetOn, kAck.size()), kAck);
}

TEST_F(EmulatedSpeakerTest, LateReplyHoldsBackTheNextAnswer) {
    speaker->AddFault(Fault::LateReplyTo("SPKSOLO_GET", 100ms));
    command.Send(kSoloGet);
    command.Send(kSoloSetOn);
    EXPECT_EQ(link.ReadExactly(kAckOff.size() + kAck.size()), kAckOff + kAck);
}

TEST_F(EmulatedSpeakerTest, RefusalsChangeNothing) {
    // 593 + 59 + E 69 R 82 R 82 = 885; 885 - 768 = 117
    speaker->AddFault(Fault::NackTo("SPKSOLO_SET", "ERR"));
    EXPECT_EQ(Ask(kSoloSetOn, 16), "QVR;NACK;ERR;117");
    speaker->AddFault(Fault::NackTo("SPKSOLO_SET"));
    EXPECT_EQ(Ask(kSoloSetOn, 11), "QVR;NACK;81");
    // An "ACK" that carries a value: 515 + 59 + "1" 49 = 623; 623 - 512 = 111
    speaker->AddFault(Fault::ReplyTo("SPKSOLO_SET", "ACK", "1"));
    EXPECT_EQ(Ask(kSoloSetOn, 13), "QVR;ACK;1;111");
    EXPECT_FALSE(speaker->State().solo);
}

TEST_F(EmulatedSpeakerTest, GarbageInPlaceOfTheReply) {
    speaker->AddFault(Fault::GarbageTo("", "zz\x01"));
    EXPECT_EQ(Ask(kSoloGet, 3), "zz\x01");
}

TEST_F(EmulatedSpeakerTest, SplitReplyComesInTwoWrites) {
    speaker->AddFault(Fault::SplitReplyTo("", 4, 400ms));
    command.Send(kSoloGet);
    const std::string first = link.ReadOnce();
    EXPECT_EQ(first, "QVR;");
    EXPECT_EQ(first + link.ReadExactly(kAckOff.size() - first.size()), kAckOff);
}

TEST_F(EmulatedSpeakerTest, DropsBothConnectionsInTheMiddleOfARequest) {
    speaker->AddFault(Fault::DropConnectionOn("SPKSOLO_SET"));
    command.Send(kSoloSetOn);
    EXPECT_TRUE(link.WaitClosed());
    EXPECT_TRUE(command.WaitClosed());
    EXPECT_TRUE(speaker->WaitUntil(
        [](const EmulatedSpeaker& s) { return !s.IsAnnounced() && !s.HasCommandConnection(); }, 2000ms));
    EXPECT_FALSE(speaker->State().solo);
    // It can be announced again, and accepts a new command connection.
    Attach(*speaker, link, command);
    EXPECT_EQ(Ask(kSoloGet, kAckOff.size()), kAckOff);
    EXPECT_EQ(speaker->CommandConnectionsAccepted(), 2u);
}

TEST_F(EmulatedSpeakerTest, AliveFloodBeforeTheReply) {
    speaker->AddFault(Fault::AliveFloodBefore("", 3));
    const std::string expected = kAlive + kAlive + kAlive + kAckOff;
    EXPECT_EQ(Ask(kSoloGet, expected.size()), expected);
}

TEST_F(EmulatedSpeakerTest, FaultsSkipAndCount) {
    speaker->AddFault(Fault::NackTo("SPKSOLO_GET", "", 2).Skipping(1));
    EXPECT_EQ(Ask(kSoloGet, kAckOff.size()), kAckOff);
    EXPECT_EQ(Ask(kSoloGet, 11), "QVR;NACK;81");
    EXPECT_EQ(Ask(kSoloGet, 11), "QVR;NACK;81");
    EXPECT_EQ(Ask(kSoloGet, kAckOff.size()), kAckOff);
}

TEST_F(EmulatedSpeakerTest, RequestsStayInOrderDuringAnAliveFlood) {
    speaker->StartAliveFlood(1ms);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        const bool on = i % 2 == 0;
        command.Send(on ? kSoloSetOn : PanelFrame("SPKSOLO_SET", "OFF"));
        command.Send(kSoloGet);
        expected += kAck + (on ? kAckOn : kAckOff);
    }
    ASSERT_TRUE(speaker->WaitForCommand("SPKSOLO_GET", 2000ms, 20));
    speaker->StopAliveFlood();
    std::string received = link.ReadFor(100ms, 3000ms);
    std::size_t alive = 0;
    for (auto pos = received.find(kAlive); pos != std::string::npos; pos = received.find(kAlive)) {
        received.erase(pos, kAlive.size());
        ++alive;
    }
    EXPECT_EQ(received, expected);
    EXPECT_GT(alive, 0u);
}

TEST(SpeakerEmulator, ManySpeakersEachWithItsOwnPort) {
    SpeakerEmulator emulator;
    RawListener panel;
    std::vector<EmulatedSpeaker*> speakers;
    for (const char* name : {"A", "B", "C"}) {
        SpeakerConfig config;
        config.state.name = name;
        speakers.push_back(&emulator.AddSpeaker(config));
    }
    EXPECT_EQ(emulator.Speakers().size(), 3u);
    // 515 + 59 + A 65 = 639 -> 127; B and C one more each.
    const char* replies[] = {"QVR;ACK;A;127", "QVR;ACK;B;128", "QVR;ACK;C;129"};
    std::vector<RawSocket> links;
    std::vector<RawSocket> commands;
    for (auto* s : speakers) {
        s->AnnounceTo("127.0.0.1", panel.Port());
        links.push_back(panel.Accept());
        commands.push_back(RawSocket::Connect("127.0.0.1", s->CommandPort()));
    }
    EXPECT_NE(speakers[0]->State().speaker_id, speakers[1]->State().speaker_id);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string text = "QVR;SPKAVAIL;" + speakers[i]->AnnouncedEndpoint();
        const std::string announcement = text + ";" + std::to_string(ByteSum(text));
        EXPECT_EQ(links[i].ReadExactly(announcement.size()), announcement);
        commands[i].Send("QVR;SPKNAME_GET;130");  // 308 + SPKNAME_GET (1090) = 1398 -> 130
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(links[i].ReadExactly(13), replies[i]) << i;

    emulator.RemoveSpeaker(*speakers[1]);
    EXPECT_EQ(emulator.Speakers().size(), 2u);
    EXPECT_TRUE(links[1].WaitClosed());
}

TEST(SpeakerEmulator, SpeakersOnTheirOwnLoopbackAddresses) {
    SpeakerEmulator emulator;
    RawListener panel;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(address);
        SpeakerConfig config;
        config.address = address;
        auto& s = emulator.AddSpeaker(config);
        s.AnnounceTo("127.0.0.1", panel.Port());
        auto link = panel.Accept();
        ASSERT_TRUE(link.Valid());
        // The panel sees the announced address at the far end of the connection too.
        EXPECT_EQ(link.PeerAddress(), address);
        const std::string text =
            "QVR;SPKAVAIL;" + std::string(address) + "," + std::to_string(s.CommandPort());
        const std::string announcement = text + ";" + std::to_string(ByteSum(text));
        EXPECT_EQ(link.ReadExactly(announcement.size()), announcement);
        auto command = RawSocket::Connect(address, s.CommandPort());
        command.Send(kSoloGet);
        EXPECT_EQ(link.ReadExactly(kAckOff.size()), kAckOff);
    }
}

// A host that holds the panel's waiting places: its connections say nothing, and each one the
// panel closes is opened again.
TEST(SpeakerEmulator, HoldsSilentConnectionsOpenAgainOnceClosed) {
    SpeakerEmulator emulator;
    RawListener panel;
    SpeakerConfig config;
    config.address = "127.0.0.4";
    auto& host = emulator.AddSpeaker(config);
    host.HoldSilentConnections("127.0.0.1", panel.Port(), 2);
    std::vector<RawSocket> held;
    held.push_back(panel.Accept());
    held.push_back(panel.Accept());
    ASSERT_TRUE(held[0].Valid() && held[1].Valid());
    EXPECT_EQ(held[0].PeerAddress(), "127.0.0.4");
    EXPECT_EQ(held[0].ReadFor(200ms, 300ms), "") << "it said something";
    held.erase(held.begin());  // the panel closes one: it comes back
    auto again = panel.Accept();
    ASSERT_TRUE(again.Valid());
    EXPECT_TRUE(host.WaitUntil([](const EmulatedSpeaker& s) { return s.SilentConnectionsMade() == 3; }, 2s));
    EXPECT_EQ(again.ReadFor(100ms, 200ms), "");
    host.StopSilentConnections();
    EXPECT_TRUE(again.WaitClosed());
    EXPECT_TRUE(held[0].WaitClosed());
    EXPECT_FALSE(panel.Accept(300ms).Valid()) << "none opened again once stopped";
    EXPECT_FALSE(host.IsAnnounced());
}

TEST(SpeakerEmulator, AnswersTheDiscoveryBroadcast) {
    SpeakerEmulator emulator;
    RawListener panel;
    auto& found = emulator.AddSpeaker();
    SpeakerConfig hidden;
    hidden.discoverable = false;
    auto& quiet = emulator.AddSpeaker(hidden);
    const auto port = emulator.StartDiscovery("127.0.0.1", 0);
    ASSERT_NE(port, 0);

    // A wrong checksum is ignored.
    const std::string text = "QVR;CONTAVAIL;127.0.0.1," + std::to_string(panel.Port());
    SendDatagram(port, text + ";" + std::to_string((ByteSum(text) + 1) % 256));
    EXPECT_FALSE(panel.Accept(150ms).Valid());

    SendDatagram(port, text + ";" + std::to_string(ByteSum(text)));
    auto link = panel.Accept();
    ASSERT_TRUE(link.Valid());
    const std::string announcement_text = "QVR;SPKAVAIL;" + found.AnnouncedEndpoint();
    const std::string announcement = announcement_text + ";" + std::to_string(ByteSum(announcement_text));
    EXPECT_EQ(link.ReadExactly(announcement.size()), announcement);
    EXPECT_FALSE(panel.Accept(150ms).Valid());  // the hidden speaker keeps quiet
    EXPECT_TRUE(found.WaitUntil([](const EmulatedSpeaker& s) { return s.IsAnnounced(); }, 2000ms));
    EXPECT_FALSE(quiet.IsAnnounced());

    // Once announced, a speaker does not answer again.
    SendDatagram(port, text + ";" + std::to_string(ByteSum(text)));
    EXPECT_FALSE(panel.Accept(150ms).Valid());
    emulator.StopDiscovery();
}

TEST(SpeakerEmulator, OnlyLoopbackPanelsUnlessAllowed) {
    SpeakerEmulator emulator;
    auto& s = emulator.AddSpeaker();
    // Refused before any packet leaves: the panel address is checked first.
    EXPECT_THROW(s.AnnounceTo("10.1.2.3", 38001), EmulatorError);
    EXPECT_THROW(s.AnnounceTo("not an address", 38001), EmulatorError);
    EXPECT_FALSE(s.IsAnnounced());
}

TEST(SpeakerEmulator, ConnectFailureIsReported) {
    SpeakerEmulator emulator;
    auto& s = emulator.AddSpeaker();
    std::uint16_t port = 0;
    {
        RawListener gone;
        port = gone.Port();
    }
    EXPECT_THROW(s.AnnounceTo("127.0.0.1", port), EmulatorError);
}

TEST(SpeakerEmulator, BindFailureIsReported) {
    SpeakerEmulator emulator;
    auto& first = emulator.AddSpeaker();
    SpeakerConfig same;
    same.command_port = first.CommandPort();
    // The port is taken by a listening socket; a second listener cannot have it.
    EXPECT_THROW(emulator.AddSpeaker(same), EmulatorError);
    SpeakerConfig bad;
    bad.address = "no address";
    EXPECT_THROW(emulator.AddSpeaker(bad), EmulatorError);
}

TEST(SpeakerEmulator, CustomAnnouncement) {
    SpeakerEmulator emulator;
    RawListener panel;
    SpeakerConfig config;
    config.announcement = "QVR;SPKAVAIL;192.168.1.20,5000;123";
    auto& s = emulator.AddSpeaker(config);
    s.AnnounceTo("127.0.0.1", panel.Port());
    auto link = panel.Accept();
    EXPECT_EQ(link.ReadExactly(config.announcement->size()), *config.announcement);
}

// A port behind a firewall that lets nothing back: the panel's connect never completes.
TEST(SpeakerEmulator, AStalledCommandPortNeverCompletesAHandshake) {
    SpeakerEmulator emulator;
    SpeakerConfig config;
    config.stall_command_handshakes = true;
    auto& s = emulator.AddSpeaker(config);
    EXPECT_FALSE(RawSocket::ConnectsWithin("127.0.0.1", s.CommandPort(), 300ms));
    EXPECT_EQ(s.CommandConnectionsAccepted(), 0u);
    // Its neighbour is served as ever.
    auto& other = emulator.AddSpeaker();
    EXPECT_TRUE(RawSocket::ConnectsWithin("127.0.0.1", other.CommandPort(), 2000ms));
}

// One host announcing itself again and again: a new connection each time, from its one address.
TEST(SpeakerEmulator, AnnouncesAgainAndAgainFromItsOneAddress) {
    SpeakerEmulator emulator;
    RawListener panel;
    auto& s = emulator.AddSpeaker();
    s.AnnounceRepeatedly("127.0.0.1", panel.Port(), 5);
    const std::string expected = PanelFrame("SPKAVAIL", "127.0.0.1," + std::to_string(s.CommandPort()));
    std::vector<RawSocket> links;
    for (int i = 0; i < 5; ++i) {
        links.push_back(panel.Accept());
        ASSERT_TRUE(links.back().Valid()) << i;
        EXPECT_EQ(links.back().PeerAddress(), "127.0.0.1");
        EXPECT_EQ(links.back().ReadExactly(expected.size()), expected) << i;
    }
    EXPECT_TRUE(s.WaitUntil([](const EmulatedSpeaker& sp) { return sp.AnnouncementsMade() == 5; }, 2000ms));
    EXPECT_EQ(s.AnnouncementsLeft(), 0);
    EXPECT_FALSE(panel.Accept(100ms).Valid()) << "a sixth";
}

TEST(SpeakerEmulator, WaitEndsAtItsDeadline) {
    SpeakerEmulator emulator;
    auto& s = emulator.AddSpeaker();
    EXPECT_FALSE(s.WaitForCommand("SPKSOLO_GET", 30ms));
    EXPECT_FALSE(s.WaitForCommandConnection(30ms));
}

TEST(SpeakerEmulatorProgram, PrintsItsUsage) {
    const std::string command = std::string(VN2_SPEAKER_EMULATOR_PROGRAM) + " --help > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string bad = std::string(VN2_SPEAKER_EMULATOR_PROGRAM) + " --no-such-option 2> /dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

// The misbehaviours as the program's options give them: a command port that never completes a
// handshake, announcements repeated from one address, a name with control characters and a
// line break, a value that is no number, and a flood of reports.
TEST(SpeakerEmulatorProgram, MisbehavesAsItsOptionsSay) {
    RawListener panel;
    const std::string at = "127.0.0.1:" + std::to_string(panel.Port());
    // "speaker 1 127.0.0.1:PORT id ID"
    const auto port_of = [](const std::string& line) {
        const auto colon = line.find(':');
        return static_cast<std::uint16_t>(
            std::stoi(line.substr(colon + 1, line.find(' ', colon) - colon - 1)));
    };
    {
        ProgramRun stalled(VN2_SPEAKER_EMULATOR_PROGRAM,
                           {"--stall-handshake", "--announce", at, "--announce-repeat", "3"});
        const auto line = stalled.WaitForLine("speaker 1 ");
        ASSERT_TRUE(line);
        const std::uint16_t port = port_of(*line);
        const std::string announcement = PanelFrame("SPKAVAIL", "127.0.0.1," + std::to_string(port));
        for (int i = 0; i < 3; ++i) {
            RawSocket link = panel.Accept();
            ASSERT_TRUE(link.Valid()) << i;
            EXPECT_EQ(link.ReadExactly(announcement.size()), announcement) << i;
        }
        EXPECT_FALSE(RawSocket::ConnectsWithin("127.0.0.1", port, 300ms));
    }
    ProgramRun odd(VN2_SPEAKER_EMULATOR_PROGRAM, {"--name", "Left\\nRear\\x01", "--reply", "SPKDELAY_GET=nan",
                                                  "--notification-flood", "20", "--announce", at});
    const auto line = odd.WaitForLine("speaker 1 ");
    ASSERT_TRUE(line);
    RawSocket link = panel.Accept();
    ASSERT_TRUE(link.Valid());
    RawSocket command = RawSocket::Connect("127.0.0.1", port_of(*line));
    command.Send(PanelFrame("SPKNAME_GET"));
    command.Send(PanelFrame("SPKDELAY_GET"));
    // The two replies, and the flood's reports of both kinds.
    const std::vector<std::string> expected = {PanelFrame("ACK", "Left\nRear\x01"), PanelFrame("ACK", "nan"),
                                               "QVR;HXN_AMPFAULT;", "QVR;HXN_LIMITERENG;"};
    std::string received;
    const auto came = [&](const std::string& part) { return received.find(part) != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + 3s;
    // The flood starts once the speaker has announced itself, maybe after the replies went.
    while (std::chrono::steady_clock::now() < end && !std::all_of(expected.begin(), expected.end(), came))
        received += link.ReadOnce(200ms);
    for (const std::string& part : expected)
        EXPECT_TRUE(came(part)) << part;
}

}  // namespace
