/*
 * Runs one chaos test of the panel and gathers its figures. It starts a private X display and a
 * network namespace pair, then the speaker emulator with chaos seeded from the options, then the
 * panel. It then acts as a user who answers message boxes and presses a Discover button found by
 * its colour in a screenshot. The run is a warm-up half, a settle (SIGUSR1 to the emulator, then
 * every speaker connected for 7 s), a second half begun with SIGUSR2, another settle, and a last
 * press that leaves a box open before SIGTERM. ChaosProblems turns the ChaosFigures into failures
 * against ChaosLimits, DescribeFigures prints them, and RunChaos turns any exception into the
 * figures' problem.
 */
#include "e2e/chaos_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/event_wait_watch.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"
#include "support/x_ping_watch.h"

namespace vn2chaos {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vn2test::NetnsPair;
using Side = NetnsPair::Side;

namespace {

// How a user works the panel.
constexpr auto kStep = 250ms;            // between two looks at the screen
// UserStep presses only once this much time has passed since the last press.
constexpr auto kDiscoverEvery = 4000ms;  // the panel's own discovery takes 3 s
constexpr auto kSampleEvery = 1000ms;    // memory and descriptors
// Settling: every speaker connected, and so for this long with no box open.
constexpr auto kSettledFor = 7000ms;
// Settle gives up after this long and records the run as unsettled, with a screenshot.
constexpr auto kSettleAtMost = 60000ms;
// Passed to panel.Stop. An end by SIGKILL with exit_ms at least this long is read as the panel
// still running this long after SIGTERM.
constexpr auto kExitAtMost = 20000ms;

// The panel's message boxes: "Orvane Audio", and "Fatal network error" for a speaker's
// unreadable message. A user answers them; one left open holds the whole window.
const std::string kBoxNames = "^(Orvane Audio|Fatal network error)$";

// The accent colour of the panel's drawn buttons, and its lighter hover colour.
struct Rgb {
    // Compared byte for byte with the screenshot's pixels, with no tolerance, so a shade that
    // differs by one does not match.
    unsigned char r, g, b;
};
constexpr Rgb kAccent{83, 186, 235};
constexpr Rgb kAccentHover{153, 217, 234};

// Strips only trailing newlines, carriage returns and spaces; leading white space stays.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Keeps about the last max_bytes, starting on a whole line when a newline falls inside that
// window. For 10000 bytes and max_bytes 2000, it searches for the first newline from index 8000
// and returns "...\n" plus the rest. With no newline there, it returns the raw last 2000 bytes.
std::string Tail(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    const auto cut = text.find('\n', text.size() - max_bytes);
    return "...\n" + text.substr(cut == std::string::npos ? text.size() - max_bytes : cut + 1);
}

// One speaker's line of the emulator's report file.
struct SpeakerReport {
    // The speaker's number as the report file gives it. ChaosProblems and the DISCONNECT count key
    // on it.
    int number = 0;
    bool announced = false;
    bool command = false;
    bool vanished = false;
    long disconnects = 0;
    // A speaker counts as connected only when announced and commanded and not vanished.
    bool Connected() const { return announced && command && !vanished; }
};

// Lines that do not match the whole pattern are skipped, so the result can hold fewer entries than
// speakers started. Callers compare its size with options.speakers.
std::vector<SpeakerReport> ReadReport(const fs::path& file) {
    std::vector<SpeakerReport> out;
    std::istringstream in(vn2test::ReadIfThere(file));
    std::string line;
    // Built once for all calls. The field after the number is matched but not kept.
    static const std::regex pattern(
        R"(^speaker (\d+) \S+ announced ([01]) command ([01]) vanished ([01]) disconnects (\d+)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, pattern))
            continue;
        SpeakerReport r;
        r.number = std::stoi(m[1]);
        r.announced = m[2] == "1";
        r.command = m[3] == "1";
        r.vanished = m[4] == "1";
        r.disconnects = std::stol(m[5]);
        out.push_back(r);
    }
    return out;
}

// Reads one sample of a process from /proc: VmRSS in kB, and the entries of its fd and task
// directories counted as descriptors and threads. seconds counts from started. The result is empty
// when the status has no VmRSS line or a directory listing fails.
std::optional<ProcessSample> SampleProcess(pid_t pid, Clock::time_point started) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    ProcessSample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::istringstream status(vn2test::ReadIfThere(proc / "status"));
    std::string line;
    bool found = false;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:". strtol passes the spaces and stops at " kB".
            s.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++s.descriptors;
    for (auto it = fs::directory_iterator(proc / "task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++s.threads;
    if (ec)
        return std::nullopt;
    return s;
}

// A picture of the screen, as ImageMagick writes a binary PPM.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
    bool Is(int x, int y, Rgb c) const {
        // Not bounds-checked, so callers keep x and y inside the picture. For width 1920, x 10 and
        // y 2, the index is (3840+10)*3 = 11550.
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
        return static_cast<unsigned char>(rgb[i]) == c.r && static_cast<unsigned char>(rgb[i + 1]) == c.g &&
               static_cast<unsigned char>(rgb[i + 2]) == c.b;
    }
};

// Parses only a binary PPM with maxval 255, so each channel is one byte. Anything else, or too few
// pixel bytes, gives an empty result.
std::optional<Picture> ReadPpm(const std::string& bytes) {
    std::size_t pos = 0;
    // Each call returns the next header word after skipping white space and "#" comment lines.
    auto token = [&]() -> std::string {
        for (;;) {
            while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos])))
                ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        const std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
            ++pos;
        return bytes.substr(start, pos - start);
    };
    if (token() != "P6")
        return std::nullopt;
    Picture p;
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    if (token() != "255" || p.width <= 0 || p.height <= 0)
        return std::nullopt;
    ++pos;  // the one white-space byte before the pixels
    const std::size_t size = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
    // A truncated screenshot is rejected rather than read past its end.
    if (bytes.size() < pos + size)
        return std::nullopt;
    p.rgb = bytes.substr(pos, size);
    return p;
}

