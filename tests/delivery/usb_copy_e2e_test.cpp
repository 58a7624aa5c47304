// The whole program copying a large firmware file onto a (made-up) USB stick through File >
// "Create USB Firmware Download...", judged from outside: while it copies, its GUI thread keeps
// coming back to its event loop (EventWaitWatch reads the system call it sits in); SIGTERM,
// SIGINT and SIGHUP in the middle of the copy end the program within a few seconds with status
// 0 and leave nothing on the stick, no temporary file either; so does the end of its X server
// (a row's own), with status 1 and the shell's one line on standard error saying why; a copy
// left alone ends with its message and the whole file. Every row runs a program of its own
// (usb_copy_panel_main.cpp), all rows side by side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/event_wait_watch.h"
#include "support/fake_drive_system.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// The driven program on the display `display` names (with its X authority file `xauthority`;
// empty: the test's).
class Program {
public:
    Program(const fs::path& home, const std::vector<std::string>& extra_env, const std::string& display,
            const std::string& xauthority)
        : home(home) {
        std::vector<std::string> env = vn2test::PanelEnvironment(home, display, xauthority);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::string path = ProgramPath().string();
        std::vector<char*> envp, argv = {path.data(), nullptr};
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (home / "stdout.txt").string();
        const std::string err = (home / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid; }
    std::string Output() const { return vn2test::ReadIfThere(home / "stdout.txt"); }
    std::string Errors() const { return vn2test::ReadIfThere(home / "stderr.txt"); }
    bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }
    bool Running() {
        int s = 0;
        if (!status && pid > 0 && waitpid(pid, &s, WNOHANG) == pid)
            status = s;
        return pid > 0 && !status;
    }
    void Signal(int sig) { kill(pid, sig); }
    std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
        vn2test::WaitUntil([&] { return !Running(); }, deadline, 10ms);
        return status;
    }

private:
    fs::path home;
    pid_t pid = -1;
    std::optional<int> status;
};

// How the program is ended: a termination signal, or its X server ending.
enum class Ending { sigterm, sigint, sighup, xloss };

struct Row {
    std::string name;
    Ending ending = Ending::sigterm;
    bool mid_copy = true;  // else: the end once the copy has ended and its message is open
    bool DisplayLost() const { return ending == Ending::xloss; }
    int Signal() const {
        return ending == Ending::sigterm ? SIGTERM : ending == Ending::sigint ? SIGINT : SIGHUP;
    }
};

struct Outcome {
    bool ready = false;
    bool box_seen = false;
    long long still_ms = -1;
    long waits_seen = 0;
    std::optional<int> status;
    std::chrono::milliseconds ending{0};
    int display_lost_lines = 0;      // the shell's line on the display's loss, on standard error
    std::vector<std::string> stick;  // what the stick's root holds at the end
    bool file_whole = false;
    std::string log;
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

    // The X server a row ends is the row's own; the others share the test's.
    std::unique_ptr<vn2test::PrivateDisplay> own_display;
    std::string display_name = std::getenv("DISPLAY");
    if (row.DisplayLost()) {
        own_display = std::make_unique<vn2test::PrivateDisplay>();
        display_name = own_display->Name();
        if (display_name.empty()) {
            out.log = "no X server of the row's own could be started";
            return out;
        }
    }
    Program program(home.path(),
                    {"ORVANE_DRIVES_ROOT=" + drives.root().string(), "ORVANE_USB_FILE=" + source.string(),
                     "ORVANE_COPY_CHUNK_PAUSE_MS=" + std::to_string(kChunkPauseMs)},
                    display_name, own_display ? own_display->AuthFile() : "");
    // Watched from just before "Create" is clicked: a copy on the GUI thread would hold it from
    // the click on.
    const bool creating =
        vn2test::WaitUntil([&] { return program.Said("CREATING") || !program.Running(); }, 30s, 10ms) &&
        program.Said("CREATING");
    std::optional<vn2test::EventWaitWatch> watch;
    if (creating)
        watch.emplace(program.Pid(), program.Pid());
    out.ready = creating &&
                vn2test::WaitUntil([&] { return program.Said("READY") || !program.Running(); }, 30s, 20ms) &&
                program.Said("READY");
    if (out.ready) {
        if (row.mid_copy) {
            std::this_thread::sleep_for(1500ms);
        } else {
            out.box_seen =
                vn2test::WaitUntil([&] { return program.Said("BOX ") || !program.Running(); }, 30s, 20ms) &&
                program.Said("BOX Firmware file copied successfully.");
        }
    }
    if (watch) {
        watch->Stop();
        out.still_ms = watch->Longest().count();
        out.waits_seen = watch->WaitsSeen();
    }
    const auto signalled = Clock::now();
    if (own_display)
        own_display->EndServer();
    else
        program.Signal(row.Signal());
    out.status = program.WaitExit(20s);
    out.ending = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    const std::string errors = program.Errors();
    const std::string lost_line = "The connection to the display " + display_name + " was lost";
    for (auto at = errors.find(lost_line); at != std::string::npos; at = errors.find(lost_line, at + 1))
        ++out.display_lost_lines;
    out.log = program.Output() + errors;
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
    std::vector<Outcome> outcomes(rows.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = RunRow(rows[i]); });
    for (auto& t : threads)
        t.join();

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(row.name + "\n" + out.log);
        std::string held;
        for (const auto& name : out.stick)
            held += " " + name;
        std::printf(
            "%-24s still at most %4lld ms while copying, ended %5lld ms after the end came, status %d, the "
            "stick holds:%s\n",
            row.name.c_str(), out.still_ms, static_cast<long long>(out.ending.count()),
            out.status && WIFEXITED(*out.status) ? WEXITSTATUS(*out.status) : -1,
            held.empty() ? " nothing" : held.c_str());
        ASSERT_TRUE(out.ready) << "the copy never started";
        EXPECT_GT(out.waits_seen, 0) << "the watch saw nothing";
        EXPECT_LE(out.still_ms, kLongestStill.count()) << "the window stood still while copying";
        ASSERT_TRUE(out.status.has_value())
            << "still running " << out.ending.count() << " ms after the signal";
        // Without its display by the shell's handler: status 1 and its one line saying why.
        EXPECT_TRUE(WIFEXITED(*out.status) && WEXITSTATUS(*out.status) == (row.DisplayLost() ? 1 : 0))
            << "ended with wait status " << *out.status;
        EXPECT_EQ(out.display_lost_lines, row.DisplayLost() ? 1 : 0) << "the line on the display's loss";
        EXPECT_LT(out.ending, 4s);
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
