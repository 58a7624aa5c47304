// The address layer: IPv4 text, broadcast addresses, the order of a table, and this
// machine's table read in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/local_addresses.h"
#include "support/netns.h"

namespace {

// One table row: the text given to ParseIPv4 and the value expected, or nullopt when the text must
// be refused.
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

// std::invalid_argument is thrown when either the address text or the mask text fails to parse.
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
    });
}

}  // namespace
