// The speaker's own processing time: every reply waits for it, one speaker's replies stay in
// order, and the speakers of one emulator wait side by side, not one after another.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "attached_speaker.h"
#include "program_run.h"

using namespace vn2emu;
using namespace emutest;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

SpeakerConfig WithLatency(milliseconds latency) {
    SpeakerConfig config;
    config.latency = latency;
    return config;
}

TEST(SpeakerLatency, EveryReplyWaitsForIt) {
    SpeakerEmulator emulator;
    RawListener panel;
    AttachedSpeaker a;
    Attach(emulator.AddSpeaker(WithLatency(milliseconds(150))), panel, a);
    EXPECT_EQ(a.speaker->Latency(), milliseconds(150));

    auto start = Clock::now();
    EXPECT_EQ(a.Ask(kSoloGet, kAckOff.size()), kAckOff);
    const auto delayed = Since(start);
    EXPECT_GE(delayed, milliseconds(150));
    EXPECT_LT(delayed, milliseconds(150 + 1000));

    // Set at run time, from the next command on; without it the reply comes at once.
    a.speaker->SetLatency(milliseconds(0));
    start = Clock::now();
    EXPECT_EQ(a.Ask(kSoloGet, kAckOff.size()), kAckOff);
    EXPECT_LT(Since(start), delayed);

    // The command takes effect even though its reply is still on its way.
    a.speaker->SetLatency(milliseconds(300));
    a.command.Send(kSoloSetOn);
    EXPECT_TRUE(
        a.speaker->WaitUntil([](const EmulatedSpeaker& s) { return s.State().solo; }, milliseconds(200)));
    EXPECT_EQ(a.link.ReadFor(milliseconds(100), milliseconds(100)), "");
    EXPECT_EQ(a.link.ReadExactly(kAck.size()), kAck);
}

TEST(SpeakerLatency, OneSpeakersRepliesStayInOrder) {
    SpeakerEmulator emulator;
    RawListener panel;
    AttachedSpeaker a;
    constexpr milliseconds kLatency{40};
    Attach(emulator.AddSpeaker(WithLatency(kLatency)), panel, a);
    // Five commands in one write: each reply waits for the one before it.
    const std::string commands =
        kSoloSetOn + kSoloGet + PanelFrame("SPKSOLO_SET", "OFF") + kSoloGet + kSoloGet;
    const std::string expected = kAck + kAckOn + kAck + kAckOff + kAckOff;
    const auto start = Clock::now();
    a.command.Send(commands);
    EXPECT_EQ(a.link.ReadExactly(expected.size(), milliseconds(5000)), expected);
    EXPECT_GE(Since(start), 5 * kLatency);
}

TEST(SpeakerLatency, SpeakersOfOneEmulatorAreNotSerialised) {
    constexpr int kSpeakers = 64;
    constexpr milliseconds kLatency{50};
    SpeakerEmulator emulator;
    RawListener panel;
    std::vector<AttachedSpeaker> speakers(kSpeakers);
    for (auto& s : speakers) {
        Attach(emulator.AddSpeaker(WithLatency(kLatency)), panel, s);
        ASSERT_FALSE(HasFatalFailure());
    }

    // One request per speaker, all at once; then the replies, whichever comes first.
    const auto start = Clock::now();
    for (auto& s : speakers)
        s.command.Send(kSoloGet);
    std::vector<std::string> received(kSpeakers);
    int complete = 0;
    while (complete < kSpeakers && Since(start) < milliseconds(10000)) {
        std::vector<pollfd> fds;
        for (auto& s : speakers)
            fds.push_back({s.link.Fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (int i = 0; i < kSpeakers; ++i) {
            if ((fds[static_cast<std::size_t>(i)].revents & POLLIN) == 0)
                continue;
            auto& got = received[static_cast<std::size_t>(i)];
            got += speakers[static_cast<std::size_t>(i)].link.ReadOnce(milliseconds(0));
            if (got.size() == kAckOff.size())
                ++complete;
        }
    }
    const auto elapsed = Since(start);
    for (const auto& got : received)
        EXPECT_EQ(got, kAckOff);
    // One after another they would take 64 latencies; side by side about one.
    EXPECT_GE(elapsed, kLatency);
    EXPECT_LT(elapsed, 16 * kLatency) << "64 replies took " << elapsed.count() << " ms";
}

}  // namespace

namespace {

// The program's own options: a latency, the faults added with it and the preset played at
// start, each against a speaker that announces itself to the test at start.
TEST(SpeakerEmulatorProgram, LatencyFaultsAndPresetFromTheCommandLine) {
    struct Case {
        std::vector<std::string> options;
        std::string reply;  // what the panel receives for `request`
        RawSocket::Ending link_end = RawSocket::Ending::StillOpen;
        RawSocket::Ending command_end = RawSocket::Ending::StillOpen;
        milliseconds at_least{0};
        std::string request = kSoloGet;
    } cases[] = {
        {{"--latency", "200"},
         kAckOff,
         RawSocket::Ending::StillOpen,
         RawSocket::Ending::StillOpen,
         milliseconds(200)},
        {{"--fault", "bad-checksum"}, "QVR;ACK;OFF;26"},
        {{"--fault", "truncated-reply:SPKSOLO_GET"}, "QVR;ACK"},
        {{"--fault", "close-panel"}, "", RawSocket::Ending::Closed},
        {{"--fault", "reset-command"}, "", RawSocket::Ending::StillOpen, RawSocket::Ending::Reset},
        {{"--fault", "reset-connection"}, "", RawSocket::Ending::Reset, RawSocket::Ending::Reset},
        {{"--preset", "F,3"},
         "QVR;ACK;F,3;227",
         RawSocket::Ending::StillOpen,
         RawSocket::Ending::StillOpen,
         milliseconds(0),
         "QVR;SPKPRESET_GET;52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        RawListener panel;
        auto options = c.options;
        options.insert(options.end(), {"--announce", "127.0.0.1:" + std::to_string(panel.Port())});
        ProgramRun program(VN2_SPEAKER_EMULATOR_PROGRAM, options);
        const auto line = program.WaitForLine("speaker 1 ");  // "speaker 1 127.0.0.1:PORT id ID"
        ASSERT_TRUE(line);
        const auto colon = line->find(':');
        const auto port = std::stoi(line->substr(colon + 1, line->find(' ', colon) - colon - 1));
        AttachedSpeaker a;
        a.link = panel.Accept();
        ASSERT_TRUE(a.link.Valid());
        a.link.ReadFor(milliseconds(50), milliseconds(1000));  // the announcement
        a.command = RawSocket::Connect("127.0.0.1", static_cast<std::uint16_t>(port));

        const auto start = Clock::now();
        a.command.Send(c.request);
        if (!c.reply.empty()) {
            EXPECT_EQ(a.link.ReadExactly(c.reply.size()), c.reply);
            EXPECT_GE(Since(start), c.at_least);
            EXPECT_EQ(a.link.ReadFor(milliseconds(60), milliseconds(200)), "");
        }
        EXPECT_EQ(a.link.WaitEnd(milliseconds(c.link_end == RawSocket::Ending::StillOpen ? 100 : 2000)),
                  c.link_end);
        EXPECT_EQ(a.command.WaitEnd(milliseconds(c.command_end == RawSocket::Ending::StillOpen ? 100 : 2000)),
                  c.command_end);
    }
}

}  // namespace
