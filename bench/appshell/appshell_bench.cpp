// How long the panel takes from process start to its first shown VN2 window (with its first
// configuration made), measured as the time until the program writes "/last_screen" = "VN2",
// which it does right after showing the window and loading its configuration.
//
// BM_BareFrame    baseline: this binary started again as a bare wx program that shows one
//                 empty frame and then writes a marker file.
// BM_OrvaneStart  the real program (discovery off) under a fresh HOME each time.
// Needs a display (run under xvfb-run); without one both are skipped.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

namespace fs = std::filesystem;

namespace {

std::string self_path;
std::map<std::string, double> means_ms;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts `argv` under a fresh HOME, waits until `ready` holds for HOME (30 s at most), then
// stops it with SIGTERM (SIGKILL after 10 s). Returns the seconds until ready, or -1.
template <typename Ready>
double TimeStart(std::vector<std::string> argv_text, Ready ready)
{
    const fs::path home = fs::temp_directory_path() / ("vn2-bench-home-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream(home / ".VN2") << "discover_on_start=0\n";
    std::vector<std::string> env_text = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "DISPLAY=" + std::string(std::getenv("DISPLAY")), "PATH=/usr/bin:/bin",
                                         "NO_AT_BRIDGE=1", "BENCH_HOME=" + home.string()};
    if (const char* auth = std::getenv("XAUTHORITY"))
        env_text.push_back(std::string("XAUTHORITY=") + auth);
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    double seconds = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (ready(home)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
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
    return seconds;
}

template <typename Ready>
void Run(benchmark::State& state, const std::string& name, std::vector<std::string> argv, Ready ready)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display");
        return;
    }
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        const double s = TimeStart(argv, ready);
        if (s < 0) {
            state.SkipWithError("the program did not start");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++count;
    }
    if (count)
        means_ms[name] = total / count * 1000.0;
}

void BM_BareFrame(benchmark::State& state)
{
    Run(state, "bare", {self_path, "--bare-frame"},
        [](const fs::path& home) { return fs::exists(home / "shown"); });
}
BENCHMARK(BM_BareFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OrvaneStart(benchmark::State& state)
{
    Run(state, "orvane", {VN2_ORVANE_PATH},
        [](const fs::path& home) { return ReadAll(home / ".VN2").find("last_screen=VN2") != std::string::npos; });
}
BENCHMARK(BM_OrvaneStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The baseline program: one empty frame, shown, then the marker.
class BareApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(800, 500));
        frame->Show();
        std::ofstream(fs::path(std::getenv("BENCH_HOME")) / "shown") << "1";
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BareApp);

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare-frame") {
        // SIGTERM's default action ends the baseline; nothing to save there.
        int wx_argc = 1;
        return wxEntry(wx_argc, argv);
    }
    self_path = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (means_ms.count("bare") && means_ms.count("orvane")) {
        std::printf("start-up to first shown window: bare frame %.1f ms, orvane %.1f ms, ratio %.2f\n",
                    means_ms["bare"], means_ms["orvane"], means_ms["orvane"] / means_ms["bare"]);
    }
    return 0;
}
