// The X servers the tests start let in only the test's own clients. Display numbers are the
// machine's: a process elsewhere that takes a test's number for its own (its server could not
// start, or lives in another /tmp, as in a chroot) reached the test's screen, drew there and
// clicked into the test's windows (a Discover button pressed from outside).
//
// And a test's server takes no number another X server holds, however that one holds it: a
// server of ours that took :0 from one without a lock file, in another network namespace,
// replaced its socket file, and the clients of either that reach a display through the file (a
// panel in a network namespace) reached the wrong one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a client with `xauthority` as its XAUTHORITY gets through to `display`; with
// `file_only` from a network namespace of its own, where the display's socket file is the only
// way in (as for a panel in the tests' namespaces).
bool ClientGetsIn(const std::string& display, const std::string& xauthority, bool file_only = false) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display, "XAUTHORITY=" + xauthority, "xdpyinfo"};
    if (file_only)
        argv.insert(argv.begin(), {"unshare", "-n"});
    return vn2test::RunProgram(argv, 10s).exit_code == 0;
}

TEST(TestDisplays, APrivateDisplayLetsInOnlyHoldersOfItsCookie) {
    const vn2test::PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "no X server started";
    for (const bool file_only : {false, true}) {
        SCOPED_TRACE(file_only ? "through its socket file" : "through its abstract socket");
        EXPECT_TRUE(ClientGetsIn(display.Name(), display.AuthFile(), file_only));
        EXPECT_FALSE(ClientGetsIn(display.Name(), "/dev/null", file_only)) << "a stranger got in";
    }
}

