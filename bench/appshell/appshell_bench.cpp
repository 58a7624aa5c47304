// How long the panel takes from process start to its first shown VN2 window (with its first
// configuration made), measured as the time until the program writes "/last_screen" = "VN2",
// which it does right after showing the window and loading its configuration, beside a bare
// wx program that shows one empty frame and then writes a marker file (this binary started
// again with --bare-frame).
//
// BM_FirstWindow  one iteration is a pair: the bare frame and the panel (discovery off, a
//                 fresh HOME each) started back to back on the same display, the order turning
//                 each time, so a load that comes and goes on the machine meets both alike and
//                 the ratio of a pair compares like with like. The iteration's time is the
//                 panel's; the summary gives the medians over all pairs.
//
// Before anything is timed each program is started once, so both find the libraries, fonts
// and pictures in the page cache. Besides the wall time until the marker, each start reports
// the CPU time its threads had used by then (read with the process stopped at the marker),
// which a busy machine disturbs less. APPSHELL_BENCH_PROGRAM may name another build of the
// panel (to compare two builds under the same conditions).
// Needs a display (run under xvfb-run); without one the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

namespace fs = std::filesystem;

namespace {

std::string self_path;

struct Start {
    double wall_ms = -1;
    double cpu_ms = -1;
};

struct Pair {
    Start bare;
    Start orvane;
};
std::vector<Pair> pairs;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU time (ms) that every thread of `pid` has run so far; -1 when /proc does not tell.
double ProcessCpuMs(pid_t pid) {
    std::error_code ec;
    double ns = 0;
    bool any = false;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double run_ns = 0;
        if (in >> run_ns) {
            ns += run_ns;
            any = true;
        }
    }
    return any ? ns / 1e6 : -1;
}

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Starts `argv` under a fresh HOME, waits until `ready` holds for HOME (30 s at most), stops
// the process there to read its CPU time, then ends it with SIGTERM (SIGKILL after 10 s).
// A wall time of -1 means it never got ready.
template <typename Ready>
Start TimeStart(std::vector<std::string> argv_text, Ready ready) {
    const fs::path home = fs::temp_directory_path() / ("vn2-bench-home-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream(home / ".VN2") << "discover_on_start=0\n";
    std::vector<std::string> env_text = {"HOME=" + home.string(),
                                         "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "DISPLAY=" + std::string(std::getenv("DISPLAY")),
                                         "PATH=/usr/bin:/bin",
                                         "NO_AT_BRIDGE=1",
                                         "BENCH_HOME=" + home.string()};
    if (const char* auth = std::getenv("XAUTHORITY"))
        env_text.push_back(std::string("XAUTHORITY=") + auth);
    std::vector<char*> envp, argv;
    for (auto& s : env_text)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv_text)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    Start result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return result;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (ready(home)) {
            result.wall_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            kill(pid, SIGSTOP);
            result.cpu_ms = ProcessCpuMs(pid);
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
        const auto stop = std::chrono::steady_clock::now();
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() - stop > std::chrono::seconds(10)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    fs::remove_all(home);
    return result;
}

bool BareReady(const fs::path& home) {
    return fs::exists(home / "shown");
}

bool OrvaneReady(const fs::path& home) {
    return ReadAll(home / ".VN2").find("last_screen=VN2") != std::string::npos;
}

std::vector<std::string> BareArgv() {
    return {self_path, "--bare-frame"};
}

std::vector<std::string> OrvaneArgv() {
    const char* other = std::getenv("APPSHELL_BENCH_PROGRAM");
    return {other && *other ? other : VN2_ORVANE_PATH};
}

double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FirstWindow(benchmark::State& state) {
    if (!HasDisplay()) {
        state.SkipWithError("needs a display");
        return;
    }
    std::vector<double> bare_ms, ratios;
    for (auto _ : state) {
        Pair pair;
        if (pairs.size() % 2 == 0) {
            pair.bare = TimeStart(BareArgv(), BareReady);
            pair.orvane = TimeStart(OrvaneArgv(), OrvaneReady);
        } else {
            pair.orvane = TimeStart(OrvaneArgv(), OrvaneReady);
            pair.bare = TimeStart(BareArgv(), BareReady);
        }
        if (pair.bare.wall_ms < 0 || pair.orvane.wall_ms < 0) {
            state.SkipWithError("a program did not start");
            return;
        }
        state.SetIterationTime(pair.orvane.wall_ms / 1000.0);
        pairs.push_back(pair);
        bare_ms.push_back(pair.bare.wall_ms);
        ratios.push_back(pair.orvane.wall_ms / pair.bare.wall_ms);
    }
    state.counters["bare_ms"] = Median(bare_ms);
    state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_FirstWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The baseline program: one empty frame, shown, then the marker.
class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(800, 500));
        frame->Show();
        std::ofstream(fs::path(std::getenv("BENCH_HOME")) / "shown") << "1";
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BareApp);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-frame") {
        // SIGTERM's default action ends the baseline; nothing to save there.
        int wx_argc = 1;
        return wxEntry(wx_argc, argv);
    }
    self_path = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (HasDisplay()) {
        // Untimed first starts: both programs then run from a warm page cache.
        TimeStart(BareArgv(), BareReady);
        TimeStart(OrvaneArgv(), OrvaneReady);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!pairs.empty()) {
        std::vector<double> bare_wall, orvane_wall, bare_cpu, orvane_cpu, wall_ratio, cpu_ratio;
        for (const Pair& p : pairs) {
            bare_wall.push_back(p.bare.wall_ms);
            orvane_wall.push_back(p.orvane.wall_ms);
            bare_cpu.push_back(p.bare.cpu_ms);
            orvane_cpu.push_back(p.orvane.cpu_ms);
            wall_ratio.push_back(p.orvane.wall_ms / p.bare.wall_ms);
            cpu_ratio.push_back(p.orvane.cpu_ms / p.bare.cpu_ms);
        }
        std::printf(
            "start-up to first shown window, medians of %zu pairs started back to back on one display:\n"
            "  bare frame %.1f ms (cpu %.1f ms), orvane %.1f ms (cpu %.1f ms)\n"
            "  ratio %.2f (cpu ratio %.2f)\n",
            pairs.size(), Median(bare_wall), Median(bare_cpu), Median(orvane_wall), Median(orvane_cpu),
            Median(wall_ratio), Median(cpu_ratio));
    }
    return 0;
}
