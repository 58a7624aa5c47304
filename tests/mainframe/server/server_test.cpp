// The announcement server: what it accepts, what it refuses, and its life cycle.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/SpeakerClient.h"
#include "app/mainframe/server/AnnouncementSlots.h"
#include "app/mainframe/server/SpeakerBounds.h"
#include "app/mainframe/server/main_frame_server.h"
#include "server_support.h"
#include "signal_catcher.h"
#include "support/netns.h"
#include "support/test_support.h"

namespace {

using discoverytest::CountLogEntries;
using discoverytest::Peer;
using discoverytest::RecordingFactory;
using discoverytest::RecordingSink;
using Verdict = AnnouncementCheck::Verdict;

// ---------------------------------------------------------------- judging one read

struct CheckRow {
    std::string text;
    Verdict verdict;
    int port = 0;            // when accepted
    std::string reason_has;  // when refused
};

std::ostream& operator<<(std::ostream& out, const CheckRow& row) {
    return out << "\"" << row.text << "\"";
}

class CheckAnnouncementTest : public testing::TestWithParam<CheckRow> {};

TEST_P(CheckAnnouncementTest, Judges) {
    const auto& row = GetParam();
    const AnnouncementCheck check = CheckAnnouncement(row.text, "192.168.1.20");
    EXPECT_EQ(check.verdict, row.verdict) << check.reason;
    if (row.verdict == Verdict::Accepted) {
        EXPECT_EQ(check.ip, "192.168.1.20");
        EXPECT_EQ(check.port, row.port);
    } else {
        EXPECT_NE(check.reason.find(row.reason_has), std::string::npos) << check.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckAnnouncementTest,
    testing::Values(
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000;123", Verdict::Accepted, 5000, ""},
        // A final ";" after the checksum makes no fifth field.
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000;123;", Verdict::Accepted, 5000, ""},
        // The first and fourth fields are not looked at.
        CheckRow{"XYZ;SPKAVAIL;192.168.1.20,5000;not a checksum", Verdict::Accepted, 5000, ""},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000abc;1", Verdict::Accepted, 5000, ""},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20, +80;1", Verdict::Accepted, 80, ""},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,1;1", Verdict::Accepted, 1, ""},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,65535;1", Verdict::Accepted, 65535, ""},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000,extra;1", Verdict::Accepted, 5000, ""},
        // Only the text before a NUL byte counts.
        CheckRow{std::string("QVR;SPKAVAIL;192.168.1.20,5000;1\0;x;y", 37), Verdict::Accepted, 5000, ""},
        CheckRow{std::string("QVR;SPK\0AVAIL;192.168.1.20,5000;1", 33), Verdict::NotAnnouncement, 0,
                 "Expected SPKAVAIL"},
        // An empty checksum field leaves three fields.
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000;", Verdict::NotAnnouncement, 0, "Expected SPKAVAIL"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,5000;1;2", Verdict::NotAnnouncement, 0, "but received SPKAVAIL"},
        CheckRow{"QVR;spkavail;192.168.1.20,5000;1", Verdict::NotAnnouncement, 0, "but received spkavail"},
        CheckRow{"QVR;SPKAVAIL ;192.168.1.20,5000;1", Verdict::NotAnnouncement, 0, "Expected SPKAVAIL"},
        CheckRow{"QVR;ALIVE;1", Verdict::NotAnnouncement, 0, "but received ALIVE"},
        CheckRow{"", Verdict::NotAnnouncement, 0, "Expected SPKAVAIL"},
        CheckRow{"QVR", Verdict::NotAnnouncement, 0, "Expected SPKAVAIL"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20;1", Verdict::Malformed, 0, "no port"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,abc;1", Verdict::Malformed, 0, "not a number"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,;1", Verdict::Malformed, 0, "no port"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,99999999999;1", Verdict::Malformed, 0, "not a number"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,0;1", Verdict::Malformed, 0, "out of range"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,65536;1", Verdict::Malformed, 0, "out of range"},
        CheckRow{"QVR;SPKAVAIL;192.168.1.20,-5000;1", Verdict::Malformed, 0, "out of range"},
        // The address must be the one the connection came from.
        CheckRow{"QVR;SPKAVAIL;192.168.1.21,5000;1", Verdict::WrongAddress, 0, "is not the address"},
        CheckRow{"QVR;SPKAVAIL;8.8.8.8,53;1", Verdict::WrongAddress, 0, "is not the address"},
        CheckRow{"QVR;SPKAVAIL;192.168.001.020,5000;1", Verdict::WrongAddress, 0, "is not the address"},
        CheckRow{"QVR;SPKAVAIL;speaker.local,5000;1", Verdict::WrongAddress, 0, "is not the address"},
        CheckRow{"QVR;SPKAVAIL;,5000;1", Verdict::WrongAddress, 0, "is not the address"}));

