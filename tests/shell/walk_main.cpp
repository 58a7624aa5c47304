// vn2-panel-walk SECONDS SEED [SPEAKERS [CHAOS_MS]]: the walk of the e2e test (walk_run.h) for
// any length, seed and number of speakers (CHAOS_MS: the mean time between two speaker faults,
// 0 for speakers that never misbehave); vn2-panel-walk --replay FOLDER: the walk a failure kept in
// FOLDER once more, each start carrying out the actions of its log. Prints a line per start,
// then the figures, and on failure the failing start's last actions and what followed them.
// Exits 0 when the walk passed, 1 when it failed, 2 on a bad command line. The logs stay in
// the folder it names. Run by scripts/walk.sh.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "panel_rows.h"
#include "support/test_support.h"
#include "walk_run.h"

namespace {

namespace fs = std::filesystem;

long Number(const std::string& text, long lo, long hi) {
    const std::optional<long> v = vn2test::NumberArgument(text, lo, hi);
    if (!v) {
        std::fprintf(stderr, "vn2-panel-walk: bad number: %s\n", text.c_str());
        std::exit(2);
    }
    return *v;
}

int Usage() {
    std::fprintf(
        stderr,
        "Usage: vn2-panel-walk SECONDS SEED [SPEAKERS [CHAOS_MS]]\n       vn2-panel-walk --replay FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    walkrun::WalkOptions options;
    if (argc == 3 && std::string(argv[1]) == "--replay") {
        options.replay = fs::absolute(argv[2]);
        std::ifstream in(options.replay / "walk.txt");
        long seconds = 0, speakers = 0, chaos = 3000;
        unsigned long long seed = 0;
        if (!(in >> seconds >> seed >> speakers)) {
            std::fprintf(stderr, "vn2-panel-walk: %s holds no walk (walk.txt)\n", argv[2]);
            return 2;
        }
        options.duration = std::chrono::seconds(seconds);
        options.seed = seed;
        options.speakers = static_cast<std::size_t>(speakers);
        if (in >> chaos)
            options.chaos_interval = std::chrono::milliseconds(chaos);
    } else if (argc >= 3 && argc <= 5) {
        options.duration = std::chrono::seconds(Number(argv[1], 10, 7 * 24 * 3600));
        options.seed = std::strtoull(argv[2], nullptr, 10);
        if (argc >= 4)
            options.speakers = static_cast<std::size_t>(Number(argv[3], 1, 200));
        if (argc == 5)
            options.chaos_interval = std::chrono::milliseconds(Number(argv[4], 0, 3600000));
    } else {
        return Usage();
    }
    const std::string why = panelrows::UnavailableReason(true);
    if (!why.empty()) {
        std::fprintf(stderr, "vn2-panel-walk: cannot run here: %s\n", why.c_str());
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    options.program = self.parent_path() / "orvane_walk_panel";
    const fs::path folder = vn2test::KeptFolder("vn2-walk-" + std::to_string(options.seed) + "-");
    if (folder.empty()) {
        std::perror("vn2-panel-walk: mkdtemp");
        return 2;
    }
    options.keep = folder;
    options.progress = vn2test::PrintLines("walk");
    // The panels' home folder goes below the walk's folder.
    setenv("HOME", folder.c_str(), 1);

    const walkrun::WalkResult result = walkrun::RunWalk(options);
    std::printf("\n%s", walkrun::DescribeWalk(result).c_str());
    if (!result.failures.empty()) {
        std::printf("--- the failing start's last actions and what followed ---\n%s\n",
                    walkrun::ActionTail(result.failed_log, 40).c_str());
        std::printf("replay: scripts/walk.sh --replay %s\n", folder.c_str());
    } else {
        std::printf("PASSED\n");
    }
    std::printf("logs: %s\n", folder.c_str());
    return result.failures.empty() ? 0 : 1;
}
