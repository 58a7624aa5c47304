#pragma once
// The walk: the whole panel worked by a random user drawn from a seed (orvane_walk_panel,
// walk_panel_main.cpp) under openbox on a 1280x800 screen of its own, in a network namespace
// of its own, against emulated speakers in another that misbehave on a schedule drawn from the
// same seed (they refuse, go silent, vanish and come back: ChaosSchedule.h; and now one, now
// another answers every command up to 1.5 s late for a while). Now and then the
// panel is ended, by its close button (the user clicks it), SIGTERM, SIGINT, SIGHUP or the end of
// its X server (a new one serves the next start), and started again in the same home folder,
// where it finds what the last run left (settings, recovery files).
//
// Each ending is judged: the panel ends only when asked (a signal, its close button or its
// File menu's Exit) and then with status 0, or when its X server goes, with status 1 and a
// line that says so; it never dies by a signal, never leaves a crash report and never reports a
// sanitizer error; every start takes actions (a start that never reaches its window fails); and
// its window never leaves a ping of the X server (sent every 100 ms by an X client of the walk's
// own, as a window manager does) unanswered longer than 3.5 s.
// What the window showed before an end the walk asked for is what the file holds after it
// (the oracle): before a signal or the end of the X server the user stops, and the driver says
// what the window shows (each location's speaker and values, and whether the configuration has
// unsaved changes); after the end the recovery file (unsaved changes), or else the
// configuration's own file, loaded again, must hold the same. After the close button the file
// the save question's Yes wrote is held to what the window showed when the question came. The
// first failure ends the walk; its seed and the action log of the failing start (kept with the
// others in `keep`) replay it.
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
#include <optional>
#include <string>
#include <vector>

#include "app/model/ConfigInfo.h"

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
    // The kinds of windows shown (a dialog's class, "EQ editor", "menu"), and in how many starts.
    std::map<std::string, int> windows;
    int files_checked = 0;         // files the oracle held to what the window showed
    long long longest_gap_ms = 0;  // the longest event-loop gap a start reported
    // The longest the window left the X server's ping unanswered (support/x_ping_watch.h).
    long long longest_ping_wait_ms = 0;
    std::string failed_log;  // the whole log of the failing start
};

// Runs it; never throws (what cannot be set up is a failure).
WalkResult RunWalk(const WalkOptions& options);

// The figures and the failures, as the script prints them.
std::string DescribeWalk(const WalkResult& result);

// The kinds of windows the panel can show a walk (WalkResult::windows names them so).
const std::vector<std::string>& WindowKinds();

// What a "SHOWS ..." line of the walk's driver says the window shows (walk_panel_main.cpp).
struct Shown {
    struct Location {
        std::string name;
        std::string speaker_id;  // empty: no speaker shown placed there
        double delay = 0;
        double trim = 0;
        int preset = 0;
        bool sure = true;  // false: a change typed into a box may still reach the values
    };
    bool dirty = false;
    std::string file;  // empty: none
    long long file_time = 0;
    int scene = 0;
    std::vector<Location> locations;
};
// The line read, or nothing when it is no such line.
std::optional<Shown> ReadShown(const std::string& line);
// What of `shown` the configuration `config` does not hold, one line each; empty when it holds
// all of it (the speaker on each location, and the sure values).
std::vector<std::string> Differences(const Shown& shown, const ConfigInfo& config);

// The last `count` action lines of a start's log, and everything after the last of them.
std::string ActionTail(const std::string& log, std::size_t count);

}  // namespace walkrun
