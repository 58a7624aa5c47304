#include "panel_rows.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

namespace panelrows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIdA = "51a40000-0000-4000-8000-00000000000a";
const std::string kIdB = "51a40000-0000-4000-8000-00000000000b";

namespace {

std::string Read(const fs::path& p) {
    return fs::exists(p) ? vn2test::ReadFile(p) : std::string();
}

}  // namespace

PanelRow::PanelRow(const Options& given) : options(given) {
    home = std::make_unique<vn2test::TempDir>();
    home_path = home->path();
    vn2test::WriteFile(home_path / ".VN2", "discover_on_start=0\nconfirm_export_missing_speakers=0\n");
    display = std::make_unique<vn2test::PrivateDisplay>(options.screen, options.manager);
    if (display->Name().empty())
        throw std::runtime_error("no X display could be started");
    pair = std::make_unique<vn2test::NetnsPair>(2 + options.extra_addresses);
    const auto& addresses = pair->SpeakerAddresses();
    pair->Run(vn2test::NetnsPair::Side::Speakers, [&] {
        vn2emu::EmulatorOptions emulator_options;
        emulator_options.allow_remote_panels = true;
        emulator = std::make_unique<vn2emu::SpeakerEmulator>(emulator_options);
        for (std::size_t i = 0; i < 2; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = addresses[i];
            config.state.speaker_id = i == 0 ? kIdA : kIdB;
            config.state.name = i == 0 ? "Speaker A" : "Speaker B";
            speakers.push_back(&emulator->AddSpeaker(config));
        }
        // Answers the panel's discovery broadcast on the link.
        emulator->StartDiscovery("0.0.0.0", 38000);
    });
}

PanelRow::~PanelRow() {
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

void PanelRow::OnSpeakerSide(const std::function<void()>& fn) const {
    pair->Run(vn2test::NetnsPair::Side::Speakers, fn);
}

bool PanelRow::RunUntilReady(const fs::path& program, const std::function<void(const std::string&)>& on_line,
                             std::chrono::milliseconds deadline) {
    const fs::path log = home_path / "panel.log";
    std::vector<std::string> argv = {"env", "-i"};
    for (std::string& setting : vn2test::PanelEnvironment(home_path, display->Name(), display->AuthFile()))
        argv.push_back(std::move(setting));
    argv.push_back(options.row_variable + "=" + options.row);
    if (options.open_files > 0) {
        // The limit as a desktop could set it, soft and hard alike: the panel cannot raise it.
        const std::string limit = std::to_string(options.open_files);
        argv.insert(argv.end(), {"prlimit", "--nofile=" + limit + ":" + limit});
    }
    argv.push_back(program.string());
    panel = pair->Spawn(vn2test::NetnsPair::Side::Panel, argv, log.string());
    bool ready = false;
    std::size_t seen = 0;  // bytes of the log handed to on_line
    vn2test::WaitUntil(
        [&] {
            const std::string text = Read(log);
            for (std::size_t end = text.find('\n', seen); end != std::string::npos;
                 end = text.find('\n', seen)) {
                const std::string line = text.substr(seen, end - seen);
                seen = end + 1;
                if (on_line)
                    on_line(line);
                ready = ready || line.rfind("READY", 0) == 0;
            }
            return ready || text.find("FAIL") != std::string::npos || !panel.Running();
        },
        deadline, 5ms);
    if (!ready)
        problem = "the row was not reached";
    return ready;
}

PanelEnding PanelRow::NotReady() {
    PanelEnding out;
    out.problem = problem.empty() ? "the row was not reached" : problem;
    const bool ended = !panel.Running();
    panel.Stop(SIGKILL, 2000ms);
    if (ended && panel.WaitStatus()) {
        const int status = *panel.WaitStatus();
        out.problem += WIFSIGNALED(status)
                           ? ": the panel died by signal " + std::to_string(WTERMSIG(status))
                           : ": the panel ended with status " + std::to_string(WEXITSTATUS(status));
    }
    out.log = Read(home_path / "panel.log");
    return out;
}

PanelEnding PanelRow::Stop(int signal, bool a_connected) {
    PanelEnding out;
    const auto sent = Clock::now();
    out.exit_code = panel.Stop(signal, 20000ms);
    out.ending = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    out.log = Read(home_path / "panel.log");
    out.settings = Read(home_path / ".VN2");
    for (const auto& e : fs::recursive_directory_iterator(home_path)) {
        const std::string name = e.path().filename().string();
        if (name.find("(recovered ") != std::string::npos)
            out.recovery_files.push_back(e.path());
        if (name.rfind("orvane_dbgrpt", 0) == 0 || name.rfind("orvane_crash_note", 0) == 0)
            out.crash_files.push_back(e.path());
    }
    // The last DISCONNECT may still be on its way to the emulator's thread.
    vn2test::WaitUntil(
        [&] {
            out.disconnect_a = !speakers[0]->Commands("DISCONNECT").empty();
            out.disconnect_b = !speakers[1]->Commands("DISCONNECT").empty();
            return (out.disconnect_a || !a_connected) && out.disconnect_b;
        },
        2000ms);
    out.commands_a = speakers[0]->Commands();
    out.commands_b = speakers[1]->Commands();
    emulator.reset();
    out.home = std::move(home);
    return out;
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& run,
                   const std::function<void(std::size_t, const std::string&)>& failed) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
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

bool HoldsSpeaker(const ConfigInfo& config, const std::string& id) {
    for (const SpeakerInfo& r : config.Scenes[static_cast<std::size_t>(config.CurrentScene)].Layout.Speakers)
        if (r.SpeakerId == id)
            return true;
    return false;
}

}  // namespace panelrows
