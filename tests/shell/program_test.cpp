// The whole program as a child process, under this test's own HOME and display: start-up
// writes "/last_screen", a second instance is refused, SIGTERM ends the program the normal
// way (settings written at shutdown, exit code 0), also while a dialog opened from the
// keyboard waits for an answer. Discovery stays off ("/discover_on_start" is false in every
// settings file written here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ConfigFile.h"
#include "support/netns.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ProgramPath() {
    return vn2test::BinaryDir() / "app" / "orvane";
}

using vn2test::CommandOutput;

// The names of the display's windows, one per line as xwininfo lists them.
std::string WindowTree() {
    return CommandOutput("xwininfo -root -tree 2>/dev/null");
}

bool HasWindowTool() {
    return !CommandOutput("command -v xwininfo").empty();
}
bool HasKeyTool() {
    return !CommandOutput("command -v xdotool").empty();
}

// How a start differs from the plain one.
struct StartWith {
    std::vector<std::string> args;     // after the program's path
    std::vector<std::string> env;      // added to the environment ("NAME=value")
    std::vector<std::string> wrapper;  // a command that runs the program (its path follows)
};

class Program {
public:
    Program(const fs::path& home, const StartWith& with = {}) {
        std::vector<std::string> env_text =
            vn2test::PanelEnvironment(home, std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        env_text.insert(env_text.end(), with.env.begin(), with.env.end());
        std::vector<std::string> argv_text = with.wrapper;
        argv_text.push_back(ProgramPath().string());
        argv_text.insert(argv_text.end(), with.args.begin(), with.args.end());
        std::vector<char*> envp, argv;
        for (auto& s : env_text)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        for (auto& s : argv_text)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // Its standard error (the gap report at exit) goes to a file in HOME.
        const std::string errors = ErrorsPath(home).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    static fs::path ErrorsPath(const fs::path& home) { return home / "program-stderr.txt"; }
    ~Program() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Started() const { return pid > 0; }
    void Signal(int sig) { kill(pid, sig); }
    // The wait status once the process has ended within the deadline.
    std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
        vn2test::WaitUntil(
            [&] {
                int s = 0;
                if (!status && waitpid(pid, &s, WNOHANG) == pid)
                    status = s;
                return status.has_value();
            },
            deadline, 20ms);
        return status;
    }
    bool Running() {
        int s = 0;
        if (!status && waitpid(pid, &s, WNOHANG) == pid)
            status = s;
        return !status;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (xvfb-run)";
        ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
        // A settings file that names the TOVEK window last: start-up opens the VN2 one anyway.
        vn2test::WriteFile(Settings(), "discover_on_start=0\nlast_screen=TOVEK\n");
    }
    fs::path Settings() const { return home.path() / ".VN2"; }
    std::string SettingsText() const {
        return fs::exists(Settings()) ? vn2test::ReadFile(Settings()) : std::string();
    }
    bool WaitForVN2Window(Program& p) {
        return vn2test::WaitUntil(
                   [&] {
                       return !p.Running() || SettingsText().find("last_screen=VN2") != std::string::npos;
                   },
                   30000ms, 50ms) &&
               p.Running();
    }
    vn2test::TempDir home;
};

TEST_F(ProgramTest, StartsTheVN2WindowAndEndsNormallyOnSigterm) {
    Program p(home.path());
    ASSERT_TRUE(p.Started());
    ASSERT_TRUE(WaitForVN2Window(p)) << SettingsText();
    if (HasWindowTool()) {
        EXPECT_TRUE(vn2test::WaitUntil(
            [] { return WindowTree().find("Orvane Audio VN2") != std::string::npos; }, 10000ms, 50ms));
    }
    // The settings are written only at an orderly shutdown.
    EXPECT_EQ(SettingsText().find("load_last_config"), std::string::npos);

    p.Signal(SIGTERM);
    const auto status = p.WaitExit(20000ms);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(SettingsText().find("load_last_config=1"), std::string::npos) << SettingsText();
    EXPECT_NE(SettingsText().find("discover_on_start=0"), std::string::npos) << SettingsText();
    // How long the window stood still at most, in one line at exit.
    const std::string errors = vn2test::ReadFile(Program::ErrorsPath(home.path()));
    EXPECT_THAT(errors, testing::ContainsRegex("(^|\n)Longest event-loop gap: [0-9]+ ms[^\n]*\n"));
    EXPECT_EQ(errors.find("Longest event-loop gap: "), errors.rfind("Longest event-loop gap: ")) << errors;
}

TEST_F(ProgramTest, SigintEndsItNormallyToo) {
    Program p(home.path());
    ASSERT_TRUE(p.Started());
    ASSERT_TRUE(WaitForVN2Window(p)) << SettingsText();
    p.Signal(SIGINT);
    const auto status = p.WaitExit(20000ms);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// A dialog of the program opened the way a user opens it from the keyboard (the "&File" menu),
// left waiting for an answer; then SIGTERM.
struct KeyboardCase {
    const char* name;
    std::vector<const char*> keys;  // xdotool key names, one press each
    const char* window;             // the title of the window that opens
};

class KeyboardDialogTest : public ProgramTest, public testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardDialogTest, SigtermEndsTheProgramWithStatusZero) {
    const KeyboardCase& c = GetParam();
    if (!HasWindowTool() || !HasKeyTool())
        GTEST_SKIP() << "needs xwininfo and xdotool";
    Program p(home.path());
    ASSERT_TRUE(p.Started());
    ASSERT_TRUE(WaitForVN2Window(p)) << SettingsText();
    std::string window;
    ASSERT_TRUE(vn2test::WaitUntil(
        [&] {
            window = CommandOutput(
                "xdotool search --onlyvisible --name 'Orvane Audio VN2' 2>/dev/null | head -n 1");
            return !window.empty();
        },
        10000ms, 50ms));
    window.erase(window.find_last_not_of("\n") + 1);
    // The keys go to the window once it has the focus.
    ASSERT_TRUE(vn2test::WaitUntil(
        [&] {
            CommandOutput("xdotool windowfocus --sync " + window + " 2>/dev/null");
            const std::string focus = CommandOutput("xdotool getwindowfocus 2>/dev/null");
            return focus.substr(0, focus.find_last_not_of("\n") + 1) == window;
        },
        30000ms, 100ms))
        << "the window never had the focus";
    // The first key opens the File menu: the menu takes the following keys once it is on
    // screen (a window more of the program's is visible); the toolkit handles them in order.
    const auto visible_windows = [] {
        const std::string ids = CommandOutput("xdotool search --onlyvisible --class orvane 2>/dev/null");
        return std::count(ids.begin(), ids.end(), '\n');
    };
    const auto before = visible_windows();
    CommandOutput(std::string("xdotool key ") + c.keys.front());
    ASSERT_TRUE(vn2test::WaitUntil([&] { return visible_windows() > before; }, 30000ms, 50ms))
        << "the File menu did not open";
    std::string rest;
    for (std::size_t i = 1; i < c.keys.size(); ++i)
        rest += std::string(" ") + c.keys[i];
    CommandOutput("xdotool key" + rest);
    const std::string title = std::string("\"") + c.window + "\"";
    ASSERT_TRUE(
        vn2test::WaitUntil([&] { return WindowTree().find(title) != std::string::npos; }, 30000ms, 50ms))
        << c.window << " did not open:\n"
        << WindowTree();

