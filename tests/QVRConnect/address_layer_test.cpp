// The addresses discovery may use, read from the address table of the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "QVRConnect/SpeakerLocator.h"
#include "failing_table.h"
#include "platform/local_addresses.h"
#include "support/netns.h"

namespace {

// A row holds the dot-separated parts of an IPv4 address as text, and whether IsPrivateIPv4Text
// should accept them.
struct PrivateRow {
    std::vector<std::string> parts;
    bool expected;
};

class IsPrivateIPv4TextTest : public testing::TestWithParam<PrivateRow> {};

TEST_P(IsPrivateIPv4TextTest, Decides) {
    const auto& row = GetParam();
    std::string joined;
    for (const auto& p : row.parts)
        joined += "[" + p + "]";
    // The parts are shown bracketed, as in [10][0][0][1], so an empty or extra part is visible in
    // a failure.
    EXPECT_EQ(IsPrivateIPv4Text(row.parts), row.expected) << joined;
}

// The rows show that the first part is judged as whole text: "010" is refused, while any 172 or
// 192 first part is accepted. Loopback, 169.254, 100.64 and 11 are refused, as are three parts,
// five parts or none.
INSTANTIATE_TEST_SUITE_P(
    Table, IsPrivateIPv4TextTest,
    testing::Values(PrivateRow{{"10", "0", "0", "1"}, true}, PrivateRow{{"192", "168", "1", "10"}, true},
                    PrivateRow{{"172", "15", "0", "1"}, true},  // every 172.x passes
                    PrivateRow{{"192", "0", "2", "1"}, true},   // every 192.x passes
                    PrivateRow{{"010", "0", "0", "1"}, false},  // compared as whole text
                    PrivateRow{{"127", "0", "0", "1"}, false}, PrivateRow{{"169", "254", "7", "7"}, false},
                    PrivateRow{{"100", "64", "0", "1"}, false}, PrivateRow{{"11", "0", "0", "1"}, false},
                    PrivateRow{{"10", "0", "0"}, false}, PrivateRow{{"10", "0", "0", "1", "5"}, false},
                    PrivateRow{{}, false}));

using discoverytest::FailingTable;

// Skipped where no private network can be made. Inside one, the only address the system table can
// give is that network's own loopback, and nothing must be offered.
TEST(GetLocalIPv4AddressesTest, NeverOffersLoopbackOfItsOwnNamespace) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2test::RunInPrivateNetwork(
        [] { EXPECT_TRUE(GetLocalIPv4Addresses(SystemLocalAddressTable()).empty()); });
}

TEST(GetLocalIPv4AddressesTest, KeepsUsableAddressesInNumericOrder) {
    const FixedLocalAddressTable table({
        MakeIPv4InterfaceAddress("192.168.1.10", "255.255.255.0", "eth0"),
        MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0", "lo"),
        MakeIPv4InterfaceAddress("172.15.0.1", "255.255.0.0", "eth1"),
        MakeIPv4InterfaceAddress("169.254.7.7", "255.255.0.0", "eth2"),
        MakeIPv4InterfaceAddress("100.64.0.1", "255.192.0.0", "tun0"),
        MakeIPv4InterfaceAddress("11.0.0.1", "255.0.0.0", "eth3"),
        MakeIPv4InterfaceAddress("10.0.0.10", "255.0.0.0", "eth4"),
        MakeIPv4InterfaceAddress("10.0.0.9", "255.0.0.0", "eth5"),
    });
    EXPECT_EQ(GetLocalIPv4Addresses(table),
              (std::vector<std::string>{"10.0.0.9", "10.0.0.10", "172.15.0.1", "192.168.1.10"}));
}

