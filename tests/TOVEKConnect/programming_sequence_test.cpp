// Whole programming runs against the bootloader emulator on a pseudo-terminal: from a HEX
// file on disk, through the real serial-port layer, to the emulator's flash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "TOVEKConnect/asio_serial_link.h"
#include "TOVEKConnect/programming_sequence.h"
#include "pty_emulator.h"
#include "recording_sink.h"
#include "support/hex_fixture.h"
#include "support/test_support.h"
#include "tovek_test_support.h"

namespace {

using tovektest::kTimeout;
namespace fs = std::filesystem;

// Every wait is shortened so that a full run against the emulator stays quick. Tests that need a
// silent or slow speaker to fail sooner lower reply_timeout further on the returned copy.
ProgrammingOptions FastOptions() {
    ProgrammingOptions o;
    o.timings.reply_timeout = std::chrono::milliseconds(1000);
    o.timings.long_timeout = std::chrono::milliseconds(3000);
    o.timings.sync_pause = std::chrono::milliseconds(2);
    o.timings.dtr_pulse = std::chrono::milliseconds(1);
    o.pause = std::chrono::milliseconds(1);
    return o;
}

// The events of a run that got as far as the port, up to the erase.
std::vector<std::string> Opening() {
    return {Status("Loading firmware file"), Status("Connecting to speaker"), Status("Erasing memory")};
}

std::string OutsideFlash(int line, const std::string& at, const std::string& last) {
    return "The specified file holds data outside the speaker's flash memory (line " + std::to_string(line) +
           " writes at " + at + "; the flash is 0x08000000 to " + last + ").";
}

// Each test gets a temporary directory for its HEX files and a sink. The sink records status,
// progress and done events as strings, which are compared with the Status, Progress and Done
// helpers.
struct SequenceFixture : testing::Test {
    vn2test::TempDir dir;
    RecordingSink sink;

    // Writing the same name twice overwrites the file; the 32 MiB test relies on this on each pass
    // of its loop.
    std::string WriteHex(const std::string& text, const std::string& name = "firmware.hex") {
        const auto path = dir / name;
        vn2test::WriteFile(path, text);
        return path.string();
    }

    // An untouched byte reads 0x00 here and an erased one reads 0xFF. FlashByte(0x08000000)
    // therefore tells whether a run reached the erase.
    static bootemu::Config OldFirmwareConfig() {
        bootemu::Config config;
        config.flash_size = 128 * 1024;
        config.initial_fill = 0x00;  // an old image: programming over it without erase fails
        return config;
    }
};

// Each phase opens with Progress(-1, n) and then reports one step per record. Only programming
// closes with Progress(n, n); verifying goes straight to the Complete status.
TEST_F(SequenceFixture, SuccessfulRunReportsEveryStageAndLeavesTheImageInFlash) {
    bootemu::PtyEmulator emulator(OldFirmwareConfig());
    // 24 × 16 = 384 bytes, split by Image into 16-byte records, gives the 24 records counted
    // below.
    const auto image = hexfix::Pattern(24 * 16, 3);
    const std::string path = WriteHex(hexfix::Image(0x08004000u, image, 16));
    ProgramSpeaker(sink, emulator.DevicePath(), path, FastOptions());

    const int n = 24;
    std::vector<std::string> expected = Opening();
    expected.push_back(Status("Programming"));
    expected.push_back(Progress(-1, n));
    for (int i = 0; i < n; ++i)
        expected.push_back(Progress(i, n));
    expected.push_back(Progress(n, n));
    expected.push_back(Status("Verifying"));
    expected.push_back(Progress(-1, n));
    for (int i = 0; i < n; ++i)
        expected.push_back(Progress(i, n));
    expected.push_back(Status("Complete"));
    expected.push_back(Done(0, "Programming successful!"));
    EXPECT_EQ(sink.events, expected);

    emulator.WithModel([&](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.FlashRange(0x08004000u, image.size()), image);
        EXPECT_EQ(model.FlashByte(0x08000000u), 0xFF);  // erased, not the old image
        EXPECT_EQ(model.Stats().mass_erases, 1);
        EXPECT_EQ(model.Stats().writes, n);
        EXPECT_EQ(model.Stats().reads, n);
        // The model should count one mass erase, one write and one read per record, and a single
        // reset.
        EXPECT_EQ(model.Stats().resets, 1);  // the one after Write Unprotect
    });
}

