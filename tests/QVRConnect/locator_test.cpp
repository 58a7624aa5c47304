// The speaker locator: its address, the broadcast address and the discovery datagram.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>

#include <sys/socket.h>
#include <functional>
#include <optional>

#include "QVRConnect/SpeakerLocator.h"
#include "failing_table.h"
#include "platform/local_addresses.h"
#include "support/netns.h"

namespace {

using boost::asio::ip::udp;

// Wraps the rows in a FixedLocalAddressTable behind a shared const interface pointer, so each
// locator reads exactly these rows instead of the machine's interfaces.
std::shared_ptr<const ILocalAddressTable> Table(std::vector<IPv4InterfaceAddress> rows) {
    return std::make_shared<FixedLocalAddressTable>(std::move(rows));
}

// The lambda captures its own copy of the text and returns it on every call, whatever the system's
// host name resolves to.
SpeakerLocator::HostAddressLookup Host(std::string address) {
    return [address] { return address; };
}

using discoverytest::FailingTable;

// A braced list with auto makes this a std::initializer_list, copied into a new vector on each
// Table(kHome) call. Its three masks give three broadcast cases: /8 loopback, a /24 network, and a
// /32 interface with no host bits.
const auto kHome = {MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0", "lo"),
                    MakeIPv4InterfaceAddress("192.168.1.10", "255.255.255.0", "eth0"),
                    MakeIPv4InterfaceAddress("10.20.30.40", "255.255.255.255", "wg0")};

// An explicit address becomes local_ip, but the lookup still runs and its result is kept
// separately in host_ip.
TEST(SpeakerLocatorTest, PassedAddressWinsButTheHostLookupIsKept) {
    const SpeakerLocator locator("10.1.2.3", Table(kHome), Host("192.168.1.10"));
    EXPECT_EQ(locator.local_ip, "10.1.2.3");
    EXPECT_EQ(locator.host_ip, "192.168.1.10");
}

TEST(SpeakerLocatorTest, EmptyAddressTakesTheHostLookup) {
    EXPECT_EQ(SpeakerLocator("", Table(kHome), Host("192.168.1.10")).local_ip, "192.168.1.10");
    EXPECT_EQ(SpeakerLocator("", Table(kHome), Host("0.0.0.0")).local_ip, "0.0.0.0");
}

TEST(SpeakerLocatorTest, HostLookupGivesAPrivateAddressOrNoNetwork) {
    // A non-empty reason means a private network namespace cannot be made here, so the test is
    // skipped rather than run against the real network.
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    // In a namespace of its own, so a name-server query (if the host name is not in the
    // hosts file) goes nowhere.
    vn2test::RunInPrivateNetwork([] {
        std::string found;
        // GetIPFromBoost is static and needs no locator; it must not throw even when name
        // resolution finds nothing.
        EXPECT_NO_THROW(found = SpeakerLocator::GetIPFromBoost());
        const bool usable = found == "0.0.0.0" ||
                            (ParseIPv4(found) && (found.rfind("10.", 0) == 0 || found.rfind("172.", 0) == 0 ||
                                                  found.rfind("192.", 0) == 0));
        EXPECT_TRUE(usable) << found;
    });
}

// Pairs a local address with the broadcast address that kHome's mask for it should give.
struct LocatorBroadcastRow {
    const char* local_ip;
    const char* expected;
};

class BroadcastAddressTest : public testing::TestWithParam<LocatorBroadcastRow> {};

TEST_P(BroadcastAddressTest, FollowsTheInterfaceMask) {
    const auto& row = GetParam();
    const SpeakerLocator locator(row.local_ip, Table(kHome), Host("0.0.0.0"));
    EXPECT_EQ(locator.GetBroadcastAddress().to_string(), row.expected) << "local ip " << row.local_ip;
}

INSTANTIATE_TEST_SUITE_P(Table, BroadcastAddressTest,
                         testing::Values(LocatorBroadcastRow{"192.168.1.10", "192.168.1.255"},
                                         LocatorBroadcastRow{"10.20.30.40",
                                                             "10.20.30.40"},  // a /32 interface
                                         LocatorBroadcastRow{"127.0.0.1", "127.255.255.255"}));

// The limited broadcast 255.255.255.255 would leave by whichever interface the system
// routes it to, whatever address the user chose: an address no interface holds, or a table
// that cannot be read, is an error instead, and nothing is sent.
struct NoLocatorBroadcastRow {
    // Used as the test-name suffix by the name generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    const char* local_ip;
    // Each row has its own table, so one row can use a table that fails to read.
    std::shared_ptr<const ILocalAddressTable> table;
    // Only a fragment of the DiscoveryError text, matched with find rather than compared whole.
    const char* error;
};

class NoBroadcastAddressTest : public testing::TestWithParam<NoLocatorBroadcastRow> {};

TEST_P(NoBroadcastAddressTest, IsAClearErrorAndSendsNothing) {
    const auto& row = GetParam();
    const SpeakerLocator locator(row.local_ip, row.table, Host("0.0.0.0"));
    // Returning normally counts as a failure, and a DiscoveryError must contain the row's
    // fragment. Any other exception type escapes and fails the test.
    const auto expect_error = [&](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << "no error " << what;
        } catch (const DiscoveryError& e) {
            EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
        }
    };
    // Computing the address only reads the table, so it is checked outside any namespace. The send
    // below is not.
    expect_error([&] { (void)locator.GetBroadcastAddress(); }, "computing the address");
    // Should the rule ever break, the broadcast must not reach the machine's real network:
    // the send is tried only in a namespace that holds nothing but loopback.
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    // The same locator must also refuse to send, with the same error fragment.
    vn2test::RunInPrivateNetwork([&] { expect_error([&] { locator.SendBroadcast(); }, "sending"); });
}

