// A speaker that answers late, beside a well-behaved one: the whole program as a child process
// (orvane_slow_panel, see slow_panel_main.cpp: the program's own application object and start,
// and a driver that clicks as a user does) on an X display of its own, in network namespaces of
// the row's own with the emulated speakers A (answering at once) and B, which answers each
// command as late as the row says: at once (prompt), 300 ms (late300) or 1500 ms (late1500,
// hangup).
//
// The window is watched from outside as a window manager watches it: an X client of the test's
// own sends it the X server's "_NET_WM_PING" every 100 ms (support/x_ping_watch.h). B is
// selected in the list, through its right-click menu and through its location in the room view,
// A between each, and at last B and A a second later:
//   - no ping waits longer than 0.5 s for its answer, whichever click it followed;
//   - after each click the controls come to show that speaker's own values, and a usable
//     control never shows the other's (B's late answers fill nothing once A is selected);
//   - SIGHUP a second into a click on B (the hangup row) ends the panel with status 0 within
//     2 s, A and B hear "DISCONNECT", and the unsaved placement is kept in a recovery file.
// Each row's waits are printed click by click.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panel_rows.h"
#include "slow_row.h"
#include "support/test_support.h"
#include "support/x_ping_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using panelrows::PanelEnding;
using panelrows::PanelRow;

// The longest a ping may wait for its answer.
constexpr auto kLongestWait = 500ms;
// From SIGHUP to the panel's end.
constexpr auto kEndWithin = 2000ms;
// From the click on B to SIGHUP.
constexpr auto kHangupAfter = 1000ms;
// Three selections of a speaker that answers every request 1.5 s late.
constexpr auto kRowDeadline = 240000ms;

fs::path PanelProgram() {
    return VN2_SLOW_PANEL_PROGRAM;
}

