#pragma once
// The emulator program run by a test: its standard output read line by line (every read with a
// deadline), stopped with SIGTERM when the test lets go of it.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace emutest {

class ProgramRun {
public:
    // Starts `program` with `args`; throws std::runtime_error when it cannot.
    ProgramRun(const std::string& program, const std::vector<std::string>& args);
    ~ProgramRun();  // SIGTERM and wait (SIGKILL after 5 s)
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void Signal(int signal_number);

    // The next line of its output (without the line end); nullopt at the deadline or the end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads lines until one starts with `prefix`; returns it.
    std::optional<std::string> WaitForLine(const std::string& prefix,
                                           std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Every line up to the end of its output; the program has exited by then (or is killed at
    // the deadline). `exit_code` gets its exit status (-1: killed or by a signal).
    std::vector<std::string> ReadToEnd(std::chrono::milliseconds deadline, int* exit_code = nullptr);

private:
    int Reap(std::chrono::milliseconds deadline);
    pid_t pid = -1;
    int out = -1;
    std::string buffer;
    bool ended = false;
};

}  // namespace emutest
