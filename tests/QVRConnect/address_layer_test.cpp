// The platform address layer and the address list of the locator.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "QVRConnect/SpeakerLocator.h"
#include "failing_table.h"
#include "platform/local_addresses.h"
#include "support/netns.h"

namespace {

struct ParseRow {
    const char* text;
    std::optional<std::uint32_t> expected;
};

class ParseIPv4Test : public testing::TestWithParam<ParseRow> {};

TEST_P(ParseIPv4Test, Reads) {
    const auto& row = GetParam();
    EXPECT_EQ(ParseIPv4(row.text), row.expected) << "text \"" << row.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseIPv4Test,
    testing::Values(ParseRow{"192.168.1.10", 0xC0A8010Au}, ParseRow{"0.0.0.0", 0u},
                    ParseRow{"255.255.255.255", 0xFFFFFFFFu}, ParseRow{"10.211.7.1", 0x0AD30701u},
                    ParseRow{"256.1.1.1", std::nullopt}, ParseRow{"1.2.3", std::nullopt},
                    ParseRow{"1.2.3.4.5", std::nullopt}, ParseRow{"1.2.3.", std::nullopt},
                    ParseRow{" 1.2.3.4", std::nullopt}, ParseRow{"1.2.3.4 ", std::nullopt},
                    ParseRow{"010.1.1.1", std::nullopt}, ParseRow{"1..2.3", std::nullopt},
                    ParseRow{"1.2.3.1000", std::nullopt}, ParseRow{"a.b.c.d", std::nullopt},
                    ParseRow{"", std::nullopt}, ParseRow{"-1.2.3.4", std::nullopt}));

TEST(FormatIPv4Test, WritesDottedDecimal) {
    EXPECT_EQ(FormatIPv4(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(FormatIPv4(0u), "0.0.0.0");
    EXPECT_EQ(FormatIPv4(0xFFFFFFFFu), "255.255.255.255");
}

struct BroadcastRow {
    const char* address;
    const char* mask;
    const char* broadcast;
};

class BroadcastAddressOfTest : public testing::TestWithParam<BroadcastRow> {};

TEST_P(BroadcastAddressOfTest, SetsTheHostBits) {
    const auto& row = GetParam();
    EXPECT_EQ(FormatIPv4(BroadcastAddressOf(*ParseIPv4(row.address), *ParseIPv4(row.mask))), row.broadcast)
        << row.address << " mask " << row.mask;
}

INSTANTIATE_TEST_SUITE_P(Table, BroadcastAddressOfTest,
                         testing::Values(BroadcastRow{"192.168.1.10", "255.255.255.0", "192.168.1.255"},
                                         BroadcastRow{"192.168.1.10", "255.255.255.255", "192.168.1.10"},
                                         BroadcastRow{"10.1.2.3", "255.0.0.0", "10.255.255.255"},
                                         BroadcastRow{"172.16.5.4", "255.255.240.0", "172.16.15.255"},
                                         BroadcastRow{"10.1.2.3", "0.0.0.0", "255.255.255.255"}));

TEST(SortByAddressTest, SortsNumericallyNotAsText) {
    const auto sorted = SortByAddress({MakeIPv4InterfaceAddress("10.0.0.10", "255.0.0.0"),
                                       MakeIPv4InterfaceAddress("192.168.1.10", "255.255.255.0"),
                                       MakeIPv4InterfaceAddress("10.0.0.9", "255.0.0.0"),
                                       MakeIPv4InterfaceAddress("9.1.1.1", "255.0.0.0")});
    std::vector<std::string> texts;
    for (const auto& row : sorted)
        texts.push_back(FormatIPv4(row.address));
    EXPECT_EQ(texts, (std::vector<std::string>{"9.1.1.1", "10.0.0.9", "10.0.0.10", "192.168.1.10"}));
}

TEST(MakeIPv4InterfaceAddressTest, RefusesText) {
    EXPECT_THROW(MakeIPv4InterfaceAddress("1.2.3", "255.0.0.0"), std::invalid_argument);
    EXPECT_THROW(MakeIPv4InterfaceAddress("1.2.3.4", "mask"), std::invalid_argument);
}

TEST(SystemLocalAddressTableTest, ReadsLoopbackOfItsOwnNamespace) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2test::RunInPrivateNetwork([] {
        const auto rows = SystemLocalAddressTable().ReadIPv4Table();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(FormatIPv4(rows[0].address), "127.0.0.1");
        EXPECT_EQ(FormatIPv4(rows[0].netmask), "255.0.0.0");
        EXPECT_EQ(rows[0].interface_name, "lo");
        // Loopback is never offered for discovery.
        EXPECT_TRUE(GetLocalIPv4Addresses(SystemLocalAddressTable()).empty());
    });
}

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
    EXPECT_EQ(IsPrivateIPv4Text(row.parts), row.expected) << joined;
}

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
    const auto addresses = GetLocalIPv4Addresses();
    SetLocalAddressTable(nullptr);
    EXPECT_EQ(addresses, std::vector<std::string>{"10.9.8.7"});
}

// The address discovery starts with: a chosen loopback address is kept when the PC holds it,
// anything else the PC cannot use gives way to its first private address.
struct ChoiceRow {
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

TEST(GetDiscoveryAddressesTest, OffersAKeptLoopbackAddressAfterThePrivateOnes) {
    const FixedLocalAddressTable table({kLo, kEth, kWg});
    EXPECT_EQ(GetDiscoveryAddresses(table, "127.0.0.1"),
              (std::vector<std::string>{"10.20.30.40", "192.168.1.10", "127.0.0.1"}));
    EXPECT_EQ(GetDiscoveryAddresses(table, "192.168.1.10"),
              (std::vector<std::string>{"10.20.30.40", "192.168.1.10"}));
    EXPECT_TRUE(GetDiscoveryAddresses(FailingTable(), "127.0.0.1").empty());
}

}  // namespace