// ---------------------------------------------------------------- what waits, and how much

TEST(AnnouncementSlotsTest, EachAddressHoldsItsShareAndAllTogetherTheTotal) {
    auto slots = AnnouncementSlots::Make(3, 2);
    auto a1 = slots->Take("10.0.0.1");
    auto a2 = slots->Take("10.0.0.1");
    ASSERT_TRUE(a1 && a2);
    EXPECT_FALSE(slots->Take("10.0.0.1")) << "past the address's share";
    auto b1 = slots->Take("10.0.0.2");
    ASSERT_TRUE(b1);
    EXPECT_TRUE(slots->Full());
    EXPECT_FALSE(slots->Take("10.0.0.3")) << "past the total";
    EXPECT_EQ(slots->Held(), 3u);
    EXPECT_EQ(slots->HeldBy("10.0.0.1"), 2u);
    // A copy keeps the slot; the last one gives it back, on whichever thread lets go of it.
    auto copy = a1;
    a1.reset();
    EXPECT_EQ(slots->HeldBy("10.0.0.1"), 2u);
    std::thread([moved = std::move(copy)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(slots->HeldBy("10.0.0.1"), 1u);
    EXPECT_FALSE(slots->Full());
    EXPECT_TRUE(slots->Take("10.0.0.3"));  // given back at once: the handle is not kept
    EXPECT_TRUE(slots->Take("10.0.0.1"));
}

struct LimitRow {
    std::uint64_t open_files;
    std::size_t speakers;
};

class SpeakerLimitTest : public testing::TestWithParam<LimitRow> {};

TEST_P(SpeakerLimitTest, LeavesTheProgramItsDescriptors) {
    EXPECT_EQ(SpeakerLimitFor(GetParam().open_files), GetParam().speakers) << GetParam().open_files;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SpeakerLimitTest,
    testing::Values(
        // 3 descriptors a speaker, after the program's 256 and one per waiting announcement.
        LimitRow{1024, 234}, LimitRow{400, 26}, LimitRow{401, 27}, LimitRow{4096, 253}, LimitRow{524288, 253},
        LimitRow{std::numeric_limits<std::uint64_t>::max(), 253},
        // However few descriptors there are, a panel takes a few speakers.
        LimitRow{368, 16}, LimitRow{256, 16}, LimitRow{0, 16}));

// ---------------------------------------------------------------- over real connections

class ServerTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = vn2test::NetnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    // Every server runs in a network namespace of its own: port 38001 is free there, and
    // nothing reaches the machine's interfaces.
    static void InNetwork(const std::function<void()>& body) { vn2test::RunInPrivateNetwork(body); }
};

TEST_F(ServerTest, AcceptedAnnouncementMakesOneClientAndOneEventAndKeepsTheConnection) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        auto& factory = rig.factory;
        MainFrameServer& server = rig.Make();
        server.InitializeServer();
        ASSERT_TRUE(server.IsServerRunning());
        EXPECT_EQ(server.ServerPort(), 38001);
        const std::size_t logged = CountLogEntries("Received speaker available message from 127.0.0.1");

        Peer peer(38001);
        ASSERT_TRUE(peer.Connected());
        peer.Send("QVR;SPKAVAIL;127.0.0.1,5000;123");
        ASSERT_TRUE(sink.WaitForEvents(1));
        EXPECT_EQ(sink.events[0].message, SpeakerInitiatedEvent::Message::SpeakerAvailable);
        ASSERT_NE(sink.events[0].client, nullptr);
        const auto calls = factory.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ip, "127.0.0.1");
        EXPECT_EQ(calls[0].port, 5000);
        EXPECT_EQ(CountLogEntries("Received speaker available message from 127.0.0.1"), logged + 1);
        bool found = false;
        for (const auto& entry : CopyMessageLog())
            found = found || entry.response == "Message data: QVR;SPKAVAIL;127.0.0.1,5000;123";
        EXPECT_TRUE(found);
        // The client co-owns the connection: it stays open.
        EXPECT_FALSE(peer.ClosedWithin(200));
        EXPECT_EQ(sink.events.size(), 1u);
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