// Filled from xdotool's "--shell" output, in screen coordinates.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

// Everything one run holds; its members end in reverse order (panel and speakers before the
// namespaces, the namespaces before the display).
class ChaosRun {
public:
    // Keeps references to options and figures; RunChaos keeps both alive for the run's whole life.
    ChaosRun(const ChaosRunOptions& options, ChaosFigures& figures) : options(options), figures(figures) {}

    void Run();

private:
    // Each line with the time since the panel started (chaos lines of the speakers count from
    // their own start, a moment earlier), so that a figure can be matched to the faults.
    void Progress(const std::string& line) const {
        if (!options.progress)
            return;
        // Before the panel is spawned, started still holds its default value, so lines go out
        // without a time.
        if (started == Clock::time_point{}) {
            options.progress(line);
            return;
        }
        // 12345 ms since the start gives 123 tenths, printed as "[12.3 s]".
        const long long tenths =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() / 100;
        options.progress("[" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s] " +
                         line);
    }

    // --- the display ---
    vn2test::CommandResult X(std::vector<std::string> args,
                             std::chrono::milliseconds deadline = 10000ms) const {
        // Each X tool runs through env with the private display's DISPLAY and XAUTHORITY, so the
        // test's own environment is left as it is.
        std::vector<std::string> argv = {"env", "DISPLAY=" + display->Name(),
                                         "XAUTHORITY=" + display->AuthFile()};
        argv.insert(argv.end(), args.begin(), args.end());
        return vn2test::RunProgram(argv, deadline);
    }
    // xdotool prints one window id per line. Lines that are not all digits, such as warnings, are
    // dropped. name_pattern is handed to xdotool as a regular expression.
    std::vector<std::string> VisibleWindows(const std::string& name_pattern) const {
        std::vector<std::string> ids;
        std::istringstream in(X({"xdotool", "search", "--onlyvisible", "--name", name_pattern}).output);
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit))
                ids.push_back(line);
        }
        return ids;
    }
    // Returns a geometry only when four of the X, Y, WIDTH and HEIGHT keys were read; otherwise it
    // is empty.
    std::optional<WindowGeometry> Geometry(const std::string& id) const {
        const std::string text = X({"xdotool", "getwindowgeometry", "--shell", id}).output;
        WindowGeometry g;
        int found = 0;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g.x = value, ++found;
            else if (key == "Y")
                g.y = value, ++found;
            else if (key == "WIDTH")
                g.width = value, ++found;
            else if (key == "HEIGHT")
                g.height = value, ++found;
        }
        if (found != 4)
            return std::nullopt;
        return g;
    }
    bool FindDiscoverButton();

    // --- the user ---
    // One look at the screen: answer the newest message box, or press Discover when it is
    // time; read memory and descriptors now and then.
    void UserStep(bool may_discover);
    void PressDiscover();
    void Sample();
    bool PanelRunning();
    bool Settle(const char* when);
    void RunFor(std::chrono::milliseconds span);

    const ChaosRunOptions& options;
    ChaosFigures& figures;

    fs::path home;
    fs::path panel_log;
    fs::path emulator_log;
    fs::path report_file;

    std::unique_ptr<vn2test::PrivateDisplay> display;
    std::unique_ptr<NetnsPair> pair;
    vn2test::NamespaceProcess emulator;
    vn2test::NamespaceProcess panel;
    std::unique_ptr<vn2test::EventWaitWatch> loop_watch;  // the panel's GUI thread, from outside
    std::unique_ptr<vn2test::XPingWatch> ping_watch;      // its window, as a window manager sees it

    // Its default value stands for "panel not started yet"; Progress depends on that.
    Clock::time_point started{};
    Clock::time_point last_discover{};
    Clock::time_point last_sample{};
    // Settle treats a box answered within the last two steps as still open.
    Clock::time_point last_box{};
    // Stays -1 until FindDiscoverButton finds the button; PressDiscover clicks at these.
    int discover_x = -1;
    int discover_y = -1;
    // Ids already reported, so a fatal-error window that stays open through many steps is counted
    // once.
    std::set<std::string> fatal_windows;
    // Once set it stays set, so a reaped panel is never asked about again.
    bool panel_gone = false;
};

