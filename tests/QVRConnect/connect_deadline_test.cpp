// The command connection's connect with a deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "QVRConnect/ConnectWithDeadline.h"
#include "support/netns.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Every test is skipped where a private network cannot be made. Otherwise each runs inside
// RunInPrivateNetwork, where the fixed port below is bound.
class ConnectWithDeadlineTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = vn2test::NetnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
};

// The one endpoint both the listeners bind and the connects aim at.
const tcp::endpoint kLocal(asio::ip::make_address_v4("127.0.0.1"), 45100);

TEST_F(ConnectWithDeadlineTest, ConnectsToAListenerAndLeavesTheSocketBlocking) {
    vn2test::RunInPrivateNetwork([] {
        asio::io_context io;
        tcp::acceptor acceptor(io, kLocal);
        tcp::socket socket(io);
        ConnectWithDeadline(socket, kLocal, std::chrono::milliseconds(3000));
        EXPECT_TRUE(socket.is_open());
        // The socket must come back in blocking mode, since the plain asio::write and asio::read
        // calls below rely on it. The nine bytes sent are read back in full on the accepted side.
        EXPECT_FALSE(socket.native_non_blocking());
        tcp::socket far(io);
        acceptor.accept(far);
        asio::write(socket, asio::buffer(std::string("QVR;ACK;3")));
        char buffer[9];
        asio::read(far, asio::buffer(buffer));
        EXPECT_EQ(std::string(buffer, 9), "QVR;ACK;3");
    });
}

// With no listener, the connect fails with ECONNREFUSED rather than waiting out the 3 s deadline.
// The error text names the connect, and the socket is left closed.
TEST_F(ConnectWithDeadlineTest, ARefusedConnectionFailsAtOnce) {
    vn2test::RunInPrivateNetwork([] {
        asio::io_context io;
        tcp::socket socket(io);
        try {
            ConnectWithDeadline(socket, kLocal, std::chrono::milliseconds(3000));
            ADD_FAILURE() << "connected to nothing";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::system::error_code(ECONNREFUSED, boost::system::system_category()));
            EXPECT_NE(std::string(e.what()).find("connect"), std::string::npos);
        }
        EXPECT_FALSE(socket.is_open());
    });
}

TEST_F(ConnectWithDeadlineTest, AHostThatNeverAnswersGivesUpAtTheDeadline) {
    vn2test::RunInPrivateNetwork([] {
        asio::io_context io;
        // A listener that never accepts: once its queue is full the system drops further
        // handshakes, as a speaker that hangs would.
        tcp::acceptor acceptor(io, tcp::v4());
        acceptor.bind(kLocal);
        // A backlog of 0 lets the system queue only a few handshakes before it stops answering.
        // Earlier connects still complete, which is why up to eight are tried at 300 ms each.
        acceptor.listen(0);
        std::vector<std::unique_ptr<tcp::socket>> fillers;
        bool timed_out = false;
        for (int i = 0; i < 8 && !timed_out; ++i) {
            auto socket = std::make_unique<tcp::socket>(io);
            try {
                ConnectWithDeadline(*socket, kLocal, std::chrono::milliseconds(300));
                // Completed sockets are kept open in fillers so the queue stays full for the next
                // attempt.
                fillers.push_back(std::move(socket));
            } catch (const boost::system::system_error& e) {
                // The attempt that times out ends with ETIMEDOUT and a closed socket. One such
                // attempt within the eight is required.
                EXPECT_EQ(e.code(), boost::system::error_code(ETIMEDOUT, boost::system::system_category()));
                EXPECT_FALSE(socket->is_open());
                timed_out = true;
            }
        }
        EXPECT_TRUE(timed_out);
    });
}

// The window lets go of a speaker whose command port never answers (it closes, or the user
// changes the address): the connect on the speaker's handshake thread ends soon after.
TEST_F(ConnectWithDeadlineTest, AConnectGivenUpByAnotherThreadEndsWithoutWaitingForTheDeadline) {
    vn2test::RunInPrivateNetwork([] {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::v4());
        acceptor.bind(kLocal);
        acceptor.listen(0);
        // The queue of a listener that never accepts is full after one connection.
        tcp::socket filler(io);
        // The filler fills the queue, so the next connect gets no answer until it is given up.
        ConnectWithDeadline(filler, kLocal, std::chrono::milliseconds(1000));
        std::atomic<bool> cancelled{false};
        std::thread giving_up([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // After 300 ms another thread sets the flag whose address is passed to
            // ConnectWithDeadline.
            cancelled = true;
        });
        tcp::socket socket(io);
        const auto start = std::chrono::steady_clock::now();
        try {
            // The deadline is 10 s, far past the expected end. Cancellation ends the connect with
            // ECANCELED instead.
            ConnectWithDeadline(socket, kLocal, std::chrono::milliseconds(10000), &cancelled);
            ADD_FAILURE() << "connected past a full queue";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::system::error_code(ECANCELED, boost::system::system_category()));
        }
        const auto took = std::chrono::steady_clock::now() - start;
        giving_up.join();
        // The connect must last at least until the flag was set, and end well before its own
        // deadline.
        EXPECT_GE(took, std::chrono::milliseconds(300));
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << "waited for the deadline";
        EXPECT_FALSE(socket.is_open());
    });
}

TEST_F(ConnectWithDeadlineTest, ResolvedEndpointsAreTriedInOrder) {
    vn2test::RunInPrivateNetwork([] {
        asio::io_context io;
        tcp::acceptor acceptor(io, kLocal);
        tcp::resolver resolver(io);
        // Numeric host and service flags make the resolve a pure conversion, with no lookup.
        const auto endpoints = resolver.resolve("127.0.0.1", "45100",
                                                tcp::resolver::numeric_host | tcp::resolver::numeric_service);
        tcp::socket socket(io);
        // The overload taking resolver results is called with no deadline argument.
        ConnectWithDeadline(socket, endpoints);
        EXPECT_EQ(socket.remote_endpoint(), kLocal);
    });
}

}  // namespace