// Only a regular file is read, and nothing waits on the file: a FIFO without a writer would
// hold the open (and with it the window's ending) for ever. The status follows the outcome.
TEST_F(SequenceFixture, AFileThatCannotBeTakenEndsTheRunBeforeThePort) {
    // Nothing ever writes into the FIFO. A run that opened it in blocking mode would hang here and
    // break the 5-second bound below.
    ASSERT_EQ(::mkfifo((dir / "fifo.hex").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.hex");
    const std::string big = WriteHex("", "big.hex");
    // The zero bytes added by the resize do not matter: the size alone must refuse the file.
    fs::resize_file(big, kProgramMaxFileBytes + 1);
    const std::pair<std::string, std::string> rows[] = {
        {(dir / "absent.hex").string(), "No such file or directory"},
        {(dir / "fifo.hex").string(), "it is a FIFO (named pipe), not a regular file"},
        {(dir / "folder.hex").string(), "it is a folder, not a regular file"},
        {big, "it is larger than 32 MiB"},
    };
    for (const auto& [path, why] : rows) {
        SCOPED_TRACE(path);
        bootemu::PtyEmulator emulator;
        RecordingSink run;
        const auto start = std::chrono::steady_clock::now();
        ProgramSpeaker(run, emulator.DevicePath(), path, FastOptions());
        // The bound catches a run that blocks on the FIFO or reads the whole oversized file.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(run.events,
                  (std::vector<std::string>{Status("Loading firmware file"), Status("Error"),
                                            Done(2, "Unable to open file " + path + " (" + why + ").")}));
        // Zero bytes received shows that the port was never written to for any of these failures.
        EXPECT_EQ(emulator.BytesReceived(), 0u);
    }
}

// The bound on a firmware file's size is 32 MiB: a valid image followed (after its end-of-file
// record, where the reader stops) by padding to exactly 32 MiB programs the speaker; the same
// one byte longer is refused before the port opens, nothing sent.
TEST_F(SequenceFixture, AFileOf32MiBIsProgrammedAndOneByteMoreIsNot) {
    // Twenty 16-byte records, one more than the nineteen refused in the next test.
    const std::string hex = hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16);
    constexpr std::uint64_t mib32 = 32ull * 1024 * 1024;
    for (const std::uint64_t size : {mib32, mib32 + 1}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::string path = WriteHex(hex, "padded.hex");
        // Zero bytes pad the file after its end-of-file record. Only the file size changes between
        // the two passes.
        fs::resize_file(path, size);  // sparse: nothing is written
        bootemu::PtyEmulator emulator;
        RecordingSink run;
        ProgramSpeaker(run, emulator.DevicePath(), path, FastOptions());
        ASSERT_FALSE(run.events.empty());
        if (size == mib32) {
            EXPECT_EQ(run.events.back(), Done(0, "Programming successful!"));
            emulator.WithModel([](bootemu::BootloaderModel& model) { EXPECT_EQ(model.Stats().writes, 20); });
        } else {
            // rfind(prefix, 0) == 0 checks that the event starts with the prefix; the bracketed
            // reason after the path is not fixed here.
            EXPECT_EQ(run.events.back().rfind(Done(2, "Unable to open file " + path), 0), 0u)
                << run.events.back();
            EXPECT_EQ(emulator.BytesReceived(), 0u);
        }
    }
}

