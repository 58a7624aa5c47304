// Chaos faults on a live speaker, each checked from the panel's side of the sockets, each
// followed by the speaker answering again; then a whole chaos run against a rough panel.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "attached_speaker.h"
#include "program_run.h"
#include "support/test_support.h"

using namespace vn2emu;
using namespace emutest;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kNameGet = "QVR;SPKNAME_GET;130";  // 308 + SPKNAME_GET (1090) = 1398 -> 130

ChaosEvent Event(ChaosKind kind, milliseconds duration = milliseconds(0), std::size_t size = 0) {
    ChaosEvent e;
    e.kind = kind;
    e.duration = duration;
    e.size = size;
    return e;
}

std::string ContAvail(std::uint16_t panel_port) {
    return PanelFrame("CONTAVAIL", "127.0.0.1," + std::to_string(panel_port));
}

// One speaker announced to the test, with a discovery listener so that it can be found again.
class ChaosSpeakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        discovery_port = emulator.StartDiscovery("127.0.0.1", 0);
        Attach(emulator.AddSpeaker(), panel, a);
    }

    // Whatever the fault left behind, the panel finds the speaker again the way a panel does
    // (a discovery broadcast, a new command connection) and gets an answer.
    void ExpectAnswersAgain() {
        auto& s = *a.speaker;
        if (!s.IsAnnounced()) {
            SendDatagram(discovery_port, ContAvail(panel.Port()));
            a.link = panel.Accept();
            ASSERT_TRUE(a.link.Valid()) << "no announcement after the discovery broadcast";
            const auto expected = Announcement(s);
            ASSERT_EQ(a.link.ReadExactly(expected.size()), expected);
        }
        if (!s.HasCommandConnection() || a.command.WaitEnd(milliseconds(0)) != RawSocket::Ending::StillOpen) {
            a.command = RawSocket::Connect("127.0.0.1", s.CommandPort());
            ASSERT_TRUE(s.WaitForCommandConnection(milliseconds(2000)));
        }
        a.link.ReadFor(milliseconds(50), milliseconds(500));  // leftovers of the fault
        const std::string reply = PanelFrame("ACK", s.State().name);
        EXPECT_EQ(a.Ask(kNameGet, reply.size()), reply);
    }

    SpeakerEmulator emulator;
    RawListener panel;
    AttachedSpeaker a;
    std::uint16_t discovery_port = 0;
};