// Takes the first visible main window and its geometry, then shoots the whole root window as an
// 8-bit PPM. It scans the window's left third, top row first, for a horizontal run of at least 120
// pixels in the accent or hover colour. It returns false at any failed step, so the caller can
// retry.
bool ChaosRun::FindDiscoverButton() {
    const auto windows = VisibleWindows("^Orvane Audio VN2");
    if (windows.empty())
        return false;
    const auto g = Geometry(windows.front());
    if (!g)
        return false;
    const fs::path shot = options.work_dir / "screen.ppm";
    if (X({"import", "-window", "root", "-depth", "8", shot.string()}).exit_code != 0)
        return false;
    const auto picture = ReadPpm(vn2test::ReadIfThere(shot));
    if (!picture)
        return false;
    // The Discover button is the topmost wide face in the accent colour in the window's left
    // column (the room view's speaker icons are narrow, the "EQ" button is tall and narrow).
    const int x_end = std::min(picture->width, g->x + g->width / 3);
    const int y_end = std::min(picture->height, g->y + g->height);
    for (int y = std::max(0, g->y); y < y_end; ++y) {
        for (int x = std::max(0, g->x); x < x_end; ++x) {
            // The colour to follow is taken from the pixel itself, so a button drawn in its hover
            // colour is found too.
            const Rgb colour = picture->Is(x, y, kAccent) ? kAccent : kAccentHover;
            if (!picture->Is(x, y, colour))
                continue;
            int run = 0;
            while (x + run < picture->width && picture->Is(x + run, y, colour))
                ++run;
            // A short run, such as a speaker icon, is skipped whole and the scan resumes past it.
            if (run < 120) {
                x += run;
                continue;
            }
            const int mid = x + run / 2;
            int bottom = y;
            // Walks down the run's middle column while the colour holds, to find the face's
            // bottom. A run at y 400 ending at 430 gives a click at y 415.
            while (bottom + 1 < picture->height && picture->Is(mid, bottom + 1, colour))
                ++bottom;
            discover_x = mid;
            discover_y = (y + bottom) / 2;
            return true;
        }
    }
    return false;
}

// The xdotool result is not checked; the press is counted and its time kept either way.
void ChaosRun::PressDiscover() {
    // In, click, and out again (a pointer left over the button keeps its tooltip open). No
    // --sync: xdotool would wait for a move that never comes when the pointer is there already.
    X({"xdotool", "mousemove", std::to_string(discover_x), std::to_string(discover_y), "click", "1",
       "mousemove", "0", std::to_string(discover_y + 1000)});
    last_discover = Clock::now();
    ++figures.discover_presses;
}

// Only the peaks are updated here. last_sample is set first, so a failed read waits a full second
// before the next try.
void ChaosRun::Sample() {
    last_sample = Clock::now();
    const auto s = SampleProcess(panel.Pid(), started);
    if (!s)
        return;
    figures.peak.rss_kb = std::max(figures.peak.rss_kb, s->rss_kb);
    figures.peak.descriptors = std::max(figures.peak.descriptors, s->descriptors);
    figures.peak.threads = std::max(figures.peak.threads, s->threads);
}