TEST_F(SequenceFixture, FileFailuresComeBeforeThePortIsOpened) {
    struct Row {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string image = hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16);
    const std::string eof = ":00000001FF\n";
    // These content refusals come out as done code 4 with the "Programming error: " prefix, still
    // before the port opens. The tops read 0x0FFFFFFF because at this point only the flash region
    // is checked.
    const Row rows[] = {
        {"nineteen_records", hexfix::Image(0x08000000u, hexfix::Pattern(19 * 16), 16),
         "The specified file does not appear to be a valid firmware file."},
        {"bad_checksum", ":020000040800F2\n:0410000001020304E3\n",
         "The specified file has an invalid checksum."},
        // Option bytes, system memory and RAM are not firmware: nothing may be erased for them.
        {"option_bytes", hexfix::Image(0x1FFFC000u, hexfix::Pattern(20 * 16), 16),
         OutsideFlash(2, "0x1FFFC000", "0x0FFFFFFF")},
        {"ram", hexfix::Image(0x20000000u, hexfix::Pattern(20 * 16), 16),
         OutsideFlash(2, "0x20000000", "0x0FFFFFFF")},
        {"below_flash", hexfix::Image(0x07FFFF00u, hexfix::Pattern(20 * 16), 16),
         OutsideFlash(2, "0x07FFFF00", "0x0FFFFFFF")},
        // The same record twice (the image's first, at line 2, again at its end).
        {"overlapping", image.substr(0, image.size() - eof.size()) + image.substr(image.find('\n') + 1),
         "The specified file writes the same flash memory twice (line 22 overlaps line 2)."},
        // One line of 2 MB: refused by its number, not read into a message.
        {"overlong_line",
         image.substr(0, image.find('\n') + 1) + ":" + std::string(2 * 1024 * 1024, 'A') + "\n",
         "The specified file does not appear to be a valid firmware file. (Line 2 is longer than a record "
         "can "
         "be.)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::PtyEmulator emulator(OldFirmwareConfig());
        RecordingSink run;
        ProgramSpeaker(run, emulator.DevicePath(), WriteHex(row.text, std::string(row.name) + ".hex"),
                       FastOptions());
        EXPECT_EQ(run.events, (std::vector<std::string>{Status("Loading firmware file"), Status("Error"),
                                                        Done(4, "Programming error: " + row.message)}));
        EXPECT_EQ(emulator.BytesReceived(), 0u);
        // A first byte still at 0x00 proves that nothing was erased.
        emulator.WithModel(
            [](bootemu::BootloaderModel& model) { EXPECT_EQ(model.FlashByte(0x08000000u), 0x00); });
    }
}

// The speaker's bootloader tells the size of its flash (Get ID, then the size register): an
// image beyond it is refused before anything is erased or unprotected. Where it tells nothing,
// the flash region is all that is checked.
TEST_F(SequenceFixture, AnImageBeyondTheSpeakersFlashIsRefusedBeforeTheErase) {
    struct Row {
        const char* name;
        bool tells_size;
        std::uint32_t base;
        std::string last_event;
    };
    // 0x08080000 - 320 places the last byte of the 320-byte image at exactly 0x0807FFFF, the top
    // of 512 KiB. The third row is accepted with only the region check.
    const Row rows[] = {
        {"beyond_512_kib", true, 0x08090000u,
         Done(4, "Programming error: " + OutsideFlash(2, "0x08090000", "0x0807FFFF"))},
        {"last_bytes_fit", true, 0x08080000u - 20 * 16, Done(0, "Programming successful!")},
        {"size_not_told", false, 0x08070000u, Done(0, "Programming successful!")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::Config config = OldFirmwareConfig();
        config.flash_size = 512 * 1024;
        // Without the register, the emulator gives the run no flash size.
        if (!row.tells_size)
            config.flash_size_register.reset();
        bootemu::PtyEmulator emulator(config);
        RecordingSink run;
        std::vector<std::string> log;
        ProgrammingOptions options = FastOptions();
        // The three leading arguments are ignored; only the logged text is kept.
        options.log = [&](const char*, int, const char*, const std::string& text) { log.push_back(text); };
        ProgramSpeaker(run, emulator.DevicePath(),
                       WriteHex(hexfix::Image(row.base, hexfix::Pattern(320), 16)), options);
        EXPECT_EQ(run.events.back(), row.last_event);
        // A refusal is recognised by done code 4.
        const bool refused = row.last_event.rfind("done 4", 0) == 0;
        if (refused) {
            // A refused run ends right after connecting, with no "Erasing memory" status.
            EXPECT_EQ(run.events, (std::vector<std::string>{Status("Loading firmware file"),
                                                            Status("Connecting to speaker"), Status("Error"),
                                                            row.last_event}));
        }
        // The size is logged once when it is told, and never when it is not.
        EXPECT_EQ(std::count(log.begin(), log.end(), "The speaker's flash: 512 KiB"), row.tells_size ? 1 : 0);
        emulator.WithModel([&](bootemu::BootloaderModel& model) {
            const auto& commands = model.Stats().commands;
            // These commands are counted in the model's command log under the labels streamed with
            // them; a refusal must send neither.
            EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x44), refused ? 0 : 1) << "erase";
            EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x73), refused ? 0 : 1)
                << "write unprotect";
            EXPECT_EQ(model.FlashByte(0x08000000u), refused ? 0x00 : 0xFF);
            // The run must leave the bootloader between commands, not in the middle of one.
            EXPECT_TRUE(model.BetweenCommands());
        });
    }
}

