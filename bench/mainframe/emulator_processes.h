#pragma once
// Emulated speakers in processes of their own (vn2-speaker-emulator), so that what a
// benchmark measures of this process (its CPU time above all) is the panel's alone. Each
// process is ended with SIGTERM and reaped when the group goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vn2bench {

class EmulatorProcesses {
public:
    EmulatorProcesses() = default;
    EmulatorProcesses(const EmulatorProcesses&) = delete;
    EmulatorProcesses& operator=(const EmulatorProcesses&) = delete;
    ~EmulatorProcesses() { StopAll(); }

    // Starts the emulator program with `args`; its output goes to /dev/null unless `verbose`.
    void Start(const std::vector<std::string>& args, bool verbose = false) {
        std::vector<std::string> all = {VN2_SPEAKER_EMULATOR_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!verbose)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error(std::string("cannot start ") + argv[0]);
        pids.push_back(pid);
    }

    // True while every process started still runs.
    bool AllRunning() const {
        for (const pid_t pid : pids) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != 0)
                return false;
        }
        return true;
    }

    void StopAll() {
        for (const pid_t pid : pids)
            kill(pid, SIGTERM);
        for (const pid_t pid : pids) {
            int status = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        pids.clear();
    }

private:
    std::vector<pid_t> pids;
};

// The address of speaker `index` (0-based) of a benchmark: 127.0.1.1, 127.0.1.2, ... each
// its own, since a panel refuses a second speaker at one address.
inline std::string SpeakerAddress(int index) {
    return "127.0." + std::to_string(1 + index / 250) + "." + std::to_string(1 + index % 250);
}

}  // namespace vn2bench