bool ChaosRun::PanelRunning() {
    if (!panel_gone && !panel.Running())
        panel_gone = true;
    return !panel_gone;
}

// Checks for fatal-error windows on every step. It answers at most one box per step, and presses
// Discover only on a step with no box.
void ChaosRun::UserStep(bool may_discover) {
    const auto now = Clock::now();
    for (const auto& id : VisibleWindows("Fatal Error")) {
        if (fatal_windows.insert(id).second)
            figures.crashes.push_back("a fatal-error window was shown");
    }
    auto boxes = VisibleWindows(kBoxNames);
    if (!boxes.empty()) {
        // The newest box is the one in front, the one that takes the keys.
        std::sort(boxes.begin(), boxes.end(),
                  [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
        const std::string& box = boxes.back();
        // --sync waits until the box really has the focus, up to 3 s, so the Return goes to it and
        // not to the main window.
        X({"xdotool", "windowfocus", "--sync", box}, 3000ms);
        // --clearmodifiers keeps a held modifier from changing the key the box receives.
        X({"xdotool", "key", "--clearmodifiers", "Return"});
        ++figures.boxes_answered;
        last_box = now;
    } else if (may_discover && now - last_discover >= kDiscoverEvery) {
        PressDiscover();
    }
    if (now - last_sample >= kSampleEvery)
        Sample();
}

// Each step also spends time in its xdotool calls, so a span holds fewer steps than span divided
// by kStep. It stops early once the panel is gone.
void ChaosRun::RunFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end && PanelRunning()) {
        UserStep(true);
        std::this_thread::sleep_for(kStep);
    }
}

// Sends SIGUSR1 to the emulator and waits up to 5 s for "chaos stopped" in its log, going on even
// when the line never comes. It then steps for up to 60 s. It returns true once every speaker has
// been connected, with no box seen, for 7 s without a break. Otherwise it records the unsettled
// speakers and returns false.
bool ChaosRun::Settle(const char* when) {
    if (emulator.Pid() > 0)
        kill(emulator.Pid(), SIGUSR1);
    vn2test::WaitUntil(
        [&] { return vn2test::ReadIfThere(emulator_log).find("chaos stopped") != std::string::npos; },
        5000ms);
    const auto end = Clock::now() + kSettleAtMost;
    // When every speaker was last seen connected with no box open, continuously.
    Clock::time_point all_since{};
    bool all_so_far = false;
    std::vector<SpeakerReport> report;
    while (Clock::now() < end && PanelRunning()) {
        report = ReadReport(report_file);
        const bool all =
            static_cast<int>(report.size()) == options.speakers &&
            std::all_of(report.begin(), report.end(), [](const auto& r) { return r.Connected(); });
        // Vanished speakers are back now and answer the next discovery; once every speaker
        // is in, no more discoveries (each one that finds nothing opens a box).
        UserStep(!all);
        // A box answered within the last 500 ms counts as still open.
        const bool box_seen = Clock::now() - last_box < kStep * 2;
        if (all && !box_seen) {
            // The first good step starts the clock; any bad step resets it. Good steps from 10 s
            // on return at the first step at or after 17 s.
            if (!all_so_far)
                all_since = Clock::now();
            else if (Clock::now() - all_since >= kSettledFor)
                return true;
            all_so_far = true;
        } else {
            all_so_far = false;
        }
        std::this_thread::sleep_for(kStep);
    }
    // What the screen showed then, for the record.
    const fs::path shot =
        options.work_dir / ("unsettled-" + std::to_string(figures.unsettled.size() + 1) + ".png");
    X({"import", "-window", "root", shot.string()});
    // Built from the last report read; if the loop never ran, it stays empty.
    std::string missing;
    for (const auto& r : report)
        if (!r.Connected())
            missing += " " + std::to_string(r.number);
    figures.unsettled.push_back(std::string(when) + ":" + missing);
    Progress(std::string("not settled ") + when + ", speakers not connected:" + missing);
    return false;
}

