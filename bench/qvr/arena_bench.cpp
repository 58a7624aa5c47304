// What the allocator holds after hours' worth of speaker threads coming and going, with the
// program's bound on its arenas against the C library's default, in the same run. Each side
// runs in a child process of its own (the bound must be set before the first thread): rounds
// of threads that live together as the speakers' readers, keep-alives and handshakes do, read
// and split replies, and add entries to the process-wide protocol log, which keeps the last
// 1000 of them for later threads to free. Prints the memory each side took from the system
// and how much of it lay free, and the ratios program / default.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "platform/allocator_arenas.h"

namespace {

constexpr int kSpeakers = 64;  // threads alive together in a round
constexpr int kRounds = 400;

struct Figures {
    double held_mib = 0;      // taken from the system by the allocator, at the end
    double free_mib = 0;      // of which free
    double growth_mib = 0;    // held at the end less held after the first tenth of the rounds
    double resident_mib = 0;  // the process's resident memory at the end
    int arenas = 0;
};

Figures defaults, bounded;

double ResidentMib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// One speaker's thread: a reply read into a buffer and split into its fields, a few entries
// for the protocol log, and what the thread keeps while it lives.
void SpeakerThread(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(8, 600);
    std::vector<std::string> kept;
    for (int message = 0; message < 12; ++message) {
        std::string reply = "QVR;ACK;" + std::string(static_cast<std::size_t>(length(random)), 'v') + ";42";
        const auto fields = SplitString(reply, ';');
        const std::string prefix = "10.0.0." + std::to_string(seed % 250) + " " + std::to_string(seed);
        AppendStampedMessageLog({prefix, " ", fields[1], " ", fields[2]}, reply);
        if (message % 3 == 0)
            kept.push_back(fields[2]);
    }
    kept.emplace_back(static_cast<std::size_t>(length(random)) * 8, 'k');
}

Figures ChurnInThisProcess() {
    double held_early = 0;
    unsigned seed = 1;
    for (int round = 0; round < kRounds; ++round) {
        std::mutex mutex;
        std::condition_variable all_in;
        int started = 0;
        std::vector<std::thread> threads;
        // Between a third and two thirds of the speakers come back in each round.
        const int count = kSpeakers / 3 + static_cast<int>(seed % (kSpeakers / 3));
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, s = seed++] {
                {
                    std::unique_lock lock(mutex);
                    ++started;
                    all_in.notify_all();
                    all_in.wait(lock, [&] { return started == count; });
                }
                SpeakerThread(s);
            });
        }
        for (auto& t : threads)
            t.join();
        if (round == kRounds / 10)
            held_early = static_cast<double>(ReadAllocatorFigures().held_bytes) / (1 << 20);
    }
    const AllocatorFigures end = ReadAllocatorFigures();
    Figures f;
    f.held_mib = static_cast<double>(end.held_bytes) / (1 << 20);
    f.free_mib = static_cast<double>(end.free_bytes) / (1 << 20);
    f.growth_mib = f.held_mib - held_early;
    f.resident_mib = ResidentMib();
    f.arenas = end.arenas;
    return f;
}

// The churn in a child process, with or without the program's bound; false when the child
// failed.
bool ChurnInChild(bool bound, Figures& out) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(pipe_ends[0]);
        if (bound && !BoundAllocatorArenas(ProgramAllocatorArenas))
            _exit(3);
        const Figures f = ChurnInThisProcess();
        const bool written = write(pipe_ends[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
        _exit(written ? 0 : 4);
    }
    close(pipe_ends[1]);
    const bool read_all = read(pipe_ends[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, const Figures& f) {
    state.counters["held_MiB"] = f.held_mib;
    state.counters["free_MiB"] = f.free_mib;
    state.counters["growth_MiB"] = f.growth_mib;
    state.counters["resident_MiB"] = f.resident_mib;
    state.counters["arenas"] = f.arenas;
}

void BM_ThreadChurnDefaultArenas(benchmark::State& state) {
    for (auto _ : state)
        if (!ChurnInChild(false, defaults))
            state.SkipWithError("the child process failed");
    Report(state, defaults);
}

void BM_ThreadChurnProgramArenas(benchmark::State& state) {
    for (auto _ : state)
        if (!ChurnInChild(true, bounded))
            state.SkipWithError("the child process failed (or the allocator is not the C library's)");
    Report(state, bounded);
}

}  // namespace

// The baseline first.
BENCHMARK(BM_ThreadChurnDefaultArenas)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadChurnProgramArenas)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (defaults.held_mib > 0 && bounded.held_mib > 0) {
        std::printf(
            "allocator after %d rounds of up to %d speaker threads: %.1f MiB held (%.1f free, "
            "%d arenas) with the program's bound against %.1f MiB (%.1f free, %d arenas) by "
            "default, ratio %.2f (aim <= 0.75)\n",
            kRounds, kSpeakers, bounded.held_mib, bounded.free_mib, bounded.arenas, defaults.held_mib,
            defaults.free_mib, defaults.arenas, bounded.held_mib / defaults.held_mib);
        std::printf("growth after the first tenth: %.2f MiB with the bound, %.2f MiB by default\n",
                    bounded.growth_mib, defaults.growth_mib);
    }
    return 0;
}
