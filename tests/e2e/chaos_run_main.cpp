// vn2-chaos-run SECONDS SPEAKERS SEED [INTERVAL_MS]: the chaos run of the e2e test (see
// chaos_run.h) for any length, number of speakers and seed; prints the figures and exits with
// 0 when every rule held, 1 when one broke, 2 on a bad command line. The logs stay in the
// folder it names. Run by scripts/chaos.sh.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e/chaos_run.h"
#include "support/test_support.h"

namespace {

long Number(const char* text, long lo, long hi) {
    const std::optional<long> v = vn2test::NumberArgument(text, lo, hi);
    if (!v) {
        std::fprintf(stderr, "vn2-chaos-run: bad number: %s\n", text);
        std::exit(2);
    }
    return *v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "Usage: vn2-chaos-run SECONDS SPEAKERS SEED [INTERVAL_MS]\n");
        return 2;
    }
    const std::string why = vn2chaos::ChaosUnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "vn2-chaos-run: cannot run here: %s\n", why.c_str());
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path build = self.parent_path().parent_path().parent_path();  // <build>/tests/e2e/
    vn2chaos::ChaosRunOptions options;
    options.duration = std::chrono::seconds(Number(argv[1], 2, 7 * 24 * 3600));
    options.speakers = static_cast<int>(Number(argv[2], 1, 200));
    options.seed = std::strtoull(argv[3], nullptr, 10);
    if (argc == 5)
        options.chaos_interval = std::chrono::milliseconds(Number(argv[4], 1, 3600000));
    options.panel_program = build / "app" / "orvane";
    options.emulator_program = build / "tools" / "speaker_emulator" / "vn2-speaker-emulator";
    options.work_dir = vn2test::KeptFolder("vn2-chaos-" + std::string(argv[3]) + "-");
    if (options.work_dir.empty()) {
        std::perror("vn2-chaos-run: mkdtemp");
        return 2;
    }
    options.progress = vn2test::PrintLines("chaos");

    const vn2chaos::ChaosFigures figures = vn2chaos::RunChaos(options);
    const auto problems = vn2chaos::ChaosProblems(figures);
    std::printf("\n%s", vn2chaos::DescribeFigures(figures).c_str());
    for (const auto& p : problems)
        std::printf("FAILED: %s\n", p.c_str());
    if (problems.empty())
        std::printf("PASSED\n");
    return problems.empty() ? 0 : 1;
}
