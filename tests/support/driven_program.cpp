/*
 * Starts a program with posix_spawn, giving it the panel's environment plus the caller's entries
 * and sending its standard output and error to files in the row's home folder. For an xloss row it
 * first starts a private X server and runs the program there; other rows use the test's DISPLAY.
 * Running polls waitpid without blocking and keeps the status once the child is reaped, so later
 * calls never wait again. End ends the program in the row's way, waits, and counts the shell's
 * lost-display lines. If the object goes while the child is still unreaped, it is killed.
 */
#include "support/driven_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vn2test {

// The xloss case gives 0, but End never sends a signal for xloss rows because those rows always
// own a display.
int SignalOf(Ending ending) {
    switch (ending) {
        case Ending::sigterm:
            return SIGTERM;
        case Ending::sigint:
            return SIGINT;
        case Ending::sighup:
            return SIGHUP;
        case Ending::xloss:
            return 0;
    }
    return 0;
}

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::sigterm:
            return "SIGTERM";
        case Ending::sigint:
            return "SIGINT";
        case Ending::sighup:
            return "SIGHUP";
        case Ending::xloss:
            return "xloss";
    }
    return "";
}

// A child that called exit(1) gives 1; one killed by SIGKILL, or no status at all, gives -1.
int ExitStatus(const std::optional<int>& wait_status) {
    return wait_status && WIFEXITED(*wait_status) ? WEXITSTATUS(*wait_status) : -1;
}

void ExpectEndedAsAsked(const ProgramEnd& end, Ending ending) {
    ASSERT_TRUE(end.status.has_value()) << "still running " << end.ending.count() << " ms after the signal";
    // Without its display by the shell's handler: status 1 and its one line saying why.
    const bool lost = ending == Ending::xloss;
    // A child that a signal killed without its handler fails here too, because WIFEXITED is false
    // for it.
    EXPECT_TRUE(WIFEXITED(*end.status) && WEXITSTATUS(*end.status) == (lost ? 1 : 0))
        << "ended with wait status " << *end.status;
    EXPECT_EQ(end.display_lost_lines, lost ? 1 : 0) << "the line on the display's loss";
}

DrivenProgram::DrivenProgram(const std::filesystem::path& program, const std::filesystem::path& home,
                             const std::vector<std::string>& extra_env, Ending ending)
    : home(home), ending(ending) {
    // The X server a row ends is the row's own; the others share the test's.
    const char* display = std::getenv("DISPLAY");
    // With DISPLAY unset the name is empty, and the child gets that empty name.
    display_name = display ? display : "";
    if (ending == Ending::xloss) {
        own_display = std::make_unique<PrivateDisplay>();
        display_name = own_display->Name();
        // Returning before the spawn leaves pid at -1, so End, Running and the destructor never
        // touch a process.
        if (display_name.empty()) {
            problem = "no X server of the row's own could be started";
            return;
        }
    }
    // The auth file is passed only for a private server; the caller's entries are appended after
    // the panel's.
    std::vector<std::string> env =
        PanelEnvironment(home, display_name, own_display ? own_display->AuthFile() : "");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::string path = program.string();
    // argv and envp point into path and env, which stay alive until posix_spawn has copied them.
    std::vector<char*> envp, argv = {path.data(), nullptr};
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (home / "stdout.txt").string();
    const std::string err = (home / "stderr.txt").string();
    // These opens happen in the child before exec; O_TRUNC gives every run empty files.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn reports failure by its return value, and argv[0] is used as the path without a
    // PATH search.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
        problem = "cannot start " + path;
    }
    posix_spawn_file_actions_destroy(&actions);
}

DrivenProgram::~DrivenProgram() {
    // The blocking waitpid after SIGKILL reaps the child so it does not linger as a zombie.
    if (pid > 0 && !status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string DrivenProgram::Output() const {
    return ReadIfThere(home / "stdout.txt");
}

std::string DrivenProgram::Errors() const {
    return ReadIfThere(home / "stderr.txt");
}

bool DrivenProgram::Said(const std::string& text) const {
    return Output().find(text) != std::string::npos;
}

bool DrivenProgram::Running() {
    int s = 0;
    if (!status && pid > 0 && waitpid(pid, &s, WNOHANG) == pid)
        status = s;
    return pid > 0 && !status;
}

bool DrivenProgram::WaitSaid(const std::string& text, std::chrono::milliseconds deadline,
                             std::chrono::milliseconds step) {
    // Said is checked again after the wait, since output written just before exit would otherwise
    // count as failure.
    return WaitUntil([&] { return Said(text) || !Running(); }, deadline, step) && Said(text);
}

ProgramEnd DrivenProgram::End(std::chrono::milliseconds deadline) {
    ProgramEnd end;
    // The clock starts before the signal or the server's end, so the time covers the whole
    // shutdown.
    const auto signalled = std::chrono::steady_clock::now();
    if (own_display)
        own_display->EndServer();
    else if (pid > 0)
        kill(pid, SignalOf(ending));
    // If the deadline passes, status stays empty, and ExpectEndedAsAsked reports this as still
    // running.
    WaitUntil([&] { return !Running(); }, deadline, std::chrono::milliseconds(10));
    end.status = status;
    end.ending =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    const std::string errors = Errors();
    const std::string lost_line = "The connection to the display " + display_name + " was lost";
    // Searching again from at + 1 counts every occurrence; two lost lines on standard error give
    // 2.
    for (auto at = errors.find(lost_line); at != std::string::npos; at = errors.find(lost_line, at + 1))
        ++end.display_lost_lines;
    end.log = Output() + errors;
    return end;
}

}  // namespace vn2test