void ChaosRun::Run() {
    figures.seed = options.seed;
    figures.speakers = options.speakers;
    figures.duration = options.duration;
    figures.work_dir = options.work_dir.string();
    home = options.work_dir / "home";
    panel_log = options.work_dir / "panel.log";
    emulator_log = options.work_dir / "speakers.log";
    report_file = options.work_dir / "speakers-report.txt";
    fs::create_directories(home);
    // Writes the panel's settings into the run's own home, with the two keys named here set to 0.
    vn2test::WriteFile(home / ".VN2", "discover_on_start=0\nconfirm_export_missing_speakers=0\n");

    // 24-bit depth, so the 8-bit screenshot has the exact channel values that Rgb compares
    // against.
    display = std::make_unique<vn2test::PrivateDisplay>("1920x1200x24");
    // An empty display name is how a failed start shows.
    if (display->Name().empty()) {
        figures.problem = "no X display could be started";
        return;
    }
    pair = std::make_unique<NetnsPair>(options.speakers);
    Progress("seed " + std::to_string(options.seed) + ", " + std::to_string(options.speakers) +
             " speakers on " + pair->SpeakerAddresses().front() + " on, panel at " + pair->PanelAddress() +
             ", display " + display->Name() + ", logs in " + options.work_dir.string());

    // Runs on the speakers' side with one address per speaker from the first one on. The chaos is
    // seeded with options.seed, so the same seed gives the same run.
    emulator = pair->Spawn(Side::Speakers,
                           {options.emulator_program.string(), "--address", pair->SpeakerAddresses().front(),
                            "--address-per-speaker", "--count", std::to_string(options.speakers), "--name",
                            "Chaos", "--discovery", "0.0.0.0", "--allow-remote-panel", "--chaos",
                            std::to_string(options.seed), "--chaos-interval",
                            std::to_string(options.chaos_interval.count()), "--report", report_file.string()},
                           emulator_log.string());
    // Polls every 20 ms for up to 10 s until the report has one line per speaker. The report is
    // the only view the test has of each speaker's state.
    if (!vn2test::WaitUntil(
            [&] { return ReadReport(report_file).size() == static_cast<std::size_t>(options.speakers); },
            10000ms, 20ms)) {
        figures.problem =
            "the emulated speakers did not start:\n" + Tail(vn2test::ReadIfThere(emulator_log), 2000);
        return;
    }

    // env -i empties the environment, so the panel gets only the settings from PanelEnvironment.
    std::vector<std::string> argv = {"env", "-i"};
    for (std::string& setting : vn2test::PanelEnvironment(home, display->Name(), display->AuthFile()))
        argv.push_back(std::move(setting));
    argv.push_back(options.panel_program.string());
    // Set just before the spawn; every time in the figures and in Progress counts from here.
    started = Clock::now();
    panel = pair->Spawn(Side::Panel, argv, panel_log.string());

    // The wait also ends when the panel dies, so running is checked again after it.
    if (!vn2test::WaitUntil([&] { return !PanelRunning() || !VisibleWindows("^Orvane Audio VN2").empty(); },
                            30000ms, 100ms) ||
        !PanelRunning()) {
        figures.problem = "the panel's window did not open";
        return;
    }
    std::this_thread::sleep_for(1000ms);  // drawn and settled
    // Retries every 500 ms for up to 10 s, each try with a new screenshot.
    if (!vn2test::WaitUntil([&] { return FindDiscoverButton(); }, 10000ms, 500ms)) {
        figures.problem = "the Discover button was not found on the screen";
        return;
    }
    Progress("panel up; Discover at " + std::to_string(discover_x) + "," + std::to_string(discover_y));
    Sample();
    // From now on the panel's GUI thread must keep coming back to its event loop: watched from
    // outside, beside the panel's own report at exit.
    loop_watch = std::make_unique<vn2test::EventWaitWatch>(panel.Pid(), panel.Pid());
    ping_watch = std::make_unique<vn2test::XPingWatch>(display->Name(), display->AuthFile(), panel.Pid());

    // A 60 s duration gives two halves of 30000 ms.
    const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(options.duration) / 2;
    // Starts the first discovery at once and sets the time the next press waits for.
    PressDiscover();
    Progress("chaos, first half (warm-up): " + std::to_string(half.count() / 1000) + " s");
    RunFor(half);
    // second_half_start is read only after a successful settle. If the run does not settle, it
    // stays empty and ChaosProblems reports no settled reading.
    if (PanelRunning() && Settle("after the warm-up")) {
        figures.second_half_start = SampleProcess(panel.Pid(), started);
        Progress("settled; second half starts");
    }
    if (PanelRunning()) {
        // The emulator gets SIGUSR2 after the first settle's SIGUSR1, before the second half.
        kill(emulator.Pid(), SIGUSR2);
        Progress("chaos, second half: " + std::to_string(half.count() / 1000) + " s");
        RunFor(half);
    }
    if (PanelRunning() && Settle("after the second half")) {
        figures.second_half_end = SampleProcess(panel.Pid(), started);
        Progress("settled; ending");
    }

    // The end: a discovery that finds nothing new leaves its box open, and SIGTERM comes.
    std::vector<SpeakerReport> before;
    // Speakers connected now are the ones expected to hear a DISCONNECT. No UserStep runs after
    // this press, so the box it opens is left unanswered when SIGTERM comes.
    if (PanelRunning()) {
        before = ReadReport(report_file);
        for (const auto& r : before)
            if (r.Connected())
                figures.present.push_back(r.number);
        PressDiscover();
        figures.box_open_at_sigterm =
            vn2test::WaitUntil([&] { return !VisibleWindows("^Orvane Audio$").empty() || !PanelRunning(); },
                               6000ms, 100ms) &&
            PanelRunning();
    }
    // Stopped before SIGTERM, so the work of ending is not counted as a gap.
    if (loop_watch) {
        loop_watch->Stop();
        figures.outside_gap_ms = loop_watch->Longest().count();
        figures.outside_gap_ended_ms = loop_watch->LongestEndedAfter().count();
        figures.outside_waits_seen = loop_watch->WaitsSeen();
    }
    if (ping_watch) {
        ping_watch->Stop();
        // The longest wait is kept only if some ping was answered; otherwise ping_wait_ms stays
        // empty.
        if (ping_watch->Answered() > 0) {
            figures.ping_wait_ms = ping_watch->Longest().count();
            if (const auto sent = ping_watch->LongestSent())
                figures.ping_wait_sent_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*sent - started).count();
        }
        figures.pings_answered = ping_watch->Answered();
    }
    // exit_ms is set only here, when SIGTERM is actually sent.
    if (PanelRunning()) {
        Sample();
        const auto sent = Clock::now();
        panel.Stop(SIGTERM, kExitAtMost);
        figures.exit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    }
    const auto status = panel.WaitStatus();
    if (!status) {
        figures.exit_text = "not reaped";
    } else if (WIFEXITED(*status)) {
        figures.exit_status = WEXITSTATUS(*status);
        figures.exit_text = "status " + std::to_string(*figures.exit_status);
    } else if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL &&
               figures.exit_ms >= kExitAtMost.count()) {
        figures.exit_text =
            "still running " + std::to_string(kExitAtMost.count() / 1000) + " s after SIGTERM";
    } else if (WIFSIGNALED(*status)) {
        figures.exit_text = "signal " + std::to_string(WTERMSIG(*status));
    }
    // panel_gone while exit_ms was never set means the panel ended before any SIGTERM.
    if (panel_gone && figures.exit_ms < 0)
        figures.problem = "the panel ended by itself during the run (" + figures.exit_text + ")";

    // The speakers' view of the end: a "DISCONNECT" more than before SIGTERM.
    std::map<int, long> disconnects_before;
    // A speaker missing from before is read as 0 through operator[], so any DISCONNECT it has
    // counts.
    for (const auto& r : before)
        disconnects_before[r.number] = r.disconnects;
    auto heard = [&] {
        std::vector<int> out;
        for (const auto& r : ReadReport(report_file))
            if (r.disconnects > disconnects_before[r.number])
                out.push_back(r.number);
        return out;
    };
    // Waits up to 3 s, polling every 50 ms, until as many speakers heard a DISCONNECT as were
    // present, then reads once more.
    vn2test::WaitUntil([&] { return heard().size() >= figures.present.size(); }, 3000ms, 50ms);
    figures.heard_disconnect = heard();
    // The emulator is stopped only after its final report has been read.
    emulator.Stop(SIGTERM, 5000ms);

    const std::string emulator_text = vn2test::ReadIfThere(emulator_log);
    std::istringstream lines(emulator_text);
    std::string line;
    // Each "chaos " line counts as a fault, except the seed line and "chaos stopped".
    while (std::getline(lines, line))
        if (line.rfind("chaos ", 0) == 0 && line.rfind("chaos seed", 0) != 0 && line != "chaos stopped")
            ++figures.faults;

    const std::string output = vn2test::ReadIfThere(panel_log);
    std::smatch m;
    // The panel's own report of its longest event-loop gap. gap_line keeps the rest of that line
    // for the message.
    if (std::regex_search(output, m, std::regex(R"(Longest event-loop gap: (\d+) ms[^\n]*)"))) {
        figures.longest_gap_ms = std::stoll(m[1]);
        figures.gap_line = m[0];
    }
    figures.panel_output = Tail(output, 6000);
    // Crash reports found below the run's home are added beside any fatal-error windows.
    for (const fs::path& report : vn2test::CrashReportsBelow(home))
        figures.crashes.push_back(report.string());
}

