// The emulator's own checks: it must refuse what the real bootloader refuses, or the
// programmer's tests would prove nothing.
#include <gtest/gtest.h>

#include "bootloader_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FeedAll(bootemu::BootloaderModel& model, const Bytes& in) {
    Bytes out;
    for (std::uint8_t b : in) {
        auto reply = model.Feed(b);
        out.insert(out.end(), reply.begin(), reply.end());
    }
    return out;
}

TEST(BootloaderModel, ExchangesFromTheProtocolDescription) {
    struct Row {
        const char* name;
        Bytes in;  // after the SYNC
        Bytes out;
    };
    const Row rows[] = {
        {"get_version", {0x01, 0xFE}, {0x79, 0x31, 0x00, 0x00, 0x79}},
        {"get_id", {0x02, 0xFD}, {0x79, 0x01, 0x04, 0x13, 0x79}},
        {"bad_complement", {0x02, 0x02}, {0x1F}},
        {"unknown_command", {0x21, 0xDE}, {0x1F}},
        {"read_bad_address_checksum", {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x09}, {0x79, 0x1F}},
        {"read_outside_flash", {0x11, 0xEE, 0x20, 0x00, 0x00, 0x00, 0x20}, {0x79, 0x1F}},
        {"read_two_bytes",
         {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x01, 0xFE},
         {0x79, 0x79, 0x79, 0xFF, 0xFF}},
        {"write_bad_data_checksum",
         {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x12, 0x13},
         {0x79, 0x79, 0x1F}},
        {"write_one_byte", {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x12, 0x12}, {0x79, 0x79, 0x79}},
        {"mass_erase", {0x44, 0xBB, 0xFF, 0xFF, 0x00}, {0x79, 0x79}},
        {"mass_erase_bad_checksum", {0x44, 0xBB, 0xFF, 0xFF, 0x01}, {0x79, 0x1F}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::BootloaderModel model;
        EXPECT_EQ(FeedAll(model, {0x55, 0x7F}), (Bytes{0x79}));  // noise before SYNC is ignored
        EXPECT_EQ(FeedAll(model, row.in), row.out);
    }
}

TEST(BootloaderModel, ProgrammingClearsBitsOnlyEraseSetsThem) {
    bootemu::Config config;
    config.initial_fill = 0xF0;
    bootemu::BootloaderModel model(config);
    FeedAll(model, {0x7F});
    EXPECT_EQ(FeedAll(model, {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x3C, 0x3C}),
              (Bytes{0x79, 0x79, 0x79}));
    EXPECT_EQ(model.FlashByte(0x08000000u), 0x30);
    FeedAll(model, {0x44, 0xBB, 0xFF, 0xFF, 0x00});
    EXPECT_EQ(model.FlashByte(0x08000000u), 0xFF);
}

TEST(BootloaderModel, WriteUnprotectAcksTwiceThenWaitsForSync) {
    bootemu::Config config;
    config.faults.stray_byte_after_reset = 0x00;
    bootemu::BootloaderModel model(config);
    FeedAll(model, {0x7F});
    EXPECT_EQ(FeedAll(model, {0x73, 0x8C}), (Bytes{0x79, 0x79, 0x00}));
    EXPECT_FALSE(model.Synced());
    EXPECT_EQ(FeedAll(model, {0x02, 0xFD}), Bytes{});
}

}  // namespace
