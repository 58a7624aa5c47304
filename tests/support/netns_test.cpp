// The network-namespace harness: two namespaces joined by one link, nothing else.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "platform/local_addresses.h"
#include "support/netns.h"

namespace {

using vn2test::NetnsPair;
using Side = NetnsPair::Side;

// Each test is skipped when this process cannot make namespaces, with the reason as the skip
// message.
class NetnsTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = vn2test::NetnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
};

std::vector<std::string> AddressesOf(const NetnsPair& pair, Side side) {
    std::vector<std::string> texts;
    pair.Run(side, [&] {
        for (const auto& row : SortByAddress(SystemLocalAddressTable().ReadIPv4Table()))
            texts.push_back(FormatIPv4(row.address) + "/" + FormatIPv4(row.netmask));
    });
    return texts;
}

// Names in /run/netns that begin with "vn2t-" and this process's pid; a missing folder gives an
// empty list.
std::vector<std::string> NamesOfThisProcess() {
    std::vector<std::string> names;
    const std::string mine = "vn2t-" + std::to_string(getpid()) + "-";
    if (DIR* dir = opendir("/run/netns")) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(mine, 0) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST_F(NetnsTest, EachSideSeesOnlyItsOwnAddresses) {
    const NetnsPair pair(3);
    const std::string n = std::to_string(pair.Subnet());
    EXPECT_EQ(pair.PanelAddress(), "10.211." + n + ".1");
    // Three speaker addresses take .2, .3 and .4, after the panel's .1.
    EXPECT_EQ(pair.SpeakerAddresses(),
              (std::vector<std::string>{"10.211." + n + ".2", "10.211." + n + ".3", "10.211." + n + ".4"}));
    EXPECT_EQ(pair.BroadcastAddress(), "10.211." + n + ".255");
    EXPECT_EQ(AddressesOf(pair, Side::Panel),
              (std::vector<std::string>{"10.211." + n + ".1/255.255.255.0", "127.0.0.1/255.0.0.0"}));
    EXPECT_EQ(
        AddressesOf(pair, Side::Speakers),
        (std::vector<std::string>{"10.211." + n + ".2/255.255.255.0", "10.211." + n + ".3/255.255.255.0",
                                  "10.211." + n + ".4/255.255.255.0", "127.0.0.1/255.0.0.0"}));
    // The names were only needed while the namespaces were set up.
    EXPECT_TRUE(NamesOfThisProcess().empty());
}

// The two stat calls compare namespace inodes: /proc/self names the process's namespace,
// /proc/thread-self the thread's own, and different inodes mean different namespaces.
TEST_F(NetnsTest, ThreadsInsideAreNotInTheProcessNamespace) {
    const NetnsPair pair(1);
    struct stat own {};
    ASSERT_EQ(stat("/proc/self/ns/net", &own), 0);
    for (Side side : {Side::Panel, Side::Speakers}) {
        ino_t inside = 0;
        pair.Run(side, [&] {
            struct stat st {};
            ASSERT_EQ(stat("/proc/thread-self/ns/net", &st), 0);
            inside = st.st_ino;
        });
        EXPECT_NE(inside, 0u);
        EXPECT_NE(inside, own.st_ino);
    }
}

TEST_F(NetnsTest, ABroadcastFromThePanelReachesTheSpeakerSide) {
    const NetnsPair pair(2);
    namespace asio = boost::asio;
    using asio::ip::udp;
    std::string received;
    // The listener binds to any address on port 45000 on the speaker side; a datagram sent to the
    // subnet's broadcast address from the panel side has to cross the link to get there.
    std::thread listener = pair.Thread(Side::Speakers, [&] {
        asio::io_context io;
        udp::socket socket(io, udp::endpoint(asio::ip::address_v4::any(), 45000));
        timeval tv{5, 0};
        // A five-second receive timeout lets the join below return even when no datagram ever
        // comes.
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Tell the sender that the socket is bound by waiting for the repeated datagram.
        char buffer[64];
        udp::endpoint from;
        boost::system::error_code ec;
        const std::size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
        if (!ec)
            received.assign(buffer, n);
    });
    pair.Run(Side::Panel, [&] {
        asio::io_context io;
        udp::socket socket(io, udp::v4());
        socket.set_option(asio::socket_base::broadcast(true));
        // A few tries, since the listener may bind after the first datagram left.
        for (int i = 0; i < 50 && received.empty(); ++i) {
            socket.send_to(asio::buffer(std::string("hello")),
                           udp::endpoint(asio::ip::make_address_v4(pair.BroadcastAddress()), 45000));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    listener.join();
    EXPECT_EQ(received, "hello");
}

TEST_F(NetnsTest, CommandsRunInsideTheNamespace) {
    const NetnsPair pair(2);
    const auto result = pair.RunCommand(Side::Speakers, {"ip", "-4", "-o", "addr", "show"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The second speaker address, .3, is shown with its /24, and the panel's address does not
    // appear at all on this side.
    EXPECT_NE(result.output.find(pair.SpeakerAddresses()[1] + "/24"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(pair.PanelAddress() + "/"), std::string::npos) << result.output;

    auto sleeper = pair.Spawn(Side::Panel, {"sleep", "30"});
    EXPECT_TRUE(sleeper.Running());
    // sleep is ended by the signal rather than exiting, so Stop reports -1.
    EXPECT_EQ(sleeper.Stop(SIGTERM), -1);  // ended by the signal
    EXPECT_FALSE(sleeper.Running());
}

TEST_F(NetnsTest, ACommandPastItsDeadlineIsKilled) {
    const NetnsPair pair(1);
    // A 100 ms deadline against a 30-second sleep forces the kill.
    const auto result = pair.RunCommand(Side::Panel, {"sleep", "30"}, std::chrono::milliseconds(100));
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_code, -1);
}

TEST_F(NetnsTest, PrivateNetworkHasOnlyLoopback) {
    std::vector<std::string> texts;
    vn2test::RunInPrivateNetwork([&] {
        for (const auto& row : SystemLocalAddressTable().ReadIPv4Table())
            texts.push_back(row.interface_name + " " + FormatIPv4(row.address));
    });
    // Only loopback is shown, with no link from any other namespace.
    EXPECT_EQ(texts, std::vector<std::string>{"lo 127.0.0.1"});
}

}  // namespace
