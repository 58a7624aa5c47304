// Discovery on one machine without a network namespace: a panel at 127.0.0.1 (net mask
// 255.0.0.0) broadcasts "CONTAVAIL" to 127.255.255.255, and every emulator listening there
// hears it; nothing from outside loopback is heard or answered.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "attached_speaker.h"
#include "program_run.h"

using namespace vn2emu;
using namespace emutest;
using std::chrono::milliseconds;

namespace {

const std::string kLoopbackBroadcast = "127.255.255.255";

std::string ContAvail(const std::string& panel_address, std::uint16_t panel_port) {
    return PanelFrame("CONTAVAIL", panel_address + "," + std::to_string(panel_port));
}

// Accepts `count` announcements and returns them.
std::set<std::string> Announcements(RawListener& panel, int count) {
    // A set, so the order in which speakers connect does not matter; two identical announcements
    // would collapse into one entry and the caller's comparison would fail.
    std::set<std::string> out;
    for (int i = 0; i < count; ++i) {
        // Each connection gets up to 3 s; a miss ends the loop early, so a short set comes back
        // and the caller's equality check reports the missing speaker.
        auto link = panel.Accept(milliseconds(3000));
        if (!link.Valid())
            break;
        // One announcement per connection: whatever the link sends within the read window is taken
        // as that speaker's frame.
        out.insert(link.ReadFor(milliseconds(50), milliseconds(1000)));
    }
    return out;
}

// The emulator's log lines, kept for the test to read.
struct LogLines {
    // The log callback and Has may run on different threads, so every access to lines holds this
    // mutex.
    std::mutex mutex;
    std::vector<std::string> lines;
    EmulatorOptions Options(bool allow_remote = false) {
        EmulatorOptions o;
        o.allow_remote_panels = allow_remote;
        // The callback captures this, so the LogLines object must outlive every emulator built
        // from these options.
        o.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
        return o;
    }
    // Matches a substring anywhere in a line, not a whole line.
    bool Has(const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines) {
            if (l.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST(LoopbackDiscovery, ABroadcastTo127_255_255_255ReachesEveryEmulator) {
    SpeakerEmulator first;
    SpeakerEmulator second;
    auto& a = first.AddSpeaker();
    auto& b = second.AddSpeaker();
    // Port 0 asks for any free port; the second emulator then binds the same port on the same
    // address, and both must receive one datagram.
    const auto port = first.StartDiscovery(kLoopbackBroadcast, 0);
    ASSERT_NE(port, 0);
    EXPECT_EQ(second.StartDiscovery(kLoopbackBroadcast, port), port);  // the same port, shared
    RawListener panel;

    // Bound to the broadcast address they hear only what is sent there, not 127.0.0.1.
    SendDatagram(port, ContAvail("127.0.0.1", panel.Port()));
    EXPECT_FALSE(panel.Accept(milliseconds(200)).Valid());

    // One datagram, as the panel sends it (SO_BROADCAST): both emulators answer.
    SendDatagramTo(kLoopbackBroadcast, port, ContAvail("127.0.0.1", panel.Port()));
    EXPECT_EQ(Announcements(panel, 2), (std::set<std::string>{Announcement(a), Announcement(b)}));
}

TEST(LoopbackDiscovery, TwoProgramsHearTheSameBroadcast) {
    ProgramRun one(VN2_SPEAKER_EMULATOR_PROGRAM,
                   {"--name", "One", "--discovery", kLoopbackBroadcast, "--discovery-port", "0"});
    const auto one_speaker = one.WaitForLine("speaker 1 ");
    const auto one_discovery = one.WaitForLine("discovery ");
    ASSERT_TRUE(one_speaker && one_discovery);
    // "discovery 127.255.255.255:PORT"
    const std::string port = one_discovery->substr(one_discovery->rfind(':') + 1);
    ProgramRun two(VN2_SPEAKER_EMULATOR_PROGRAM,
                   {"--name", "Two", "--discovery", kLoopbackBroadcast, "--discovery-port", port});
    const auto two_speaker = two.WaitForLine("speaker 1 ");
    ASSERT_TRUE(two_speaker);
    ASSERT_EQ(two.WaitForLine("discovery "), "discovery " + kLoopbackBroadcast + ":" + port);

    RawListener panel;
    SendDatagramTo(kLoopbackBroadcast, static_cast<std::uint16_t>(std::stoi(port)),
                   ContAvail("127.0.0.1", panel.Port()));
    // "speaker 1 127.0.0.1:PORT id ID": each program announces its own speaker.
    const auto endpoint = [](const std::string& line) {
        const auto start = line.find(' ', 8) + 1;
        auto text = line.substr(start, line.find(' ', start) - start);
        // The log writes "ADDR:PORT" but the frame wants "ADDR,PORT"; the SPKAVAIL frame and its
        // byte sum are rebuilt to match what each program sends.
        text[text.rfind(':')] = ',';
        const std::string frame = "QVR;SPKAVAIL;" + text;
        return frame + ";" + std::to_string(ByteSum(frame));
    };
    EXPECT_EQ(Announcements(panel, 2),
              (std::set<std::string>{endpoint(*one_speaker), endpoint(*two_speaker)}));
}

TEST(LoopbackDiscovery, OneProgramGivesEachSpeakerAnAddressOfItsOwn) {
    // A panel refuses a second speaker at an address it already lists: speakers of one
    // program that are to appear together in a panel each need their own address.
    ProgramRun run(VN2_SPEAKER_EMULATOR_PROGRAM,
                   {"--count", "3", "--address", "127.0.1.7", "--address-per-speaker", "--discovery",
                    kLoopbackBroadcast, "--discovery-port", "0"});
    std::vector<std::string> speakers;
    for (int n = 1; n <= 3; ++n) {
        const auto line = run.WaitForLine("speaker " + std::to_string(n) + " ");
        ASSERT_TRUE(line) << "speaker " << n;
        speakers.push_back(*line);
    }
    const auto discovery = run.WaitForLine("discovery ");
    ASSERT_TRUE(discovery);
    // "speaker N ADDR:PORT id ID"
    std::set<std::string> expected;
    for (int n = 0; n < 3; ++n) {
        const std::string& line = speakers[static_cast<std::size_t>(n)];
        const auto start = line.find(' ', 8) + 1;
        std::string endpoint = line.substr(start, line.find(' ', start) - start);
        EXPECT_EQ(endpoint.substr(0, endpoint.rfind(':')), "127.0.1." + std::to_string(7 + n)) << line;
        endpoint[endpoint.rfind(':')] = ',';
        const std::string frame = "QVR;SPKAVAIL;" + endpoint;
        expected.insert(frame + ";" + std::to_string(ByteSum(frame)));
    }
    RawListener panel;
    SendDatagramTo(kLoopbackBroadcast,
                   static_cast<std::uint16_t>(std::stoi(discovery->substr(discovery->rfind(':') + 1))),
                   ContAvail("127.0.0.1", panel.Port()));
    EXPECT_EQ(Announcements(panel, 3), expected);
}

TEST(LoopbackDiscovery, AddressesOfTheirOwnStayInsideTheirNetwork) {
    // exit_code is reused for both runs, so each ReadToEnd must overwrite it for the second check
    // to mean anything.
    int exit_code = 0;
    ProgramRun past_end(VN2_SPEAKER_EMULATOR_PROGRAM,
                        {"--count", "3", "--address", "127.0.1.253", "--address-per-speaker"});
    past_end.ReadToEnd(std::chrono::seconds(5), &exit_code);
    EXPECT_EQ(exit_code, 2);
    ProgramRun not_an_address(VN2_SPEAKER_EMULATOR_PROGRAM,
                              {"--address", "localhost", "--address-per-speaker"});
    not_an_address.ReadToEnd(std::chrono::seconds(5), &exit_code);
    EXPECT_EQ(exit_code, 2);
}

TEST(LoopbackDiscovery, APanelOutsideLoopbackIsRefused) {
    LogLines log;
    SpeakerEmulator emulator(log.Options());
    auto& s = emulator.AddSpeaker();
    const auto port = emulator.StartDiscovery(kLoopbackBroadcast, 0);
    RawListener panel;

    // Refused before any connection is tried.
    SendDatagramTo(kLoopbackBroadcast, port, ContAvail("10.1.2.3", 38001));
    // WaitUntil gives the discovery side time to handle the datagram and log it before the
    // negative checks run.
    EXPECT_TRUE(
        s.WaitUntil([&](const EmulatedSpeaker&) { return log.Has("outside loopback"); }, milliseconds(2000)));
    EXPECT_FALSE(log.Has("announcing to 10.1.2.3"));
    EXPECT_FALSE(s.IsAnnounced());

    // A loopback panel is still answered afterwards, so the refusal leaves discovery running.
    SendDatagramTo(kLoopbackBroadcast, port, ContAvail("127.0.0.1", panel.Port()));
    EXPECT_EQ(Announcements(panel, 1), (std::set<std::string>{Announcement(s)}));
}

TEST(LoopbackDiscovery, ADatagramFromOutsideLoopbackIsNotHeard) {
    // A datagram from this machine's own outside address to 127.0.0.1: it travels on the
    // loopback interface only, but its sender is not loopback.
    const std::string outside = LocalNonLoopbackAddress();
    if (outside.empty())
        GTEST_SKIP() << "this machine has no address outside loopback";
    // The same datagram is sent with and without allow_remote_panels; the sender check applies
    // only when remote panels are refused.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "remote panels allowed" : "loopback only");
        LogLines log;
        SpeakerEmulator emulator(log.Options(allowed));
        auto& s = emulator.AddSpeaker();
        const auto port = emulator.StartDiscovery("127.0.0.1", 0);
        RawListener panel;
        // The last argument sets the sending socket's source address, which is the machine's
        // non-loopback address.
        SendDatagramTo("127.0.0.1", port, ContAvail("127.0.0.1", panel.Port()), outside);
        if (allowed) {
            EXPECT_EQ(Announcements(panel, 1), (std::set<std::string>{Announcement(s)}));
        } else {
            EXPECT_FALSE(panel.Accept(milliseconds(300)).Valid());
            EXPECT_TRUE(log.Has("ignored a datagram from " + outside));
        }
    }
}

TEST(LoopbackDiscovery, ListeningOutsideLoopbackNeedsRemotePanelsAllowed) {
    {
        SpeakerEmulator emulator;
        // Without allow_remote_panels, asking to listen on the any-address throws EmulatorError.
        EXPECT_THROW(emulator.StartDiscovery("0.0.0.0", 0), EmulatorError);
    }
    {
        EmulatorOptions options;
        options.allow_remote_panels = true;
        SpeakerEmulator emulator(options);
        EXPECT_NE(emulator.StartDiscovery("0.0.0.0", 0), 0);  // binds; nothing is sent
    }
    // The program given the same request exits with code 1, unlike the code 2 given for bad
    // address options.
    ProgramRun program(VN2_SPEAKER_EMULATOR_PROGRAM, {"--discovery", "0.0.0.0", "--discovery-port", "0"});
    int code = 0;
    program.ReadToEnd(milliseconds(5000), &code);
    EXPECT_EQ(code, 1);
}

}  // namespace
