// The whole program with the TOVEK window programming the bootloader emulator, ended by each
// termination signal and by the loss of its X server at each stage of a run, and devices that
// misbehave on the line. Every row runs a program of its own (tovek_panel_main.cpp) beside an
// emulator of its own, all rows side by side, and is judged from outside:
// - SIGTERM, SIGINT, SIGHUP and the X server's end in the synchronisation (before the erase):
//   the program ends within a few seconds, the speaker keeps its firmware (nothing erased);
// - the same during the erase and in the middle of the writing: every record is written, none
//   read back, and the program ends within a few seconds of the last write;
// - a signal ends it with status 0; the X server's end with status 1 and the shell's one line
//   on standard error saying why (the toolkit's own handler would end it at once, also with
//   status 1, leaving the speaker half written): the program runs on an X server of the row's
//   own, which the row ends;
// - in every row the bootloader is left between commands: no frame half sent;
// - a device that floods the line and one that stops reading: the message naming the cause
//   comes within the deadlines, and SIGTERM ends the program while it waits for a person.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_emulator.h"
#include "support/driven_program.h"
#include "support/hex_fixture.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

fs::path ProgramPath() {
    return VN2_TOVEK_PANEL_PROGRAM;
}

enum class Stage { sync, erase, mid_write, flood, deaf };
using vn2test::Ending;

struct Row {
    std::string name;
    Ending ending = Ending::sigterm;
    Stage stage = Stage::sync;
};

struct Outcome {
    bool ready = false;
    bool stage_reached = false;
    std::string box;  // for the misbehaving devices: the message the program showed
    vn2test::ProgramEnd end;
    bool between_commands = false;
    int mass_erases = -1;
    int writes = -1;
    int reads = -1;
    bool image_whole = false;
    std::uint8_t first_byte = 0;
};

constexpr int kRecords = 240;

Outcome RunRow(const Row& row) {
    Outcome out;
    vn2test::TempDir home;
    vn2test::WriteFile(home / ".VN2", "discover_on_start=0\n");
    const auto image = hexfix::Pattern(kRecords * 16, 3);
    const fs::path file = home / "firmware.hex";
    vn2test::WriteFile(file, hexfix::Image(0x08000000u, image, 16));

    bootemu::Config config;
    config.initial_fill = 0x00;  // the speaker's old firmware
    bootemu::LinkTiming timing;
    timing.paced = row.stage == Stage::mid_write || row.stage == Stage::erase;
    bootemu::LineFaults line;
    if (row.stage == Stage::sync)
        config.faults.silent = true;
    if (row.stage == Stage::erase)
        line.erase_time = 1500ms;
    if (row.stage == Stage::flood) {
        line.flood_after_writes = 20;
        line.stop_reading_after_writes = 20;
    }
    if (row.stage == Stage::deaf)
        line.stop_reading_after_writes = 20;
    bootemu::PtyEmulator emulator(config, timing, line);
    const auto model = [&](auto fn) { emulator.WithModel([&](bootemu::BootloaderModel& m) { fn(m); }); };
    int writes = 0;
    const auto count_writes = [&] {
        model([&](bootemu::BootloaderModel& m) { writes = m.Stats().writes; });
        return writes;
    };

    vn2test::DrivenProgram program(
        ProgramPath(), home.path(),
        {"ORVANE_TOVEK_PORT=" + emulator.DevicePath(), "ORVANE_TOVEK_FILE=" + file.string()}, row.ending);
    if (!program.Problem().empty()) {
        out.end.log = program.Problem();
        return out;
    }
    out.ready = program.WaitSaid("READY", 30s, 20ms);
    if (out.ready) {
        switch (row.stage) {
            case Stage::sync:
                out.stage_reached =
                    vn2test::WaitUntil([&] { return emulator.BytesReceived() >= 2; }, 10s, 5ms);
                break;
            case Stage::erase:
                out.stage_reached = vn2test::WaitUntil([&] { return emulator.Erasing(); }, 10s, 2ms);
                break;
            case Stage::mid_write:
                out.stage_reached =
                    vn2test::WaitUntil([&] { return count_writes() >= kRecords / 3; }, 10s, 2ms);
                out.stage_reached = out.stage_reached && count_writes() < kRecords;
                break;
            case Stage::flood:
            case Stage::deaf: {
                // The cause is told well within the deadlines (a reply's 1 s, a frame's 1 s).
                const auto start = Clock::now();
                out.stage_reached = vn2test::WaitUntil([&] { return count_writes() >= 20; }, 10s, 5ms) &&
                                    program.WaitSaid("BOX ", 8s, 10ms);
                const std::string said = program.Output();
                const auto at = said.find("BOX ");
                if (at != std::string::npos)
                    out.box = said.substr(at + 4, said.find('\n', at) - at - 4);
                out.stage_reached = out.stage_reached && Clock::now() - start < 10s;
                break;
            }
        }
    }
    out.end = program.End();
    model([&](bootemu::BootloaderModel& m) {
        out.between_commands = m.BetweenCommands();
        out.mass_erases = m.Stats().mass_erases;
        out.writes = m.Stats().writes;
        out.reads = m.Stats().reads;
        out.image_whole = m.FlashRange(0x08000000u, image.size()) == image;
        out.first_byte = m.FlashByte(0x08000000u);
    });
    return out;
}

