/*
 * Sets up one table row and runs the panel in it. The constructor builds the row's own pieces in
 * order: a temporary home with a `.VN2` settings file, a private X display, a network namespace
 * pair, and, on the speakers' side, an emulator with the requested speakers answering discovery.
 * RunUntilReady starts the panel in the panel's namespace with its output going to a log file,
 * then follows that log through ReadLines, which reads from a byte offset kept across calls.
 * Ended, Stop and NotReady collect what a finished or failed panel left behind. The free functions
 * run rows four at a time and read configurations and logs.
 */
#include "panel_rows.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

namespace panelrows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIdA = "51a40000-0000-4000-8000-00000000000a";
const std::string kIdB = "51a40000-0000-4000-8000-00000000000b";

// Letters cover the first 26 speakers and numbers the rest: index 25 gives "Speaker Z", and index
// 26 gives "Speaker 27".
std::string SpeakerName(std::size_t index) {
    if (index < 26)
        return std::string("Speaker ") + static_cast<char>('A' + index);
    return "Speaker " + std::to_string(index + 1);
}

std::string SpeakerId(std::size_t index) {
    // A, B, ... as the hexadecimal digits 0xa, 0xb, ... in the last group.
    char last[13];
    // The index plus 10 in twelve hex digits: index 0 gives "00000000000a" and index 1 gives
    // "00000000000b", which match kIdA and kIdB; index 26 gives "000000000024".
    std::snprintf(last, sizeof last, "%012zx", index + 10);
    return std::string("51a40000-0000-4000-8000-") + last;
}

PanelRow::PanelRow(const Options& given) : options(given) {
    home = std::make_unique<vn2test::TempDir>();
    home_path = home->path();
    // This is the file that Ended later reads back as the ending's `settings`.
    vn2test::WriteFile(home_path / ".VN2", "discover_on_start=0\nconfirm_export_missing_speakers=0\n");
    display = std::make_unique<vn2test::PrivateDisplay>(options.screen, options.manager);
    if (display->Name().empty())
        throw std::runtime_error("no X display could be started");
    // Each emulated speaker takes one of these addresses, in index order; the `extra_addresses`
    // past them stay free for speakers a row adds itself.
    pair = std::make_unique<vn2test::NetnsPair>(static_cast<int>(options.speakers) + options.extra_addresses);
    const auto& addresses = pair->SpeakerAddresses();
    // The emulator is made inside the speakers' namespace, so the sockets it opens belong to that
    // side of the link.
    pair->Run(vn2test::NetnsPair::Side::Speakers, [&] {
        vn2emu::EmulatorOptions emulator_options;
        emulator_options.allow_remote_panels = true;
        emulator = std::make_unique<vn2emu::SpeakerEmulator>(emulator_options);
        for (std::size_t i = 0; i < options.speakers; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = addresses[i];
            config.state.speaker_id = SpeakerId(i);
            config.state.name = SpeakerName(i);
            speakers.push_back(&emulator->AddSpeaker(config));
        }
        // Answers the panel's discovery broadcast on the link.
        emulator->StartDiscovery("0.0.0.0", 38000);
    });
}

void PanelRow::NewDisplay() {
    // The old display is released before the new one is made. After LoseDisplay it is already
    // null, and the reset does nothing.
    display.reset();
    display = std::make_unique<vn2test::PrivateDisplay>(options.screen, options.manager);
    if (display->Name().empty())
        throw std::runtime_error("no X display could be started");
}

PanelRow::~PanelRow() {
    // A panel still running is killed here, and the emulator is ended in the body, before any
    // member's destructor runs.
    if (panel.Pid() > 0)
        panel.Stop(SIGKILL, 2000ms);
    emulator.reset();
}

const std::vector<std::string>& PanelRow::SpeakerAddresses() const {
    return pair->SpeakerAddresses();
}

std::string PanelRow::PanelAddress() const {
    return pair->PanelAddress();
}

vn2test::NamespaceProcess PanelRow::SpawnOnSpeakerSide(const std::vector<std::string>& argv,
                                                       const std::string& log_path) const {
    return pair->Spawn(vn2test::NetnsPair::Side::Speakers, argv, log_path);
}

