// The whole program copying a large firmware file onto a (made-up) USB stick through File >
// "Create USB Firmware Download...", judged from outside: while it copies, its GUI thread keeps
// coming back to its event loop (EventWaitWatch reads the system call it sits in); SIGTERM,
// SIGINT and SIGHUP in the middle of the copy end the program within a few seconds with status
// 0 and leave nothing on the stick, no temporary file either; so does the end of its X server
// (a row's own), with status 1 and the shell's one line on standard error saying why; a copy
// left alone ends with its message and the whole file. Every row runs a program of its own
// (usb_copy_panel_main.cpp), all rows side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/driven_program.h"
#include "support/event_wait_watch.h"
#include "support/fake_drive_system.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path ProgramPath() {
    return VN2_USB_COPY_PANEL_PROGRAM;
}

// 48 MiB in chunks of 1 MiB, each followed by 100 ms: about five seconds of copying.
constexpr std::size_t kFileBytes = 48u * 1024 * 1024;
constexpr int kChunkPauseMs = 100;
// The window may stand still this long at most, on a busy machine too; a copy on the GUI thread
// holds it for the whole copy.
constexpr auto kLongestStill = 1500ms;

using vn2test::Ending;

struct Row {
    std::string name;
    Ending ending = Ending::sigterm;
    bool mid_copy = true;  // else: the end once the copy has ended and its message is open
};

struct Outcome {
    bool ready = false;
    bool box_seen = false;
    long long still_ms = -1;
    long waits_seen = 0;
    vn2test::ProgramEnd end;
    std::vector<std::string> stick;  // what the stick's root holds at the end
    bool file_whole = false;
};

Outcome RunRow(const Row& row) {
    Outcome out;
    vn2test::TempDir home;
    vn2test::WriteFile(home / ".VN2", "discover_on_start=0\n");
    const fs::path source = home / "VN2V200.bin";
    std::string bytes(kFileBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>(i / 4096);
    vn2test::WriteFile(source, bytes);

    vn2test::FakeDriveSystem drives;
    drives.AddDisk({"sdb", vn2test::FakeDriveSystem::Bus::Usb, true, false}, 8, 16);
    drives.AddPartition("sdb", "sdb1", 8, 17);
    const fs::path stick = drives.MakeDriveFolder("STICK");
    drives.AddMount(8, 17, stick.string(), "vfat", "/dev/sdb1");
    drives.SetUdev(8, 17, "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=STICK\n");
    drives.Commit();

    vn2test::DrivenProgram program(
        ProgramPath(), home.path(),
        {"ORVANE_DRIVES_ROOT=" + drives.root().string(), "ORVANE_USB_FILE=" + source.string(),
         "ORVANE_COPY_CHUNK_PAUSE_MS=" + std::to_string(kChunkPauseMs)},
        row.ending);
    if (!program.Problem().empty()) {
        out.end.log = program.Problem();
        return out;
    }
    // Watched from just before "Create" is clicked: a copy on the GUI thread would hold it from
    // the click on.
    const bool creating = program.WaitSaid("CREATING", 30s, 10ms);
    std::optional<vn2test::EventWaitWatch> watch;
    if (creating)
        watch.emplace(program.Pid(), program.Pid());
    out.ready = creating && program.WaitSaid("READY", 30s, 20ms);
    if (out.ready) {
        if (row.mid_copy) {
            std::this_thread::sleep_for(1500ms);
        } else {
            out.box_seen =
                program.WaitSaid("BOX ", 30s, 20ms) && program.Said("BOX Firmware file copied successfully.");
        }
    }
    if (watch) {
        watch->Stop();
        out.still_ms = watch->Longest().count();
        out.waits_seen = watch->WaitsSeen();
    }
    out.end = program.End();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(stick, ec))
        out.stick.push_back(entry.path().filename().string());
    out.file_whole = fs::exists(stick / "VN2V200.bin") && vn2test::ReadFile(stick / "VN2V200.bin") == bytes;
    return out;
}

TEST(UsbCopyE2E, TheWindowAnswersDuringACopyAndEachSignalLeavesNoTemporary) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    ASSERT_FALSE(vn2test::XvfbProgram().empty()) << "the X server's loss needs Xvfb";
    const std::vector<Row> rows = {
        // In the middle of the copy: each termination signal, and the end of the X server.
        {"SIGTERM_mid_copy", Ending::sigterm, true},
        {"SIGINT_mid_copy", Ending::sigint, true},
        {"SIGHUP_mid_copy", Ending::sighup, true},
        {"xloss_mid_copy", Ending::xloss, true},
        // Once the copy has ended and its message is open.
        {"whole_copy_then_SIGTERM", Ending::sigterm, false},
    };
    const std::vector<Outcome> outcomes = vn2test::RunAllSideBySide<Outcome>(rows, RunRow);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(row.name + "\n" + out.end.log);
        std::string held;
        for (const auto& name : out.stick)
            held += " " + name;
        std::printf(
            "%-24s still at most %4lld ms while copying, ended %5lld ms after the end came, status %d, the "
            "stick holds:%s\n",
            row.name.c_str(), out.still_ms, static_cast<long long>(out.end.ending.count()),
            vn2test::ExitStatus(out.end.status), held.empty() ? " nothing" : held.c_str());
        ASSERT_TRUE(out.ready) << "the copy never started";
        EXPECT_GT(out.waits_seen, 0) << "the watch saw nothing";
        EXPECT_LE(out.still_ms, kLongestStill.count()) << "the window stood still while copying";
        ASSERT_NO_FATAL_FAILURE(vn2test::ExpectEndedAsAsked(out.end, row.ending));
        EXPECT_LT(out.end.ending, 4s);
        if (row.mid_copy) {
            EXPECT_TRUE(out.stick.empty()) << "the copy cut short left something on the stick";
        } else {
            EXPECT_TRUE(out.box_seen);
            EXPECT_TRUE(out.file_whole);
            EXPECT_EQ(out.stick, std::vector<std::string>{"VN2V200.bin"});
        }
    }
}

}  // namespace