TEST(TovekSignalE2E, EachEndAtEachStageLeavesTheSpeakerWholeAndEndsSoon) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    ASSERT_FALSE(vn2test::XvfbProgram().empty()) << "the X server's loss needs Xvfb";
    std::vector<Row> rows;
    for (Ending ending : {Ending::sigterm, Ending::sigint, Ending::sighup, Ending::xloss})
        for (auto [stage, name] : {std::pair{Stage::sync, "sync"}, std::pair{Stage::erase, "erase"},
                                   std::pair{Stage::mid_write, "mid_write"}})
            rows.push_back({std::string(vn2test::EndingName(ending)) + "_" + name, ending, stage});
    rows.push_back({"flood_then_SIGTERM", Ending::sigterm, Stage::flood});
    rows.push_back({"stops_reading_then_SIGTERM", Ending::sigterm, Stage::deaf});

    // Side by side: each row has its program, its emulator and its HOME.
    const std::vector<Outcome> outcomes = vn2test::RunAllSideBySide<Outcome>(rows, RunRow);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(row.name + "\n" + out.end.log);
        std::printf("%-28s ended %5lld ms after the end came, status %d, erases %d, writes %d, reads %d%s\n",
                    row.name.c_str(), static_cast<long long>(out.end.ending.count()),
                    vn2test::ExitStatus(out.end.status), out.mass_erases, out.writes, out.reads,
                    out.box.empty() ? "" : (", box: " + out.box).c_str());
        ASSERT_TRUE(out.ready) << "the run never started";
        EXPECT_TRUE(out.stage_reached) << "the stage was not reached";
        ASSERT_NO_FATAL_FAILURE(vn2test::ExpectEndedAsAsked(out.end, row.ending));
        EXPECT_TRUE(out.between_commands) << "a frame was left half sent";
        switch (row.stage) {
            case Stage::sync:
                EXPECT_LT(out.end.ending, 3s) << "the run before the erase did not stop at once";
                EXPECT_EQ(out.mass_erases, 0) << "erased after the user asked to end";
                EXPECT_EQ(out.first_byte, 0x00) << "the old firmware is gone";
                break;
            case Stage::erase:
            case Stage::mid_write:
                EXPECT_LT(out.end.ending, 8s);
                EXPECT_EQ(out.mass_erases, 1);
                EXPECT_EQ(out.writes, kRecords) << "the speaker was left half written";
                EXPECT_TRUE(out.image_whole);
                EXPECT_EQ(out.reads, 0) << "verified after the user asked to end";
                break;
            case Stage::flood:
                EXPECT_EQ(
                    out.box,
                    "Programming error: The speaker sent data it was not asked for: the port may not be the "
                    "speaker's, or its line is disturbed.");
                EXPECT_LT(out.end.ending, 3s);
                break;
            case Stage::deaf:
                EXPECT_EQ(out.box,
                          "Programming error: The speaker did not respond in the requested timeout period.");
                EXPECT_LT(out.end.ending, 3s);
                break;
        }
    }
}

}  // namespace