void PanelRow::OnSpeakerSide(const std::function<void()>& fn) const {
    pair->Run(vn2test::NetnsPair::Side::Speakers, fn);
}

bool PanelRow::RunUntilReady(const fs::path& program, const LineSeen& on_line,
                             std::chrono::milliseconds deadline,
                             const std::vector<std::string>& environment) {
    ++starts;
    // Each start gets its own log: the first writes panel.log and the second writes panel-2.log,
    // all in the same home.
    log_path = home_path / (starts == 1 ? "panel.log" : "panel-" + std::to_string(starts) + ".log");
    // The offset belongs to the previous log, so it starts again at the beginning of the new file.
    seen = 0;
    problem.clear();
    // `env -i` drops this process's environment, so the panel sees only PanelEnvironment's
    // settings, the row variable and `environment`. After these come an optional prlimit, an
    // optional taskset and then the program.
    std::vector<std::string> argv = {"env", "-i"};
    for (std::string& setting : vn2test::PanelEnvironment(home_path, display->Name(), display->AuthFile()))
        argv.push_back(std::move(setting));
    argv.push_back(options.row_variable + "=" + options.row);
    argv.insert(argv.end(), environment.begin(), environment.end());
    if (options.open_files > 0) {
        // The limit as a desktop could set it, soft and hard alike: the panel cannot raise it.
        const std::string limit = std::to_string(options.open_files);
        argv.insert(argv.end(), {"prlimit", "--nofile=" + limit + ":" + limit});
    }
    if (!options.cpus.empty())
        argv.insert(argv.end(), {"taskset", "-c", options.cpus});
    argv.push_back(program.string());
    panel = pair->Spawn(vn2test::NetnsPair::Side::Panel, argv, log_path.string());
    bool ready = false;
    bool failed = false;
    // Polls every 5 ms. `ready` and `failed` stay set across polls, and the wait also ends once
    // the process has gone.
    vn2test::WaitUntil(
        [&] {
            const bool running = ReadLines([&](const std::string& line) {
                if (on_line)
                    on_line(line);
                ready = ready || line.rfind("READY", 0) == 0;
                failed = failed || line.rfind("FAIL", 0) == 0;
            });
            return ready || failed || !running;
        },
        deadline, 5ms);
    // A FAIL line, an early end and a timeout all leave the same problem, and NotReady adds how
    // the process ended.
    if (!ready)
        problem = "the row was not reached";
    return ready;
}

bool PanelRow::ReadLines(const LineSeen& on_line) {
    const bool running = panel.Running();
    // Read after the look at the process: what it wrote before it ended is all there.
    const std::string text = vn2test::ReadIfThere(log_path);
    // Only complete lines are handed on. With "STEP a\nSTE" and `seen` 0, "STEP a" goes out and
    // `seen` becomes 7, while "STE" waits for its newline on a later call.
    for (std::size_t end = text.find('\n', seen); end != std::string::npos; end = text.find('\n', seen)) {
        const std::string line = text.substr(seen, end - seen);
        seen = end + 1;
        if (on_line)
            on_line(line);
    }
    return running;
}

PanelEnding PanelRow::NotReady() {
    PanelEnding out;
    out.problem = problem.empty() ? "the row was not reached" : problem;
    // The state is read before the kill, so a death this call causes is not reported as the
    // panel's own.
    const bool ended = !panel.Running();
    panel.Stop(SIGKILL, 2000ms);
    if (ended && panel.WaitStatus()) {
        const int status = *panel.WaitStatus();
        out.problem += WIFSIGNALED(status)
                           ? ": the panel died by signal " + std::to_string(WTERMSIG(status))
                           : ": the panel ended with status " + std::to_string(WEXITSTATUS(status));
    }
    out.log = vn2test::ReadIfThere(log_path);
    return out;
}