TEST_F(ChaosSpeakerTest, ReplyFaultsActOnTheNextCommandOnly) {
    ChaosEvent garbage = Event(ChaosKind::Garbage, milliseconds(0), 20);
    garbage.bytes_seed = 99;
    struct Case {
        ChaosEvent event;
        std::string reply;  // what the panel receives for "SPKSOLO_GET"
        milliseconds at_least{0};
    } cases[] = {
        {Event(ChaosKind::Nack), "QVR;NACK;ERROR;" + std::to_string(ByteSum("QVR;NACK;ERROR"))},
        {Event(ChaosKind::BadChecksum), "QVR;ACK;OFF;26"},  // the right sum is 25
        {Event(ChaosKind::LateUnderTimeout, milliseconds(250)), kAckOff, milliseconds(250)},
        {Event(ChaosKind::LateOverTimeout, milliseconds(350)), kAckOff, milliseconds(350)},
        {garbage, ChaosGarbage(garbage)},
        {Event(ChaosKind::TruncatedReply, milliseconds(0), 5), "QVR;A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DescribeChaosEvent(c.event));
        a.speaker->ApplyChaos(c.event);
        const auto start = Clock::now();
        a.command.Send(kSoloGet);
        EXPECT_EQ(a.link.ReadExactly(c.reply.size()), c.reply);
        EXPECT_GE(Clock::now() - start, c.at_least);
        // Nothing more for it: a truncated reply never gets its rest.
        EXPECT_EQ(a.link.ReadFor(milliseconds(60), milliseconds(200)), "");
        EXPECT_EQ(a.Ask(kSoloGet, kAckOff.size()), kAckOff);
    }
}

TEST_F(ChaosSpeakerTest, HugeFrameInPlaceOfTheReply) {
    a.speaker->ApplyChaos(Event(ChaosKind::HugeFrame, milliseconds(0), 65536));
    a.command.Send(kSoloGet);
    const std::string frame = a.link.ReadExactly(65536, milliseconds(5000));
    ASSERT_EQ(frame.size(), 65536u);
    EXPECT_EQ(frame.substr(0, 8), "QVR;ACK;");
    const auto last = frame.rfind(';');
    EXPECT_EQ(frame.substr(last + 1), std::to_string(ByteSum(frame.substr(0, last))));
    EXPECT_EQ(a.link.ReadFor(milliseconds(60), milliseconds(200)), "");
    ExpectAnswersAgain();
}

TEST_F(ChaosSpeakerTest, ConnectionFaultsEndOneSideInTheMiddleOfARequest) {
    struct Case {
        ChaosKind kind;
        bool command_side;
        RawSocket::Ending ending;
    } cases[] = {
        {ChaosKind::CloseCommandConnection, true, RawSocket::Ending::Closed},
        {ChaosKind::ResetCommandConnection, true, RawSocket::Ending::Reset},
        {ChaosKind::ClosePanelConnection, false, RawSocket::Ending::Closed},
        {ChaosKind::ResetPanelConnection, false, RawSocket::Ending::Reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ChaosKindName(c.kind));
        a.speaker->ApplyChaos(Event(c.kind));
        a.command.Send(kSoloSetOn);
        auto& ended = c.command_side ? a.command : a.link;
        auto& kept = c.command_side ? a.link : a.command;
        EXPECT_EQ(ended.WaitEnd(), c.ending);
        EXPECT_EQ(kept.WaitEnd(milliseconds(100)), RawSocket::Ending::StillOpen);
        EXPECT_FALSE(a.speaker->State().solo);  // the request was not carried out
        ExpectAnswersAgain();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ChaosSpeakerTest, ASilentSpeakerDoesNothingUntilItComesBack) {
    constexpr milliseconds kSilence{400};
    const auto start = Clock::now();
    a.speaker->ApplyChaos(Event(ChaosKind::Silent, kSilence));
    a.command.Send(kSoloSetOn);
    ASSERT_TRUE(a.speaker->WaitForCommand("SPKSOLO_SET", milliseconds(2000)));
    EXPECT_EQ(a.link.ReadFor(milliseconds(150), milliseconds(150)), "");
    EXPECT_FALSE(a.speaker->State().solo);
    EXPECT_EQ(a.speaker->Commands("SPKSOLO_SET").at(0).reply, "");
    // The silence ends by itself; what was asked during it stays unanswered.
    std::this_thread::sleep_until(start + kSilence + milliseconds(100));
    EXPECT_EQ(a.Ask(kSoloGet, kAckOff.size()), kAckOff);
    EXPECT_EQ(a.link.ReadFor(milliseconds(100), milliseconds(200)), "");
}

TEST_F(ChaosSpeakerTest, StopReadingBlocksThePanelsWrites) {
    a.speaker->ApplyChaos(Event(ChaosKind::StopReading, milliseconds(1500)));
    // Bytes without a keyword: the speaker drops them when it reads again. Writes block once
    // its receive buffer and the panel's send buffer are full (a few MiB on loopback).
    const std::string chunk(64 * 1024, '\0');
    std::size_t sent = 0;
    bool blocked = false;
    for (int i = 0; i < 1024 && !blocked; ++i) {
        const auto n = a.command.SendSome(chunk);
        sent += n;
        blocked = n == 0 && !a.command.WaitWritable(milliseconds(300));
    }
    ASSERT_TRUE(blocked) << sent << " bytes went in";
    // Once it reads again the panel can write again, and is answered after all it wrote.
    EXPECT_TRUE(a.command.WaitWritable(milliseconds(5000)));
    ExpectAnswersAgain();
    EXPECT_EQ(a.speaker->DiscardedBytes().size(), sent);
}

TEST_F(ChaosSpeakerTest, AnAliveFloodLastsItsTime) {
    a.speaker->ApplyChaos([] {
        auto e = Event(ChaosKind::AliveFlood, milliseconds(300));
        e.interval = milliseconds(2);
        return e;
    }());
    const std::string flood = a.link.ReadFor(milliseconds(200), milliseconds(1500));
    std::size_t frames = 0;
    for (auto pos = flood.find(kAlive); pos != std::string::npos; pos = flood.find(kAlive, pos + 1))
        ++frames;
    EXPECT_EQ(flood.size(), frames * kAlive.size());
    EXPECT_GE(frames, 10u);
    EXPECT_EQ(a.link.ReadFor(milliseconds(100), milliseconds(300)), "");  // over
    ExpectAnswersAgain();
}

TEST_F(ChaosSpeakerTest, ReportsAFaultAndItsEnd) {
    struct Case {
        ChaosKind kind;
        std::string word;
        bool SpeakerState::*flag;
    } cases[] = {
        {ChaosKind::AmpFault, "HXN_AMPFAULT", &SpeakerState::amp_fault},
        {ChaosKind::Limiter, "HXN_LIMITERENG", &SpeakerState::limiter_engaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        a.speaker->ApplyChaos(Event(c.kind, milliseconds(300)));
        const auto on = PanelFrame(c.word, "ON");
        const auto off = PanelFrame(c.word, "OFF");
        EXPECT_EQ(a.link.ReadExactly(on.size()), on);
        EXPECT_TRUE(a.speaker->State().*c.flag);
        EXPECT_EQ(a.link.ReadExactly(off.size()), off);
        EXPECT_FALSE(a.speaker->State().*c.flag);
    }
    // The two hand-summed frames of wire_test.cpp.
    EXPECT_EQ(PanelFrame("HXN_AMPFAULT", "ON"), "QVR;HXN_AMPFAULT;ON;179");
    EXPECT_EQ(PanelFrame("HXN_LIMITERENG", "ON"), "QVR;HXN_LIMITERENG;ON;73");
    ExpectAnswersAgain();
}

TEST_F(ChaosSpeakerTest, AnnouncesTwiceAndAnswersOnTheNewestConnection) {
    a.speaker->ApplyChaos(Event(ChaosKind::AnnounceTwice));
    auto second = panel.Accept();
    ASSERT_TRUE(second.Valid());
    const auto expected = Announcement(*a.speaker);
    EXPECT_EQ(second.ReadExactly(expected.size()), expected);
    a.command.Send(kSoloGet);
    EXPECT_EQ(second.ReadExactly(kAckOff.size()), kAckOff);
    EXPECT_EQ(a.link.ReadFor(milliseconds(50), milliseconds(100)), "");
    a.link = std::move(second);
    ExpectAnswersAgain();
}

TEST_F(ChaosSpeakerTest, AVanishedSpeakerAnswersTheNextDiscoveryOnceBack) {
    const auto port = a.speaker->CommandPort();
    a.speaker->ApplyChaos(Event(ChaosKind::Vanish, milliseconds(600)));
    EXPECT_TRUE(a.speaker->IsVanished());
    EXPECT_NE(a.link.WaitEnd(), RawSocket::Ending::StillOpen);
    EXPECT_NE(a.command.WaitEnd(), RawSocket::Ending::StillOpen);
    EXPECT_THROW(RawSocket::Connect("127.0.0.1", port), std::runtime_error);  // nobody listens
    SendDatagram(discovery_port, ContAvail(panel.Port()));
    EXPECT_FALSE(panel.Accept(milliseconds(150)).Valid());  // nor answers discovery

    EXPECT_TRUE(
        a.speaker->WaitUntil([](const EmulatedSpeaker& s) { return !s.IsVanished(); }, milliseconds(3000)));
    EXPECT_EQ(a.speaker->CommandPort(), port);
    ExpectAnswersAgain();
}

TEST_F(ChaosSpeakerTest, EndChaosEndsLastingFaultsAtOnce) {
    for (auto kind : {ChaosKind::Silent, ChaosKind::StopReading, ChaosKind::Vanish}) {
        SCOPED_TRACE(ChaosKindName(kind));
        a.speaker->ApplyChaos(Event(kind, milliseconds(60000)));
        a.speaker->EndChaos();
        EXPECT_FALSE(a.speaker->IsVanished());
        ExpectAnswersAgain();
        if (HasFatalFailure())
            return;
    }
    // A fault still waiting for a command is dropped too.
    a.speaker->ApplyChaos(Event(ChaosKind::Nack));
    a.speaker->EndChaos();
    EXPECT_EQ(a.Ask(kSoloGet, kAckOff.size()), kAckOff);
}

// A panel that never waits on a speaker: it accepts announcements, connects, asks every
// speaker something every few milliseconds, drains whatever comes back and broadcasts
// "CONTAVAIL" now and then so that speakers that were lost announce themselves again.
class RoughPanel {
public:
    explicit RoughPanel(std::uint16_t discovery_port) : discovery_port(discovery_port) {}

    void Run(milliseconds duration) {
        const auto end = Clock::now() + duration;
        auto next_ask = Clock::now();
        auto next_discovery = Clock::now();
        while (Clock::now() < end) {
            if (Clock::now() >= next_discovery) {
                SendDatagram(discovery_port, ContAvail(listener.Port()));
                next_discovery += milliseconds(100);
            }
            std::vector<pollfd> fds{{listener.Fd(), POLLIN, 0}};
            for (auto& p : peers)
                fds.push_back({p.link.Fd(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 2);
            if (fds[0].revents & POLLIN) {
                Peer p;
                p.link = listener.Accept(milliseconds(0));
                if (p.link.Valid())
                    peers.push_back(std::move(p));
            }
            for (std::size_t i = 0; i < peers.size(); ++i) {
                if (fds.size() > i + 1 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                    Drain(peers[i]);
            }
            if (Clock::now() >= next_ask) {
                for (auto& p : peers)
                    Ask(p);
                next_ask += milliseconds(5);
            }
            std::erase_if(peers, [](const Peer& p) { return p.gone; });
        }
    }

    std::size_t announcements = 0;

private:
    struct Peer {
        RawSocket link;
        RawSocket command;
        std::string head;  // the start of what came on the link, until the announcement
        bool gone = false;
    };

    void Drain(Peer& p) {
        const std::string bytes = p.link.ReadOnce(milliseconds(0));
        if (bytes.empty()) {
            p.gone = true;
            return;
        }
        if (p.command.Valid() || p.head.size() > 256)
            return;
        p.head += bytes;
        // "QVR;SPKAVAIL;127.0.0.1,PORT;cs"
        const auto start = p.head.find("SPKAVAIL;");
        const auto comma = p.head.find(',', start);
        const auto semi = p.head.find(';', comma);
        if (start == std::string::npos || comma == std::string::npos || semi == std::string::npos)
            return;
        try {
            const auto port = std::stoi(p.head.substr(comma + 1, semi - comma - 1));
            p.command = RawSocket::Connect("127.0.0.1", static_cast<std::uint16_t>(port));
            ++announcements;
        } catch (const std::exception&) {
            p.gone = true;
        }
    }

    void Ask(Peer& p) {
        if (!p.command.Valid() || p.gone)
            return;
        try {
            p.command.SendSome(kSoloGet);  // a speaker that stopped reading is simply skipped
        } catch (const std::exception&) {
            p.gone = true;
        }
    }

    std::uint16_t discovery_port;
    RawListener listener;
    std::vector<Peer> peers;
};

TEST(ChaosRun, EverySpeakerStillAnswersAfterwards) {
    // Enough speakers that faults keep coming while some sit out a lasting one.
    constexpr int kSpeakers = 24;
    constexpr int kMisbehaving = 20;
    SpeakerEmulator emulator;
    std::vector<EmulatedSpeaker*> speakers;
    for (int i = 0; i < kSpeakers; ++i) {
        SpeakerConfig config;
        config.state.name = "Chaos " + std::to_string(i + 1);
        speakers.push_back(&emulator.AddSpeaker(config));
    }
    const auto discovery_port = emulator.StartDiscovery("127.0.0.1", 0);

    std::mutex lines_mutex;
    std::vector<std::string> lines;
    ChaosOptions chaos;
    chaos.seed = 1234;
    chaos.mean_interval = milliseconds(10);
    chaos.misbehaving = kMisbehaving;
    chaos.report = [&](const std::string& line) {
        std::lock_guard lock(lines_mutex);
        lines.push_back(line);
    };
    emulator.StartChaos(chaos);
    {
        RoughPanel rough(discovery_port);
        rough.Run(milliseconds(3000));
        EXPECT_GE(rough.announcements, static_cast<std::size_t>(kSpeakers));
    }
    emulator.StopChaos();

    {
        std::lock_guard lock(lines_mutex);
        // What was carried out is the schedule of the seed, in order.
        ChaosPlan plan;
        plan.seed = chaos.seed;
        plan.speakers = kSpeakers;
        plan.misbehaving = kMisbehaving;
        plan.mean_interval = chaos.mean_interval;
        ASSERT_GT(lines.size(), 40u);
        const auto events = ChaosSchedule::First(plan, lines.size());
        std::set<ChaosKind> kinds;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], DescribeChaosEvent(events[i]));
            kinds.insert(events[i].kind);
            EXPECT_LT(events[i].speaker, kMisbehaving);
        }
        EXPECT_GE(kinds.size(), 10u);
    }

    // The rough panel is gone; a new one finds every speaker and gets an answer from each.
    for (auto* s : speakers)
        ASSERT_TRUE(
            s->WaitUntil([](const EmulatedSpeaker& x) { return !x.IsAnnounced(); }, milliseconds(3000)));
    RawListener panel;
    SendDatagram(discovery_port, ContAvail(panel.Port()));
    std::map<std::string, AttachedSpeaker> found;
    for (int i = 0; i < kSpeakers; ++i) {
        AttachedSpeaker attached;
        attached.link = panel.Accept(milliseconds(3000));
        ASSERT_TRUE(attached.link.Valid()) << "only " << i << " speakers announced themselves";
        // Commands a speaker held while it had stopped reading may still be answered after
        // its announcement: those answers go to the panel it announced to last. The
        // announcement is awaited (a busy machine may take a while to write it).
        std::string head;
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
        while (!attached.speaker && std::chrono::steady_clock::now() < deadline) {
            head += attached.link.ReadFor(milliseconds(50), milliseconds(200));
            for (auto* s : speakers) {
                if (head.rfind(Announcement(*s), 0) == 0)
                    attached.speaker = s;
            }
        }
        ASSERT_NE(attached.speaker, nullptr) << head;
        found[Announcement(*attached.speaker)] = std::move(attached);
    }
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kSpeakers));
    for (auto& [head, attached] : found) {
        SCOPED_TRACE(attached.speaker->State().name);
        attached.command = RawSocket::Connect("127.0.0.1", attached.speaker->CommandPort());
        attached.link.ReadFor(milliseconds(50), milliseconds(500));
        const std::string reply = PanelFrame("ACK", attached.speaker->State().name);
        EXPECT_EQ(attached.Ask(kNameGet, reply.size()), reply);
    }
}

TEST(ChaosProgram, TheSameSeedPrintsTheSameFaults) {
    const auto run = [](const std::string& seed) {
        ProgramRun program(VN2_SPEAKER_EMULATOR_PROGRAM,
                           {"--count", "16", "--chaos", seed, "--chaos-interval", "20", "--duration", "1"});
        int code = -1;
        std::vector<std::string> chaos_lines;
        for (const auto& line : program.ReadToEnd(milliseconds(10000), &code)) {
            if (line.rfind("chaos ", 0) == 0)
                chaos_lines.push_back(line);
        }
        EXPECT_EQ(code, 0);
        return chaos_lines;
    };
    const auto first = run("77");
    const auto second = run("77");
    const auto other = run("78");
    ASSERT_GE(first.size(), 11u);
    ASSERT_GE(second.size(), 11u);
    EXPECT_EQ(first.front(), "chaos seed 77");
    // The runs may stop a fault apart; the faults up to there are the same.
    const std::size_t common = std::min(first.size(), second.size()) - 1;
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + static_cast<long>(common)),
              std::vector<std::string>(second.begin(), second.begin() + static_cast<long>(common)));
    ASSERT_GE(other.size(), 11u);
    EXPECT_NE(std::vector<std::string>(other.begin() + 1, other.begin() + 11),
              std::vector<std::string>(first.begin() + 1, first.begin() + 11));
}

