// Discovery at scale: 64 emulated speakers that each take 1 ms to answer hear one discovery
// broadcast of the main window; measured is the time from the broadcast until the window's
// speaker list holds all 64. A discovery the window starts without the user (as at start-up)
// sends the broadcast and nothing else, so the figure holds no part of the 3 s the Discover
// button's own timer waits.
//
// The window is the program's own, with its address setting at 127.0.0.1, under the display
// the benchmark is given (run it under xvfb-run). Once the display connection is open, the GUI
// thread moves into a network namespace of its own that holds only loopback (root needed):
// the announcement server, the broadcast and every speaker connection are made there, so
// nothing can leave loopback and no port is shared with anything else on the machine. The
// speakers are emulated in processes started from inside it (vn2-speaker-emulator, a few
// speakers each, every speaker on a loopback address of its own, listening for the broadcast
// on 127.255.255.255).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "app/mainframe/main_frame.h"
#include "bench_window.h"
#include "emulator_processes.h"

namespace {

constexpr int kSpeakers = 64;
constexpr int kLatencyMs = 1;
int speakers_per_process = 4;

VN2MainFrame* frame = nullptr;
vn2bench::EmulatorProcesses* emulators = nullptr;
double mean_ms_all = 0, mean_ms_first = 0, worst_ms_all = 0;
// When the window began to handle the first announcement of the round (set by a handler
// that runs just before the window's own).
std::chrono::steady_clock::time_point first_announcement{};
bool announcement_seen = false;

using vn2bench::PumpFor;
using vn2bench::PumpUntil;

bool AllListed() {
    return static_cast<int>(frame->speaker_list->GetCount()) == kSpeakers;
}

// Lets every speaker go (each hears "DISCONNECT") and waits until the emulators have seen
// their connections close, so that the next broadcast finds them all unannounced.
void ForgetSpeakers() {
    frame->DisconnectAllClients();
    PumpFor(300);
}

void BM_DiscoverSixtyFourSpeakers(benchmark::State& state) {
    if (!frame) {
        state.SkipWithError("no window");
        return;
    }
    double sum_all = 0, sum_first = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        ForgetSpeakers();
        if (frame->speaker_list->GetCount() != 0 || !emulators->AllRunning()) {
            state.SkipWithError("the speakers could not be let go");
            return;
        }
        announcement_seen = false;
        const auto start = std::chrono::steady_clock::now();
        frame->BroadcastDiscover(false);
        const bool all = PumpUntil(AllListed, 20000);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!all || !announcement_seen) {
            state.SkipWithError(
                ("only " + std::to_string(frame->speaker_list->GetCount()) + " speakers listed").c_str());
            return;
        }
        const double first_ms = std::chrono::duration<double, std::milli>(first_announcement - start).count();
        state.SetIterationTime(ms / 1e3);
        sum_all += ms;
        sum_first += first_ms;
        worst_ms_all = std::max(worst_ms_all, ms);
        ++rounds;
    }
    mean_ms_all = sum_all / static_cast<double>(rounds);
    mean_ms_first = sum_first / static_cast<double>(rounds);
    state.counters["speakers"] = kSpeakers;
    state.counters["first_announcement_ms"] = mean_ms_first;
}

}  // namespace

BENCHMARK(BM_DiscoverSixtyFourSpeakers)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string flag = "--speakers_per_process=";
        if (arg.rfind(flag, 0) == 0) {
            speakers_per_process = std::max(1, std::atoi(arg.c_str() + flag.size()));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    if (!vn2bench::StartWindowBench("discovery_bench", argv[0]))
        return 1;
    int rc = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        std::string why;
        if (!vn2bench::EnterLoopbackNamespace(why)) {
            std::fprintf(stderr, "discovery_bench: %s\n", why.c_str());
            rc = 1;
        } else {
            vn2bench::EmulatorProcesses processes;
            emulators = &processes;
            for (int first = 0; first < kSpeakers; first += speakers_per_process)
                processes.Start({"--count", std::to_string(std::min(speakers_per_process, kSpeakers - first)),
                                 "--address", vn2bench::SpeakerAddress(first), "--address-per-speaker",
                                 "--latency", std::to_string(kLatencyMs), "--discovery", "127.255.255.255"});
            frame = vn2bench::OpenWindow();
            // Bound after the window's own handler, so called before it.
            frame->Bind(EVT_SPEAKER_INITIATED, [](SpeakerInitiatedEvent& event) {
                if (event.Msg() == SpeakerInitiatedEvent::Message::SpeakerAvailable && !announcement_seen) {
                    announcement_seen = true;
                    first_announcement = std::chrono::steady_clock::now();
                }
                event.Skip();
            });
            PumpFor(500);  // the first idle event keeps the loopback address; the emulators start
            if (frame->GetIPAddress() != "127.0.0.1") {
                std::fprintf(stderr, "discovery_bench: the window took %s instead of 127.0.0.1\n",
                             frame->GetIPAddress().c_str());
                rc = 1;
            } else {
                // The first discovery also starts the announcement server: not measured.
                frame->BroadcastDiscover(false);
                if (!PumpUntil(AllListed, 20000)) {
                    std::fprintf(stderr,
                                 "discovery_bench: only %u of %d speakers answered the first discovery\n",
                                 frame->speaker_list->GetCount(), kSpeakers);
                    rc = 1;
                } else {
                    benchmark::Initialize(&argc, argv);
                    if (benchmark::ReportUnrecognizedArguments(argc, argv))
                        return 1;
                    benchmark::RunSpecifiedBenchmarks();
                    benchmark::Shutdown();
                }
            }
            frame->ShutDown();
            PumpUntil([] { return wxTopLevelWindows.empty(); }, 10000);
            frame = nullptr;
            processes.StopAll();
            emulators = nullptr;
        }
    }
    if (mean_ms_all > 0)
        std::printf(
            "discovery: %d speakers at %d ms latency, all listed %.1f ms after the broadcast on average "
            "(worst %.1f ms, aim < 1000 ms); the window took up the first announcement after %.1f ms and "
            "then spent %.2f ms per speaker; %d speakers per emulator process\n",
            kSpeakers, kLatencyMs, mean_ms_all, worst_ms_all, mean_ms_first,
            (mean_ms_all - mean_ms_first) / kSpeakers, speakers_per_process);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(std::getenv("HOME"), ec);  // the run's own (StartWindowBench)
    return rc;
}
