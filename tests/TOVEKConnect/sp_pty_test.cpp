// The protocol module through the real serial-port layer against the bootloader emulator
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "TOVEKConnect/asio_serial_link.h"
#include "TOVEKConnect/sp.h"
#include "pty_emulator.h"
#include "tovek_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

SpTimings Quick() {
    SpTimings t;
    t.reply_timeout = std::chrono::milliseconds(1000);
    t.long_timeout = std::chrono::milliseconds(3000);
    t.sync_pause = std::chrono::milliseconds(1);
    t.dtr_pulse = std::chrono::milliseconds(1);
    return t;
}

using tovektest::ErrorOf;

TEST(SpOnPty, GetAndGetIdDescribeTheBootloader) {
    bootemu::PtyEmulator emulator;
    AsioSerialLink link(emulator.DevicePath());
    SP sp(link, Quick());
    sp.EnterBootloader();  // a pseudo-terminal has no modem lines: refused and ignored
    sp.start_dataframe();
    const BootloaderInfo info = sp.Get();
    EXPECT_EQ(info.version, 0x31);
    EXPECT_EQ(info.commands, (Bytes{0x00, 0x01, 0x02, 0x11, 0x31, 0x44, 0x73, 0x92}));
    EXPECT_EQ(sp.GetID(), (Bytes{0x04, 0x13}));
}