// A test that runs the program as a separate process (a panel in a network namespace of its
// own) steers the chaos with signals and reads what each speaker went through from the report
// file; the speakers are told apart by address.
TEST(ChaosProgram, SignalsStopAndRestartItAndTheReportFollowsEachSpeaker) {
    vn2test::TempDir dir;
    const std::string report = (dir.path() / "report.txt").string();
    ProgramRun program(VN2_SPEAKER_EMULATOR_PROGRAM,
                       {"--count", "3", "--address", "127.0.0.5", "--address-per-speaker", "--chaos", "40",
                        "--chaos-interval", "3600000", "--report", report});
    std::vector<std::string> ports;
    for (int n = 1; n <= 3; ++n) {
        const std::string prefix = "speaker " + std::to_string(n) + " 127.0.0." + std::to_string(4 + n) + ":";
        const auto line = program.WaitForLine("speaker ");
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
        ports.push_back(line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size()));
    }
    EXPECT_EQ(program.WaitForLine("chaos seed"), "chaos seed 40");
    program.Signal(SIGUSR1);
    EXPECT_EQ(program.WaitForLine("chaos "), "chaos stopped");
    program.Signal(SIGUSR2);
    EXPECT_EQ(program.WaitForLine("chaos "), "chaos seed 41");

    // The checksum is the byte sum of "QVR;DISCONNECT" (81+86+82+59 + 746 = 1054) modulo 256.
    RawSocket command = RawSocket::Connect("127.0.0.6", static_cast<std::uint16_t>(std::stoi(ports[1])));
    ASSERT_TRUE(command.Valid());
    command.Send("QVR;DISCONNECT;30");
    const std::string expected = "speaker 1 127.0.0.5:" + ports[0] +
                                 " announced 0 command 0 vanished 0 disconnects 0\n"
                                 "speaker 2 127.0.0.6:" +
                                 ports[1] +
                                 " announced 0 command 1 vanished 0 disconnects 1\n"
                                 "speaker 3 127.0.0.7:" +
                                 ports[2] + " announced 0 command 0 vanished 0 disconnects 0\n";
    std::string seen;
    EXPECT_TRUE(vn2test::WaitUntil(
        [&] {
            seen = std::filesystem::exists(report) ? vn2test::ReadFile(report) : std::string();
            return seen == expected;
        },
        milliseconds(5000), milliseconds(20)))
        << seen;
}

}  // namespace