// "NextToAnInterface" and "LoopbackNoInterfaceHolds" both lie inside a kHome subnet but are held
// by no row. So the local address must be an interface's exact address; being in its subnet is not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Table, NoBroadcastAddressTest,
    testing::Values(NoLocatorBroadcastRow{"HeldByNoInterface", "10.1.2.3", Table(kHome),
                                          "is not an address of this computer"},
                    NoLocatorBroadcastRow{"NextToAnInterface", "192.168.1.11", Table(kHome),
                                          "is not an address of this computer"},
                    NoLocatorBroadcastRow{"LoopbackNoInterfaceHolds", "127.0.0.2", Table(kHome),
                                          "is not an address of this computer"},
                    NoLocatorBroadcastRow{"NoTable", "192.168.1.10", std::make_shared<FailingTable>(),
                                          "Unable to read this computer's network addresses"},
                    // A loopback interface with a mask wider than 127/8 would broadcast
                    // outside loopback.
                    NoLocatorBroadcastRow{"LoopbackWithAWideMask", "127.0.0.1",
                                          Table({MakeIPv4InterfaceAddress("127.0.0.1", "0.0.0.0", "lo")}),
                                          "has no broadcast address on loopback"}),
    [](const testing::TestParamInfo<NoLocatorBroadcastRow>& info) { return std::string(info.param.name); });

// Each text fails to parse: letters, three octets, an octet above 255, and a leading blank.
// Parsing is checked before the table is consulted.
TEST(SpeakerLocatorTest, AnAddressThatIsNoAddressIsAClearError) {
    for (const char* text : {"abc", "192.168.1", "192.168.1.300", " 192.168.1.10"}) {
        const SpeakerLocator locator(text, Table(kHome), Host("0.0.0.0"));
        try {
            (void)locator.GetBroadcastAddress();
            ADD_FAILURE() << "no error for " << text;
        } catch (const DiscoveryError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid IPv4 address"), std::string::npos)
                << e.what();
        }
        // Only the exception type is checked for the send, not its message.
        EXPECT_THROW(locator.SendBroadcast(), DiscoveryError) << text;
    }
}

TEST(SpeakerLocatorTest, NoNetworkIsAClearErrorAndSendsNothing) {
    const SpeakerLocator locator("", Table(kHome), Host("0.0.0.0"));
    try {
        locator.SendBroadcast();
        ADD_FAILURE() << "no error";
    } catch (const DiscoveryError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to find a network connection"), std::string::npos)
            << e.what();
    }
}

// The sums show what the checksum covers. It is every byte from "QVR;" through ",38001", and the
// final ";" before the number is not counted.
TEST(SpeakerLocatorTest, MessageIsTheFramedContavail) {
    // Q V R ; = 308, C O N T A V A I L = 673, ";" = 59, "192.168.1.10" = 599,
    // ",38001" = 296: 1935 = 7 * 256 + 143.
    EXPECT_EQ(SpeakerLocator("192.168.1.10", Table(kHome), Host("0.0.0.0")).BroadcastMessage(),
              "QVR;CONTAVAIL;192.168.1.10,38001;143");
    // "10.1.2.3" = 385 in place of 599: 1721 = 6 * 256 + 185.
    EXPECT_EQ(SpeakerLocator("10.1.2.3", Table(kHome), Host("0.0.0.0")).BroadcastMessage(),
              "QVR;CONTAVAIL;10.1.2.3,38001;185");
}