// A bootloader that sends each byte of its answers 0.9 s after the one before: each byte comes
// within the bootloader's 1 s, but a reply part of two bytes misses its deadline while its bytes
// still come. It is told as late, not as a reply that ended short.
TEST(SpOnPty, AReplyStillComingAfterItsDeadlineIsToldAsLate) {
    struct Row {
        const char* name;
        std::function<void(SP&)> ask;
        const char* told;
    };
    const std::vector<Row> rows = {
        {"Get", [](SP& sp) { sp.Get(); }, kSpGetReplyLate},
        {"Get ID", [](SP& sp) { sp.GetID(); }, kSpGetIdReplyLate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::LinkTiming slow;
        slow.byte_gap = std::chrono::milliseconds(900);
        bootemu::PtyEmulator emulator({}, slow);
        AsioSerialLink link(emulator.DevicePath());
        SpTimings timings = Quick();
        timings.reply_timeout = SpTimings{}.reply_timeout;
        SP sp(link, timings);
        sp.start_dataframe();
        EXPECT_EQ(ErrorOf([&] { row.ask(sp); }), row.told);
    }
}

TEST(SpOnPty, WrittenBytesReadBackAfterErase) {
    bootemu::Config config;
    config.initial_fill = 0x00;
    bootemu::PtyEmulator emulator(config);
    AsioSerialLink link(emulator.DevicePath());
    SP sp(link, Quick());
    sp.start_dataframe();
    sp.ExtendedErase();
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(255 - i);
    sp.WriteMemory(0x08001000u, data.data(), 256);
    EXPECT_EQ(sp.Cmd_Read(0x08001000u, 256), data);
    EXPECT_EQ(sp.Cmd_Read(0x08001100u, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SpOnPty, WriteUnprotectResetsSoTheNextCommandNeedsASync) {
    bootemu::PtyEmulator emulator;
    AsioSerialLink link(emulator.DevicePath());
    SpTimings timings = Quick();
    timings.reply_timeout = std::chrono::milliseconds(100);
    SP sp(link, timings);
    sp.start_dataframe();
    EXPECT_TRUE(sp.WriteUnprotect());
    EXPECT_EQ(ErrorOf([&] { sp.GetID(); }), kSpeakerTimeoutMessage);
    sp.start_dataframe();
    EXPECT_EQ(sp.GetID(), (Bytes{0x04, 0x13}));
}

TEST(SpOnPty, ReadProtectionRefusesReadsUntilReadoutUnprotect) {
    bootemu::Config config;
    config.initial_fill = 0x5A;
    config.faults.read_protected = true;
    bootemu::PtyEmulator emulator(config);
    AsioSerialLink link(emulator.DevicePath());
    SP sp(link, Quick());
    sp.start_dataframe();
    EXPECT_EQ(ErrorOf([&] { sp.Cmd_Read(0x08000000u, 4); }), "Initial command failed 31");
    EXPECT_TRUE(sp.ReadoutUnprotect());
    sp.start_dataframe();
    // Lifting the protection took the old contents with it.
    EXPECT_EQ(sp.Cmd_Read(0x08000000u, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SpOnPty, NackAtAChosenStage) {
    struct Row {
        std::uint8_t command;
        int stage;
        std::string error;
    };
    const Row rows[] = {
        {0x11, 0, "Initial command failed 31"},
        {0x11, 1, "Address failed, 31"},
        {0x11, 2, "got nack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        bootemu::Config config;
        config.faults.nack_command = row.command;
        config.faults.nack_stage = row.stage;
        bootemu::PtyEmulator emulator(config);
        AsioSerialLink link(emulator.DevicePath());
        SP sp(link, Quick());
        sp.start_dataframe();
        EXPECT_EQ(ErrorOf([&] { sp.Cmd_Read(0x08000000u, 16); }), row.error);
    }
}

// The serial-port layer on a bare pseudo-terminal whose master the test drives.
struct RawPty : testing::Test {
    int master = -1;
    int slave = -1;
    std::string path;
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    void TearDown() override {
        ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

TEST_F(RawPty, ReadWithTimeoutReturnsWhatCameAndTimesOutOnWhatDidNot) {
    AsioSerialLink link(path);
    const std::uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(::write(master, three, 3), 3);
    std::uint8_t got[3] = {};
    link.ReadWithTimeout(got, std::chrono::milliseconds(2000));
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{1, 2, 3}));

    ASSERT_EQ(::write(master, three, 1), 1);
    std::uint8_t two[2] = {};
    EXPECT_THROW(link.ReadWithTimeout(two, std::chrono::milliseconds(50)), SerialTimeoutError);

    // The port stays usable after a read ran out of time.
    ASSERT_EQ(::write(master, three + 1, 2), 2);
    link.ReadWithTimeout(two, std::chrono::milliseconds(2000));
    EXPECT_EQ(Bytes(two, two + 2), (Bytes{2, 3}));
}

TEST_F(RawPty, WritesGoOutWholeWithTheLineSettings) {
    AsioSerialLink link(path);
    const Bytes frame = {0x08, 0x00, 0x10, 0x00, 0x18};
    link.Write(frame, std::chrono::milliseconds(2000));
    std::uint8_t got[5] = {};
    std::size_t have = 0;
    for (int tries = 0; tries < 200 && have < 5; ++tries) {
        const ssize_t n = ::read(master, got + have, 5 - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(Bytes(got, got + have), frame);
    // A pseudo-terminal keeps the speed and character size; it has no parity to keep.
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
}

// A device that stops reading: the line's queue fills and a write ends at its deadline
// instead of blocking the run (and with it the window's ending) for ever.
TEST_F(RawPty, AWriteNobodyTakesEndsAtItsDeadline) {
    AsioSerialLink link(path);
    const Bytes frame(258, 0x55);
    int written = 0;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    for (; written < 100000 && error.empty(); ++written) {
        try {
            link.Write(frame, std::chrono::milliseconds(100));
        } catch (const SerialWriteTimeoutError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "The speaker did not take the data sent to it in the requested timeout period.")
        << written << " frames went";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // What the other end never took does not hold the close either (the destructor here).
}

// The other end hangs up (a bridge unplugged): reads and writes say so at once, not as a
// time-out.
TEST_F(RawPty, AHungUpLineIsNamedAsAPortThatWentAway) {
    AsioSerialLink link(path);
    const std::uint8_t two[2] = {7, 8};
    ASSERT_EQ(::write(master, two, 2), 2);
    for (int i = 0; i < 100 && link.Pending() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(link.Pending(), 2u);
    link.DiscardInput();
    EXPECT_EQ(link.Pending(), 0u);
    ::close(master);
    master = -1;
    std::uint8_t got[1] = {};
    const auto start = std::chrono::steady_clock::now();
    const std::string read_error = ErrorOf([&] { link.ReadWithTimeout(got, std::chrono::seconds(5)); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "waited for the deadline";
    EXPECT_EQ(read_error.rfind("The speaker's serial port went away (unplugged or closed): ", 0), 0u)
        << read_error;
    const std::string write_error = ErrorOf([&] { link.Write(Bytes{0x7F}, std::chrono::milliseconds(500)); });
    EXPECT_EQ(write_error.rfind("The speaker's serial port went away (unplugged or closed): ", 0), 0u)
        << write_error;
}

TEST(AsioSerialLinkSettings, Are115200EightEvenOneWithoutFlowControl) {
    using base = boost::asio::serial_port_base;
    const AsioSerialLink::LineSettings settings;
    EXPECT_EQ(settings.baud.value(), 115200u);
    EXPECT_EQ(settings.data_bits.value(), 8u);
    EXPECT_EQ(settings.parity.value(), base::parity::even);
    EXPECT_EQ(settings.stop.value(), base::stop_bits::one);
    EXPECT_EQ(settings.flow.value(), base::flow_control::none);
}

TEST_F(RawPty, PortIsHeldExclusivelyUntilClosed) {
    {
        AsioSerialLink first(path);
        try {
            AsioSerialLink second(path);
            ADD_FAILURE() << "second open succeeded";
        } catch (const boost::system::system_error& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.rfind("lock: ", 0) == 0 || what.rfind("open: ", 0) == 0) << what;
        }
    }
    EXPECT_NO_THROW(AsioSerialLink again(path));
}

TEST(AsioSerialLinkNames, BareNamesLiveInDev) {
    EXPECT_EQ(AsioSerialLink::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(AsioSerialLink::DevicePath("/dev/pts/3"), "/dev/pts/3");
}

}  // namespace
