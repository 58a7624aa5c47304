// Loading and saving a large configuration (8 scenes x 16 speakers x 8 presets) beside
// Boost.JSON's bare parse and serialise of the same text, measured in the same run. The
// program ends with the two ratios (configuration work / bare JSON work).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <boost/json.hpp>

#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"

namespace {

// Builds the configuration every benchmark shares: each scene in config.Scenes is made active and
// given 16 speakers on a 4 x 4 grid, each with 8 presets of 8 bands. The band type cycles through
// the seven types by (p + b + k) % 7, so neighbouring bands, presets and speakers differ.
ConfigInfo LargeConfig() {
    ConfigInfo config;
    config.Name = "Large room";
    const EQType types[] = {EQType::LPF1, EQType::LPF2, EQType::HPF1, EQType::HPF2,
                            EQType::PEQ,  EQType::LSH,  EQType::HSH};
    for (std::size_t si = 0; si < config.Scenes.size(); ++si) {
        SceneInfo& scene = config.Scenes[si];
        scene.Active = true;
        scene.Title = "Scene " + std::to_string(si + 1);
        scene.Layout.ConfigName = "Custom";
        scene.Layout.AllowAdd = true;
        for (int k = 0; k < 16; ++k) {
            SpeakerInfo s;
            s.Name = "Speaker " + std::to_string(k + 1);
            // Column k % 4 and row k / 4 each map to 0, 1/3, 2/3 or 1; speaker index 5 sits at
            // width 1/3 and height 1/3.
            s.WidthOffset = (k % 4) / 3.0;
            s.HeightOffset = (k / 4) / 3.0;
            s.Angle = 22.5 * k;
            // The suffix 100000000000 + si * 16 + k differs for every speaker of every scene;
            // scene index 1, speaker index 2 gives 100000000018.
            s.SpeakerId = "5c0ffee0-0000-4000-8000-" + std::to_string(100000000000 + si * 16 + k);
            s.Delay = 0.1 * k;
            s.Trim = -0.5 * k;
            s.SelectedEQ = 1 + k % 8;
            for (int p = 0; p < 8; ++p) {
                s.Presets[p].Name = "Preset " + std::to_string(p + 1);
                for (int b = 0; b < 8; ++b) {
                    EQInfo band;
                    band.Type(types[(p + b + k) % 7]);
                    // The frequency doubles per band from 31.5 and is offset by the speaker index:
                    // band 3 of speaker index 2 is 31.5 * 8 + 2 = 254.
                    band.Freq(31.5 * (1 << b) + k);
                    band.Gain(-6.05 + b);
                    band.Q(0.7 + 0.3 * p);
                    s.Presets[p].Bands[b] = band;
                }
            }
            scene.Layout.Speakers.push_back(s);
        }
    }
    return config;
}

const ConfigInfo& Config() {
    // Built once, on the first call; later calls return the same object.
    static const ConfigInfo config = LargeConfig();
    return config;
}

const std::string& Text() {
    // Load and BareParse parse this same text, so the printed ratios compare work on identical
    // input; its size also gives the bytes reported per iteration.
    static const std::string text = ConfigToJson(Config());
    return text;
}

std::string TempPath() {
    // The process id keeps parallel runs apart, and computing the path once means main removes the
    // very file the file benchmarks wrote.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("vn2_config_bench_" + std::to_string(::getpid()) + ".orvane"))
                                        .string();
    return path;
}

void BM_BareParse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::parse(Text()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_BareParse);

void BM_Load(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ConfigFromJson(Text()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Load);

void BM_BareSerialise(benchmark::State& state) {
    // Parsed before the loop so only serialisation is timed, as BM_Save serialises the already
    // built Config().
    const boost::json::value value = boost::json::parse(Text());
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::serialize(value));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_BareSerialise);

void BM_Save(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ConfigToJson(Config()));
    // The input text size is reported for saving too, so both directions count the same bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}
BENCHMARK(BM_Save);

// The file forms, for reference: a load reads the file, a save also flushes it to disk.
void BM_LoadFile(benchmark::State& state) {
    // Written once before timing so every timed load reads an existing file.
    SaveConfigFile(TempPath(), Config());
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadConfigFile(TempPath()));
}
BENCHMARK(BM_LoadFile);

void BM_SaveFile(benchmark::State& state) {
    for (auto _ : state)
        SaveConfigFile(TempPath(), Config());
}
// A fixed count of 20 bounds how many times the file is flushed to disk.
BENCHMARK(BM_SaveFile)->Iterations(20);

// Remembers each benchmark's real time per iteration so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only iteration runs that did iterate are kept, so aggregate rows such as means are
            // left out; the last run of a name overwrites earlier ones.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Removed after every benchmark has run; a failure, as when no file benchmark ran, is ignored.
    std::remove(TempPath().c_str());
    std::printf("\nConfiguration file of %zu bytes (8 scenes x 16 speakers x 8 presets)\n", Text().size());
    const auto ratio = [&](const char* work, const char* base) {
        const auto w = reporter.times.find(work);
        const auto b = reporter.times.find(base);
        // A ratio is printed only when both benchmarks ran (a filter may skip one) and the base
        // time is positive, which avoids dividing by zero.
        if (w != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-8s / %-16s = %.2f (aim: <= 3)\n", work, base, w->second / b->second);
    };
    ratio("BM_Load", "BM_BareParse");
    ratio("BM_Save", "BM_BareSerialise");
    return 0;
}
