/*
 * Runs one walk: a single PanelRow with its own display under Openbox and emulated speakers. Run
 * starts the emulator's chaos and a LateSpeakers thread, then calls Start again and again until
 * the walk's time is up or a failure is recorded. Each start is planned by Plans, reads the
 * driver's lines through a callback, and ends the panel by a signal, by losing its X server, or by
 * the user's own close. The end is then checked by Judge, HoldToShown compares the file it left
 * with the last SHOWS line, and Keep copies the logs. WalkResult collects counts, notes and
 * failures across all starts, and the free functions parse and describe them.
 */
#include "walk_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/model/ConfigFile.h"

#include "panel_rows.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"
#include "support/x_ping_watch.h"

namespace walkrun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// After a signal, or once the user has asked, the panel has this long to end.
constexpr auto kEndWithin = 20000ms;
// The driver says where the walk stands every 5 s; a panel silent this long stands still.
constexpr auto kFrozen = 12000ms;
// The longest the window may leave a ping of the X server unanswered: one request's time-out and
// a half.
constexpr auto kLongestStill = 3500ms;
// A close the user has been trying for this long is ended by SIGTERM (the save question may
// have been answered Cancel each time).
constexpr auto kCloseTries = 20000ms;

// After the walk asks the user to stop, how long it waits for what the window shows.
constexpr auto kHoldWithin = 8000ms;
// The status of a panel whose X server went (OrvaneApp::DisplayLostStatus).
constexpr int kDisplayLostStatus = 1;

// How one start of the panel is to end, drawn from the seed.
struct Plan {
    // How long the user works the panel before the planned end, drawn as 10 to 40 s; Start
    // shortens it to what is left of the walk.
    std::chrono::milliseconds life{0};
    int signal = 0;             // SIGTERM, SIGINT, SIGHUP, or 0: the user closes it, or ...
    bool lose_display = false;  // ... its X server goes
};

// Each call to Next makes two draws from one stream, so the n-th plan of a walk depends only on
// the seed and n.
class Plans {
public:
    // The seed is XORed with a fixed constant so this stream differs from LateSpeakers', which
    // mixes the same seed with another constant.
    explicit Plans(std::uint64_t seed) : random(seed ^ 0x5741'4c4bULL) {}
    Plan Next() {
        Plan p;
        p.life = std::chrono::milliseconds(10000 + random() % 30001);
        // kind runs 0 to 99: 0–24 SIGTERM, 25–41 SIGINT, 42–56 SIGHUP, 57–66 the X server goes
        // (signal stays 0), and 67–99 the user closes the window. For example, kind 60 gives
        // signal 0 and lose_display true.
        const auto kind = random() % 100;
        p.signal = kind < 25 ? SIGTERM : kind < 42 ? SIGINT : kind < 57 ? SIGHUP : 0;
        p.lose_display = kind >= 57 && kind < 67;
        return p;
    }

private:
    std::mt19937_64 random;
};

// Used in progress lines and failure texts; any other number is shown as "signal N".
std::string SignalName(int signal) {
    return signal == SIGTERM  ? "SIGTERM"
           : signal == SIGINT ? "SIGINT"
           : signal == SIGHUP ? "SIGHUP"
                              : "signal " + std::to_string(signal);
}

// The recovery files in a home folder.
std::set<fs::path> RecoveryFiles(const fs::path& home) {
    // Compared before and after a start, this set shows which recovery files that end wrote.
    std::set<fs::path> files;
    std::error_code ec;
    // With the error code, an unreadable entry ends the scan quietly instead of throwing; a file
    // matches if "(recovered " appears anywhere in its name.
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find("(recovered ") != std::string::npos)
            files.insert(it->path());
    return files;
}