// The window's clients are the server's own: they wait as the protocol says, 3 s for a
// request, 10 s for a firmware block's reply, and poll after 3 s without a completed request.
TEST_F(ServerTest, ItsClientsKeepTheProtocolsTimeOuts) {
    InNetwork([] {
        using namespace std::chrono_literals;
        RecordingSink sink;
        MainFrameServer server(&sink, {});
        server.InitializeServer();
        Peer peer(38001);
        peer.Send("QVR;SPKAVAIL;127.0.0.1,5000;123");
        ASSERT_TRUE(sink.WaitForEvents(1));
        const auto* client = dynamic_cast<const SpeakerClient*>(sink.events[0].client);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->GetTimeouts().request, 3000ms);
        EXPECT_EQ(client->GetTimeouts().firmware_block, 10000ms);
        EXPECT_EQ(client->GetTimeouts().alive, 3000ms);
        sink.DeleteClients();
        server.StopServer();
    });
}

TEST_F(ServerTest, RefusedAnnouncementsCloseTheConnectionAndMakeNothing) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        auto& factory = rig.factory;
        MainFrameServer& server = rig.Make();
        server.InitializeServer();
        for (const std::string text : {"QVR;SPKAVAIL;127.0.0.1,5000;", "QVR;SPKAVAIL;127.0.0.1,5000;1;2",
                                       "QVR;spkavail;127.0.0.1,5000;1", "QVR;SPKAVAIL;127.0.0.2,5000;1",
                                       "QVR;SPKAVAIL;10.0.0.1,5000;1", "QVR;SPKAVAIL;127.0.0.1,0;1",
                                       "QVR;SPKAVAIL;127.0.0.1,abc;1", "QVR;SPKAVAIL;127.0.0.1;1", "hello"}) {
            Peer peer(38001);
            ASSERT_TRUE(peer.Connected());
            peer.Send(text);
            EXPECT_TRUE(peer.ClosedWithin(5000)) << text;
        }
        sink.Drain();
        EXPECT_TRUE(sink.events.empty());
        EXPECT_TRUE(factory.Calls().empty());
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

TEST_F(ServerTest, OnlyTheFirst1024BytesAreJudged) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        auto& factory = rig.factory;
        MainFrameServer& server = rig.Make();
        server.InitializeServer();
        // 29 bytes of announcement up to the checksum field, which fills the first 1024
        // bytes; the ";extra" after them would make a fifth field.
        std::string text = "QVR;SPKAVAIL;127.0.0.1,5000;";
        text += std::string(1024 - text.size(), '7');
        text += ";extra";
        Peer peer(38001);
        peer.Send(text);
        ASSERT_TRUE(sink.WaitForEvents(1));
        EXPECT_EQ(factory.Calls().at(0).port, 5000);
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

TEST_F(ServerTest, APeerThatSaysNothingIsDroppedAfterTheReadDeadline) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer::Options options;
        options.read_deadline = std::chrono::milliseconds(200);
        MainFrameServer& server = rig.Make(options);
        server.InitializeServer();
        const std::size_t logged = CountLogEntries("Received speaker available message");
        Peer silent(38001);
        ASSERT_TRUE(silent.Connected());
        EXPECT_TRUE(silent.ClosedWithin(5000));
        EXPECT_EQ(CountLogEntries("Received speaker available message"), logged);
        // The server goes on accepting.
        Peer speaker(38001);
        speaker.Send("QVR;SPKAVAIL;127.0.0.1,6000;1");
        EXPECT_TRUE(sink.WaitForEvents(1));
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

TEST_F(ServerTest, APeerThatClosesWithoutSendingLeavesNoLogEntry) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer& server = rig.Make();
        server.InitializeServer();
        const std::size_t logged = CountLogEntries("Received speaker available message");
        {
            Peer gone(38001);
            ASSERT_TRUE(gone.Connected());
        }
        Peer speaker(38001);
        speaker.Send("QVR;SPKAVAIL;127.0.0.1,6000;1");
        ASSERT_TRUE(sink.WaitForEvents(1));
        // Only the speaker's read was logged.
        EXPECT_EQ(CountLogEntries("Received speaker available message"), logged + 1);
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