TEST(SpeakerFlash, TheSizeRegisterOfTheFamiliesWeKnow) {
    // Known chip IDs map to the address that holds the flash size; an unknown ID gives nullopt,
    // and then only the region is checked.
    EXPECT_EQ(FlashSizeRegister(0x0413), 0x1FFF7A22u);  // STM32F405/407
    EXPECT_EQ(FlashSizeRegister(0x0431), 0x1FFF7A22u);  // STM32F411
    EXPECT_EQ(FlashSizeRegister(0x0414), 0x1FFFF7E0u);  // STM32F103 high density
    EXPECT_EQ(FlashSizeRegister(0x0450), std::nullopt);
}

TEST_F(SequenceFixture, RecordEndingAtTheTopOfFlashRegionIsAcceptedOneBeyondIsNot) {
    // 16 bytes from 0x0FFFFFF0 end at 0x0FFFFFFF, just under the 0x10000000 limit. From 0x0FFFFFF1
    // the last byte is 0x10000000, so the check throws.
    std::vector<HexRecord> records = {{0x0FFFFFF0u, std::vector<std::uint8_t>(16, 1), 1}};
    EXPECT_NO_THROW(CheckRecordsInFlash(records, 0x08000000u, 0x10000000u));
    records.push_back({0x0FFFFFF1u, std::vector<std::uint8_t>(16, 1), 2});
    EXPECT_THROW(CheckRecordsInFlash(records, 0x08000000u, 0x10000000u), std::runtime_error);
}

TEST_F(SequenceFixture, SilentSpeakerEndsWithTheTimeoutAndFreesThePort) {
    bootemu::Config config;
    config.faults.silent = true;
    bootemu::PtyEmulator emulator(config);
    ProgrammingOptions options = FastOptions();
    // 30 ms per reply keeps eleven unanswered SYNC attempts short.
    options.timings.reply_timeout = std::chrono::milliseconds(30);
    std::vector<std::string> log;
    options.log = [&](const char*, int, const char*, const std::string& text) { log.push_back(text); };
    ProgramSpeaker(sink, emulator.DevicePath(),
                   WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16)), options);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{Status("Loading firmware file"), Status("Connecting to speaker"),
                                        Status("Error"), Done(4, "Programming error: " + kTimeout)}));
    // Twelve log lines are expected: the open attempt first and the exception last.
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[0], "Attempting to open port " + emulator.DevicePath());
    EXPECT_EQ(log[11], "Start dataframe exception, " + kTimeout);
    // Eleven SYNC bytes; the emulator's reader may still be taking the last of them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Up to 5 s in 5 ms steps is allowed for the emulator's reader to count the eleventh byte.
    while (emulator.BytesReceived() < 11u && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(emulator.BytesReceived(), 11u);
    // The run closed the port: it opens again.
    EXPECT_NO_THROW(AsioSerialLink again(emulator.DevicePath()));
}