// Any exception ends the run, and its text becomes the problem. The figures gathered until then
// are kept, and the ChaosRun members are torn down before the return.
ChaosFigures RunChaos(const ChaosRunOptions& options) {
    ChaosFigures figures;
    try {
        ChaosRun run(options, figures);
        run.Run();
    } catch (const std::exception& e) {
        figures.problem = e.what();
    }
    return figures;
}

// Each failed check adds one sentence; an empty result means the run passed.
std::vector<std::string> ChaosProblems(const ChaosFigures& f, const ChaosLimits& limits) {
    std::vector<std::string> out;
    if (!f.problem.empty())
        out.push_back("the run: " + f.problem);
    if (!f.crashes.empty()) {
        std::string all;
        for (const auto& c : f.crashes)
            all += "\n  " + c;
        out.push_back("crashes:" + all);
    }
    if (!f.longest_gap_ms)
        out.push_back("the panel wrote no event-loop gap at exit");
    else if (*f.longest_gap_ms > limits.longest_gap.count())
        out.push_back("the event loop stood still for " + std::to_string(*f.longest_gap_ms) + " ms (" +
                      f.gap_line + ")");
    if (!f.outside_gap_ms || f.outside_waits_seen == 0)
        out.push_back("the panel's GUI thread was never seen waiting for events from outside");
    else if (*f.outside_gap_ms > limits.longest_gap.count())
        out.push_back("the panel's GUI thread was not seen waiting for events for " +
                      std::to_string(*f.outside_gap_ms) + " ms (seen from outside, ending " +
                      std::to_string(f.outside_gap_ended_ms / 1000) + " s after the window was up)");
    if (!f.ping_wait_ms)
        out.push_back("the panel's window never answered a ping from outside");
    else if (*f.ping_wait_ms > limits.longest_ping_wait.count())
        out.push_back("the panel's window left a ping unanswered for " + std::to_string(*f.ping_wait_ms) +
                      " ms (sent " + std::to_string(f.ping_wait_sent_ms / 1000) +
                      " s after the panel started)");
    if (!f.second_half_start || !f.second_half_end) {
        out.push_back("memory and descriptors: no settled reading at the second half's start and end");
    } else {
        // With a 80000 kB start, 10 percent and 2048 kB, the growth allowed is 8000 + 2048 = 10048
        // kB.
        const long allowed =
            f.second_half_start->rss_kb * limits.rss_growth_percent / 100 + limits.rss_growth_kb;
        if (f.second_half_end->rss_kb - f.second_half_start->rss_kb > allowed)
            out.push_back("memory grew from " + std::to_string(f.second_half_start->rss_kb) + " kB to " +
                          std::to_string(f.second_half_end->rss_kb) + " kB in the second half");
        if (f.second_half_end->descriptors - f.second_half_start->descriptors > limits.descriptor_growth)
            out.push_back("descriptors grew from " + std::to_string(f.second_half_start->descriptors) +
                          " to " + std::to_string(f.second_half_end->descriptors) + " in the second half");
        if (f.second_half_end->threads - f.second_half_start->threads > limits.thread_growth)
            out.push_back("threads grew from " + std::to_string(f.second_half_start->threads) + " to " +
                          std::to_string(f.second_half_end->threads) + " in the second half");
    }
    for (const auto& u : f.unsettled)
        out.push_back("speakers not connected once the chaos had stopped (gone but still listed?), " + u);
    if (!f.box_open_at_sigterm)
        out.push_back("no message box was open when SIGTERM came");
    // An empty exit_status, from a signal or a process not reaped, is unequal to 0 and also fails
    // here.
    if (f.exit_status != 0)
        out.push_back("the panel's exit: " + f.exit_text);
    else if (f.exit_ms > limits.exit_within.count())
        out.push_back("the panel took " + std::to_string(f.exit_ms) + " ms to end after SIGTERM");
    // Every speaker must be among the ones present at the end.
    if (static_cast<int>(f.present.size()) != f.speakers) {
        out.push_back("only " + std::to_string(f.present.size()) + " of " + std::to_string(f.speakers) +
                      " speakers were connected at the end");
    }
    std::vector<int> missed;
    // The speakers present at the end minus those that heard a DISCONNECT.
    std::set_difference(f.present.begin(), f.present.end(), f.heard_disconnect.begin(),
                        f.heard_disconnect.end(), std::back_inserter(missed));
    if (!missed.empty()) {
        std::string list;
        for (int n : missed)
            list += " " + std::to_string(n);
        out.push_back("connected speakers that heard no DISCONNECT:" + list);
    }
    return out;
}

