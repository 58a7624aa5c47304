// The announcement server: what it accepts, what it refuses, and its life cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/SpeakerClient.h"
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

TEST_F(ServerTest, ConnectionsWaitingToAnnounceCannotPileUp) {
    InNetwork([] {
        discoverytest::ServerRig rig;
        auto& sink = rig.sink;
        MainFrameServer::Options options;
        options.max_pending_connections = 2;
        options.read_deadline = std::chrono::milliseconds(30000);
        MainFrameServer& server = rig.Make(options);
        server.InitializeServer();
        Peer first(38001), second(38001);
        ASSERT_TRUE(first.Connected() && second.Connected());
        Peer third(38001);
        EXPECT_TRUE(third.ClosedWithin(5000));
        EXPECT_FALSE(first.ClosedWithin(50));
        // Stopping the server closes the connections it still holds.
        sink.DeleteClients();  // clients go before the server, as in the window
        server.StopServer();
        EXPECT_TRUE(first.ClosedWithin(5000));
        EXPECT_TRUE(second.ClosedWithin(5000));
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