TEST_F(SequenceFixture, StuckBitFailsVerificationAtItsRecord) {
    auto image = hexfix::Pattern(30 * 16, 9);
    // Byte 3 of record 5 must read back as 0xFE, but the fault keeps bit 0 at 1. Verification
    // therefore fails at record 5.
    image[5 * 16 + 3] = 0xFE;  // bit 0 must be cleared here, and that bit is stuck at 1
    bootemu::Config config = OldFirmwareConfig();
    config.faults.stuck_address = 0x08000000u + 5 * 16 + 3;
    config.faults.stuck_mask = 0x01;
    bootemu::PtyEmulator emulator(config);
    ProgramSpeaker(sink, emulator.DevicePath(), WriteHex(hexfix::Image(0x08000000u, image, 16)),
                   FastOptions());

    const int n = 30;
    // Progress is reported for records 0 to 4 only; record 5 fails before its step.
    std::vector<std::string> tail = {Status("Verifying"), Progress(-1, n)};
    for (int i = 0; i < 5; ++i)
        tail.push_back(Progress(i, n));
    tail.push_back(Status("Verification failed."));
    tail.push_back(Done(3, "Unable to verify programming. Please retry."));
    ASSERT_GE(sink.events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(sink.events.end() - static_cast<long>(tail.size()), sink.events.end()),
              tail);
    // Exactly one done event is sent, even though the failure comes late in the run.
    EXPECT_EQ(sink.done_count, 1);
}

TEST_F(SequenceFixture, EmptyDataRecordsAreSkippedInWritingAndVerifying) {
    // Data records with a count of 0 between real ones (hand-checksummed: 10+00+00 -> F0).
    const auto image = hexfix::Pattern(20 * 16, 4);
    // The text opens with an extended-address record and an empty data record. Image's own
    // end-of-file record is cut from the body, and a second empty record plus the end-of-file
    // record are appended.
    std::string text = ":020000040800F2\n:00100000F0\n";
    const std::string body = hexfix::Image(0x08000000u, image, 16);
    text += body.substr(0, body.rfind(":00000001FF"));
    text += ":00200000E0\n:00000001FF\n";
    bootemu::PtyEmulator emulator(OldFirmwareConfig());
    ProgramSpeaker(sink, emulator.DevicePath(), WriteHex(text), FastOptions());
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back(), Done(0, "Programming successful!"));
    // Twenty data records plus the two empty ones give 22 progress steps. Only the twenty are
    // written and read.
    const int n = 22;  // both empty records count as records of the file
    EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), Progress(n - 1, n)), sink.events.end());
    emulator.WithModel([&](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.Stats().writes, 20);
        EXPECT_EQ(model.Stats().reads, 20);
        EXPECT_EQ(model.FlashRange(0x08000000u, image.size()), image);
    });
}

TEST_F(SequenceFixture, BootloaderRefusalsBecomeProgrammingErrors) {
    struct Row {
        const char* name;
        std::uint8_t command;
        int stage;
        std::string message;
        std::string last_status_before_error;
    };
    // A refusal of each command, at the stage given, must end as done code 4 with the row's
    // message. The last status shows in which phase the refusal surfaced.
    const Row rows[] = {
        {"erase_refused", 0x44, 1, "Unable to erase flash memory prior to programming.", "Erasing memory"},
        {"write_refused", 0x31, 0, "Unable to initiate write command.", "Programming"},
        {"read_refused", 0x11, 0, "Initial command failed 31", "Verifying"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bootemu::Config config = OldFirmwareConfig();
        config.faults.nack_command = row.command;
        config.faults.nack_stage = row.stage;
        bootemu::PtyEmulator emulator(config);
        RecordingSink run;
        ProgramSpeaker(run, emulator.DevicePath(),
                       WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16)), FastOptions());
        ASSERT_GE(run.events.size(), 3u);
        EXPECT_EQ(run.events.back(), Done(4, "Programming error: " + row.message));
        EXPECT_EQ(run.events[run.events.size() - 2], Status("Error"));
        std::string last_status;
        // The last two events, the Error status and the done event, are skipped when looking for
        // the phase status.
        for (std::size_t i = 0; i + 2 < run.events.size(); ++i)
            if (run.events[i].rfind("status ", 0) == 0)
                last_status = run.events[i];
        EXPECT_EQ(last_status, Status(row.last_status_before_error));
        EXPECT_EQ(run.done_count, 1);
    }
}