// A word of a SHOWS line, its %XX back to bytes.
std::string Unword(const std::string& word) {
    // "-" is how the driver's Word writes an empty text.
    if (word == "-")
        return {};
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A '%' followed by two more characters is read as hex, so "a%20b" becomes "a b"; a '%'
        // too close to the end is kept as written. stoi throws on a non-hex pair, and ReadShown
        // turns that throw into no result.
        if (word[i] == '%' && i + 2 < word.size()) {
            out += static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

// Speakers that answer late for a while, drawn from the seed beside the emulator's own faults:
// every 3 to 9 s one speaker answers every command 300 ms, 800 ms or 1.5 s late (its latency) for
// 5 to 15 s. One line per stretch goes to `report`.
class LateSpeakers {
public:
    // The thread is the last member, so it starts only once every field Run uses has been
    // initialised; keep it last.
    LateSpeakers(std::vector<vn2emu::EmulatedSpeaker*> speakers, std::uint64_t seed, Clock::time_point began,
                 std::function<void(const std::string&)> report)
        : speakers(std::move(speakers)),
          random(seed ^ 0x4c41'5445ULL),
          began(began),
          report(std::move(report)),
          thread([this] { Run(); }) {}
    // stopping is set under the lock before notify so Run cannot miss it between its check and its
    // wait. After the join, every speaker's latency is reset to zero.
    ~LateSpeakers() {
        {
            std::lock_guard hold(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        for (vn2emu::EmulatedSpeaker* speaker : speakers)
            speaker->SetLatency(0ms);
    }

private:
    // False once the walk ends.
    bool Wait(std::chrono::milliseconds span) {
        std::unique_lock hold(lock);
        // The predicate also covers spurious wakeups. The result is true only when the whole span
        // passed without stopping.
        return !wake.wait_for(hold, span, [this] { return stopping; });
    }
    void Run() {
        static constexpr int kLatencies[] = {300, 800, 1500};
        // With no speakers, Run returns at once and never takes a modulo by zero. Each round waits
        // 3 to 9 s before the next late stretch.
        while (!speakers.empty() && Wait(std::chrono::milliseconds(3000 + random() % 6001))) {
            vn2emu::EmulatedSpeaker* speaker = speakers[random() % speakers.size()];
            const int latency = kLatencies[random() % 3];
            const auto span = std::chrono::milliseconds(5000 + random() % 10001);
            // Milliseconds since the chaos began, in tenths: 12345 ms gives 123, printed as
            // "12.3".
            const long long tenths =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count() / 100;
            report("late " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " speaker " +
                   speaker->Address() + " answers every command " + std::to_string(latency) +
                   " ms late for " + std::to_string(span.count()) + " ms");
            speaker->SetLatency(std::chrono::milliseconds(latency));
            // The latency is reset whether or not the walk is ending, so no speaker stays late
            // after its stretch.
            const bool going_on = Wait(span);
            speaker->SetLatency(0ms);
            if (!going_on)
                return;
        }
    }

    const std::vector<vn2emu::EmulatedSpeaker*> speakers;
    std::mt19937_64 random;
    const Clock::time_point began;
    const std::function<void(const std::string&)> report;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

// The settings file with discovery at start off, whatever the last run wrote.
void DiscoveryAtStartOff(const fs::path& home) {
    // Rewritten before every start, because a start can turn discovery at start on through the
    // options and Judge only notes that.
    const std::string text = vn2test::ReadIfThere(home / ".VN2");
    // Matches the key at the start of the text or of a line, with its whole value; $1 keeps the
    // newline before it. "a=1\ndiscover_on_start=1\n" becomes "a=1\ndiscover_on_start=0\n", and if
    // the key is missing it is added in front.
    static const std::regex on(R"((^|\n)discover_on_start=[^\n]*)");
    std::string out = std::regex_replace(text, on, "$1discover_on_start=0");
    if (out.find("discover_on_start=") == std::string::npos)
        out = "discover_on_start=0\n" + out;
    vn2test::WriteFile(home / ".VN2", out);
}

// The first line of a sanitizer's report in a log, or empty.
std::string SanitizerReport(const std::string& log) {
    // The marks are tried in this order, so the first mark in the list that appears wins, even if
    // another mark comes earlier in the log. The whole line holding it is returned.
    for (const char* mark :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"}) {
        const auto at = log.find(mark);
        if (at != std::string::npos) {
            const auto begin = log.rfind('\n', at);
            const auto end = log.find('\n', at);
            return log.substr(begin == std::string::npos ? 0 : begin + 1,
                              end == std::string::npos ? std::string::npos : end - begin - 1);
        }
    }
    return {};
}

// Every thread's stack of a running program, as gdb shows it (a line saying why without gdb:
// the walk's finding stands without it).
std::string Stacks(int pid) {
    // gdb gets at most 60 s. Any exception, such as gdb being absent, becomes a line of text, so
    // the finding that asked for stacks is still recorded.
    try {
        return vn2test::RunProgram(
                   {"gdb", "-q", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt 40"},
                   60000ms)
            .output;
    } catch (const std::exception& e) {
        return std::string("(no stacks: ") + e.what() + ")";
    }
}

// The stack of the main thread (gdb's "Thread 1") from gdb's output.
std::string MainThread(const std::string& gdb) {
    // The block runs from the "Thread 1 " heading to the next blank line. Without that heading,
    // the first 4000 characters of gdb's output stand in.
    const auto at = gdb.find("\nThread 1 ");
    if (at == std::string::npos)
        return gdb.substr(0, 4000);
    const auto end = gdb.find("\n\n", at + 1);
    return gdb.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Run owns the row and loops over Start. Start reads the lines of one start, ends it, and hands
// the ending to Judge, HoldToShown and Keep. Fail and the notes write into the caller's result,
// and the first failure stops the loop.
class Walk {
public:
    Walk(const WalkOptions& options, WalkResult& result) : options(options), result(result) {}
    void Run();

private:
    // Each line with the time since the speakers' chaos began, the clock of their lines.
    void Progress(const std::string& line) const {
        // Without a progress callback, nothing is reported.
        if (!options.progress)
            return;
        const long long tenths =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - chaos_began).count() / 100;
        options.progress("[" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s] " +
                         line);
    }
    // Each failure names the start number and seed. Only the log of the first failure of the walk
    // is kept in failed_log.
    void Fail(const std::string& what, const std::string& log) {
        result.failures.push_back("start " + std::to_string(result.starts) + " (seed " +
                                  std::to_string(options.seed) + "): " + what);
        if (result.failed_log.empty())
            result.failed_log = log;
    }
    // One start of the panel, to its end; false when the walk cannot go on.
    bool Start(const Plan& plan, Clock::time_point walk_end);
    void Judge(const panelrows::PanelEnding& end, int signal, bool asked, bool display_lost,
               const std::string& how);
    // Holds the file the end left to what the window showed before it (`shown`, said while the
    // user was held for an end from outside, else when the save question came).
    void HoldToShown(const std::optional<Shown>& shown, bool held, const std::set<fs::path>& recovery_before,
                     const panelrows::PanelEnding& end);
    // Where a panel that does not end stands: every thread's stack (gdb), kept and told.
    void Backtrace(int pid, int start);
    // Writes start-N-<what>.txt into the keep folder, or nothing when no keep folder is set.
    void KeepText(int start, const std::string& what, const std::string& text);
    // The stacks Backtrace read while a start failed to end in time. Start clears it so a later
    // start's failure never shows an earlier start's stacks.
    std::string stuck_at;
    // The main thread's stack while the window left a ping unanswered too long.
    std::string still_at;
    // Keeps the start's log and what the panel left beside it (its crash reports, `crashes`).
    void Keep(int start, const std::vector<fs::path>& crashes);

    // References to the caller's objects; they must outlive the Walk, as they do inside RunWalk.
    const WalkOptions& options;
    WalkResult& result;
    // Made in Run; Start and the helpers use it without checking.
    std::unique_ptr<panelrows::PanelRow> row;
    // Reset in Run once the chaos starts: this is the zero of the times in Progress lines and in
    // LateSpeakers' lines.
    Clock::time_point chaos_began = Clock::now();
    // The chaos report is called from the emulator's thread and from LateSpeakers' thread, so
    // chaos_lines is guarded.
    std::mutex chaos_lines_lock;
    std::vector<std::string> chaos_lines;
};

bool Walk::Start(const Plan& plan, Clock::time_point walk_end) {
    ++result.starts;
    const int start = result.starts;
    // Cleared per start so a failure is never shown with stacks from an earlier start.
    stuck_at.clear();
    still_at.clear();
    DiscoveryAtStartOff(row->Home());
    // The time left in the walk, but never less than 8 s; lives takes the smaller of that and the
    // plan. A 30 s plan with 12 s left lives 12 s, and with 3 s left it lives 8 s.
    const auto life = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(walk_end - Clock::now()),
                               std::chrono::milliseconds(8000));
    const auto lives = std::min(plan.life, life);
    // The start number makes the user's draws differ between starts of the same seed.
    std::vector<std::string> environment = {"ORVANE_WALK_START=" + std::to_string(start)};
    // Only when the user is to end the start: the close button is tried from two thirds of its
    // life on, so 30000 ms gives 20000.
    if (plan.signal == 0 && !plan.lose_display)
        environment.push_back("ORVANE_WALK_CLOSE=" + std::to_string(lives.count() * 2 / 3));
    if (const char* pictures = std::getenv("VN2_WALK_PICTURES")) {
        const fs::path folder = fs::path(pictures) / ("start-" + std::to_string(start));
        fs::create_directories(folder);
        environment.push_back("VN2_WALK_PICTURES=" + folder.string());
        if (const char* every = std::getenv("VN2_WALK_PICTURE_EVERY"))
            environment.push_back(std::string("VN2_WALK_PICTURE_EVERY=") + every);
    }
    // Replays the kept log of the same start number from an earlier walk, if that file exists,
    // passed by absolute path.
    if (!options.replay.empty()) {
        const fs::path file = options.replay / ("start-" + std::to_string(start) + ".log");
        if (fs::exists(file))
            environment.push_back("ORVANE_WALK_REPLAY=" + fs::absolute(file).string());
    }
    Progress("start " + std::to_string(start) + ": " + std::to_string(lives.count() / 1000) + " s, then " +
             (plan.signal         ? SignalName(plan.signal)
              : plan.lose_display ? std::string("the end of its X server")
                                  : std::string("its close button")));

    // Filled in by on_line from the driver's lines, for the checks after the end.
    bool asked = false;
    int actions = 0;
    auto last_line = Clock::now();
    bool frozen_seen = false;
    std::optional<Shown> shown;
    bool held = false;
    std::set<std::string> windows;
    const fs::path hold_file = row->Home() / ".walk-hold";
    std::error_code ignored;
    // A hold file left over from the last start would make the user stop at once.
    fs::remove(hold_file, ignored);
    const std::set<fs::path> recovery_before = RecoveryFiles(row->Home());
    // Every line resets last_line, which the freeze check measures against.
    auto on_line = [&](const std::string& line) {
        last_line = Clock::now();
        if (line.rfind("ACT ", 0) == 0)
            ++actions;
        else if (line.rfind("SHOWS ", 0) == 0)
            shown = ReadShown(line);
        else if (line == "HELD")
            held = true;
        else if (line.rfind("WINDOW ", 0) == 0)
            windows.insert(line.substr(7));
        else if (line.rfind("ASKED", 0) == 0)
            asked = true;
        else if (line == "KEPT") {
            // The close was called off: the user goes on, and what the window showed to the
            // save question no longer says what a later close keeps.
            asked = false;
            shown.reset();
        } else if (line.rfind("DIALOG ", 0) == 0) {
            std::string kind = line.substr(7);
            // Message boxes have changing texts, so they are all counted under "box", and also in
            // result.boxes.
            if (kind.rfind("box ", 0) == 0) {
                ++result.boxes;
                kind = "box";
            }
            ++result.dialogs[kind];
        }
    };
    const auto began = Clock::now();
    // Waits up to 60 s for "READY walk"; if the window never comes up, the whole walk stops.
    if (!row->RunUntilReady(options.program, on_line, 60000ms, environment)) {
        const panelrows::PanelEnding end = row->NotReady();
        Fail("the panel's window did not come up: " + end.problem, end.log);
        return false;
    }
    // The window as a window manager sees it: how long it leaves the X server's pings unanswered.
    auto pings = std::make_unique<vn2test::XPingWatch>(row->Display().Name(), row->Display().AuthFile(),
                                                       row->PanelPid());
    // Where the window stands while it leaves a ping unanswered too long, once a start.
    // The debugger holds the panel while it reads the stacks: the wait until then is kept.
    std::chrono::milliseconds still_for{0};
    // Runs only until the first hit of a start. The assignment inside the condition keeps the
    // unanswered span at the moment gdb was started, which is reported with the stacks.
    const auto look_still = [&] {
        if (still_at.empty() && (still_for = pings->Unanswered()) > kLongestStill) {
            still_at = Stacks(row->PanelPid());
            KeepText(start, "still", still_at);
        }
    };
    const auto end_at = Clock::now() + lives;
    // A planned signal or display loss is an end from outside; otherwise the user is meant to
    // close the window.
    const bool from_outside = plan.signal != 0 || plan.lose_display;
    bool running = true;
    int signal = 0;
    bool lose_display = false;
    while (running) {
        std::this_thread::sleep_for(100ms);
        // false means the panel is no longer running, so the loop ends with signal 0 and the
        // ending is judged as found.
        running = row->ReadLines(on_line);
        const auto now = Clock::now();
        if (!running)
            break;
        // The driver says where the walk stands every few seconds: a panel silent for much
        // longer has not come back to its event loop. Where it stands then is kept.
        if (!frozen_seen && now - last_line > kFrozen) {
            frozen_seen = true;
            const std::string stack = Stacks(row->PanelPid());
            result.notes.push_back("start " + std::to_string(start) + " (seed " +
                                   std::to_string(options.seed) + "): the panel stood still for more than " +
                                   std::to_string(kFrozen.count() / 1000) + " s; its main thread then:\n" +
                                   MainThread(stack));
            KeepText(start, "frozen", stack);
        }
        look_still();
        // The hold file makes the user stop. The driver then prints SHOWS and HELD, and only after
        // that does the planned signal or display loss come, so the file the end leaves can be
        // compared with what was shown.
        if (from_outside && now >= end_at) {
            // The user stops; once the driver has said what the window shows, the end comes.
            vn2test::WriteFile(hold_file, "");
            const auto asked_at = Clock::now();
            while (!held && running && Clock::now() - asked_at < kHoldWithin) {
                std::this_thread::sleep_for(50ms);
                running = row->ReadLines(on_line);
                look_still();
            }
            if (!running)
                break;
            // Without HELD there is nothing to compare the end with: HoldToShown is skipped for
            // this start.
            if (!held)
                result.notes.push_back("start " + std::to_string(start) +
                                       ": the user could not be held before the end (no oracle)");
            signal = plan.signal;
            lose_display = plan.lose_display;
            break;
        }
        // The user's close has until 20 s past end_at. If every close was cancelled until then,
        // the start ends by SIGTERM and is judged as a signal.
        if (!from_outside && now >= end_at + kCloseTries) {
            signal = SIGTERM;  // the close was called off each time
            break;
        }
    }
    // An asked close: the close button, Alt+F4 or the File menu's Exit.
    const std::string how = lose_display ? "X server gone"
                            : signal     ? SignalName(signal)
                            : asked      ? "closed"
                                         : "by itself";
    // A signal, or the end of the X server, comes now: the stillness measured until then.
    pings->Stop();
    // The X server is taken away before waiting for the end. NewDisplay afterwards gives the next
    // start a server again.
    if (lose_display)
        row->LoseDisplay();
    // Ended sends the signal (0 means waiting for the panel to end by itself) and allows
    // kEndWithin. If the panel runs past that, the callback reads its stacks into stuck_at before
    // Judge.
    const panelrows::PanelEnding end =
        row->Ended(signal, kEndWithin, [&](int pid) { Backtrace(pid, start); });
    // Picks up the lines printed as the panel ended, such as a SHOWS said at the save question or
    // "EXIT".
    row->ReadLines(on_line);
    fs::remove(hold_file, ignored);
    if (lose_display)
        row->NewDisplay();
    result.actions += actions;
    ++result.endings[how];
    for (const std::string& kind : windows)
        ++result.windows[kind];
    // An ending counts as asked for when a signal was sent, the driver said ASKED, or the display
    // was taken.
    Judge(end, signal, signal != 0 || asked || lose_display, lose_display, how);
    const auto longest = pings->Longest();
    result.longest_ping_wait_ms = std::max<long long>(result.longest_ping_wait_ms, longest.count());
    if (!pings->Found()) {
        result.notes.push_back("start " + std::to_string(start) +
                               ": its window was not found for the X pings");
    } else if (longest > kLongestStill) {
        // The time the longest-waiting ping was sent, counted from the start's launch, or 0 when
        // it is unknown.
        const auto sent = pings->LongestSent();
        Fail(
            "the window left a ping of the X server unanswered for " + std::to_string(longest.count()) +
                " ms (sent " +
                std::to_string(
                    sent ? std::chrono::duration_cast<std::chrono::milliseconds>(*sent - began).count() : 0) +
                " ms after the start)" +
                (still_at.empty()
                     ? ""
                     : "; its main thread " + std::to_string(still_for.count()) +
                           " ms after the ping (the debugger that read it held the panel on):\n" +
                           MainThread(still_at)),
            end.log);
    }
    // A start with no action means the user never reached a window, so the rest of the checks
    // prove little.
    if (actions == 0)
        Fail("the start took no action: the walk never reached a window", end.log);
    // An end from outside is compared only when the user was held. A user close is compared with
    // the SHOWS said at the save question. An end "by itself" has nothing to compare with.
    if (signal != 0 || lose_display) {
        if (held)
            HoldToShown(shown, true, recovery_before, end);
    } else if (how == "closed") {
        HoldToShown(shown, false, recovery_before, end);
    }
    Progress("start " + std::to_string(start) + " ended (" + how + ") after " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()) +
             " s: " + std::to_string(actions) + " actions" + (result.failures.empty() ? "" : ", FAILED"));
    Keep(start, end.crash_files);
    // Looks at every failure of the walk so far: after the first one, Run stops starting the
    // panel.
    return result.failures.empty();
}

void Walk::HoldToShown(const std::optional<Shown>& shown, bool held,
                       const std::set<fs::path>& recovery_before, const panelrows::PanelEnding& end) {
    // Without a SHOWS line there is no picture of the window to compare the file with.
    if (!shown)
        return;
    std::vector<fs::path> recovered;
    for (const fs::path& file : RecoveryFiles(row->Home()))
        if (recovery_before.count(file) == 0)
            recovered.push_back(file);
    // One unsure location means a text box held a change not yet sent, so the end may still write
    // it.
    bool typing = false;
    for (const Shown::Location& location : shown->locations)
        typing = typing || !location.sure;
    // The file the end left, and what it must hold.
    fs::path file;
    if (held) {
        // A held end is expected to write at most one recovery file.
        if (recovered.size() > 1) {
            Fail("the end wrote " + std::to_string(recovered.size()) + " recovery files", end.log);
            return;
        }
        // A new recovery file is the one to check. Unsaved changes without a recovery file fail. A
        // clean window with a file and no pending typing means the file itself must match. In any
        // other case there is nothing to compare.
        if (!recovered.empty()) {
            file = recovered.front();
        } else if (shown->dirty) {
            Fail("the window had unsaved changes, and no recovery file was written", end.log);
            return;
        } else if (!shown->file.empty() && !typing) {
            file = shown->file;  // unchanged: the file is what the window showed
        }
        // Pending typing excuses a recovery file from a clean window, since sending that change
        // makes the configuration dirty.
        if (!recovered.empty() && !shown->dirty && !typing) {
            Fail("a recovery file was written though the window had no unsaved changes: " + file.string(),
                 end.log);
            return;
        }
    } else {
        // Closed: the file the save question's Yes wrote, if it did.
        std::error_code ec;
        // Closed: only if the file's write time differs from the mtime in SHOWS. An unchanged time
        // means the answer was No, or there was nothing to save.
        if (shown->file.empty())
            return;
        const auto when = fs::last_write_time(shown->file, ec);
        if (ec || static_cast<long long>(when.time_since_epoch().count()) == shown->file_time)
            return;
        file = shown->file;
    }
    if (file.empty())
        return;
    // Counts each file actually compared, for DescribeWalk.
    ++result.files_checked;
    std::vector<std::string> differences;
    try {
        // A file that cannot be loaded is reported as a single difference rather than ending the
        // walk.
        differences = Differences(*shown, LoadConfigFile(file.string()));
    } catch (const std::exception& e) {
        differences.push_back(std::string("it cannot be read: ") + e.what());
    }
    if (!differences.empty()) {
        std::string text = "the file " + file.string() + " does not hold what the window showed:";
        for (const std::string& d : differences)
            text += "\n  " + d;
        Fail(text, end.log);
    }
}

void Walk::Judge(const panelrows::PanelEnding& end, int signal, bool asked, bool display_lost,
                 const std::string& how) {
    // The panel writes its longest event-loop gap to its log; the walk keeps the largest across
    // starts.
    static const std::regex gap(R"(Longest event-loop gap: (\d+) ms)");
    std::smatch m;
    if (std::regex_search(end.log, m, gap))
        result.longest_gap_ms = std::max(result.longest_gap_ms, std::stoll(m[1]));
    const std::optional<int> status = end.wait_status;
    // Without a wait status, nothing can be said of how the panel ended.
    if (!status) {
        Fail("the panel's end could not be told", end.log);
    } else if (WIFSIGNALED(*status)) {
        // SIGKILL after the full kEndWithin means the panel was killed for not ending in time. Any
        // other death by a signal is a failure as well, so a panel that receives SIGTERM, SIGINT
        // or SIGHUP must exit normally.
        if (WTERMSIG(*status) == SIGKILL && end.ending >= kEndWithin)
            Fail("the panel was still running " + std::to_string(kEndWithin.count() / 1000) + " s after " +
                     (signal ? SignalName(signal) : std::string("its close was asked")) +
                     (stuck_at.empty() ? "" : "; its main thread then:\n" + MainThread(stuck_at)),
                 end.log);
        else
            Fail("the panel died by signal " + std::to_string(WTERMSIG(*status)) + " (" +
                     strsignal(WTERMSIG(*status)) + ")",
                 end.log);
    } else if (!asked) {
        // A normal exit with no signal, no close asked and no display loss counts as a failure.
        Fail("the panel ended though nobody asked, with status " + std::to_string(WEXITSTATUS(*status)),
             end.log);
    } else if (display_lost) {
        // Losing the display must give exit status kDisplayLostStatus and the panel's message
        // about the display in its log.
        if (WEXITSTATUS(*status) != kDisplayLostStatus ||
            end.log.find("The connection to the display") == std::string::npos)
            Fail("the panel ended without its X server with status " + std::to_string(WEXITSTATUS(*status)) +
                     " and no word of the display",
                 end.log);
    } else if (WEXITSTATUS(*status) != 0) {
        Fail("the panel ended (" + how + ") with status " + std::to_string(WEXITSTATUS(*status)), end.log);
    }
    // Only a note: DiscoveryAtStartOff turns it off again before the next start.
    if (end.settings.find("discover_on_start=1") != std::string::npos)
        result.notes.push_back("start " + std::to_string(result.starts) +
                               ": the walk turned discovery at start on (the next start turns it off)");
    for (const fs::path& report : end.crash_files)
        Fail("a crash report: " + report.string(), end.log);
    if (const std::string report = SanitizerReport(end.log); !report.empty())
        Fail("a sanitizer's report: " + report, end.log);
}

// Called by Ended with the pid of a panel that has not ended in time; Judge adds stuck_at to the
// failure.
void Walk::Backtrace(int pid, int start) {
    stuck_at = Stacks(pid);
    KeepText(start, "stuck", stuck_at);
}

void Walk::KeepText(int start, const std::string& what, const std::string& text) {
    if (options.keep.empty())
        return;
    fs::create_directories(options.keep);
    // The start number and the kind of finding name the file, such as start-3-frozen.txt.
    vn2test::WriteFile(options.keep / ("start-" + std::to_string(start) + "-" + what + ".txt"), text);
}

// Errors are ignored through ec, so a failed copy never hides the walk's findings.
void Walk::Keep(int start, const std::vector<fs::path>& crashes) {
    if (options.keep.empty())
        return;
    std::error_code ec;
    fs::create_directories(options.keep, ec);
    fs::copy_file(row->LogPath(), options.keep / ("start-" + std::to_string(start) + ".log"),
                  fs::copy_options::overwrite_existing, ec);
    // What a crash left goes with the home folder at the end of the walk: kept beside the logs.
    std::vector<fs::path> left = crashes;
    // The panel's own log can be in the home folder or in its orvane subfolder; both are kept if
    // present.
    for (const char* name : {"orvane_log.txt", "orvane/orvane_log.txt"})
        if (fs::exists(row->Home() / name))
            left.push_back(row->Home() / name);
    for (const fs::path& file : left)
        fs::copy_file(
            file,
            options.keep / ("start-" + std::to_string(start) + "-" + fs::path(file).filename().string()),
            fs::copy_options::overwrite_existing, ec);
}

void Walk::Run() {
    result.seed = options.seed;
    panelrows::PanelRow::Options row_options;
    // The seed reaches the driver as ORVANE_WALK_ROW, where it is combined with the start number
    // into the user's seed.
    row_options.row_variable = "ORVANE_WALK_ROW";
    row_options.row = std::to_string(options.seed);
    // A real window manager, so close buttons, Alt+F4 and the X pings work as on a desktop.
    row_options.manager = vn2test::PrivateDisplay::Manager::Openbox;
    row_options.screen = "1280x800x24";
    row_options.speakers = options.speakers;
    row = std::make_unique<panelrows::PanelRow>(row_options);
    // The walk's duration, seed, speaker count and chaos interval, on one line.
    if (!options.keep.empty()) {
        fs::create_directories(options.keep);
        vn2test::WriteFile(options.keep / "walk.txt",
                           std::to_string(options.duration.count()) + " " + std::to_string(options.seed) +
                               " " + std::to_string(options.speakers) + " " +
                               std::to_string(options.chaos_interval.count()) + "\n");
    }
    vn2emu::ChaosOptions chaos;
    chaos.seed = options.seed;
    chaos.mean_interval = options.chaos_interval;
    // Called from other threads, so pushes are made under the lock.
    chaos.report = [this](const std::string& line) {
        std::lock_guard<std::mutex> hold(chaos_lines_lock);
        chaos_lines.push_back(line);
    };
    // An interval of 0 turns off both the emulator's chaos and the late speakers.
    if (options.chaos_interval.count() > 0)
        row->Emulator().StartChaos(chaos);
    chaos_began = Clock::now();
    std::unique_ptr<LateSpeakers> late;
    if (options.chaos_interval.count() > 0) {
        std::vector<vn2emu::EmulatedSpeaker*> speakers;
        for (std::size_t i = 0; i < options.speakers; ++i)
            speakers.push_back(&row->Speaker(i));
        // LateSpeakers shares the chaos report, so its stretches are listed and counted among the
        // faults.
        late = std::make_unique<LateSpeakers>(speakers, options.seed, chaos_began, chaos.report);
    }
    Progress("seed " + std::to_string(options.seed) + ", " + std::to_string(options.speakers) +
             " speakers, " + std::to_string(options.duration.count()) + " s, display " +
             row->Display().Name() + ", home " + row->Home().string());

    const auto began = Clock::now();
    const auto walk_end = began + options.duration;
    Plans plans(options.seed);
    // Stops at the walk's end or after the first start that records a failure.
    while (Clock::now() < walk_end && Start(plans.Next(), walk_end)) {
    }
    // Joins the thread and resets every latency before the emulator's chaos stops.
    late.reset();
    if (options.chaos_interval.count() > 0)
        row->Emulator().StopChaos();
    result.walked = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
    std::lock_guard<std::mutex> hold(chaos_lines_lock);
    // Both threads have stopped by now; the lock keeps the access the same as the writers'.
    result.faults = static_cast<int>(chaos_lines.size());
    if (!options.keep.empty()) {
        std::string all;
        for (const std::string& line : chaos_lines)
            all += line + "\n";
        vn2test::WriteFile(options.keep / "chaos.txt", all);
    }
}

}  // namespace

// An exception while setting up or running the walk becomes one failure, so the caller always gets
// a result.
WalkResult RunWalk(const WalkOptions& options) {
    WalkResult result;
    try {
        Walk walk(options, result);
        walk.Run();
    } catch (const std::exception& e) {
        result.failures.push_back(std::string("the walk could not be run: ") + e.what());
    }
    return result;
}

// The log from the count-th last "ACT " line on. With ACT lines at five offsets and count 2, it
// starts at the fourth. With fewer than count it starts at the first, and with none it returns the
// whole log. Only lines ended by a newline are looked at.
std::string ActionTail(const std::string& log, std::size_t count) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos; at = end + 1, end = log.find('\n', at))
        if (log.compare(at, 4, "ACT ") == 0)
            starts.push_back(at);
    if (starts.empty())
        return log;
    const std::size_t from = starts.size() > count ? starts[starts.size() - count] : starts.front();
    return log.substr(from);
}

// The kinds DescribeWalk measures reach against. The entries must match the driver's WINDOW names
// after DescribeWalk's folding, plus "message box".
const std::vector<std::string>& WindowKinds() {
    static const std::vector<std::string> kinds = {
        "VN2MainFrame",  "EQ editor",         "menu",          "SpeakerTrim",    "SpeakerNameDialog",
        "StandbyDialog", "SpeakerInfoDialog", "OptionsDialog", "IPAddrDialog",   "NewConfigDialog",
        "FWProgress",    "NewFWUSB",          "FindUSB",       "VN2AboutDialog", "ConfirmCancelDialog",
        "export wizard", "text editor",       "message box",
    };
    return kinds;
}

// Any word without '=' or any number that cannot be read gives no result at all. Unknown keys are
// skipped.
std::optional<Shown> ReadShown(const std::string& line) {
    if (line.rfind("SHOWS ", 0) != 0)
        return std::nullopt;
    Shown shown;
    std::istringstream in(line.substr(6));
    in.imbue(std::locale::classic());
    for (std::string word; in >> word;) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        try {
            if (key == "dirty") {
                shown.dirty = value == "1";
            } else if (key == "file") {
                shown.file = Unword(value);
            } else if (key == "mtime") {
                shown.file_time = std::stoll(value);
            } else if (key == "scene") {
                shown.scene = std::stoi(value);
            } else if (key == "loc") {
                // Word writes commas as %2C, so a name cannot add fields: a loc must have exactly
                // six.
                std::vector<std::string> parts;
                std::istringstream fields(value);
                for (std::string part; std::getline(fields, part, ',');)
                    parts.push_back(part);
                if (parts.size() != 6)
                    return std::nullopt;
                Shown::Location location;
                location.name = Unword(parts[0]);
                location.speaker_id = Unword(parts[1]);
                // strtod yields 0 for text it cannot read, instead of failing.
                location.delay = std::strtod(parts[2].c_str(), nullptr);
                location.trim = std::strtod(parts[3].c_str(), nullptr);
                location.preset = std::stoi(parts[4]);
                location.sure = parts[5] == "1";
                shown.locations.push_back(location);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return shown;
}

// Scenes are shown counted from 1 in the texts. A shown scene outside 0..NumScenes-1 stops the
// check before any indexing.
std::vector<std::string> Differences(const Shown& shown, const ConfigInfo& config) {
    std::vector<std::string> out;
    if (config.CurrentScene != shown.scene)
        out.push_back("its current scene is " + std::to_string(config.CurrentScene + 1) +
                      ", the window showed " + std::to_string(shown.scene + 1));
    if (shown.scene < 0 || shown.scene >= NumScenes)
        return out;
    const auto& records = config.Scenes[static_cast<std::size_t>(shown.scene)].Layout.Speakers;
    for (const Shown::Location& location : shown.locations) {
        const SpeakerInfo* record = nullptr;
        // If two records share a name, the last one is compared.
        for (const SpeakerInfo& r : records)
            if (r.Name == location.name)
                record = &r;
        const std::string where = "location \"" + location.name + "\"";
        if (!record) {
            out.push_back(where + " is missing");
            continue;
        }
        // An empty ID ("-" in SHOWS) means no speaker was shown there, so the record's speaker is
        // not checked.
        if (!location.speaker_id.empty() && record->SpeakerId != location.speaker_id)
            out.push_back(where + " holds speaker \"" + record->SpeakerId + "\", the window showed \"" +
                          location.speaker_id + "\" placed there");
        // An unsure location still has its speaker checked, but not its delay, trim or preset,
        // which the end may have changed.
        if (!location.sure)
            continue;
        // Doubles are compared with a tolerance of 1e-6.
        const auto differ = [](double a, double b) { return std::abs(a - b) > 1e-6; };
        if (differ(record->Delay, location.delay) || differ(record->Trim, location.trim) ||
            record->SelectedEQ != location.preset)
            out.push_back(where + " holds delay " + std::to_string(record->Delay) + ", trim " +
                          std::to_string(record->Trim) + ", preset " + std::to_string(record->SelectedEQ) +
                          "; the window held " + std::to_string(location.delay) + ", " +
                          std::to_string(location.trim) + ", " + std::to_string(location.preset));
    }
    // Catches records the window did not show, as well as shown locations that are missing.
    if (records.size() != shown.locations.size())
        out.push_back(std::to_string(records.size()) + " locations, the window showed " +
                      std::to_string(shown.locations.size()));
    return out;
}

std::string DescribeWalk(const WalkResult& r) {
    std::ostringstream out;
    out << "seed " << r.seed << ": " << r.walked.count() << " s, " << r.starts << " starts, " << r.actions
        << " actions, " << r.boxes << " message boxes, " << r.faults << " speaker faults\n";
    out << "endings:";
    for (const auto& [how, n] : r.endings)
        out << " " << how << " " << n << ";";
    out << "\ndialogs:";
    for (const auto& [what, n] : r.dialogs)
        out << " " << what << " " << n << ";";
    // How far the walk reached: the kinds of windows it saw, of those the panel can show.
    std::map<std::string, int> kinds;
    for (const auto& [what, n] : r.windows) {
        std::string kind = what;
        // Class names starting with "Ex" count as the export wizard, and any containing TTEditor
        // as the text editor. Message boxes come from r.boxes instead.
        if (what.rfind("Ex", 0) == 0)
            kind = "export wizard";
        else if (what.find("TTEditor") != std::string::npos)
            kind = "text editor";
        kinds[kind] += n;
    }
    if (r.boxes > 0)
        kinds["message box"] += r.boxes;
    // The share of WindowKinds the walk reached; the ones not reached are listed by name.
    std::size_t reached = 0;
    std::string missed;
    for (const std::string& kind : WindowKinds()) {
        if (kinds.count(kind))
            ++reached;
        else
            missed += " " + kind + ";";
    }
    out << "\nwindows reached: " << reached << " of " << WindowKinds().size();
    if (!missed.empty())
        out << " (not:" << missed << ")";
    out << "\nfiles held to what the window showed: " << r.files_checked;
    out << "\nlongest event-loop gap: " << r.longest_gap_ms
        << " ms, longest wait for a ping from outside: " << r.longest_ping_wait_ms << " ms\n";
    for (const std::string& n : r.notes)
        out << "NOTE: " << n << "\n";
    for (const std::string& f : r.failures)
        out << "FAILED: " << f << "\n";
    return out.str();
}

}  // namespace walkrun