    p.Signal(SIGTERM);
    const auto status = p.WaitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(SettingsText().find("load_last_config=1"), std::string::npos) << SettingsText();
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find("(recovered "), std::string::npos)
            << "nothing was changed, nothing to recover: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, KeyboardDialogTest,
    testing::Values(KeyboardCase{"Settings", {"alt+f", "s"}, "Options"},
                    KeyboardCase{
                        "About", {"alt+f", "Up", "Up", "Return"}, "About Orvane Audio Control Panel"},
                    KeyboardCase{"NewConfiguration", {"alt+f", "Return", "n"}, "New Configuration"},
                    KeyboardCase{"OpenFile", {"alt+f", "Return", "l"}, "Open Configuration File"}),
    [](const testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, ASecondInstanceIsRefused) {
    if (!HasWindowTool())
        GTEST_SKIP() << "needs xwininfo to see the message box";
    Program first(home.path());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForVN2Window(first));
    // Forget the first start's record, so that anything the second one opened would show.
    vn2test::WriteFile(Settings(), "discover_on_start=0\nlast_screen=TOVEK\n");

    Program second(home.path());
    ASSERT_TRUE(second.Started());
    // The refusal is a message box captioned "Orvane Audio" (the windows' own titles are longer).
    EXPECT_TRUE(vn2test::WaitUntil([] { return WindowTree().find("\"Orvane Audio\"") != std::string::npos; },
                                   20000ms, 50ms))
        << WindowTree();
    EXPECT_TRUE(second.Running());
    EXPECT_EQ(SettingsText().find("last_screen=VN2"), std::string::npos)
        << "the second instance opened a window";
    second.Signal(SIGKILL);
    second.WaitExit(5000ms);

    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    const auto status = first.WaitExit(20000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A termination signal while the second instance's refusal is up ends the box and that start,
// as it ends any other box; the first instance goes on.
class SecondInstanceSignalTest : public ProgramTest, public testing::WithParamInterface<int> {};

TEST_P(SecondInstanceSignalTest, TheSignalEndsTheRefusalAndTheStart) {
    if (!HasWindowTool())
        GTEST_SKIP() << "needs xwininfo to see the message box";
    Program first(home.path());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForVN2Window(first));

    Program second(home.path());
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(vn2test::WaitUntil([] { return WindowTree().find("\"Orvane Audio\"") != std::string::npos; },
                                   20000ms, 50ms))
        << WindowTree();
    second.Signal(GetParam());
    // Well within the time a person takes to answer the box; before the watcher was made
    // first, the signal waited for the OK.
    const auto status = second.WaitExit(15000ms);
    ASSERT_TRUE(status.has_value()) << "the second instance is still running";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself instead of by the program";
    EXPECT_TRUE(vn2test::WaitUntil([] { return WindowTree().find("\"Orvane Audio\"") == std::string::npos; },
                                   5000ms, 50ms))
        << "the box is still up";

    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    const auto first_status = first.WaitExit(20000ms);
    ASSERT_TRUE(first_status.has_value());
    EXPECT_TRUE(WIFEXITED(*first_status) && WEXITSTATUS(*first_status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondInstanceSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

TEST_F(ProgramTest, AFatalSignalLeavesANoteTheNextStartPacksIntoAReport) {
    if (!HasWindowTool())
        GTEST_SKIP() << "needs xwininfo to see the report box";
    // Without a documents folder the application documents folder is HOME itself.
    const fs::path note = home.path() / "orvane_crash_note.txt";
    {
        Program p(home.path());
        ASSERT_TRUE(p.Started());
        ASSERT_TRUE(WaitForVN2Window(p));
        p.Signal(SIGSEGV);
        const auto status = p.WaitExit(20000ms);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
    ASSERT_TRUE(fs::exists(note));
    EXPECT_EQ(vn2test::ReadFile(note).rfind("Application crashed!\n", 0), 0u);

    vn2test::WriteFile(Settings(), "discover_on_start=0\n");
    Program next(home.path());
    ASSERT_TRUE(next.Started());
    ASSERT_TRUE(WaitForVN2Window(next));
    EXPECT_TRUE(vn2test::WaitUntil(
        [] { return WindowTree().find("\"Orvane Audio Fatal Error\"") != std::string::npos; }, 20000ms,
        50ms));
    EXPECT_FALSE(fs::exists(note));
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(home.path()))
        reports += entry.path().extension() == ".zip";
    EXPECT_EQ(reports, 1);
}

// ---- what a start tells the user -------------------------------------------------------

// The visible window of the program whose title is exactly `title`, or "".
std::string WindowTitled(const std::string& title) {
    std::string id =
        CommandOutput("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    id.erase(id.find_last_not_of("\n") + 1);
    return id;
}

// The title of the VN2 window ("" while there is none).
std::string MainWindowTitle() {
    const std::string tree = WindowTree();
    const std::size_t at = tree.find("\"Orvane Audio VN2 Control Panel");
    if (at == std::string::npos)
        return {};
    const std::size_t end = tree.find('"', at + 1);
    return tree.substr(at + 1, end - at - 1);
}

std::size_t MainWindowCount() {
    const std::string tree = WindowTree();
    std::size_t count = 0;
    for (std::size_t at = tree.find("\"Orvane Audio VN2 Control Panel"); at != std::string::npos;
         at = tree.find("\"Orvane Audio VN2 Control Panel", at + 1))
        ++count;
    return count;
}

// Presses `key` in the window `id` once it has the focus, as a person answers a box.
void PressIn(const std::string& id, const std::string& key) {
    vn2test::WaitUntil(
        [&] {
            CommandOutput("xdotool windowfocus --sync " + id + " 2>/dev/null");
            const std::string focus = CommandOutput("xdotool getwindowfocus 2>/dev/null");
            return focus.substr(0, focus.find_last_not_of("\n") + 1) == id;
        },
        10000ms, 100ms);
    CommandOutput("xdotool key " + key);
}

// A configuration of one stereo scene, "Scene 1".
ConfigInfo StereoConfig() {
    ConfigInfo config;
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Scene 1";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    return config;
}

// What a termination signal left (a recovery file, remembered in the settings file, as the
// signal table test shows the program leaving it) is offered at the next start. The answer
// comes from the keyboard: Return takes the default, Yes, which opens the file; Escape closes
// the question, which declines. Either way the file is never offered again.
struct OfferCase {
    const char* name;
    const char* key;
    bool opens;
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoveryOfferTest : public ProgramTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(RecoveryOfferTest, TheNextStartOffersTheKeptChangesOnce) {
    const OfferCase& c = GetParam();
    if (!HasWindowTool() || !HasKeyTool())
        GTEST_SKIP() << "needs xwininfo and xdotool";
    const fs::path studio = home.path() / "studio.orvane";
    const fs::path kept = home.path() / "studio (recovered 2024-03-07 09-05-02).orvane";
    ConfigInfo config = StereoConfig();
    config.Name = "Studio";
    SaveConfigFile(studio.string(), config);
    config.Name = "Studio, unsaved";
    SaveConfigFile(kept.string(), config);
    vn2test::WriteFile(Settings(), "discover_on_start=0\nload_last_config=1\nlast_config=" + studio.string() +
                                       "\n[recovered_configs]\n1=" + kept.string() + "\n");
    {
        Program p(home.path());
        ASSERT_TRUE(p.Started());
        std::string box;
        ASSERT_TRUE(
            vn2test::WaitUntil([&] { return !(box = WindowTitled("Orvane Audio")).empty(); }, 30000ms, 50ms))
            << "nothing was offered:\n"
            << WindowTree();
        EXPECT_NE(MainWindowTitle().find("Config file: studio"), std::string::npos) << MainWindowTitle();
        PressIn(box, c.key);
        ASSERT_TRUE(vn2test::WaitUntil([] { return WindowTitled("Orvane Audio").empty(); }, 10000ms, 50ms));
        const std::string expected =
            c.opens ? "Config file: studio (recovered 2024-03-07 09-05-02)" : "Config file: studio";
        EXPECT_TRUE(vn2test::WaitUntil([&] { return MainWindowTitle().find(expected) != std::string::npos; },
                                       10000ms, 50ms))
            << MainWindowTitle();
        p.Signal(SIGTERM);
        const auto status = p.WaitExit(20000ms);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    const std::string settings = SettingsText();
    EXPECT_EQ(settings.find("[recovered_configs]"), std::string::npos) << settings;
    EXPECT_NE(settings.find("last_config=" + (c.opens ? kept : studio).string() + "\n"), std::string::npos)
        << settings;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(LoadConfigFile(studio.string()).Name, "Studio");

    // The next start opens the last file and asks nothing.
    Program again(home.path());
    ASSERT_TRUE(again.Started());
    ASSERT_TRUE(vn2test::WaitUntil([] { return !MainWindowTitle().empty(); }, 30000ms, 50ms))
        << "running: " << again.Running() << "\n"
        << WindowTree() << "\nits errors:\n"
        << vn2test::ReadFile(Program::ErrorsPath(home.path()));
    EXPECT_FALSE(vn2test::WaitUntil([] { return !WindowTitled("Orvane Audio").empty(); }, 2000ms, 50ms))
        << "asked again";
    again.Signal(SIGTERM);
    EXPECT_TRUE(again.WaitExit(20000ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, RecoveryOfferTest,
                         testing::Values(OfferCase{"YesOpensTheFile", "Return", true},
                                         OfferCase{"ClosingTheQuestionDeclines", "Escape", false}),
                         [](const testing::TestParamInfo<OfferCase>& info) {
                             return std::string(info.param.name);
                         });

// A panel killed after it opened a file starts again with that file, not the one before it.
TEST_F(ProgramTest, AKilledPanelStartsAgainWithTheFileItOpenedLast) {
    if (!HasWindowTool())
        GTEST_SKIP() << "needs xwininfo to read the window's title";
    const fs::path earlier = home.path() / "earlier.orvane";
    const fs::path opened = home.path() / "opened.orvane";
    SaveConfigFile(earlier.string(), StereoConfig());
    SaveConfigFile(opened.string(), StereoConfig());
    vn2test::WriteFile(Settings(),
                       "discover_on_start=0\nload_last_config=1\nlast_config=" + earlier.string() + "\n");
    const auto title_names_a_file = [] {
        const std::string title = MainWindowTitle();
        return !title.empty() && title.find("Config file: (None)") == std::string::npos;
    };
    {
        Program p(home.path(), StartWith{.args = {opened.string()}, .env = {}, .wrapper = {}});
        ASSERT_TRUE(p.Started());
        ASSERT_TRUE(vn2test::WaitUntil(title_names_a_file, 30000ms, 50ms)) << WindowTree();
        EXPECT_NE(MainWindowTitle().find("Config file: opened"), std::string::npos) << MainWindowTitle();
        p.Signal(SIGKILL);
        const auto status = p.WaitExit(20000ms);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
    ASSERT_TRUE(vn2test::WaitUntil([] { return MainWindowTitle().empty(); }, 10000ms, 50ms));
    Program again(home.path());
    ASSERT_TRUE(again.Started());
    ASSERT_TRUE(vn2test::WaitUntil(title_names_a_file, 30000ms, 50ms)) << WindowTree();
    EXPECT_NE(MainWindowTitle().find("Config file: opened"), std::string::npos) << MainWindowTitle();
    again.Signal(SIGTERM);
    EXPECT_TRUE(again.WaitExit(20000ms).has_value());
}

// Runs the program with HOME mounted read-only in a mount namespace of its own (root may write
// to any folder whose permissions say no, but not to a read-only mount). Empty when that
// cannot be done here.
std::vector<std::string> ReadOnlyHomeWrapper(const fs::path& home) {
    std::string unshare = CommandOutput("command -v unshare");
    unshare.erase(unshare.find_last_not_of("\n") + 1);
    if (unshare.empty() || geteuid() != 0)
        return {};
    const std::string script = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"";
    const std::string probe =
        CommandOutput(unshare + " -m sh -c '" + script + "' '" + home.string() +
                      "' sh -c 'touch \"$0/.probe\" 2>/dev/null && echo writable || echo read-only' '" +
                      home.string() + "' 2>&1");
    if (probe != "read-only\n")
        return {};
    return {unshare, "-m", "sh", "-c", script, home.string()};
}

// A home folder the program cannot write: no framework box about its lock file; the second
// start is refused all the same (the lock is in the runtime folder); the user is told once, in
// the program's own words, that the settings cannot be kept. Before, the framework showed
// "Failed to inspect the lock file", the check was off and a second panel opened.
TEST_F(ProgramTest, AReadOnlyHomeIsToldOnceAndASecondStartIsStillRefused) {
    if (!HasWindowTool() || !HasKeyTool())
        GTEST_SKIP() << "needs xwininfo and xdotool";
    const std::vector<std::string> wrapper = ReadOnlyHomeWrapper(home.path());
    if (wrapper.empty())
        GTEST_SKIP() << "needs unshare and root for a read-only mount";
    const std::string settings_before = SettingsText();
    vn2test::TempDir runtime;
    const StartWith read_only{{}, {"XDG_RUNTIME_DIR=" + runtime.path().string()}, wrapper};

    Program first(home.path(), read_only);
    ASSERT_TRUE(first.Started());
    std::string box;
    ASSERT_TRUE(
        vn2test::WaitUntil([&] { return !(box = WindowTitled("Orvane Audio")).empty(); }, 30000ms, 50ms))
        << "the user was not told:\n"
        << WindowTree();
    EXPECT_EQ(WindowTree().find("Error\""), std::string::npos) << "a framework box:\n" << WindowTree();
    EXPECT_EQ(MainWindowCount(), 1u);
    bool lock_in_runtime = false;
    for (const auto& e : fs::directory_iterator(runtime.path()))
        lock_in_runtime |= e.path().filename().string().rfind("orvane-", 0) == 0;
    EXPECT_TRUE(lock_in_runtime) << "no lock file in the runtime folder";
    PressIn(box, "Return");
    ASSERT_TRUE(vn2test::WaitUntil([] { return WindowTitled("Orvane Audio").empty(); }, 10000ms, 50ms));

    Program second(home.path(), read_only);
    ASSERT_TRUE(second.Started());
    EXPECT_TRUE(vn2test::WaitUntil([] { return !WindowTitled("Orvane Audio").empty(); }, 20000ms, 50ms))
        << "the second start was not refused:\n"
        << WindowTree();
    EXPECT_FALSE(vn2test::WaitUntil([] { return MainWindowCount() > 1; }, 2000ms, 50ms))
        << "a second panel opened";
    EXPECT_TRUE(second.Running());
    second.Signal(SIGTERM);
    EXPECT_TRUE(second.WaitExit(15000ms).has_value());

    // Told once: nothing more at the end either.
    first.Signal(SIGTERM);
    const auto status = first.WaitExit(20000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(SettingsText(), settings_before);
}

// A home that cannot be written when a termination signal ends the panel: the recovery file goes
// to the temporary folder (the documents and settings folders are in the home), the log says it
// is there, and the settings file cannot remember it. The next start, with the home writable
// again, finds it in the temporary folder and offers it, once. Before, nothing was offered and
// the file was lost when the temporary folder was emptied.
TEST_F(ProgramTest, ChangesKeptWhileTheHomeWasReadOnlyAreOfferedAtTheNextStart) {
    if (!HasWindowTool() || !HasKeyTool())
        GTEST_SKIP() << "needs xwininfo and xdotool";
    const std::vector<std::string> wrapper = ReadOnlyHomeWrapper(home.path());
    if (wrapper.empty())
        GTEST_SKIP() << "needs unshare and root for a read-only mount";
    // Unsaved changes from the start: a delay beyond the speaker's range, brought into it.
    ConfigInfo config = StereoConfig();
    config.Name = "Studio";
    SpeakerInfo left;
    left.Name = "L";
    left.Delay = 5.0;
    config.Scenes[0].Layout.Speakers.push_back(left);
    const fs::path studio = home.path() / "studio.orvane";
    SaveConfigFile(studio.string(), config);
    std::string text = vn2test::ReadFile(studio);
    const std::size_t at = text.find("\"Delay\"");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t value = text.find_first_of("0123456789", at);
    text.replace(value, text.find_first_not_of("0123456789.eE+-", value) - value, "55.5");
    vn2test::WriteFile(studio, text);
    vn2test::WriteFile(Settings(), "discover_on_start=0\nload_last_config=0\n");
    const std::string settings_before = SettingsText();
    vn2test::TempDir temporary, runtime;
    const std::vector<std::string> env = {"TMPDIR=" + temporary.path().string(),
                                          "XDG_RUNTIME_DIR=" + runtime.path().string()};
    {
        Program p(home.path(), StartWith{{studio.string()}, env, wrapper});
        ASSERT_TRUE(p.Started());
        ASSERT_TRUE(vn2test::WaitUntil(
            [] { return MainWindowTitle().find("Config file: studio") != std::string::npos; }, 30000ms, 50ms))
            << WindowTree();
        p.Signal(SIGHUP);
        const auto status = p.WaitExit(20000ms);
        ASSERT_TRUE(status.has_value()) << "still running after SIGHUP";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(temporary.path()))
        if (e.path().filename().string().rfind("studio (recovered ", 0) == 0)
            kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << "no recovery file in the temporary folder";
    EXPECT_EQ(LoadConfigFile(kept[0].string()).Name, "Studio");
    const std::string errors = vn2test::ReadFile(Program::ErrorsPath(home.path()));
    EXPECT_NE(errors.find("\"" + kept[0].string() + "\" in the temporary folder"), std::string::npos)
        << errors;
    EXPECT_EQ(SettingsText(), settings_before) << "the home was read-only";

    {
        Program p(home.path(), StartWith{{}, env, {}});
        ASSERT_TRUE(p.Started());
        std::string box;
        ASSERT_TRUE(
            vn2test::WaitUntil([&] { return !(box = WindowTitled("Orvane Audio")).empty(); }, 30000ms, 50ms))
            << "nothing was offered:\n"
            << WindowTree();
        PressIn(box, "Return");
        EXPECT_TRUE(vn2test::WaitUntil(
            [&] { return MainWindowTitle().find("Config file: studio (recovered ") != std::string::npos; },
            10000ms, 50ms))
            << MainWindowTitle();
        p.Signal(SIGTERM);
        EXPECT_TRUE(p.WaitExit(20000ms).has_value());
    }
    Program again(home.path(), StartWith{{}, env, {}});
    ASSERT_TRUE(again.Started());
    ASSERT_TRUE(vn2test::WaitUntil([] { return !MainWindowTitle().empty(); }, 30000ms, 50ms)) << WindowTree();
    EXPECT_FALSE(vn2test::WaitUntil([] { return !WindowTitled("Orvane Audio").empty(); }, 2000ms, 50ms))
        << "offered again";
    again.Signal(SIGTERM);
    EXPECT_TRUE(again.WaitExit(20000ms).has_value());
}

// What a crash between writing and renaming left beside the settings file goes at the next
// start (another program's files stay); a symbolic link as the settings file stays a link, also
// while its file does not exist yet, and the settings are written where it points.
TEST_F(ProgramTest, SettingsDebrisGoesAndALinkAsTheSettingsFileStaysALink) {
    fs::remove(Settings());
    fs::create_directory(home.path() / "dotfiles");
    const fs::path real = home.path() / "dotfiles" / "VN2.ini";
    fs::create_symlink("dotfiles/VN2.ini", Settings());
    const std::vector<fs::path> debris = {home.path() / "..VN2.tmp-Ab12Cd",
                                          home.path() / "dotfiles" / ".VN2.ini.tmp-Xy98Zw"};
    const fs::path not_ours = home.path() / "..VN2.tmp-not-ours";
    for (const fs::path& p : debris)
        vn2test::WriteFile(p, "discover_on_start=1\n");
    vn2test::WriteFile(not_ours, "keep");

    Program p(home.path());
    ASSERT_TRUE(p.Started());
    ASSERT_TRUE(WaitForVN2Window(p)) << SettingsText();
    for (const fs::path& d : debris)
        EXPECT_FALSE(fs::exists(d)) << d;
    EXPECT_TRUE(fs::exists(not_ours));
    p.Signal(SIGTERM);
    const auto status = p.WaitExit(20000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(fs::is_symlink(Settings())) << "the link was replaced by a file";
    ASSERT_TRUE(fs::is_regular_file(real));
    EXPECT_NE(vn2test::ReadFile(real).find("load_last_config=1"), std::string::npos)
        << vn2test::ReadFile(real);
}

}  // namespace