TEST_F(SequenceFixture, StrayByteAfterTheResetDoesNotShiftTheReplies) {
    bootemu::Config config = OldFirmwareConfig();
    // After the reset, the replies must still pair with their commands, so this byte must not be
    // taken as the answer to the next one.
    config.faults.stray_byte_after_reset = 0x79;  // the worst glitch: it looks like an ACK
    bootemu::PtyEmulator emulator(config);
    const auto image = hexfix::Pattern(20 * 16, 5);
    ProgramSpeaker(sink, emulator.DevicePath(), WriteHex(hexfix::Image(0x08000000u, image, 16)),
                   FastOptions());
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back(), Done(0, "Programming successful!"));
}

TEST_F(SequenceFixture, ReadProtectedSpeakerFailsWithoutWriting) {
    bootemu::Config config = OldFirmwareConfig();
    config.faults.read_protected = true;
    bootemu::PtyEmulator emulator(config);
    ProgrammingOptions options = FastOptions();
    // 100 ms keeps the wait for the missing reply short.
    options.timings.reply_timeout = std::chrono::milliseconds(100);
    ProgramSpeaker(sink, emulator.DevicePath(),
                   WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16)), options);
    std::vector<std::string> expected = Opening();
    expected.push_back(Status("Error"));
    // The run has already shown "Erasing memory" and then times out. No write reaches the model
    // and the old fill stays.
    expected.push_back(Done(4, "Programming error: " + kTimeout));
    EXPECT_EQ(sink.events, expected);
    emulator.WithModel([](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.Stats().writes, 0);
        EXPECT_EQ(model.FlashByte(0x08000000u), 0x00);
    });
}

TEST_F(SequenceFixture, PortProblemsArePortLayerErrors) {
    const std::string path = WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16));
    {
        RecordingSink run;
        // A path that does not exist fails in the open step, as the "open: " prefix shows.
        ProgramSpeaker(run, (dir / "no-such-tty").string(), path, FastOptions());
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back().rfind("done 4 Programming error: open: ", 0), 0u) << run.events.back();
    }
    {
        bootemu::PtyEmulator emulator;
        // This link keeps the port open for the whole block, so the run meets a port already in
        // use.
        AsioSerialLink holder(emulator.DevicePath());  // another program has the port
        RecordingSink run;
        ProgramSpeaker(run, emulator.DevicePath(), path, FastOptions());
        ASSERT_FALSE(run.events.empty());
        // Refused by the lock, or already at the open for a caller without the privilege to
        // pass the exclusive mark.
        const std::string& done = run.events.back();
        EXPECT_TRUE(done.rfind("done 4 Programming error: lock: ", 0) == 0 ||
                    done.rfind("done 4 Programming error: open: ", 0) == 0)
            << done;
        // Whichever step refuses it, the run sends nothing.
        EXPECT_EQ(emulator.BytesReceived(), 0u);
    }
}

// Both runs use one emulator. The second writes 640 bytes in 32-byte records, and its image must
// fully replace the first.
TEST_F(SequenceFixture, SecondRunOnTheSameSpeakerSucceedsAgain) {
    bootemu::PtyEmulator emulator(OldFirmwareConfig());
    const std::string first = WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320, 1), 16), "a.hex");
    const auto second_image = hexfix::Pattern(640, 2);
    const std::string second = WriteHex(hexfix::Image(0x08000000u, second_image, 32), "b.hex");
    RecordingSink run1;
    ProgramSpeaker(run1, emulator.DevicePath(), first, FastOptions());
    ProgramSpeaker(sink, emulator.DevicePath(), second, FastOptions());
    EXPECT_EQ(run1.events.back(), Done(0, "Programming successful!"));
    EXPECT_EQ(sink.events.back(), Done(0, "Programming successful!"));
    emulator.WithModel([&](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.FlashRange(0x08000000u, second_image.size()), second_image);
    });
}

