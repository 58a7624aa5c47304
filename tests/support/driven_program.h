#pragma once
// A whole program that a table test starts, drives through its own driver and ends from outside,
// judging how it ended (the TOVEK window's and the USB firmware copy's tables): under the panel's
// environment (PanelEnvironment) in a home folder of the row's own, its standard output and error
// in files there, on the test's display; a row that ends it by the end of its X server runs it on
// an X server of its own (PrivateDisplay), which it ends. Killed, if it still runs, when the
// object goes.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/private_display.h"

namespace vn2test {

// How a test ends the program: a termination signal, or the end of its X server.
enum class Ending { sigterm, sigint, sighup, xloss };
// SIGTERM, SIGINT or SIGHUP (0 for the end of the X server).
int SignalOf(Ending ending);
// "SIGTERM", "SIGINT", "SIGHUP", "xloss".
const char* EndingName(Ending ending);

// How the program ended, and what it said.
struct ProgramEnd {
    std::optional<int> status;            // as waitpid reported it; none: still running at the deadline
    std::chrono::milliseconds ending{0};  // from the signal (or the X server's end) to the end
    int display_lost_lines = 0;           // the shell's line on the display's loss, on standard error
    std::string log;                      // its standard output and error
};

// The program's exit status, or -1 when it did not exit (still running, or killed by a signal).
int ExitStatus(const std::optional<int>& wait_status);

// The checks of a program ended by `ending`: it has ended (a fatal failure when it still ran at
// End's deadline: call it through ASSERT_NO_FATAL_FAILURE), with status 0 after a signal, and
// after the end of its X server by the shell's handler, with status 1 and its one line saying why.
void ExpectEndedAsAsked(const ProgramEnd& end, Ending ending);

class DrivenProgram {
public:
    // Starts `program` with `env` ("NAME=value") added to the panel's environment, on the display
    // that suits `ending`.
    DrivenProgram(const std::filesystem::path& program, const std::filesystem::path& home,
                  const std::vector<std::string>& env, Ending ending);
    ~DrivenProgram();
    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    // Why it does not run (no X server of its own, no process), or empty.
    const std::string& Problem() const { return problem; }
    pid_t Pid() const { return pid; }
    std::string Output() const;
    std::string Errors() const;
    bool Said(const std::string& text) const;
    bool Running();
    // Whether it has said `text` within `deadline`, looking every `step`; false at once when it
    // ends without.
    bool WaitSaid(const std::string& text, std::chrono::milliseconds deadline,
                  std::chrono::milliseconds step);
    // Ends it in the row's way (the signal, or the end of its X server), waits up to `deadline`
    // for the end and gathers what it said.
    ProgramEnd End(std::chrono::milliseconds deadline = std::chrono::milliseconds(20000));

private:
    std::filesystem::path home;
    Ending ending;
    std::unique_ptr<PrivateDisplay> own_display;
    std::string display_name;
    std::string problem;
    pid_t pid = -1;
    std::optional<int> status;
};

// The outcomes of `run`(row) for each of `rows`, all side by side, each on a thread of its own.
template <typename Outcome, typename Row, typename Run>
std::vector<Outcome> RunAllSideBySide(const std::vector<Row>& rows, Run run) {
    std::vector<Outcome> outcomes(rows.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = run(rows[i]); });
    for (auto& t : threads)
        t.join();
    return outcomes;
}

}  // namespace vn2test