fs::path LockFile(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

fs::path SocketFile(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// The lock file of display `number` held by this process, as a server started with a number
// holds it; none when another holds it already.
class HeldLock {
public:
    explicit HeldLock(int number) : path(LockFile(number)) {
        const fs::path made = fs::path("/tmp") / (".vn2-test-lock-" + std::to_string(getpid()));
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
        vn2test::WriteFile(made, text);
        held = link(made.c_str(), path.c_str()) == 0;
        fs::remove(made);
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held() const { return held; }
    void Release() {
        if (held)
            fs::remove(path);
        held = false;
    }

private:
    fs::path path;
    bool held = false;
};

// The number a test's server takes next, taken from under it: found by starting one, and locked
// by this test as soon as that one has ended, before another server can take it.
std::optional<int> NextNumberHeld(std::optional<HeldLock>& lock) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        int number = -1;
        {
            const vn2test::PrivateDisplay probe;
            if (probe.Name().empty())
                return std::nullopt;
            number = std::stoi(probe.Name().substr(1));
        }
        lock.emplace(number);
        if (lock->Held() && !fs::exists(SocketFile(number)))
            return number;
        lock.reset();
    }
    return std::nullopt;
}

// An X server that is none of the tests': Xvfb on display `number` with no lock file (as
// -displayfd or -nolock start it), letting in the holders of `xauthority`. Running once it accepts
// clients. It is killed outright at the end, and its socket file removed only while it is still
// its own: ending, it would remove whatever file is there by that name.
class ForeignServer {
public:
    ForeignServer(int number, const std::string& xauthority) : socket_file(SocketFile(number)) {
        std::vector<std::string> argv = {"Xvfb",       ":" + std::to_string(number),
                                         "-displayfd", "3",
                                         "-auth",      xauthority,
                                         "-nolisten",  "tcp",
                                         "-noreset",   "-screen",
                                         "0",          "640x480x24"};
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        if (fds[1] != 3)
            posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const bool spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Read to the line's end: the server writes the number and the line break apart, and
        // would die of the second write into a closed pipe.
        std::string said;
        char c = 0;
        while (spawned && read(fds[0], &c, 1) == 1 && c != '\n')
            said += c;
        close(fds[0]);
        process = vn2test::NamespaceProcess(spawned ? pid : -1);
        if (c == '\n')
            socket_inode = Inode();
    }
    ~ForeignServer() {
        process.Stop(SIGKILL);
        if (socket_inode != 0 && Inode() == socket_inode)
            fs::remove(socket_file);
    }
    ForeignServer(const ForeignServer&) = delete;
    ForeignServer& operator=(const ForeignServer&) = delete;

    bool Running() { return socket_inode != 0 && process.Running(); }

private:
    ino_t Inode() const {
        struct stat st {};
        return stat(socket_file.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path socket_file;
    vn2test::NamespaceProcess process;
    ino_t socket_inode = 0;
};

struct HolderRow {
    const char* name;
    bool server;          // an X server holds the number (else a lock file alone)
    bool socket_file;     // its socket file left where it is
    bool ours_elsewhere;  // the test's server started from a network namespace of its own
};

// Whatever holds the number a test's server would take next, that server takes another, and the
// holder still serves its own clients there, during and after. The other server listens here:
// its abstract socket keeps the number from servers that pick by that alone (-displayfd, as the
// tests' servers did), which would take it here and replace its socket file.
TEST(TestDisplays, ANumberAnotherXServerHoldsIsLeftToIt) {
    if (!vn2test::NetnsUnavailableReason().empty())
        GTEST_SKIP() << vn2test::NetnsUnavailableReason();
    const HolderRow rows[] = {
        {"a server without a lock file, in another network namespace", true, true, true},
        {"a server without a lock file whose socket file has gone", true, false, false},
        {"a lock file whose server is not listening yet", false, true, false},
    };
    const vn2test::TempDir folder;
    const std::string foreign_cookie = (folder.path() / "xauthority").string();
    ASSERT_EQ(vn2test::RunProgram(
                  {(vn2test::SourceDir() / "tests/support/new_xauthority.sh").string(), foreign_cookie}, 10s)
                  .exit_code,
              0);
    for (const HolderRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<HeldLock> lock;
        std::optional<int> number;
        std::optional<ForeignServer> foreign;
        // A server that ignores lock files may take the number first (one that is none of ours).
        for (int attempt = 0; attempt < 5 && !(number && (!row.server || foreign->Running())); ++attempt) {
            foreign.reset();
            number = NextNumberHeld(lock);
            if (number && row.server)
                foreign.emplace(*number, foreign_cookie);
        }
        ASSERT_TRUE(number) << "no number could be held";
        const std::string held = ":" + std::to_string(*number);
        if (row.server) {
            ASSERT_TRUE(foreign->Running()) << "the other server did not start on " << held;
            if (!row.socket_file)
                fs::remove(SocketFile(*number));
            lock->Release();  // it holds none
        }
        // The other server is reached through its socket file when it has one (from a network
        // namespace, as a panel reaches its display), else through its abstract socket here.
        const auto other_reached = [&] { return ClientGetsIn(held, foreign_cookie, row.socket_file); };
        {
            std::optional<vn2test::LoopbackNetwork> elsewhere;
            std::optional<vn2test::LoopbackNetwork::Inside> inside;
            if (row.ours_elsewhere) {
                elsewhere.emplace();
                inside.emplace(*elsewhere);
            }
            const vn2test::PrivateDisplay ours;
            inside.reset();
            ASSERT_FALSE(ours.Name().empty()) << "no X server started";
            EXPECT_NE(ours.Name(), held) << "it took the number of another";
            EXPECT_TRUE(ClientGetsIn(ours.Name(), ours.AuthFile(), true)) << "its socket file is another's";
            if (row.server) {
                EXPECT_TRUE(other_reached()) << "the other server is out of reach";
            }
        }
        if (row.server) {
            EXPECT_TRUE(other_reached()) << "the other server is out of reach once ours ended";
        }
    }
}

TEST(TestDisplays, TheLaunchersDisplayLetsInOnlyTheProgramAndWhatItStarts) {
    const std::string launcher = (vn2test::SourceDir() / "tests/support/own_display.sh").string();
    const auto run =
        vn2test::RunProgram({"env", "-u", "CTEST_RESOURCE_GROUP_0_DISPLAYS", launcher, "sh", "-c",
                             "xdpyinfo >/dev/null && echo program in; XAUTHORITY=/dev/null xdpyinfo "
                             ">/dev/null 2>&1 || echo stranger out"},
                            30s);
    EXPECT_EQ(run.output, "program in\nstranger out\n");
}

}  // namespace