// ---- the program's ending: a stop before the erase ends the run at once; after it the run
// writes every record and ends without reading them back ----

// A stop flag the test sets from another thread once the run reaches a stage.
struct StopFixture : SequenceFixture {
    // The copy shares `stop` with the fixture, so a store made by the test is seen by the running
    // program.
    ProgrammingOptions Options() {
        ProgrammingOptions o = FastOptions();
        o.stop = stop;
        return o;
    }
    // Runs the programming on a thread; `when` is polled until true, then the stop is set.
    // Returns how long the run went on after the stop.
    std::chrono::milliseconds RunAndStop(bootemu::PtyEmulator& emulator, const std::string& path,
                                         const std::function<bool()>& when, ProgrammingOptions options) {
        // The lambda captures `options` and `path` by reference; this is sound because the thread
        // is joined before RunAndStop returns.
        std::thread run([&] { ProgramSpeaker(sink, emulator.DevicePath(), path, options); });
        // `when` is polled for at most 2000 × 5 ms, which is 10 s.
        for (int i = 0; i < 2000 && !when(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(when()) << "the run never reached the stage";
        // Timing starts at the stop, so the result measures only how long the run took to wind
        // down.
        const auto start = std::chrono::steady_clock::now();
        stop->store(true);
        run.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }
    int Writes(bootemu::PtyEmulator& emulator) {
        int writes = 0;
        emulator.WithModel([&](bootemu::BootloaderModel& model) { writes = model.Stats().writes; });
        return writes;
    }
    // The flag is shared because the options handed to the run hold their own pointer to it.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(StopFixture, AStopBeforeTheEraseEndsTheRunAtOnceAndTheSpeakerKeepsItsFirmware) {
    bootemu::Config config = OldFirmwareConfig();
    config.faults.silent = true;  // the run waits in the synchronisation
    bootemu::PtyEmulator emulator(config);
    ProgrammingOptions options = Options();
    // The stop must end the wait in under 500 ms, well before this 1000 ms reply timeout would.
    options.timings.reply_timeout = std::chrono::milliseconds(1000);
    const auto after = RunAndStop(
        emulator, WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16)),
        [&] { return emulator.BytesReceived() >= 2; }, options);
    EXPECT_LT(after, std::chrono::milliseconds(500)) << "the stop waited for the synchronisation";
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{
                  Status("Loading firmware file"), Status("Connecting to speaker"), Status("Stopped"),
                  Done(5,
                       "Programming was stopped before anything was erased: the program "
                       "is ending.")}));
    emulator.WithModel([](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.Stats().mass_erases, 0);
        EXPECT_EQ(model.FlashByte(0x08000000u), 0x00);
    });
}

TEST_F(StopFixture, AStopBeforeTheRunOpensNothing) {
    bootemu::PtyEmulator emulator(OldFirmwareConfig());
    // With the flag already set, the run must end before sending anything.
    stop->store(true);
    ProgramSpeaker(sink, emulator.DevicePath(),
                   WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(320), 16)), Options());
    EXPECT_EQ(sink.events.back(),
              Done(5, "Programming was stopped before anything was erased: the program is ending."));
    EXPECT_EQ(emulator.BytesReceived(), 0u);
}