long long Ms(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The longest wait of the pings that followed one click, until the next (or the row's end).
struct Click {
    std::string what;  // "B list"
    long long longest_ms = 0;
    long long sent_after_ms = 0;  // when the ping that waited longest went out, after the click
};

struct Outcome {
    PanelEnding ending;
    std::vector<std::string> lines;  // the driver's, from BASELINE on
    std::vector<Click> clicks;
    long long longest_ms = 0;
    long answered = 0;
    bool found = false;
    long long signal_after_click_ms = -1;
    // What B was asked from the last click on (ms after it, and the word), for a row that failed.
    std::vector<std::string> asked_b;
};

void Give(vn2emu::EmulatedSpeaker& speaker, const slowrow::Own& own) {
    speaker.UpdateState([&](vn2emu::SpeakerState& state) {
        for (int p = 1; p <= vn2emu::kPresetCount; ++p)
            state.PresetName('U', p) = own.PresetName(p);
        state.preset_bank = 'U';
        state.preset = own.preset;
        state.mute = own.mute;
        state.solo = own.solo;
        state.Band('U', own.preset, 1).gain = own.gain;
    });
}

Outcome RunRow(const std::string& row) {
    Outcome out;
    PanelRow panel({"ORVANE_SLOW_ROW", row});
    Give(panel.Speaker(0), slowrow::kA);
    Give(panel.Speaker(1), slowrow::kB);
    std::unique_ptr<vn2test::XPingWatch> watch;
    std::vector<std::pair<Clock::time_point, std::string>> clicks;
    Clock::time_point baseline{};
    const bool ready = panel.RunUntilReady(
        PanelProgram(),
        [&](const std::string& line) {
            const auto now = Clock::now();
            if (line == "BASELINE") {
                baseline = now;
                panel.Speaker(1).SetLatency(std::chrono::milliseconds(slowrow::LatencyOf(row)));
                watch = std::make_unique<vn2test::XPingWatch>(panel.Display().Name(),
                                                              panel.Display().AuthFile(), panel.PanelPid());
                vn2test::WaitUntil([&] { return watch->Answered() > 0; }, 10000ms, 20ms);
                vn2test::WriteFile(panel.Home() / "watching", "");
            }
            if (!watch)
                return;
            out.lines.push_back(line);
            if (line.rfind("CLICK ", 0) == 0)
                clicks.emplace_back(now, line.substr(6));
        },
        kRowDeadline);
    Clock::time_point end = Clock::now();
    if (!clicks.empty())
        for (const vn2emu::ReceivedCommand& command : panel.Speaker(1).Commands())
            if (command.when >= clicks.back().first && command.word != "ACK")
                out.asked_b.push_back("+" + std::to_string(Ms(command.when - clicks.back().first)) + " ms " +
                                      command.word + " " + command.data);
    if (!watch) {
        out.ending = panel.NotReady();
        return out;
    }
    if (!ready) {
        watch->Stop();
        out.ending = panel.NotReady();
    } else if (row == "hangup" && !clicks.empty()) {
        std::this_thread::sleep_until(clicks.back().first + kHangupAfter);
        end = Clock::now();
        out.signal_after_click_ms = Ms(end - clicks.back().first);
        watch->Stop();
        out.ending = panel.Stop(SIGHUP);
    } else {
        watch->Stop();
        out.ending = panel.Stop(SIGTERM);
    }
    out.found = watch->Found();
    out.answered = watch->Answered();
    out.longest_ms = Ms(watch->Longest(baseline, end));
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const Clock::time_point from = clicks[i].first;
        const Clock::time_point to = i + 1 < clicks.size() ? clicks[i + 1].first : end;
        Click click{clicks[i].second, Ms(watch->Longest(from, to))};
        if (const auto sent = watch->LongestSent(from, to))
            click.sent_after_ms = Ms(*sent - from);
        out.clicks.push_back(click);
    }
    return out;
}

TEST(SlowSpeakerTable, SelectingASpeakerThatAnswersLateNeverHoldsTheWindow) {
    const std::string why = panelrows::UnavailableReason(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();
    // The longest rows first: rows start in this order, four at a time.
    const std::vector<std::string> rows = {"late1500", "hangup", "late300", "prompt"};
    const std::vector<Outcome> outcomes = panelrows::RunRows<Outcome>(rows, RunRow);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        const Outcome& out = outcomes[i];
        const PanelEnding& end = out.ending;
        SCOPED_TRACE(row + " (B answers " + std::to_string(slowrow::LatencyOf(row)) +
                     " ms late)\n--- panel output ---\n" + end.log);
        std::printf("%-9s longest wait for a ping %5lld ms (%ld answered)\n", row.c_str(), out.longest_ms,
                    out.answered);
        for (const Click& click : out.clicks)
            std::printf("%-9s   after the click on %-11s %5lld ms (the ping sent %lld ms after the click)\n",
                        row.c_str(), click.what.c_str(), click.longest_ms, click.sent_after_ms);
        if (!end.problem.empty()) {
            std::string asked;
            for (const std::string& line : out.asked_b)
                asked += "\n  " + line;
            // What the row reached is judged all the same.
            ADD_FAILURE() << end.problem << "; B was asked after the last click ("
                          << (out.clicks.empty() ? std::string("none") : out.clicks.back().what)
                          << "):" << asked;
        } else {
            EXPECT_EQ(end.log.find("FAIL"), std::string::npos);
        }
        EXPECT_TRUE(out.found && out.answered > 0) << "the window was never seen answering a ping";
        // The window answers, whatever the click.
        for (const Click& click : out.clicks)
            EXPECT_LE(click.longest_ms, kLongestWait.count())
                << "after the click on " << click.what << " a ping waited " << click.longest_ms
                << " ms for its answer (sent " << click.sent_after_ms << " ms after the click)";
        EXPECT_LE(out.longest_ms, kLongestWait.count()) << "a ping waited that long";
        // Nothing usable shows the other speaker's values.
        // Until the row's end: nothing usable shows the other speaker's values, no speaker is let
        // go, and no message box comes.
        for (const std::string& line : out.lines) {
            if (line.rfind("WRONG ", 0) == 0)
                ADD_FAILURE() << line.substr(6);
            else if (line.rfind("LOST ", 0) == 0)
                ADD_FAILURE() << "the panel let speaker " << line.substr(5) << " go";
            else if (line.rfind("BOX ", 0) == 0)
                ADD_FAILURE() << "a message box: " << line.substr(4);
        }

        if (!end.problem.empty())
            continue;
        if (row == "hangup") {
            std::printf("%-9s SIGHUP %lld ms after the click; ended %lld ms after it\n", row.c_str(),
                        out.signal_after_click_ms, static_cast<long long>(end.ending.count()));
            ASSERT_TRUE(end.wait_status.has_value());
            EXPECT_TRUE(WIFEXITED(*end.wait_status) && WEXITSTATUS(*end.wait_status) == 0)
                << "wait status " << *end.wait_status;
            EXPECT_LE(end.ending, kEndWithin) << "SIGHUP to the end";
            EXPECT_TRUE(end.disconnect_a && end.disconnect_b) << "A and B heard no DISCONNECT";
            EXPECT_EQ(end.recovery_files.size(), 1u) << "the unsaved placement was not kept";
            continue;
        }
        EXPECT_EQ(end.exit_code, 0);
        // Each click's speaker shown, the last click's (A's) while B still answered the one before.
        std::vector<std::string> shown;
        for (const std::string& line : out.lines)
            if (line.rfind("SHOWN ", 0) == 0)
                shown.push_back(line.substr(6));
        EXPECT_EQ(shown, (std::vector<std::string>{"B", "A", "B", "A", "B", "A"}));
        std::vector<std::string> clicked;
        for (const Click& click : out.clicks)
            clicked.push_back(click.what);
        EXPECT_EQ(clicked, (std::vector<std::string>{"B list", "A list", "B menu", "A list", "B location",
                                                     "B list", "A list"}));
    }
}

}  // namespace