PanelEnding PanelRow::Ended(int signal, std::chrono::milliseconds deadline,
                            const std::function<void(int)>& stuck) {
    PanelEnding out;
    const auto sent = Clock::now();
    // With `stuck`, the signal is sent here and the wait happens here, so `stuck` can look at the
    // process before it is killed. Stop then only needs SIGKILL. Without `stuck`, Stop itself
    // sends `signal` and waits.
    if (stuck && panel.Pid() > 0) {
        if (signal)
            kill(panel.Pid(), signal);
        if (!vn2test::WaitUntil([&] { return !panel.Running(); }, deadline) && panel.Pid() > 0)
            stuck(panel.Pid());
        signal = SIGKILL;
    }
    out.exit_code = panel.Stop(signal, deadline);
    out.wait_status = panel.WaitStatus();
    // Measured from before the signal was sent, so it includes the whole wait.
    out.ending = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    out.log = vn2test::ReadIfThere(log_path);
    out.settings = vn2test::ReadIfThere(home_path / ".VN2");
    // Finds recovery files anywhere below the home by the "(recovered " in their names.
    for (const auto& e : fs::recursive_directory_iterator(home_path))
        if (e.path().filename().string().find("(recovered ") != std::string::npos)
            out.recovery_files.push_back(e.path());
    out.crash_files = vn2test::CrashReportsBelow(home_path);
    return out;
}

PanelEnding PanelRow::Stop(int signal, bool a_connected) {
    PanelEnding out = Ended(signal);
    // The last DISCONNECT may still be on its way to the emulator's thread.
    vn2test::WaitUntil(
        [&] {
            // This reads speakers 0 and 1, so Stop needs a row with at least two speakers.
            out.disconnect_a = !speakers[0]->Commands("DISCONNECT").empty();
            out.disconnect_b = !speakers[1]->Commands("DISCONNECT").empty();
            return (out.disconnect_a || !a_connected) && out.disconnect_b;
        },
        2000ms);
    out.commands_a = speakers[0]->Commands();
    // The emulator ends here, so Speaker and Emulator must not be used after Stop. The home moves
    // into the ending, so its folder lasts as long as the ending holds it.
    emulator.reset();
    out.home = std::move(home);
    return out;
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& run,
                   const std::function<void(std::size_t, const std::string&)>& failed) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // Four workers take indices from the shared atomic counter, which gives each index to exactly
    // one worker.
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    run(i);
                } catch (const std::exception& e) {
                    failed(i, e.what());
                }
            }
        });
    for (auto& t : workers)
        t.join();
}

const SpeakerInfo* SpeakerRecord(const ConfigInfo& config, const std::string& id) {
    // The current scene must be a valid index into Scenes. The first record with a matching ID is
    // returned.
    for (const SpeakerInfo& r : config.Scenes[static_cast<std::size_t>(config.CurrentScene)].Layout.Speakers)
        if (r.SpeakerId == id)
            return &r;
    return nullptr;
}

bool HoldsSpeaker(const ConfigInfo& config, const std::string& id) {
    return SpeakerRecord(config, id) != nullptr;
}

Send SendOf(const std::string& what) {
    // Maps a table word to its command, for example "q" to SPKEQPARAMS_SET. Any other word gives
    // two empty strings.
    if (what == "ms" || what == "feet" || what == "metres" || what == "delay_slider")
        return {"SPKDELAY_SET", "the new delay"};
    if (what == "trim" || what == "trim_slider")
        return {"SPKTRIMLEVEL_SET", "the new trim"};
    if (what == "name")
        return {"SPKNAME_SET", "the new name"};
    if (what == "hours" || what == "minutes" || what == "slider")
        return {"SPKSTANDBYDLY_SET", "the new standby time"};
    if (what == "frequency" || what == "gain" || what == "q")
        return {"SPKEQPARAMS_SET", "the new settings of EQ band 1"};
    return {"", ""};
}

std::string UnavailableReason(bool openbox) {
    // The namespace reason comes first, then a missing Xvfb, then, when `openbox` is asked for, a
    // missing openbox.
    std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        return why;
    if (vn2test::XvfbProgram().empty() || (openbox && vn2test::OpenboxProgram().empty()))
        return openbox ? "needs Xvfb and openbox" : "needs Xvfb";
    return {};
}

std::vector<std::string> LinesAfter(const std::string& log, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // A last line without a newline is not looked at. For example, "BOX Saved\nSTEP x\n" with
    // prefix "BOX " gives {"Saved"}.
    for (std::size_t end = log.find('\n'); end != std::string::npos; at = end + 1, end = log.find('\n', at))
        if (log.compare(at, prefix.size(), prefix) == 0)
            lines.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
    return lines;
}

}  // namespace panelrows