// Receives one datagram on UDP 38000 of every address, with a deadline.
std::optional<std::pair<std::string, udp::endpoint>> ReceiveOne(udp::socket& socket) {
    // With a five-second receive timeout, a datagram that never arrives makes receive_from fail
    // instead of blocking forever. The setsockopt result is not checked.
    timeval tv{5, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[2048];
    udp::endpoint from;
    boost::system::error_code ec;
    // The error_code overload turns a timeout into nullopt rather than an exception. A datagram
    // longer than 2048 bytes would be cut to the buffer.
    const std::size_t n = socket.receive_from(boost::asio::buffer(buffer), from, 0, ec);
    if (ec)
        return std::nullopt;
    return std::make_pair(std::string(buffer, n), from);
}

// The listener takes port 38000 on all addresses. The message, by contrast, carries 38001.
TEST(SpeakerLocatorTest, SendsOneExactDatagramToTheSubnetBroadcast) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2test::RunInPrivateNetwork([] {
        boost::asio::io_context io;
        // Bound before the send, so the datagram has a socket waiting when it arrives.
        udp::socket listener(io, udp::endpoint(boost::asio::ip::address_v4::any(), 38000));
        // Loopback of this namespace only: 127.0.0.1/8, whose broadcast stays on lo.
        const SpeakerLocator locator(
            "127.0.0.1", Table({MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0", "lo")}), Host("0.0.0.0"));
        EXPECT_EQ(locator.GetBroadcastAddress().to_string(), "127.255.255.255");
        ASSERT_NO_THROW(locator.SendBroadcast());
        const auto received = ReceiveOne(listener);
        ASSERT_TRUE(received);
        // "127.0.0.1" = 49+50+55+46+48+46+48+46+49 = 437; 308 + 673 + 59 + 437 + 296 = 1773
        // = 6 * 256 + 237.
        EXPECT_EQ(received->first, "QVR;CONTAVAIL;127.0.0.1,38001;237");
    });
}

// Shows that a failure from the system's send surfaces as a DiscoveryError naming send_to, even
// though the address computed from the table is valid.
TEST(SpeakerLocatorTest, ASendTheSystemRefusesIsAClearError) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2test::RunInPrivateNetwork([] {
        // The table claims an interface this namespace (loopback only) does not have, so the
        // system has no route for its broadcast.
        const SpeakerLocator locator("10.1.2.3",
                                     Table({MakeIPv4InterfaceAddress("10.1.2.3", "255.255.255.0", "eth0")}),
                                     Host("0.0.0.0"));
        EXPECT_EQ(locator.GetBroadcastAddress().to_string(), "10.1.2.255");
        try {
            locator.SendBroadcast();
            ADD_FAILURE() << "no error";
        } catch (const DiscoveryError& e) {
            EXPECT_NE(std::string(e.what()).find("send_to"), std::string::npos) << e.what();
        }
    });
}

// SystemLocalAddressTable reads the namespace's real interfaces, so this covers the path the
// program itself takes.
TEST(SpeakerLocatorTest, ThisMachinesLoopbackBroadcastStaysOnLoopback) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2test::RunInPrivateNetwork([] {
        // The system's own table, as the panel reads it: 127.0.0.1/8 on lo.
        boost::asio::io_context io;
        udp::socket listener(io, udp::endpoint(boost::asio::ip::make_address_v4("127.255.255.255"), 38000));
        const SpeakerLocator locator("127.0.0.1", std::make_shared<SystemLocalAddressTable>(),
                                     Host("0.0.0.0"));
        EXPECT_EQ(locator.GetBroadcastAddress().to_string(), "127.255.255.255");
        ASSERT_NO_THROW(locator.SendBroadcast());
        const auto received = ReceiveOne(listener);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->first, "QVR;CONTAVAIL;127.0.0.1,38001;237");
        // A loopback sender address shows that the datagram left by lo and went nowhere else.
        EXPECT_TRUE(received->second.address().is_loopback()) << received->second.address().to_string();
    });
}

}  // namespace

namespace {

// The default lookup is process-wide state, used only when no lookup is passed. It is reset to
// nullptr straight after each construction so other tests never see it. The checks after the reset
// still pass, so the lookup is applied during construction.
TEST(SpeakerLocatorTest, TheDefaultHostLookupCanBeReplaced) {
    SpeakerLocator::SetDefaultHostLookup([] { return std::string("10.4.4.4"); });
    const SpeakerLocator replaced("", Table(kHome));
    SpeakerLocator::SetDefaultHostLookup(nullptr);
    EXPECT_EQ(replaced.local_ip, "10.4.4.4");
    EXPECT_EQ(replaced.host_ip, "10.4.4.4");
    // A lookup given to the locator wins over the default.
    SpeakerLocator::SetDefaultHostLookup([] { return std::string("10.4.4.4"); });
    // A lookup passed to the constructor takes precedence over the process-wide default.
    const SpeakerLocator own("", Table(kHome), Host("192.168.1.10"));
    SpeakerLocator::SetDefaultHostLookup(nullptr);
    EXPECT_EQ(own.local_ip, "192.168.1.10");
}

}  // namespace