// A connection waits from its accept until the window has its announcement: while every slot
// is taken the listener leaves new connections in the system's queue, and takes them up, in
// order, as slots come free. Nothing is dropped on the way.
TEST_F(ServerTest, ConnectionsBeyondTheWaitingSlotsWaitForOne) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer::Options options;
        options.max_pending_connections = 2;
        options.read_deadline = std::chrono::milliseconds(30000);
        options.silent_deadline_when_full = options.read_deadline;
        MainFrameServer& server = rig.Make(options);
        server.InitializeServer();
        std::optional<Peer> first(std::in_place, 38001, "127.0.0.1");
        Peer second(38001, "127.0.0.2");
        ASSERT_TRUE(first->Connected() && second.Connected());
        ASSERT_TRUE(vn2test::WaitUntil([&] { return server.WaitingAnnouncements() == 2; }));
        Peer third(38001, "127.0.0.3");
        ASSERT_TRUE(third.Connected()) << "the system's queue takes it";
        third.Send("QVR;SPKAVAIL;127.0.0.3,5000;1");
        EXPECT_FALSE(sink.WaitForEvents(1, 300)) << "read while every slot was taken";
        EXPECT_FALSE(third.ClosedWithin(10));
        // The first goes without a word: its slot is free, and the third is read.
        first.reset();
        ASSERT_TRUE(sink.WaitForEvents(1));
        EXPECT_EQ(rig.factory.Calls().at(0).ip, "127.0.0.3");
        // The event is gone once handled: so is its slot.
        EXPECT_TRUE(vn2test::WaitUntil([&] { return server.WaitingAnnouncements() == 1; }));
        // Stopping the server closes the connections it still holds.
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
        EXPECT_TRUE(second.ClosedWithin(5000));
    });
}

// Connections that say nothing cannot keep a speaker waiting: while every slot is taken and a
// connection waits in the system's queue, those silent for a moment give up their slots, and the
// speaker behind them is read within a second (hosts holding every slot with silent connections
// kept a new speaker waiting their 5 s deadline, round after round: 20 s behind 64 of them).
TEST_F(ServerTest, SilentConnectionsGiveUpTheirSlotsToAConnectionThatWaits) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer::Options options;
        options.max_pending_connections = 4;
        options.read_deadline = std::chrono::milliseconds(30000);
        MainFrameServer& server = rig.Make(options);
        server.InitializeServer();
        std::vector<std::unique_ptr<Peer>> silent;
        for (int i = 0; i < 4; ++i)
            silent.push_back(std::make_unique<Peer>(38001, "127.0.0." + std::to_string(20 + i)));
        ASSERT_TRUE(vn2test::WaitUntil([&] { return server.WaitingAnnouncements() == 4; }));
        // Without anyone waiting, silence keeps its slot.
        std::this_thread::sleep_for(2 * options.silent_deadline_when_full);
        EXPECT_FALSE(silent[0]->ClosedWithin(10));
        const auto start = std::chrono::steady_clock::now();
        Peer speaker(38001, "127.0.0.3");
        speaker.Send("QVR;SPKAVAIL;127.0.0.3,5000;1");
        ASSERT_TRUE(sink.WaitForEvents(1, 3000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(rig.factory.Calls().at(0).ip, "127.0.0.3");
        for (auto& peer : silent)
            EXPECT_TRUE(peer->ClosedWithin(1000));
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

// A server that counts the window's word of refused addresses.
class RefusalsServer : public MainFrameServer {
public:
    using MainFrameServer::MainFrameServer;
    std::vector<std::string> told;

protected:
    void OnAnnouncementsRefused(const std::string& address) override { told.push_back(address); }
};

// One host that announces itself again and again while its earlier announcements wait holds
// its share of the slots and no more: further connections of its own are closed at once, the
// window hears of the address once, and other addresses are served as ever.
TEST_F(ServerTest, OneAddressHoldsItsShareOfTheWaitingSlotsAndNoMore) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        auto& factory = rig.factory;
        MainFrameServer::Options options;
        options.max_pending_per_address = 2;
        options.read_deadline = std::chrono::milliseconds(30000);
        RefusalsServer& server = rig.Make<RefusalsServer>(options);
        server.InitializeServer();
        Peer first(38001, "127.0.0.9"), second(38001, "127.0.0.9");
        ASSERT_TRUE(vn2test::WaitUntil([&] { return server.WaitingAnnouncements() == 2; }));
        for (int i = 0; i < 5; ++i) {
            Peer again(38001, "127.0.0.9");
            EXPECT_TRUE(again.ClosedWithin(5000)) << i;
        }
        EXPECT_FALSE(first.ClosedWithin(10));
        Peer other(38001, "127.0.0.10");
        other.Send("QVR;SPKAVAIL;127.0.0.10,5000;1");
        ASSERT_TRUE(sink.WaitForEvents(1));
        EXPECT_EQ(factory.Calls().at(0).ip, "127.0.0.10");
        ASSERT_TRUE(vn2test::WaitUntil([&] {
            sink.Drain();
            return !server.told.empty();
        }));
        EXPECT_EQ(server.told, std::vector<std::string>{"127.0.0.9"}) << "told once";
        // Its announcement, once made, frees its place for the next one of the address.
        first.Send("QVR;SPKAVAIL;127.0.0.9,5000;1");
        ASSERT_TRUE(sink.WaitForEvents(2));
        Peer later(38001, "127.0.0.9");
        later.Send("QVR;SPKAVAIL;127.0.0.9,5001;1");
        ASSERT_TRUE(sink.WaitForEvents(3));
        sink.DeleteClients();
        server.StopServer();
    });
}