// Prints one line per measure. A missing reading prints as "-", and an unmeasured gap or an
// unanswered ping gets its own words.
std::string DescribeFigures(const ChaosFigures& f) {
    std::ostringstream out;
    enum What { Memory, Descriptors, Threads };
    auto sample = [](const std::optional<ProcessSample>& s, What what) {
        if (!s)
            return std::string("-");
        return what == Memory ? std::to_string(s->rss_kb) + " kB"
                              : std::to_string(what == Descriptors ? s->descriptors : s->threads);
    };
    out << "seed " << f.seed << ", " << f.speakers << " speakers, " << f.duration.count() << " s of chaos, "
        << f.faults << " faults, " << f.discover_presses << " Discover presses, " << f.boxes_answered
        << " message boxes answered\n";
    out << "longest GUI block:   "
        << (f.longest_gap_ms ? std::to_string(*f.longest_gap_ms) + " ms" : std::string("not reported"))
        << ", seen from outside "
        << (f.outside_gap_ms ? std::to_string(*f.outside_gap_ms) + " ms" : std::string("not measured"))
        << " (" << f.outside_waits_seen << " waits for events seen)\n";
    out << "window still (pings): "
        << (f.ping_wait_ms ? std::to_string(*f.ping_wait_ms) + " ms at most, the ping sent " +
                                 std::to_string(f.ping_wait_sent_ms / 1000) + " s after the start"
                           : std::string("never answered"))
        << " (" << f.pings_answered << " answered)\n";
    out << "memory (VmRSS):      " << sample(f.second_half_start, Memory) << " at the second half's start, "
        << sample(f.second_half_end, Memory) << " at its end (peak " << f.peak.rss_kb << " kB)\n";
    out << "descriptors:         " << sample(f.second_half_start, Descriptors)
        << " at the second half's start, " << sample(f.second_half_end, Descriptors) << " at its end (peak "
        << f.peak.descriptors << ")\n";
    out << "threads:             " << sample(f.second_half_start, Threads) << " at the second half's start, "
        << sample(f.second_half_end, Threads) << " at its end (peak " << f.peak.threads << ")\n";
    out << "crashes:             " << f.crashes.size() << "\n";
    out << "exit:                " << f.exit_text;
    // The SIGTERM time is shown only when SIGTERM was sent.
    if (f.exit_ms >= 0)
        out << ", " << f.exit_ms << " ms after SIGTERM"
            << (f.box_open_at_sigterm ? " (a message box was open)" : "");
    out << "\n";
    out << "speakers:            " << f.heard_disconnect.size() << " heard DISCONNECT, " << f.present.size()
        << " present of " << f.speakers << "\n";
    if (!f.problem.empty())
        out << "problem:             " << f.problem << "\n";
    out << "logs:                " << f.work_dir << "\n";
    return out.str();
}

// An empty string means every tool is there. The checks go in order: namespaces, Xvfb, then
// xdotool and ImageMagick's import through the shell's "command -v" exit status.
std::string ChaosUnavailableReason() {
    std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        return why;
    if (vn2test::XvfbProgram().empty())
        return "needs Xvfb";
    for (const char* tool : {"xdotool", "import"}) {
        if (vn2test::RunProgram({"sh", "-c", std::string("command -v ") + tool}, 5000ms).exit_code != 0)
            return std::string("needs ") + tool;
    }
    return {};
}

}  // namespace vn2chaos