// Once erased, a stop changes only the end: every record is written, each exchange whole, and
// the reading back is left out (or ends between two reads).
TEST_F(StopFixture, AStopAfterTheEraseBeganFinishesTheWriting) {
    enum class When { erase, mid_write, mid_verify };
    struct Row {
        const char* name;
        When when;
    };
    for (const Row row : {Row{"erase", When::erase}, Row{"mid_write", When::mid_write},
                          Row{"mid_verify", When::mid_verify}}) {
        SCOPED_TRACE(row.name);
        // The fixture is shared across rows, so the sink and the flag are reset for each one.
        sink = RecordingSink();
        stop->store(false);
        // A paced link and a 400 ms erase slow the run enough to catch it during the erase, a
        // third of the way into writing, or a third of the way into reading.
        bootemu::LinkTiming paced;
        paced.paced = true;
        bootemu::LineFaults line;
        line.erase_time = std::chrono::milliseconds(400);
        bootemu::PtyEmulator emulator(OldFirmwareConfig(), paced, line);
        const int n = 300;
        const auto image = hexfix::Pattern(n * 16, 6);
        const auto reached = [&] {
            int writes = 0, reads = 0;
            emulator.WithModel([&](bootemu::BootloaderModel& model) {
                writes = model.Stats().writes;
                reads = model.Stats().reads;
            });
            switch (row.when) {
                case When::erase:
                    return emulator.Erasing();
                case When::mid_write:
                    return writes >= n / 3;
                case When::mid_verify:
                    return reads >= n / 3;
            }
            // Every enumerator returns inside the switch; this line only ends the lambda.
            return false;
        };
        const auto after =
            RunAndStop(emulator, WriteHex(hexfix::Image(0x08000000u, image, 16)), reached, Options());
        EXPECT_LT(after, std::chrono::seconds(10));
        ASSERT_GE(sink.events.size(), 2u);
        // Code 6 reports the firmware as written but not verified.
        EXPECT_EQ(sink.events[sink.events.size() - 2], Status("Written, not verified"));
        EXPECT_EQ(sink.events.back(),
                  Done(6, "The firmware was written but not verified: the program is ending."));
        emulator.WithModel([&](bootemu::BootloaderModel& model) {
            // The write count of n shows that every row wrote all records. Reads are absent unless
            // the stop fell mid-verify, and then they stop short of n.
            EXPECT_EQ(model.Stats().writes, n);
            if (row.when == When::mid_verify) {
                EXPECT_LT(model.Stats().reads, n) << "the reading back went on";
            } else {
                EXPECT_EQ(model.Stats().reads, 0);
            }
            EXPECT_EQ(model.FlashRange(0x08000000u, image.size()), image);
            EXPECT_TRUE(model.BetweenCommands()) << "a frame was left half sent";
        });
    }
}

// ---- devices that misbehave on the line: a message within the deadlines, never a wait for
// ever ----

TEST_F(SequenceFixture, FloodingStoppedAndUnpluggedDevicesEndTheRunWithTheirCause) {
    struct Row {
        const char* name;
        bootemu::LineFaults faults;
        std::string message;
    };
    bootemu::LineFaults flood;
    // After 5 writes this device streams replies and stops reading. The run should end with the
    // unexpected-input message rather than a timeout.
    flood.flood_after_writes = 5;
    flood.stop_reading_after_writes = 5;  // streams ACKs and takes nothing more
    bootemu::LineFaults deaf;
    deaf.stop_reading_after_writes = 5;
    bootemu::LineFaults unplug;
    unplug.unplug_after_writes = 5;
    const Row rows[] = {
        {"flood", flood, kSpUnexpectedInput},
        {"stops_reading", deaf, kTimeout},
        {"unplugged", unplug, "The speaker's serial port went away (unplugged or closed): "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 4000 bytes make 250 records, so a fault after 5 writes strikes early in a long run.
        bootemu::PtyEmulator emulator(OldFirmwareConfig(), {}, row.faults);
        RecordingSink run;
        const auto start = std::chrono::steady_clock::now();
        ProgramSpeaker(run, emulator.DevicePath(),
                       WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(4000), 16)), FastOptions());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
        ASSERT_FALSE(run.events.empty());
        const std::string expected = "done 4 Programming error: " + row.message;
        // Only the prefix is compared, because the unplug message goes on with details after its
        // colon.
        EXPECT_EQ(run.events.back().substr(0, expected.size()), expected) << run.events.back();
        // The port was given back: it opens again (not after an unplug, which took it).
        if (!emulator.Unplugged()) {
            EXPECT_NO_THROW(AsioSerialLink again(emulator.DevicePath()));
        }
    }
}

}  // namespace
