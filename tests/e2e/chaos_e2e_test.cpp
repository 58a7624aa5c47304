// The whole panel against sixteen misbehaving speakers for a minute (see chaos_run.h): the real
// program in a network namespace of its own, on its own display, worked with real X input. It
// must not crash, freeze for more than 5 s (its window not leave a ping from outside unanswered
// longer than 3.5 s), grow in memory or descriptors once warmed up, keep
// a speaker that has gone, or end on SIGTERM (with a message box open) other than with status 0
// and a "DISCONNECT" to every connected speaker.
//
// The seed is fixed, so a failure replays: scripts/chaos.sh 60 16 <seed> runs the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "e2e/chaos_run.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 4711;

TEST(ChaosE2E, ThePanelSurvivesAMinuteOfMisbehavingSpeakers) {
    const std::string why = vn2chaos::ChaosUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    vn2chaos::ChaosRunOptions options;
    options.duration = std::chrono::seconds(60);
    options.speakers = 16;
    options.seed = kSeed;
    options.panel_program = vn2test::BinaryDir() / "app" / "orvane";
    options.emulator_program = vn2test::BinaryDir() / "tools" / "speaker_emulator" / "vn2-speaker-emulator";
    ASSERT_TRUE(fs::exists(options.panel_program)) << options.panel_program;
    ASSERT_TRUE(fs::exists(options.emulator_program)) << options.emulator_program;
    // Below the test's HOME; kept when the run fails, for its logs.
    const char* home = std::getenv("HOME");
    options.work_dir = fs::path(home && *home ? home : "/tmp") /
                       ("chaos-" + std::to_string(kSeed) + "-" + std::to_string(getpid()));
    fs::create_directories(options.work_dir);
    options.progress = [](const std::string& line) { std::printf("chaos: %s\n", line.c_str()); };
    std::printf("chaos seed %llu (replay: scripts/chaos.sh 60 16 %llu)\n",
                static_cast<unsigned long long>(kSeed), static_cast<unsigned long long>(kSeed));

    const vn2chaos::ChaosFigures figures = vn2chaos::RunChaos(options);
    std::printf("%s", vn2chaos::DescribeFigures(figures).c_str());
    const auto problems = vn2chaos::ChaosProblems(figures);
    for (const auto& p : problems)
        ADD_FAILURE() << p;
    if (problems.empty()) {
        std::error_code ec;
        fs::remove_all(options.work_dir, ec);
    } else {
        std::printf("--- panel output ---\n%s\n", figures.panel_output.c_str());
    }
}

}  // namespace