// Loopback alone, an empty table and a table whose read fails all give an empty list; a failure
// neither throws nor returns partial results.
TEST(GetLocalIPv4AddressesTest, EmptyWhenNothingUsableOrTheTableFails) {
    EXPECT_TRUE(
        GetLocalIPv4Addresses(FixedLocalAddressTable({MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0")}))
            .empty());
    EXPECT_TRUE(GetLocalIPv4Addresses(FixedLocalAddressTable({})).empty());
    EXPECT_TRUE(GetLocalIPv4Addresses(FailingTable()).empty());
}

TEST(GetLocalIPv4AddressesTest, UsesTheReplacedProcessTable) {
    SetLocalAddressTable(std::make_shared<FixedLocalAddressTable>(
        std::vector<IPv4InterfaceAddress>{MakeIPv4InterfaceAddress("10.9.8.7", "255.255.255.0")}));
    // The result is captured before the replaced process table is cleared, so later tests do not
    // see the fixed table.
    const auto addresses = GetLocalIPv4Addresses();
    SetLocalAddressTable(nullptr);
    EXPECT_EQ(addresses, std::vector<std::string>{"10.9.8.7"});
}

// The address discovery starts with: a chosen loopback address is kept when the PC holds it,
// anything else the PC cannot use gives way to its first private address.
struct ChoiceRow {
    // Becomes the test's name through the generator given to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::vector<IPv4InterfaceAddress> table;
    const char* configured;
    const char* expected;  // "" : no address to discover with
};

class ChooseDiscoveryAddressTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(ChooseDiscoveryAddressTest, Chooses) {
    const ChoiceRow& row = GetParam();
    EXPECT_EQ(ChooseDiscoveryAddress(FixedLocalAddressTable(row.table), row.configured), row.expected);
}

// These three interface rows are shared by the choice rows and GetDiscoveryAddresses. A /32 mask
// on wg0 still counts as a private address.
const IPv4InterfaceAddress kLo = MakeIPv4InterfaceAddress("127.0.0.1", "255.0.0.0", "lo");
const IPv4InterfaceAddress kEth = MakeIPv4InterfaceAddress("192.168.1.10", "255.255.255.0", "eth0");
const IPv4InterfaceAddress kWg = MakeIPv4InterfaceAddress("10.20.30.40", "255.255.255.255", "wg0");

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseDiscoveryAddressTest,
    testing::Values(ChoiceRow{"LoopbackKeptBesideAPrivateAddress", {kLo, kEth}, "127.0.0.1", "127.0.0.1"},
                    ChoiceRow{"LoopbackKeptWithoutAnyPrivateAddress", {kLo}, "127.0.0.1", "127.0.0.1"},
                    ChoiceRow{"LoopbackNoInterfaceHoldsGivesWay", {kLo, kEth}, "127.0.0.2", "192.168.1.10"},
                    ChoiceRow{"LoopbackNoInterfaceHoldsAndNothingElse", {kLo}, "127.0.0.2", ""},
                    ChoiceRow{
                        "LoopbackNotStrictlyWrittenGivesWay", {kLo, kEth}, "127.000.0.1", "192.168.1.10"},
                    ChoiceRow{"PrivateAddressKept", {kLo, kWg, kEth}, "192.168.1.10", "192.168.1.10"},
                    ChoiceRow{"AddressThePCNoLongerHasGivesWay", {kLo, kWg, kEth}, "10.9.9.9", "10.20.30.40"},
                    ChoiceRow{"EmptyTakesTheFirstPrivate", {kLo, kEth, kWg}, "", "10.20.30.40"},
                    ChoiceRow{"EmptyWithOnlyLoopbackHasNone", {kLo}, "", ""},
                    ChoiceRow{"NoTable", {}, "127.0.0.1", ""}),
    [](const testing::TestParamInfo<ChoiceRow>& info) { return std::string(info.param.name); });

// A kept loopback address is appended after every private address, and a configured private
// address adds no entry. A failing table gives nothing, even for a configured loopback.
TEST(GetDiscoveryAddressesTest, OffersAKeptLoopbackAddressAfterThePrivateOnes) {
    const FixedLocalAddressTable table({kLo, kEth, kWg});
    EXPECT_EQ(GetDiscoveryAddresses(table, "127.0.0.1"),
              (std::vector<std::string>{"10.20.30.40", "192.168.1.10", "127.0.0.1"}));
    EXPECT_EQ(GetDiscoveryAddresses(table, "192.168.1.10"),
              (std::vector<std::string>{"10.20.30.40", "192.168.1.10"}));
    EXPECT_TRUE(GetDiscoveryAddresses(FailingTable(), "127.0.0.1").empty());
}

}  // namespace
