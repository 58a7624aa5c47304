#pragma once
// One row of a whole-panel table (signal_table_test.cpp, box_table_test.cpp,
// ending_table_test.cpp): the panel program with its driver (panel_driver.h) in a network
// namespace of its own, emulated speakers (two unless asked otherwise: "Speaker A" and "Speaker
// B") in another that it discovers for real over one link, an X display of the row's own
// (optionally under openbox) and a home folder of its own. Rows run side by side. The walk
// (walk_run.h) starts the panel again and again in the same row.
//
//   PanelRow row({"ORVANE_SIGNAL_ROW", "settings,dirty"});
//   row.Speaker(0).AddFault(...);
//   if (row.RunUntilReady(program)) { const PanelEnding end = row.Stop(SIGTERM); ... }
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/ConfigInfo.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace panelrows {

extern const std::string kIdA;
extern const std::string kIdB;
// The name and ID of a row's speaker `index` (from 0): "Speaker A", kIdA, ...
std::string SpeakerName(std::size_t index);
std::string SpeakerId(std::size_t index);

// How a row's panel ended, and what it left behind.
struct PanelEnding {
    std::string problem;  // set when the row could not be run as planned
    std::string log;      // the panel's standard output and error
    int exit_code = -2;
    std::optional<int> wait_status;       // as waitpid reported it: a death by signal shows here
    std::chrono::milliseconds ending{0};  // from the signal to the end
    std::unique_ptr<vn2test::TempDir> home;
    std::vector<std::filesystem::path> recovery_files;
    // What a crash leaves: the crash report, or the note of a fatal signal for the next start.
    std::vector<std::filesystem::path> crash_files;
    std::string settings;
    bool disconnect_a = false;  // the speaker heard "DISCONNECT"
    bool disconnect_b = false;
    // What speaker A received, oldest first.
    std::vector<vn2emu::ReceivedCommand> commands_a;
};

class PanelRow {
public:
    struct Options {
        std::string row_variable;  // the environment variable the driver reads
        std::string row;           // its value
        vn2test::PrivateDisplay::Manager manager = vn2test::PrivateDisplay::Manager::None;
        std::string screen = "1280x1024x24";
        // The emulated speakers the row starts with ("Speaker A", "Speaker B", ...).
        std::size_t speakers = 2;
        // Addresses on the speakers' side beyond those, for speakers a row adds itself.
        int extra_addresses = 0;
        // The panel's open-file limit, soft and hard (0: the one this process has).
        unsigned open_files = 0;
        // The processors the panel runs on, as taskset takes them ("2,3"; empty: any).
        std::string cpus = {};
    };

    explicit PanelRow(const Options& options);  // throws when it cannot be set up
    ~PanelRow();

    vn2emu::EmulatedSpeaker& Speaker(std::size_t index) const { return *speakers.at(index); }
    const std::filesystem::path& Home() const { return home_path; }
    vn2emu::SpeakerEmulator& Emulator() const { return *emulator; }
    const vn2test::PrivateDisplay& Display() const { return *display; }
    // The speakers' side's addresses: the speakers' (A's, B's, ...), then the extra ones.
    const std::vector<std::string>& SpeakerAddresses() const;
    std::string PanelAddress() const;
    // Runs `fn` on a thread inside the speakers' namespace (a speaker added there binds there).
    void OnSpeakerSide(const std::function<void()>& fn) const;
    // Starts a program inside the speakers' namespace (an emulator of its own, on processors of
    // its own), its output to `log_path`; it ends with the row.
    vn2test::NamespaceProcess SpawnOnSpeakerSide(const std::vector<std::string>& argv,
                                                 const std::string& log_path) const;
    // The running panel's process (0 before RunUntilReady).
    int PanelPid() const { return panel.Pid() > 0 ? panel.Pid() : 0; }

    using LineSeen = std::function<void(const std::string& line)>;
    // Starts the program (with `environment` added to the row's) and waits for its "READY" line
    // (false, with ending.problem set, when it says "FAIL", ends or does not get there in time).
    // `on_line` sees every line of its output meanwhile, once, as it comes. A row may start the
    // panel again once it has ended (Ended): each start writes a log of its own (LogPath), in
    // the same home folder.
    bool RunUntilReady(const std::filesystem::path& program, const LineSeen& on_line = {},
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(90000),
                       const std::vector<std::string>& environment = {});
    // Hands the lines the panel has written since the last call to `on_line`; false once the
    // panel has ended.
    bool ReadLines(const LineSeen& on_line);
    const std::filesystem::path& LogPath() const { return log_path; }
    // Sends `signal` (0: none, the panel is ending by itself), waits up to `deadline` for the
    // end (then hands its process ID to `stuck`, and kills it) and gathers what the panel left;
    // the row stays, for the next start.
    PanelEnding Ended(int signal, std::chrono::milliseconds deadline = std::chrono::milliseconds(20000),
                      const std::function<void(int pid)>& stuck = {});
    // Sends `signal`, waits for the end and gathers what the panel left. `a_connected`: whether
    // speaker A is still there to hear "DISCONNECT" (otherwise only B is waited for). Signal 0
    // sends nothing: the panel is ending by itself (its close box).
    PanelEnding Stop(int signal, bool a_connected = true);
    // Whether the panel still runs.
    bool Running() { return panel.Running(); }
    // Ends the row's X server and its window manager, as a dropped remote display or a
    // restarted desktop does; the panel's windows go with it.
    void LoseDisplay() {
        display->EndServer();
        display.reset();
    }
    // A new X server (and window manager) for the next start, after LoseDisplay.
    void NewDisplay();
    // The ending of a row that did not get ready (its problem and output).
    PanelEnding NotReady();

private:
    Options options;
    std::unique_ptr<vn2test::TempDir> home;
    std::filesystem::path home_path;
    std::unique_ptr<vn2test::PrivateDisplay> display;
    std::unique_ptr<vn2test::NetnsPair> pair;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator;
    std::vector<vn2emu::EmulatedSpeaker*> speakers;
    vn2test::NamespaceProcess panel;
    std::string problem;
    int starts = 0;
    std::filesystem::path log_path;
    std::size_t seen = 0;  // bytes of the log handed to ReadLines' callers
};

// Runs `run`(0) to `run`(count - 1), a few rows at a time (each runs a panel, an X server and
// speakers); what a row throws goes to `failed` with the row's index.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& run,
                   const std::function<void(std::size_t, const std::string& what)>& failed);

