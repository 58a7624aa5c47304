// The emulator's own checks: it must refuse what the real bootloader refuses, or the
// programmer's tests would prove nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "bootloader_model.h"
#include "pty_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the bytes one at a time, as a serial line delivers them, and joins every reply in order,
// so the result is the whole stream a host would read back for `in`.
Bytes FeedAll(bootemu::BootloaderModel& model, const Bytes& in) {
    Bytes out;
    for (std::uint8_t b : in) {
        auto reply = model.Feed(b);
        out.insert(out.end(), reply.begin(), reply.end());
    }
    return out;
}

// Each row gets a new model, so nothing carries from one exchange to the next; 0x79 is the
// acknowledgement and 0x1F the refusal. In read_two_bytes, 0x11 and its complement 0xEE are acked,
// then the address 0x08000000 with its checksum 0x08, then the count 0x01 (one less than the two
// bytes wanted) with 0xFE, and two bytes of untouched flash, 0xFF 0xFF, follow.
TEST(BootloaderModel, ExchangesFromTheProtocolDescription) {
    struct Row {
        const char* name;
        Bytes in;  // after the SYNC
        Bytes out;
    };
    // Checksums are the XOR of the bytes they cover: for 0x1FFF7A22 it is 0x1F^0xFF^0x7A^0x22 =
    // 0xB8, and a mass erase's 0xFF 0xFF gives 0x00, so the rows ending in 0x09, 0x13 or 0x01 are
    // wrong on purpose.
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
        // The flash size register of an STM32F4 (0x1FFF7A22): 1024 KiB, low byte first.
        {"read_flash_size",
         {0x11, 0xEE, 0x1F, 0xFF, 0x7A, 0x22, 0xB8, 0x01, 0xFE},
         {0x79, 0x79, 0x79, 0x00, 0x04}},
        {"read_beyond_flash_size",
         {0x11, 0xEE, 0x1F, 0xFF, 0x7A, 0x22, 0xB8, 0x02, 0xFD},
         {0x79, 0x79, 0x1F}},
        {"no_write_to_flash_size", {0x31, 0xCE, 0x1F, 0xFF, 0x7A, 0x22, 0xB8}, {0x79, 0x1F}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::BootloaderModel model;
        // The 0x55 draws nothing and the 0x7F then draws a single ack; the row's own bytes are fed
        // only after that.
        EXPECT_EQ(FeedAll(model, {0x55, 0x7F}), (Bytes{0x79}));  // noise before SYNC is ignored
        EXPECT_EQ(FeedAll(model, row.in), row.out);
    }
}

// Programming can only clear bits: a cell filled with 0xF0 and written with 0x3C holds 0xF0 & 0x3C
// = 0x30, and only the mass erase brings it back to 0xFF.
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

// Without the size register the read command is still acked, but the address 0x1FFF7A22 is then
// refused like any address outside the flash.
TEST(BootloaderModel, TellsNothingOfItsFlashWithoutTheSizeRegister) {
    bootemu::Config config;
    config.flash_size_register.reset();
    bootemu::BootloaderModel model(config);
    FeedAll(model, {0x7F});
    EXPECT_EQ(FeedAll(model, {0x11, 0xEE, 0x1F, 0xFF, 0x7A, 0x22, 0xB8}), (Bytes{0x79, 0x1F}));
}

// What a host that leaves mid-frame leaves behind shows: the tests of the programmer's ending
// check that none does.
TEST(BootloaderModel, KnowsWhetherAFrameWasLeftHalfSent) {
    bootemu::BootloaderModel model;
    EXPECT_TRUE(model.BetweenCommands());
    FeedAll(model, {0x7F});
    EXPECT_TRUE(model.BetweenCommands());
    // This write frame stops after its count 0x03 (four bytes) and its first data byte; the next
    // four bytes finish it, 0x02 0x03 0x04 and the checksum 0x03^0x01^0x02^0x03^0x04 = 0x07. A
    // lone command byte then leaves a frame open again.
    FeedAll(model, {0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 0x01});
    EXPECT_FALSE(model.BetweenCommands());
    FeedAll(model, {0x02, 0x03, 0x04, 0x07});
    EXPECT_TRUE(model.BetweenCommands());
    FeedAll(model, {0x31});
    EXPECT_FALSE(model.BetweenCommands());
}

// The configured stray byte 0x00 follows the two acks, and the model is unsynced afterwards, so a
// get-id draws nothing until another 0x7F.
TEST(BootloaderModel, WriteUnprotectAcksTwiceThenWaitsForSync) {
    bootemu::Config config;
    config.faults.stray_byte_after_reset = 0x00;
    bootemu::BootloaderModel model(config);
    FeedAll(model, {0x7F});
    EXPECT_EQ(FeedAll(model, {0x73, 0x8C}), (Bytes{0x79, 0x79, 0x00}));
    EXPECT_FALSE(model.Synced());
    EXPECT_EQ(FeedAll(model, {0x02, 0xFD}), Bytes{});
}

