/*
 * Runs a program as a child process with its standard output on a pipe, and reads that output line
 * by line under deadlines. The constructor forks and execs. ReadLine fills buffer from the pipe
 * using poll and read, and WaitForLine and ReadToEnd build on it, sharing one end time through
 * MillisecondsLeft. Reap polls waitpid and sets pid to -1 once the child is collected, so the
 * destructor, Signal and ReadToEnd all skip a child that has already been reaped.
 */
#include "program_run.h"

#include "raw_socket.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace emutest {

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    // argv is built before fork, so the child only has to call execv. Its char pointers point into
    // argv_text, which must stay alive until that call.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child, stdout is replaced by the pipe's write end and both pipe descriptors are
    // closed. Exit code 127 reports that execv itself failed.
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent closed its write end above, so read returns 0 once the child closes stdout, and
    // ReadLine treats that as the end.
    out = pipe_fds[0];
}

ProgramRun::~ProgramRun() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        Reap(std::chrono::seconds(5));
    }
    if (out >= 0)
        ::close(out);
}

void ProgramRun::Signal(int signal_number) {
    if (pid > 0)
        ::kill(pid, signal_number);
}

int ProgramRun::Reap(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0)
            return -1;
        // Past the deadline the child is killed and then waited for with blocking, so no zombie is
        // left behind. The -1 result then means killed.
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    // A child ended by a signal also gives -1, the same value as a kill at the deadline.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> ProgramRun::ReadLine(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (const auto nl = buffer.find('\n'); nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        if (ended)
            return std::nullopt;
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(end)) <= 0)
            return std::nullopt;
        char chunk[4096];
        const auto n = ::read(out, chunk, sizeof chunk);
        if (n <= 0)
            ended = true;
        else
            buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ProgramRun::WaitForLine(const std::string& prefix,
                                                   std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Each ReadLine gets only the time left until the shared end, so the whole search stays within
    // deadline however many lines come before the match.
    while (auto line = ReadLine(std::chrono::milliseconds(MillisecondsLeft(end)))) {
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
    return std::nullopt;
}

std::vector<std::string> ProgramRun::ReadToEnd(std::chrono::milliseconds deadline, int* exit_code) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::vector<std::string> lines;
    while (auto line = ReadLine(std::chrono::milliseconds(MillisecondsLeft(end))))
        lines.push_back(*line);
    // Reap gets the time left plus one second, so a child that closed its output just before the
    // deadline still has a second to exit before SIGKILL.
    const int code = pid > 0 ? Reap(std::chrono::milliseconds(MillisecondsLeft(end) + 1000)) : -1;
    if (exit_code)
        *exit_code = code;
    return lines;
}

}  // namespace emutest
