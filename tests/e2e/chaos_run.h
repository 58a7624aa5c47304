#pragma once
// A chaos run of the whole panel: the real program (app/orvane) as a child process in a network
// namespace of its own, on an X display of its own, and emulated speakers in a second
// namespace on the other end of one veth link (one vn2-speaker-emulator process, one address
// per speaker, misbehaving on a schedule drawn from a seed). Nothing leaves the two namespaces.
//
// The run works the panel as a user would, with real X input (xdotool): it presses Discover
// every few seconds and answers every message box with Return. It goes:
//   1. chaos for the first half of the time (the warm-up);
//   2. chaos stopped, the panel left to settle until every speaker is connected to it and
//      stays so: memory and descriptors are read (the second half's start);
//   3. chaos again (next seed) for the second half, stopped, settled, read again (its end);
//   4. a last Discover that finds nothing new, and SIGTERM while its "No new speakers found."
//      box is open.
// Afterwards it collects the figures: the panel's longest event-loop gap (its own report at
// exit, and as seen from outside: how long its GUI thread was not seen waiting for events, and how
// long its window left the X server's pings unanswered), memory and descriptors, crash reports, the exit
// status, and which speakers heard "DISCONNECT" against which were present.
//
// Used by the e2e test (tests/e2e/chaos_e2e_test.cpp) and by vn2-chaos-run
// (scripts/chaos.sh), so the CI run and a long run are the same run. Needs root (network
// namespaces), Xvfb, xdotool and ImageMagick's import.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vn2chaos {

struct ChaosRunOptions {
    std::chrono::seconds duration{60};  // chaos time, both halves together
    int speakers = 16;
    std::uint64_t seed = 1;                            // the second half runs with seed + 1
    std::chrono::milliseconds chaos_interval{1500};    // mean time between faults, all speakers
    std::filesystem::path panel_program;               // app/orvane
    std::filesystem::path emulator_program;            // vn2-speaker-emulator
    std::filesystem::path work_dir;                    // HOME and the logs go below it
    std::function<void(const std::string&)> progress;  // one line per step (may be empty)
};

// What the panel's memory and descriptors were at one moment.
struct ProcessSample {
    double seconds = 0;  // since the panel started
    long rss_kb = 0;
    int descriptors = 0;
    int threads = 0;
};

struct ChaosFigures {
    // Set when the run could not be carried out as planned (nothing to start, no window, no
    // Discover button); the other figures are then partial.
    std::string problem;

    std::uint64_t seed = 0;
    int speakers = 0;
    std::chrono::seconds duration{0};

    std::optional<long long> longest_gap_ms;  // from the panel's exit line
    std::string gap_line;
    // The same seen from outside, without the panel's word (support/event_wait_watch.h): the
    // longest time its GUI thread was not seen waiting for events, from its window being up
    // to SIGTERM, and how many times it was seen waiting.
    std::optional<long long> outside_gap_ms;
    long long outside_gap_ended_ms = 0;  // since the watch started
    long outside_waits_seen = 0;
    // The window's stillness as a window manager sees it (support/x_ping_watch.h): the longest
    // its main window left an X server's "_NET_WM_PING" unanswered, from its window being up to
    // SIGTERM, when that ping was sent (since the watch started) and how many were answered.
    std::optional<long long> ping_wait_ms;
    long long ping_wait_sent_ms = 0;
    long pings_answered = 0;

    std::optional<ProcessSample> second_half_start;  // settled after the warm-up
    std::optional<ProcessSample> second_half_end;    // settled after the second half
    ProcessSample peak;                              // the highest seen (each figure)

    std::vector<std::string> crashes;  // crash reports, notes and fatal-error windows seen

    std::string exit_text;           // "status 0", "signal 6", "still running 20 s after SIGTERM"
    std::optional<int> exit_status;  // when it exited by itself
    long long exit_ms = -1;          // SIGTERM to its end
    bool box_open_at_sigterm = false;

    // Per settle that did not come about: when, and the speakers (from 1) not connected.
    std::vector<std::string> unsettled;
    std::vector<int> present;           // connected to the panel just before SIGTERM
    std::vector<int> heard_disconnect;  // received "DISCONNECT" after SIGTERM

    int discover_presses = 0;
    int boxes_answered = 0;
    int faults = 0;  // chaos faults the emulator carried out

    std::string work_dir;      // where the logs stay
    std::string panel_output;  // the panel's standard output and error (tail)
};

// Runs it; never throws (a failure to set up is `problem`).
ChaosFigures RunChaos(const ChaosRunOptions& options);

// Limits the run is held to.
struct ChaosLimits {
    std::chrono::milliseconds longest_gap{5000};
    // No ping to the window waits longer than one request's time-out and a half.
    std::chrono::milliseconds longest_ping_wait{3500};
    long rss_growth_kb = 4 * 1024;  // second half, start to end (plus the percentage below)
    int rss_growth_percent = 5;
    int descriptor_growth = 2;
    int thread_growth = 2;
    std::chrono::milliseconds exit_within{10000};
};

// One line per broken rule; empty when the run passed.
std::vector<std::string> ChaosProblems(const ChaosFigures& figures, const ChaosLimits& limits = {});

// The figures as the long run prints them.
std::string DescribeFigures(const ChaosFigures& figures);

// Why a chaos run cannot be made on this machine (empty when it can).
std::string ChaosUnavailableReason();

}  // namespace vn2chaos