// How a row's panel ended, in a row's outcome (a PanelEnding of its own, or its member `ending`).
inline PanelEnding& EndingOf(PanelEnding& ending) {
    return ending;
}
template <typename Outcome>
PanelEnding& EndingOf(Outcome& outcome) {
    return outcome.ending;
}

// The outcomes of `run`(row) for each of `rows`, run side by side (RunSideBySide); what a row
// throws is its ending's problem.
template <typename Outcome, typename Row, typename Run>
std::vector<Outcome> RunRows(const std::vector<Row>& rows, Run run) {
    std::vector<Outcome> outcomes(rows.size());
    RunSideBySide(
        rows.size(), [&](std::size_t i) { outcomes[i] = run(rows[i]); },
        [&](std::size_t i, const std::string& what) { EndingOf(outcomes[i]).problem = what; });
    return outcomes;
}

// The record of the speaker with this ID in the current scene of `config`, or null.
const SpeakerInfo* SpeakerRecord(const ConfigInfo& config, const std::string& id);
// Whether the current scene of `config` places the speaker with this ID.
bool HoldsSpeaker(const ConfigInfo& config, const std::string& id);

// The command that carries what a row changes in a pop-up or the EQ editor (the words of the
// box and ending tables: ms, feet, metres and delay_slider; trim and trim_slider; name; hours,
// minutes and slider; frequency, gain and q), and what the box that tells its refusal calls it;
// empty for anything else.
struct Send {
    const char* command;
    const char* refused;
};
Send SendOf(const std::string& what);

// Why rows cannot run on this machine (no network namespaces, no Xvfb, no openbox when
// `openbox`), or empty when they can.
std::string UnavailableReason(bool openbox);

// The lines of a panel's output that begin with `prefix` ("BOX "), without it.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& prefix);

// Keeps only the rows of `rows` that `named` names (`name_of`) when `only_named` (a sanitizer
// build, where a panel takes several times as long). Returns the names in `named` that are no
// row's: each is a mistake of the table.
template <typename Row, typename NameOf>
std::vector<std::string> KeepNamed(std::vector<Row>& rows, const std::set<std::string>& named,
                                   bool only_named, NameOf name_of) {
    std::vector<std::string> strays;
    for (const std::string& name : named)
        if (std::none_of(rows.begin(), rows.end(), [&](const Row& row) { return name_of(row) == name; }))
            strays.push_back(name);
    if (only_named)
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const Row& row) { return named.count(name_of(row)) == 0; }),
                   rows.end());
    return strays;
}

}  // namespace panelrows