// Descriptors that run out (a process at its open-file limit) make accepts fail: the listener
// waits and goes on, and takes the connection that waited once descriptors are free again. While
// they stay out it pauses between its tries: one that tried again at once would spin at full
// processor and fill the log for as long as the shortage lasts.
TEST_F(ServerTest, TheListenerOutlivesAcceptsThatFailForWantOfDescriptors) {
    InNetwork([] {
        using namespace std::chrono_literals;
        discoverytest::ServerRig rig;
        MainFrameServer& server = rig.Make();
        server.InitializeServer();
        // The peer's socket is made while there are descriptors; it connects once there are none.
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(peer, 0);
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
        std::vector<int> fillers;
        {
            rlimit low = before;
            low.rlim_cur = static_cast<rlim_t>(peer + 64);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
            for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
                fillers.push_back(fd);
        }
        const auto free_all = [&] {
            for (int fd : fillers)
                ::close(fd);
            fillers.clear();
            setrlimit(RLIMIT_NOFILE, &before);
        };
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(38001);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto start = std::chrono::steady_clock::now();
        const bool connected = ::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        const std::string announcement = "QVR;SPKAVAIL;127.0.0.1,5000;1";
        const bool sent = connected && ::send(peer, announcement.data(), announcement.size(), 0) ==
                                           static_cast<ssize_t>(announcement.size());
        const bool failed = vn2test::WaitUntil([&] { return server.FailedAccepts() >= 2; });
        std::this_thread::sleep_for(400ms);  // the shortage lasts
        const std::size_t failures = server.FailedAccepts();
        const auto held = std::chrono::steady_clock::now() - start;
        free_all();
        ASSERT_TRUE(connected && sent);
        EXPECT_TRUE(failed) << "the accept did not fail, or was not tried again";
        // Fewer than one try in 20 ms on average, however long the test was held up.
        EXPECT_LE(failures, 2 + static_cast<std::size_t>(held / 20ms))
            << "the listener tried again without a pause, " << failures << " times in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
        EXPECT_TRUE(rig.sink.WaitForEvents(1)) << "the listener ended";
        EXPECT_EQ(rig.factory.Calls().size(), 1u);
        ::close(peer);
        rig.sink.DeleteClients();
        server.StopServer();
    });
}

TEST_F(ServerTest, StopOfANeverStartedServerDoesNothing) {
    RecordingSink sink;
    MainFrameServer server(&sink);
    EXPECT_FALSE(server.IsServerRunning());
    server.StopServer();
    server.StopServer();
    EXPECT_FALSE(server.IsServerRunning());
    EXPECT_EQ(server.ServerPort(), 0);
}

