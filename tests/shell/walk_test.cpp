// The walk (walk_run.h) with fixed seeds, side by side: the whole panel worked by a random user
// against speakers that refuse, go silent, vanish and come back, ended now and then by its close
// button, SIGTERM, SIGINT, SIGHUP or the end of its X server and started again. No start may end
// unasked, die by a signal, end with a status other than 0 when asked (1 without its X server),
// take no action, leave a file that does not hold what the window showed before the end, leave
// a crash report or a sanitizer's report, or leave a ping of the X server to its window
// unanswered longer than 3.5 s (speakers answer up to 1.5 s late now and then). Each walk
// prints the kinds of windows it reached.
//
// A failure names its seed; scripts/walk.sh SECONDS SEED runs the same walk, and the folder the
// test keeps (named in its output) replays it: scripts/walk.sh --replay FOLDER.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "panel_rows.h"
#include "support/test_support.h"
#include "walk_run.h"

namespace {

namespace fs = std::filesystem;

TEST(Walk, ThePanelEndsOnlyWhenAskedAndNeverCrashes) {
    const std::string why = panelrows::UnavailableReason(true);
    if (!why.empty())
        GTEST_SKIP() << why;
    const fs::path program = VN2_WALK_PANEL_PROGRAM;
    ASSERT_TRUE(fs::exists(program)) << program;

    // Under AddressSanitizer a panel takes about three times the processor time: one walk there.
    const std::vector<std::uint64_t> seeds =
        vn2test::UnderAddressSanitizer() ? std::vector<std::uint64_t>{7} : std::vector<std::uint64_t>{1, 2};
    const auto seconds = std::chrono::seconds(60);
    std::vector<walkrun::WalkResult> results(seeds.size());
    const char* home = std::getenv("HOME");
    const fs::path base = fs::path(home && *home ? home : "/tmp") / ("walk-" + std::to_string(getpid()));
    panelrows::RunSideBySide(
        seeds.size(),
        [&](std::size_t i) {
            walkrun::WalkOptions options;
            options.duration = seconds;
            options.seed = seeds[i];
            options.program = program;
            options.keep = base / std::to_string(seeds[i]);
            options.progress = vn2test::PrintLines("walk " + std::to_string(seeds[i]));
            results[i] = walkrun::RunWalk(options);
        },
        [&](std::size_t i, const std::string& what) { results[i].failures.push_back(what); });

    bool passed = true;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const walkrun::WalkResult& r = results[i];
        std::printf("%s", walkrun::DescribeWalk(r).c_str());
        for (const std::string& f : r.failures)
            ADD_FAILURE() << f << "\n--- the last actions and what followed ---\n"
                          << walkrun::ActionTail(r.failed_log, 40) << "\nreplay: scripts/walk.sh --replay "
                          << (base / std::to_string(seeds[i])).string();
        passed = passed && r.failures.empty();
        EXPECT_GT(r.starts, 1) << "the panel was never started again";
    }
    if (passed) {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
}

}  // namespace
