#pragma once
// The walk: the whole panel worked by a random user drawn from a seed (orvane_walk_panel,
// walk_panel_main.cpp) under openbox on a 1280x800 screen of its own, in a network namespace
// of its own, against emulated speakers in another that misbehave on a schedule drawn from the
// same seed (they refuse, go silent, vanish and come back: ChaosSchedule.h). Now and then the
// panel is ended, by its close button (the user clicks it), SIGTERM or SIGINT, and started again
// in the same home folder, where it finds what the last run left (settings, recovery files).
//
// Each ending is judged: the panel ends only when asked (a signal, its close button or its
// File menu's Exit) and then with status 0; it never dies by a signal, never leaves a crash
// report and never reports a sanitizer error. The first failure ends the walk; its seed and the
// action log of the failing start (kept with the others in `keep`) replay it.
//
// VN2_WALK_PICTURES=FOLDER in the environment keeps a picture of the screen before every tenth
// action (VN2_WALK_PICTURE_EVERY: another count), a folder per start.
//
// Used by the e2e test (walk_test.cpp) and by vn2-panel-walk (scripts/walk.sh). Needs root
// (network namespaces), Xvfb and openbox.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace walkrun {

struct WalkOptions {
    std::chrono::seconds duration{60};
    std::uint64_t seed = 1;
    std::size_t speakers = 3;
    // The mean time between two speaker faults over all speakers; zero: the speakers behave.
    std::chrono::milliseconds chaos_interval{3000};
    std::filesystem::path program;  // orvane_walk_panel
    // A folder a walk kept (its starts' logs): the same seed, each start replaying its log.
    std::filesystem::path replay;
    // Where the starts' logs go (made when missing); empty: nowhere.
    std::filesystem::path keep;
    std::function<void(const std::string&)> progress;  // one line per start (may be empty)
};

struct WalkResult {
    std::vector<std::string> failures;  // one paragraph each; empty when the walk passed
    // What does not fail the walk but is worth a look: a panel that stood still for long
    // (with its main thread's stack).
    std::vector<std::string> notes;
    std::uint64_t seed = 0;
    std::chrono::seconds walked{0};
    int starts = 0;
    int actions = 0;
    int boxes = 0;
    int faults = 0;                      // chaos faults the speakers carried out
    std::map<std::string, int> endings;  // "SIGTERM", "SIGINT", "close button", ...
    std::map<std::string, int> dialogs;  // the kinds of modal dialogs that opened, and how often
    long long longest_gap_ms = 0;        // the longest event-loop gap a start reported
    std::string failed_log;              // the whole log of the failing start
};

// Runs it; never throws (what cannot be set up is a failure).
WalkResult RunWalk(const WalkOptions& options);

// The figures and the failures, as the script prints them.
std::string DescribeWalk(const WalkResult& result);

// The last `count` action lines of a start's log, and everything after the last of them.
std::string ActionTail(const std::string& log, std::size_t count);

}  // namespace walkrun