TEST_F(ServerTest, StartStopAndRestartAcceptAgain) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        auto& factory = rig.factory;
        MainFrameServer& server = rig.Make();
        for (int round = 1; round <= 3; ++round) {
            server.InitializeServer();
            ASSERT_TRUE(server.IsServerRunning()) << "round " << round;
            // A second start while running changes nothing.
            const wxAssertHandler_t old = wxSetAssertHandler(nullptr);
            server.InitializeServer();
            wxSetAssertHandler(old);
            Peer peer(38001);
            ASSERT_TRUE(peer.Connected()) << "round " << round;
            peer.Send("QVR;SPKAVAIL;127.0.0.1,700" + std::to_string(round) + ";1");
            ASSERT_TRUE(sink.WaitForEvents(static_cast<std::size_t>(round))) << "round " << round;
            sink.DeleteClients();  // clients go before the server, as in the window
            server.StopServer();
            EXPECT_FALSE(server.IsServerRunning());
            EXPECT_FALSE(Peer(38001).Connected()) << "round " << round;
        }
        EXPECT_EQ(factory.Calls().size(), 3u);
    });
}

TEST_F(ServerTest, APortInUseIsReportedAndALaterStartSucceeds) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer& server = rig.Make();
        auto blocker = std::make_unique<boost::asio::io_context>();
        auto holder = std::make_unique<boost::asio::ip::tcp::acceptor>(
            *blocker, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 38001));
        try {
            server.InitializeServer();
            ADD_FAILURE() << "no error";
        } catch (const ServerError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("38001"), std::string::npos) << text;
            EXPECT_NE(text.find("in use"), std::string::npos) << text;
        }
        EXPECT_FALSE(server.IsServerRunning());
        holder.reset();
        server.InitializeServer();
        EXPECT_TRUE(server.IsServerRunning());
        Peer peer(38001);
        peer.Send("QVR;SPKAVAIL;127.0.0.1,5000;1");
        EXPECT_TRUE(sink.WaitForEvents(1));
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

// The program watches SIGINT and SIGTERM for its whole run (SignalCatcher stands in for its
// watcher) and closes its window through the window's link; the server catches neither signal
// and keeps serving until the window stops it.
TEST_F(ServerTest, TerminationSignalsAreLeftToTheProgramsWatcher) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer& server = rig.Make();
        std::atomic<int> caught{0};
        SignalCatcher watcher([&](int) {
            ++caught;
            discoverytest::PostCloseRequest(server, sink);
        });
        server.InitializeServer();
        ASSERT_EQ(kill(getpid(), SIGTERM), 0);
        ASSERT_TRUE(sink.WaitForCloseRequests(1));
        EXPECT_TRUE(server.IsServerRunning());
        Peer peer(38001);
        peer.Send("QVR;SPKAVAIL;127.0.0.1,5000;1");
        EXPECT_TRUE(sink.WaitForEvents(1));
        // A close the user cancelled can be asked for again.
        ASSERT_EQ(kill(getpid(), SIGINT), 0);
        ASSERT_TRUE(sink.WaitForCloseRequests(2));
        // Give a second (wrong) close time to arrive before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sink.Drain();
        EXPECT_EQ(caught.load(), 2);
        EXPECT_EQ(sink.close_requests, 2);
        EXPECT_EQ(sink.events.size(), 1u);
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
    });
}

// A server whose window has closed its link, as a window does first thing when it goes.
class ClosedLinkServer : public MainFrameServer {
public:
    using MainFrameServer::CloseSinkLink;
    using MainFrameServer::MainFrameServer;
};

// An announcement accepted after the window closed its link: the new client goes with its
// event instead of being left to no one.
TEST_F(ServerTest, AnAnnouncementWhoseWindowHasGoneDeletesItsClient) {
    InNetwork([] {
        RecordingSink sink;
        RecordingFactory factory;
        MainFrameServer::Options options;
        options.make_client = factory.Factory();
        ClosedLinkServer server(&sink, std::move(options));
        server.InitializeServer();
        server.CloseSinkLink();
        Peer peer(38001);
        peer.Send("QVR;SPKAVAIL;127.0.0.1,5000;1");
        ASSERT_TRUE(vn2test::WaitUntil([&] { return factory.Calls().size() == 1; }));
        EXPECT_TRUE(vn2test::WaitUntil([&] { return factory.Alive() == 0; })) << factory.Alive() << " alive";
        server.StopServer();
        sink.Drain();
        EXPECT_TRUE(sink.events.empty());
    });
}

}  // namespace