// ---- the line's faults, through the pseudo-terminal as the programmer sees it ----

namespace line {

struct Host {
    // Opened without becoming the controlling terminal and without blocking, then set raw so the
    // terminal layer neither echoes nor rewrites the protocol's bytes.
    explicit Host(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    ~Host() { ::close(fd); }
    // True only when the whole frame went out in a single write.
    bool Send(const Bytes& bytes) { return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
    // What comes within `ms`; the read's error (0 for none, -1 for the end of the line) in
    // `error`.
    Bytes Receive(int ms, int* error = nullptr) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::uint8_t buffer[256];
            // Polls every 2 ms until `ms` has passed. EAGAIN only means nothing has arrived yet; a
            // read of 0 or any other error (EIO once the emulator hangs up) ends the loop at once
            // with what was gathered.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else if (n == 0 || errno != EAGAIN) {
                if (error)
                    *error = n == 0 ? -1 : errno;
                return got;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return got;
    }
    // SYNC, then a record written at 0x08000000.
    void SyncAndWrite() {
        // Each Receive swallows the acks of the step before it; the ack of the last part is left
        // unread for the caller.
        Send({0x7F});
        Receive(100);
        Send({0x31, 0xCE});
        Receive(50);
        Send({0x08, 0x00, 0x00, 0x00, 0x08});
        Receive(50);
        Send({0x00, 0x12, 0x12});
    }
    int fd;
};

TEST(PtyEmulatorFaults, FloodsStopsReadingAndHangsUpAfterTheWritesAsked) {
    {
        // The flood starts only after one completed write: the sync alone still gets its single
        // ack, and afterwards more than a thousand bytes arrive within 200 ms, every one of them
        // 0x79.
        bootemu::LineFaults flood;
        flood.flood_after_writes = 1;
        flood.flood_byte = 0x79;
        bootemu::PtyEmulator emulator({}, {}, flood);
        Host host(emulator.DevicePath());
        host.Send({0x7F});
        EXPECT_EQ(host.Receive(100), (Bytes{0x79}));  // nothing before the first write
        host.SyncAndWrite();
        const Bytes stream = host.Receive(200);
        EXPECT_GT(stream.size(), 1000u);
        EXPECT_EQ(std::count(stream.begin(), stream.end(), 0x79), static_cast<long>(stream.size()));
    }
    {
        // After one write the emulator stops reading the line, so its received count stays where
        // it was and the get-id goes unanswered.
        bootemu::LineFaults deaf;
        deaf.stop_reading_after_writes = 1;
        bootemu::PtyEmulator emulator({}, {}, deaf);
        Host host(emulator.DevicePath());
        host.SyncAndWrite();
        host.Receive(100);
        const auto before = emulator.BytesReceived();
        host.Send({0x02, 0xFD});
        EXPECT_TRUE(host.Receive(200).empty());
        EXPECT_EQ(emulator.BytesReceived(), before);
    }
    {
        // After one write the line hangs up; the host sees either EIO or an end of the line,
        // depending on how the pseudo-terminal reports it.
        bootemu::LineFaults unplug;
        unplug.unplug_after_writes = 1;
        bootemu::PtyEmulator emulator({}, {}, unplug);
        Host host(emulator.DevicePath());
        host.SyncAndWrite();
        int error = 0;
        host.Receive(300, &error);
        EXPECT_TRUE(emulator.Unplugged());
        EXPECT_TRUE(error == EIO || error == -1) << "the line did not hang up: " << error;
    }
}

TEST(PtyEmulatorFaults, AMassEraseTakesItsTime) {
    // The erase command is acked at once, but the final ack is held back for 300 ms: the first 100
    // ms bring nothing while Erasing() holds, and the next 400 ms bring the ack.
    bootemu::LineFaults slow;
    slow.erase_time = std::chrono::milliseconds(300);
    bootemu::PtyEmulator emulator({}, {}, slow);
    Host host(emulator.DevicePath());
    host.Send({0x7F});
    host.Receive(100);
    host.Send({0x44, 0xBB});
    EXPECT_EQ(host.Receive(100), (Bytes{0x79}));
    host.Send({0xFF, 0xFF, 0x00});
    EXPECT_TRUE(host.Receive(100).empty());
    EXPECT_TRUE(emulator.Erasing());
    EXPECT_EQ(host.Receive(400), (Bytes{0x79}));
    EXPECT_FALSE(emulator.Erasing());
}

}  // namespace line

}  // namespace
