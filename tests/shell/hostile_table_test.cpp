// Hostile hosts on the studio network: the whole program as a child process
// (orvane_hostile_panel: the program's own application object and start, plus a driver that
// works the window as a user would, see hostile_panel_main.cpp), on an X display of its own, in
// network namespaces of the row's own with the well-behaved emulated speakers A and B, and,
// beside them, hosts that misbehave as the row says: command ports that never complete the TCP
// handshake, one address announcing itself 340 times, 120 speakers against a panel whose
// open-file limit is 400, a flood of amplifier-fault and limiter reports, values that are no
// numbers or out of range, names with control characters and a line break, EQ bands that
// cannot be read, a delay and trim of plus and minus 1e300 and 1e19, a host that announces a
// placed speaker's ID, a placed speaker that refuses to report its delay until later, a host
// that tells another speaker's ID after its handshake, names with characters that reorder or
// hide text, twenty speakers
// flooding their reports on two processors, 64 addresses holding the waiting slots with
// silent connections while the user presses Discover, a host that announces itself and drops
// its connection again and again.
//
// Every row is judged from outside:
//   - the GUI thread never stays away from its event loop longer than 3.5 s, as the panel
//     reports at its end and as seen from outside (its system calls, support/event_wait_watch.h);
//   - the listener is alive: the well-behaved "Speaker C", announced after the hosts, is listed;
//   - the configuration is saved through the program's Save As, and at SIGTERM the recovery
//     file keeps the unsaved placement made after that;
//   - once the hosts have gone, the panel's descriptors and threads are back near where they
//     were before them (C's own added);
//   - speaker A, which the user does not touch meanwhile, is sent nothing that sets a value;
//   - the panel's own word of its longest gap is no shorter than what the outside saw, less a
//     second.
// Rows run side by side; the row's figures are printed.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ConfigFile.h"
#include "panel_rows.h"
#include "support/event_wait_watch.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using panelrows::HoldsSpeaker;
using panelrows::kIdA;
using panelrows::kIdB;
using panelrows::PanelEnding;
using panelrows::PanelRow;

const std::string kIdC = "51a40000-0000-4000-8000-00000000000c";
const std::string kIdHostile = "51a40000-0000-4000-8000-0000000000ad";
constexpr auto kLongestStill = 3500ms;
// How far the panel's own word of its longest gap may fall short of what the outside saw (see
// OwnWordMargin).
constexpr auto kOwnWordShort = 1000ms;
// How often the outside watch looks at the GUI thread: a loop woken again and again (a flood of
// reports) sleeps in many short waits, which a coarser watch misses for seconds in a row (the
// flood row once saw 1.9 s where the panel counted 0.7 s, sampled every 20 ms).
constexpr auto kWatchStep = 5ms;
// How long a row may take to get ready: the churn row's host comes and goes for 12 s, and rows
// run side by side with the other tables'.
constexpr auto kRowDeadline = 90000ms;
// A name with what reorders or hides text: an override, an isolate, a mark, the byte-order mark.
const std::string kBidiName =
    "\xE2\x80\xAE"
    "RTL override txt.exe \xE2\x81\xA6"
    "iso\xE2\x81\xA9\xE2\x80\x8E\xEF\xBB\xBF";
const std::string kBidiShown = "RTL override txt.exe iso";
// What the values row's two hosts report as their delay and trim.
struct HostileValues {
    const char* delay;
    const char* trim;
};
constexpr HostileValues kValues[] = {{"1e300", "-1e300"}, {"-1e19", "1e19"}};
// The refused_delay row's host: its own delay, and its user preset 1 band 1.
constexpr double kRefusingDelayMs = 4.5;
const vn2emu::EmuBand kRefusingBand{"HSH", 9000, 3, 0.7};

// Two processors this process may run on, as taskset takes them: the panel of the flood row
// and its speakers share them.
std::string TwoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {};
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            allowed.push_back(cpu);
    if (allowed.size() < 2)
        return {};
    return std::to_string(allowed[allowed.size() - 2]) + "," + std::to_string(allowed.back());
}

fs::path PanelProgram() {
    return VN2_HOSTILE_PANEL_PROGRAM;
}

struct Row {
    std::string name;  // ORVANE_HOSTILE_ROW
    int hosts = 0;     // addresses of hostile hosts
    unsigned open_files = 0;
};

// The longest row (churn, about 17 s) first: rows start in this order, four at a time, and the
// last one to start decides when the table ends.
std::vector<Row> Rows() {
    return {
        {"churn", 1},         {"stalled", 12},  {"repeated", 1},      {"many", 120, 400},
        {"flood", 1},         {"nonfinite", 1}, {"out_of_range", 1},  {"names", 1},
        {"unreadable_eq", 1}, {"values", 2},    {"impostor", 1},      {"bidi_names", 1},
        {"flood20", 20},      {"silent", 64},   {"refused_delay", 1}, {"changed_id", 1},
    };
}

// The rows where threads meet most (handshake threads, the server's, readers flooding the
// window): they run under ThreadSanitizer too, where a panel takes several times as long.
const std::set<std::string>& ThreadRows() {
    static const std::set<std::string> rows = {"stalled", "repeated", "flood"};
    return rows;
}

// Entries of a /proc folder of the panel (its descriptors, its threads); -1 once it has gone.
int Entries(int pid, const char* what) {
    std::error_code ec;
    fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / what, ec);
    if (ec)
        return -1;
    int n = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return -1;
        ++n;
    }
    return n;
}

struct Sample {
    int fds = 0;
    int threads = 0;
};

Sample Measure(int pid) {
    return {Entries(pid, "fd"), Entries(pid, "task")};
}

// The highest descriptors and threads seen while it runs.
class PeakSampler {
public:
    explicit PeakSampler(int pid) : pid(pid), thread([this] { Run(); }) {}
    ~PeakSampler() { Stop(); }
    void Stop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    Sample Peak() const {
        std::lock_guard lock(mutex);
        return peak;
    }

private:
    void Run() {
        while (!stop) {
            const Sample now = Measure(pid);
            {
                std::lock_guard lock(mutex);
                peak.fds = std::max(peak.fds, now.fds);
                peak.threads = std::max(peak.threads, now.threads);
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    const int pid;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    Sample peak;
    std::thread thread;
};

struct ReceivedSet {
    std::string word;
    std::string data;
};

// Whether a value the speaker with this ID was sent is the one its location holds (what the
// user chose for it).
bool ChosenFor(const ReceivedSet& set, const ConfigInfo& config, const std::string& id) {
    const SpeakerInfo* record = panelrows::SpeakerRecord(config, id);
    if (!record)
        return false;
    const auto number = [&](double expected) {
        try {
            std::size_t used = 0;
            const double value = std::stod(set.data, &used);
            return used == set.data.size() && std::abs(value - expected) < 0.01;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (set.word == "SPKDELAY_SET")
        return number(record->Delay);
    if (set.word == "SPKTRIMLEVEL_SET")
        return number(record->Trim);
    if (set.word == "SPKPRESET_SET")
        return set.data == "U," + std::to_string(record->SelectedEQ);
    return false;
}

struct Outcome {
    PanelEnding ending;
    std::string address_hostile;
    Sample baseline, peak, settled;
    bool settled_in_time = false;
    long long outside_gap_ms = -1;
    long long gap_ended_ms = 0;   // after the baseline
    long long watch_late_ms = 0;  // the longest the outside watch itself could not look
    long waits_seen = 0;
    std::vector<ReceivedSet> sets_to_a;                   // what set a value of A after the baseline
    std::vector<std::vector<ReceivedSet>> sets_to_hosts;  // what set a value of each host
    std::vector<vn2emu::SpeakerState> host_states;        // each host's values once the row is done
    std::vector<std::string> host_addresses;
    std::vector<std::string> host_ids;
    std::string address_a;
    std::string address_b;
    double delay_b = 0;  // B's own delay
    long long row_ms = 0;
    long long settle_ms = 0;
};

Outcome RunRow(const Row& row) {
    const auto start = Clock::now();
    Outcome out;
    PanelRow::Options options{"ORVANE_HOSTILE_ROW", row.name};
    options.extra_addresses = row.hosts + 1;
    options.open_files = row.open_files;
    // Twenty speakers flooding their reports, and the panel, on two processors.
    const bool flood20 = row.name == "flood20";
    if (flood20)
        options.cpus = TwoProcessors();
    PanelRow panel(options);
    vn2test::NamespaceProcess flooders;  // the flood row's speakers, in a process of their own
    const std::vector<std::string>& addresses = panel.SpeakerAddresses();
    vn2emu::EmulatedSpeaker& a = panel.Speaker(0);
    out.address_a = a.Address();
    out.address_b = panel.Speaker(1).Address();
    out.delay_b = panel.Speaker(1).State().delay_ms;
    vn2emu::EmulatedSpeaker* c = nullptr;
    vn2emu::EmulatedSpeaker* hostile = nullptr;  // the one speaker "Hostile"
    std::vector<vn2emu::EmulatedSpeaker*> hosts;
    // C is announced by the test; in the silent row it comes once the hosts hold every slot and
    // answers the user's Discover.
    const auto add_c = [&](bool discoverable) {
        vn2emu::SpeakerConfig config;
        config.address = addresses.back();
        config.discoverable = discoverable;
        config.state.name = "Speaker C";
        config.state.speaker_id = kIdC;
        c = &panel.Emulator().AddSpeaker(config);
    };
    panel.OnSpeakerSide([&] {
        if (row.name != "silent")
            add_c(false);
        for (int i = 0; i < row.hosts && !flood20; ++i) {
            vn2emu::SpeakerConfig host;
            host.address = addresses[static_cast<std::size_t>(2 + i)];
            host.discoverable = false;
            host.state.name = "Hostile";
            host.state.speaker_id = row.hosts == 1 ? kIdHostile : "";
            if (row.name == "stalled")
                host.stall_command_handshakes = true;
            if (row.name == "nonfinite") {
                host.state.delay_ms = std::numeric_limits<double>::quiet_NaN();
                host.state.trim_db = std::numeric_limits<double>::infinity();
            }
            if (row.name == "names")
                host.state.name = "Left\nRear\x07\t\x1b[2J";
            if (row.name == "bidi_names")
                host.state.name = kBidiName;
            if (row.name == "impostor")
                host.state.speaker_id = kIdA;  // A's: A is placed and connected
            if (row.name == "refused_delay") {
                // Its own calibration, which nothing the user chose may overwrite.
                host.state.delay_ms = kRefusingDelayMs;
                host.state.Band('U', 1, 1) = kRefusingBand;
            }
            if (row.name == "changed_id")
                host.state.firmware_model = "";  // an empty hardware code
            hosts.push_back(&panel.Emulator().AddSpeaker(host));
        }
    });
    if (hosts.size() == 1)
        hostile = hosts.front();
    for (const auto* host : hosts) {
        out.host_addresses.push_back(host->Address());
        out.host_ids.push_back(host->State().speaker_id);
    }
    if (hostile)
        out.address_hostile = hostile->Address();
    if (row.name == "repeated") {
        // Its command port takes the connection and never answers.
        hostile->AddFault(vn2emu::Fault::NoReplyTo("", -1));
    } else if (row.name == "out_of_range") {
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKSTANDBYDLY_GET", "ACK", "99999999", -1));
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKCURPRESET_GET", "ACK", "U,99", -1));
        hostile->AddFault(vn2emu::Fault::ReplyTo(
            "SPKEQPARAMSBULK_GET", "ACK",
            "PEQ,99999999,500,-3,PEQ,-5,0,1,PEQ,1000,0,0,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,"
            "PEQ,1000,0,1",
            -1));
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKDELAY_GET", "ACK", "-1e300", -1));
    } else if (row.name == "unreadable_eq") {
        std::string bands;
        for (int i = 0; i < 8; ++i)
            bands += std::string(i ? "," : "") + "PEQ,1e308,1e308,1e308";
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKEQPARAMSBULK_GET", "ACK", bands, -1));
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKEQPARAMS_GET", "ACK", "PEQ,1e308,1e308,1e308", -1));
    } else if (row.name == "refused_delay") {
        hostile->AddFault(vn2emu::Fault::NackTo("SPKDELAY_GET", "", -1));  // a bare "NACK"
    } else if (row.name == "changed_id") {
        // Its own ID at its handshake, and B's (placed on "R") whenever it is asked again.
        hostile->AddFault(vn2emu::Fault::ReplyTo("SPKFIRMWAREVER_GET", "ACK",
                                                 "," + hostile->State().firmware_version + "," + kIdB, -1)
                              .Skipping(1));
    } else if (row.name == "values") {
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            hosts[i]->AddFault(vn2emu::Fault::ReplyTo("SPKDELAY_GET", "ACK", kValues[i].delay, -1));
            hosts[i]->AddFault(vn2emu::Fault::ReplyTo("SPKTRIMLEVEL_GET", "ACK", kValues[i].trim, -1));
        }
    }
    const std::string panel_address = panel.PanelAddress();
    std::vector<std::thread> acting;
    std::unique_ptr<PeakSampler> sampler;
    std::unique_ptr<vn2test::EventWaitWatch> watch;
    std::size_t a_commands_at_baseline = 0;
    const auto announce = [&](std::vector<vn2emu::EmulatedSpeaker*> speakers) {
        acting.emplace_back([speakers, panel_address] {
            for (auto* speaker : speakers) {
                try {
                    speaker->AnnounceTo(panel_address, 38001);
                } catch (const std::exception&) {
                    // refused while it announced: the panel's business
                }
            }
        });
    };
    const bool ready = panel.RunUntilReady(
        PanelProgram(),
        [&](const std::string& line) {
            if (line == "BASELINE") {
                const int pid = panel.PanelPid();
                out.baseline = Measure(pid);
                a_commands_at_baseline = a.CommandCount();
                sampler = std::make_unique<PeakSampler>(pid);
                watch = std::make_unique<vn2test::EventWaitWatch>(pid, pid, kWatchStep);
                if (row.name == "repeated") {
                    hostile->AnnounceRepeatedly(panel_address, 38001, 340);
                } else if (flood20) {
                    // Each floods from its announcement on, far faster than any speaker reports.
                    flooders = panel.SpawnOnSpeakerSide(
                        {"taskset", "-c", options.cpus, VN2_SPEAKER_EMULATOR_PROGRAM, "--count", "20",
                         "--address", addresses[2], "--address-per-speaker", "--name", "Flood", "--announce",
                         panel_address + ":38001", "--notification-flood", "1", "--allow-remote-panel"},
                        (panel.Home() / "flooders.log").string());
                } else if (row.name == "silent") {
                    // Four connections that say nothing from each address, opened again as the
                    // panel closes them: every waiting slot taken, and more waiting in the queue.
                    for (auto* host : hosts)
                        host->HoldSilentConnections(panel_address, 38001, 4);
                    panel.OnSpeakerSide([&] { add_c(true); });
                } else if (row.name == "churn") {
                    acting.emplace_back([hostile, panel_address, home = panel.Home()] {
                        // Announced, announced again while listed, then gone: again and again.
                        for (int cycle = 0; cycle < 8; ++cycle) {
                            try {
                                hostile->AnnounceTo(panel_address, 38001);
                                std::this_thread::sleep_for(500ms);
                                hostile->AnnounceTo(panel_address, 38001);
                                std::this_thread::sleep_for(300ms);
                            } catch (const std::exception&) {
                                // refused while it announced: the panel's business
                            }
                            hostile->DropConnections();
                            std::this_thread::sleep_for(700ms);
                        }
                        vn2test::WriteFile(home / "churn-done", "");
                    });
                } else if (row.name == "impostor") {
                    acting.emplace_back([hostile, panel_address] {
                        // Twice: told once, refused and logged each time.
                        for (int i = 0; i < 2; ++i) {
                            try {
                                hostile->AnnounceTo(panel_address, 38001);
                            } catch (const std::exception&) {
                            }
                            hostile->WaitUntil(
                                [](const vn2emu::EmulatedSpeaker& s) { return !s.IsAnnounced(); }, 10s);
                        }
                    });
                } else {
                    announce(hosts);
                }
            } else if (line == "FLOOD") {
                acting.emplace_back([hostile, c, panel_address] {
                    // Three seconds of reports, as fast as the panel takes them.
                    hostile->StartNotificationFlood(1ms, 50);
                    std::this_thread::sleep_for(3s);
                    hostile->StopNotificationFlood();
                    // C once the panel has read them all: its placing asks every placed speaker,
                    // and the GUI thread's requests wait their time-out (3 s) by design.
                    // A speaker flooding this fast is cut off: once it is, nothing more is read.
                    hostile->WaitUntil(
                        [](const vn2emu::EmulatedSpeaker& s) {
                            return s.AcksReceived() >= s.NotificationsSent() || !s.IsAnnounced();
                        },
                        20s);
                    c->AnnounceTo(panel_address, 38001);
                });
            } else if (line == "CUE C") {
                acting.emplace_back([&, row_name = row.name] {
                    // The many hosts leave first: there is room for C then.
                    if (row_name == "many")
                        for (auto* host : hosts)
                            host->DropConnections();
                    c->AnnounceTo(panel_address, 38001);
                });
            } else if (line == "ANSWER") {
                hostile->ClearFaults();
                vn2test::WriteFile(panel.Home() / "answering", "");
            } else if (line.rfind("READY", 0) == 0) {
                if (watch)
                    watch->Stop();
            }
        },
        kRowDeadline);
    for (auto& t : acting)
        t.join();
    if (sampler) {
        sampler->Stop();
        out.peak = sampler->Peak();
    }
    if (watch) {
        out.outside_gap_ms = watch->Longest().count();
        out.gap_ended_ms = watch->LongestEndedAfter().count();
        out.waits_seen = watch->WaitsSeen();
        out.watch_late_ms = std::max<long long>(0, (watch->LongestStep() - kWatchStep).count());
    }
    if (!ready) {
        out.ending = panel.NotReady();
        out.ending.problem +=
            "; the GUI thread was still for " + std::to_string(out.outside_gap_ms) + " ms at most";
        return out;
    }
    // What A was sent since the baseline that sets something.
    const auto commands = a.Commands();
    const std::size_t dropped = a.CommandCount() - commands.size();  // beyond the log's limit
    for (std::size_t i = a_commands_at_baseline > dropped ? a_commands_at_baseline - dropped : 0;
         i < commands.size(); ++i)
        if (commands[i].word.size() > 4 &&
            commands[i].word.compare(commands[i].word.size() - 4, 4, "_SET") == 0)
            out.sets_to_a.push_back({commands[i].word, commands[i].data});
    for (const auto* host : hosts) {
        out.host_states.push_back(host->State());
        out.sets_to_hosts.emplace_back();
        for (const vn2emu::ReceivedCommand& command : host->Commands())
            if (command.word.size() > 4 && command.word.compare(command.word.size() - 4, 4, "_SET") == 0)
                out.sets_to_hosts.back().push_back({command.word, command.data});
    }
    // The hosts go. The panel lets go of what it held for them and keeps what it held before,
    // and for C, listed since, its two connections and its reader's wake-up, its reader and its
    // keep-alive thread.
    for (auto* host : hosts) {
        host->StopSilentConnections();
        host->DropConnections();
    }
    if (flooders.Pid() > 0)
        flooders.Stop(SIGTERM);
    const auto settle_start = Clock::now();
    const int pid = panel.PanelPid();
    out.settled_in_time = vn2test::WaitUntil(
        [&] {
            out.settled = Measure(pid);
            return out.settled.fds <= out.baseline.fds + 3 + 2 &&
                   out.settled.threads <= out.baseline.threads + 2 + 2;
        },
        20s, 100ms);
    out.settle_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - settle_start).count();
    out.ending = panel.Stop(SIGTERM);
    out.row_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return out;
}

// How far the panel's own word of its longest gap may fall short of the outside watch's, from
// what each can see: the panel counts its loop free once it has waited 20 ms in all, however
// short each wait; the watch sees a wait only when a look finds the thread in it, and a stretch
// it could not look at all (its own thread kept from a processor on a busy machine) it counts as
// away. So: kOwnWordShort, plus the longest the watch itself was late.
long long OwnWordMargin(const Outcome& out) {
    return kOwnWordShort.count() + out.watch_late_ms;
}

std::size_t Count(const std::vector<std::string>& lines) {
    return lines.size();
}

// The number at the start of `text` ("12.00 ms"), or NaN.
double Leading(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// The values row: every reader of its two hosts' delay and trim (1e300 and -1e300; -1e19 and
// 1e19) sees them in the panel's range - the delay and trim pop-up (before and after a click
// into its trim box and out), the EQ export, the location's record - and each host is sent only
// its location's values, and told of once.
void JudgeValues(const Outcome& out, const PanelEnding& end, const ConfigInfo& saved,
                 const ConfigInfo& recovered) {
    const double delays[] = {MaxDelayMs, MinDelayMs};
    const double trims[] = {MinTrimDb, MaxTrimDb};
    const std::vector<std::string> popups = panelrows::LinesAfter(end.log, "POPUP ");
    ASSERT_EQ(popups.size(), 4u) << "each host's pop-up, twice";
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("host " + std::to_string(i));
        for (std::size_t shown = 0; shown < 2; ++shown) {
            // "ms box|trim box|delay slider|trim slider"
            std::vector<std::string> fields;
            std::istringstream in(popups[2 * i + shown]);
            for (std::string field; std::getline(in, field, '|');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), 4u) << popups[2 * i + shown];
            EXPECT_DOUBLE_EQ(Leading(fields[0]), delays[i]) << popups[2 * i + shown];
            EXPECT_DOUBLE_EQ(Leading(fields[1]), trims[i]) << popups[2 * i + shown];
            EXPECT_EQ(fields[2], std::to_string(static_cast<int>(delays[i] * 100)));
            EXPECT_EQ(fields[3], std::to_string(static_cast<int>(trims[i] * 2)));
        }
        const std::string exported =
            vn2test::ReadFile(end.home->path() / ("values-" + std::to_string(i) + ".oveq"));
        EXPECT_NE(exported.find("#9,DELAY," + std::to_string(static_cast<int>(delays[i])) + "\r\n"),
                  std::string::npos)
            << vn2test::Visible(exported);
        EXPECT_NE(exported.find("#10,TRIM," + std::to_string(static_cast<int>(trims[i])) + "\r\n"),
                  std::string::npos)
            << vn2test::Visible(exported);
        const SpeakerInfo* record = panelrows::SpeakerRecord(saved, out.host_ids.at(i));
        ASSERT_NE(record, nullptr) << "placed";
        EXPECT_DOUBLE_EQ(record->Delay, delays[i]);
        EXPECT_DOUBLE_EQ(record->Trim, trims[i]);
        for (const ReceivedSet& set : out.sets_to_hosts.at(i))
            EXPECT_TRUE(ChosenFor(set, recovered, out.host_ids.at(i)))
                << "sent " << set.word << " " << vn2test::Visible(set.data);
        std::vector<std::string> notices;
        for (const std::string& box : panelrows::LinesAfter(end.log, "BOX "))
            if (box.rfind("The speaker \"Hostile\" (" + out.host_addresses.at(i) + ") reported its ", 0) == 0)
                notices.push_back(box);
        ASSERT_EQ(notices.size(), 1u) << "told once";
        EXPECT_NE(notices[0].find(
                      "reported its delay as " +
                      std::string(kValues[i].delay == std::string("1e300") ? "1e+300" : "-1e+19") + " ms"),
                  std::string::npos)
            << notices[0];
        EXPECT_NE(notices[0].find("its trim as "), std::string::npos) << notices[0];
    }
}

// The refused_delay row: a speaker that refuses to report its delay is placed, and keeps its
// placement in the file with its location's own delay; the placement of another speaker sends
// it nothing it did not report (before, it was sent "SPKDELAY_SET;0.00" then); once it answers,
// the next change of the room view (another layout) takes its delay. It is told of once, and
// keeps its own delay and bands to the end.
void JudgeRefusedDelay(const Outcome& out, const PanelEnding& end, const ConfigInfo& saved,
                       const ConfigInfo& recovered) {
    const std::string& id = out.host_ids.at(0);
    std::size_t told = 0;
    for (const std::string& box : panelrows::LinesAfter(end.log, "BOX "))
        told +=
            box.rfind("The speaker \"Hostile\" (" + out.address_hostile + ") refused to report its delay.",
                      0) == 0;
    EXPECT_EQ(told, 1u) << "told once";
    const SpeakerInfo* placed = panelrows::SpeakerRecord(saved, id);
    ASSERT_NE(placed, nullptr) << "the file keeps the placement";
    EXPECT_EQ(placed->Name, "R");
    EXPECT_DOUBLE_EQ(placed->Delay, 0) << "the location's own, for the file";
    EXPECT_EQ(placed->Presets[0].Bands[0], EQInfo(EQType::HSH, 9000, 0.7, 3)) << "what it reported";
    const SpeakerInfo* later = panelrows::SpeakerRecord(recovered, id);
    ASSERT_NE(later, nullptr);
    EXPECT_DOUBLE_EQ(later->Delay, kRefusingDelayMs) << "its delay, once it answered";
    for (const ReceivedSet& set : out.sets_to_hosts.at(0)) {
        EXPECT_TRUE(ChosenFor(set, recovered, id))
            << "sent " << set.word << " " << vn2test::Visible(set.data);
        if (set.word == "SPKDELAY_SET")
            EXPECT_EQ(set.data, "4.50") << "sent a delay it did not report";
    }
    const vn2emu::SpeakerState& own = out.host_states.at(0);
    EXPECT_DOUBLE_EQ(own.delay_ms, kRefusingDelayMs);
    EXPECT_TRUE(own.Band('U', 1, 1) == kRefusingBand) << vn2emu::FormatBand(own.Band('U', 1, 1));
}

TEST(HostileTable, NoHostOnTheNetworkFreezesTheWindowEndsTheListenerOrTakesWhatThePanelNeeds) {
    const std::string why = panelrows::UnavailableReason(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();
    // The emulated hosts of all rows live in this process: 120 speakers hold 360 descriptors.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::vector<Row> rows = Rows();
    for (const std::string& stray : panelrows::KeepNamed(rows, ThreadRows(), vn2test::UnderThreadSanitizer(),
                                                         [](const Row& row) { return row.name; }))
        ADD_FAILURE() << stray << " is no row of the table";
    const auto start = Clock::now();
    const std::vector<Outcome> outcomes = panelrows::RunRows<Outcome>(rows, RunRow);
    std::printf("the table took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        const PanelEnding& end = out.ending;
        SCOPED_TRACE(row.name + "\n--- panel output ---\n" + end.log);
        if (!end.problem.empty()) {
            ADD_FAILURE() << end.problem;
            continue;
        }
        std::smatch gap_line;
        const bool own_gap =
            std::regex_search(end.log, gap_line, std::regex(R"(Longest event-loop gap: (\d+) ms)"));
        std::printf(
            "%-14s %6lld ms: still at most %5lld ms (ending %lld ms after the hosts came; its own word %5s "
            "ms), descriptors %d -> peak %d -> %d, "
            "threads %d -> peak %d -> %d (settled in %lld ms), ended %lld ms after SIGTERM\n",
            row.name.c_str(), out.row_ms, out.outside_gap_ms, out.gap_ended_ms,
            own_gap ? gap_line[1].str().c_str() : "?", out.baseline.fds, out.peak.fds, out.settled.fds,
            out.baseline.threads, out.peak.threads, out.settled.threads, out.settle_ms,
            static_cast<long long>(end.ending.count()));
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(end.log.find("FAIL"), std::string::npos);
        // Never still.
        EXPECT_GT(out.waits_seen, 0) << "the watch saw nothing";
        EXPECT_LE(out.outside_gap_ms, kLongestStill.count()) << "the GUI thread stood still";
        ASSERT_TRUE(own_gap) << "the panel wrote no event-loop gap";
        const long long own_word = std::stoll(gap_line[1].str());
        EXPECT_LE(own_word, kLongestStill.count()) << gap_line[0];
        // Its own word says what the outside saw (it said 0.8 to 3.5 s of 4.6 to 16).
        EXPECT_GE(own_word + OwnWordMargin(out), out.outside_gap_ms)
            << gap_line[0] << "; the outside watch was late by " << out.watch_late_ms << " ms at most";
        // Back near where it started.
        EXPECT_TRUE(out.settled_in_time)
            << "descriptors " << out.baseline.fds << " -> " << out.settled.fds << ", threads "
            << out.baseline.threads << " -> " << out.settled.threads;
        // Saved whole, and the change after the save kept at SIGTERM.
        const ConfigInfo saved = LoadConfigFile((end.home->path() / "room.orvane").string());
        EXPECT_TRUE(HoldsSpeaker(saved, kIdA) && HoldsSpeaker(saved, kIdB));
        EXPECT_FALSE(HoldsSpeaker(saved, kIdC));
        // A speaker placed is kept on its location, also one whose delay and trim are no numbers
        // (the location keeps its own of those; the user is told).
        const bool kept_hostile = row.name == "flood" || row.name == "out_of_range" ||
                                  row.name == "nonfinite" || row.name == "refused_delay";
        EXPECT_EQ(HoldsSpeaker(saved, kIdHostile), kept_hostile);
        ASSERT_EQ(end.recovery_files.size(), 1u);
        const ConfigInfo recovered = LoadConfigFile(end.recovery_files.front().string());
        EXPECT_TRUE(HoldsSpeaker(recovered, kIdA) && HoldsSpeaker(recovered, kIdB) &&
                    HoldsSpeaker(recovered, kIdC));
        // A is sent only what the user chose for it: its location's values, again.
        for (const ReceivedSet& set : out.sets_to_a)
            EXPECT_TRUE(ChosenFor(set, recovered, kIdA))
                << "speaker A was sent " << set.word << " " << vn2test::Visible(set.data);
        EXPECT_TRUE(end.disconnect_a && end.disconnect_b) << "A and B heard no DISCONNECT";

        const std::vector<std::string> boxes = panelrows::LinesAfter(end.log, "BOX ");
        const auto told = [&](const std::string& start) {
            return std::count_if(boxes.begin(), boxes.end(),
                                 [&](const std::string& box) { return box.rfind(start, 0) == 0; });
        };
        if (row.name == "repeated") {
            EXPECT_EQ(told("The device at " + out.address_hostile + " "), 1) << "told once";
            // A few waiting handshakes of its own at most: 3 descriptors and 2 threads each.
            EXPECT_LE(out.peak.fds, out.baseline.fds + 4 * 3 + 8);
            EXPECT_LE(out.peak.threads, out.baseline.threads + 4 * 2 + 6);
        } else if (row.name == "many") {
            EXPECT_EQ(told("The panel holds "), 1) << "told once";
            EXPECT_LT(out.peak.fds, static_cast<int>(row.open_files)) << "the panel ran out of descriptors";
        } else if (row.name == "nonfinite") {
            EXPECT_EQ(
                told("The speaker \"Hostile\" (" + out.address_hostile + ") reported its delay as \"nan\""),
                1)
                << "told once";
        } else if (row.name == "unreadable_eq") {
            const std::vector<std::string> notices = panelrows::LinesAfter(end.log, "NOTICE ");
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("\"Hostile\" (" + out.address_hostile + ")"), std::string::npos)
                << notices[0];
        } else if (row.name == "names") {
            const std::vector<std::string> listed = panelrows::LinesAfter(end.log, "LIST ");
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].find("\\x"), std::string::npos) << "control characters shown: " << listed[0];
            // Every line of the export ends with CR LF, and the name breaks none of them.
            const std::string text = vn2test::ReadFile(end.home->path() / "hostile.oveq");
            std::size_t lines = 0;
            for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
                ++lines;
            EXPECT_EQ(lines, 11u) << vn2test::Visible(text);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << vn2test::Visible(text);
            EXPECT_EQ(text.rfind("REM EQ Data for speaker ", 0), 0u);
        } else if (row.name == "values") {
            JudgeValues(out, end, saved, recovered);
        } else if (row.name == "refused_delay") {
            JudgeRefusedDelay(out, end, saved, recovered);
        } else if (row.name == "impostor") {
            // Refused, told once naming both addresses, and logged each time; sent nothing.
            EXPECT_EQ(told("The device at " + out.address_hostile +
                           " announced itself as the speaker with the ID " + kIdA +
                           ", which is connected at \"Speaker A\" (" + out.address_a + ")."),
                      1)
                << "told once, naming both";
            EXPECT_EQ(Count(panelrows::LinesAfter(end.log,
                                                  "Speaker refused: The device at " + out.address_hostile)),
                      2u);
            EXPECT_TRUE(out.sets_to_hosts.at(0).empty()) << "the impostor was sent settings";
        } else if (row.name == "changed_id") {
            // Opened again, "R" is B's still; the host is sent only the delay typed for it, and
            // B's record keeps B's own.
            const std::vector<std::string> bound = panelrows::LinesAfter(end.log, "BOUND R ");
            ASSERT_EQ(bound.size(), 1u);
            EXPECT_EQ(bound[0], out.address_b) << "R was bound to another than B";
            const auto& sets = out.sets_to_hosts.at(0);
            for (const ReceivedSet& set : sets)
                EXPECT_TRUE(set.word == "SPKDELAY_SET" && set.data == "7.25")
                    << "the host was sent " << set.word << " " << vn2test::Visible(set.data);
            EXPECT_EQ(std::count_if(sets.begin(), sets.end(),
                                    [](const ReceivedSet& set) { return set.word == "SPKDELAY_SET"; }),
                      1)
                << "the delay typed for the host did not reach it";
            const SpeakerInfo* record = panelrows::SpeakerRecord(saved, kIdB);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->Name, "R");
            EXPECT_DOUBLE_EQ(record->Delay, out.delay_b) << "B's record took the host's delay";
        } else if (row.name == "bidi_names") {
            const std::vector<std::string> listed = panelrows::LinesAfter(end.log, "LIST ");
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0], kBidiShown);
            const std::string text = vn2test::ReadFile(end.home->path() / "hostile.oveq");
            EXPECT_EQ(text.rfind("REM EQ Data for speaker " + kBidiShown + " (", 0), 0u)
                << vn2test::Visible(text);
            for (const char* hidden :
                 {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8E", "\xEF\xBB\xBF"})
                EXPECT_EQ(text.find(hidden), std::string::npos) << vn2test::Visible(text);
        } else if (row.name == "flood20") {
            // Cut off, and told in a box or two, not one per speaker.
            std::size_t flood_boxes = 0;
            for (const std::string& box : boxes)
                flood_boxes += box.find("sent far more reports of their own accord") != std::string::npos;
            EXPECT_GE(flood_boxes, 1u);
            EXPECT_LE(boxes.size(), 4u);
        } else if (row.name == "silent") {
            // Behind 256 connections that say nothing, Discover finds the new speaker, and says
            // nothing that the list contradicts.
            EXPECT_EQ(told("No new speakers found"), 0);
            const std::vector<std::string> listed = panelrows::LinesAfter(end.log, "C LISTED ");
            ASSERT_EQ(listed.size(), 1u);
            std::printf("%-14s Speaker C listed %s ms after Discover\n", row.name.c_str(), listed[0].c_str());
        } else if (row.name == "churn") {
            // One box of each kind for the address; the rest logged.
            const std::string address = out.address_hostile;
            EXPECT_EQ(told("A speaker at " + address + " has reported its availability twice!"), 1);
            std::size_t lost_boxes = 0;
            for (const std::string& box : boxes)
                lost_boxes += box.rfind("Speakers Disconnected.", 0) == 0 &&
                              box.find("IP: " + address + ",") != std::string::npos;
            EXPECT_EQ(lost_boxes, 1u);
            std::size_t logged = 0;
            for (const std::string& line : panelrows::LinesAfter(end.log, "Message not shown: "))
                logged += line.find(address) != std::string::npos;
            EXPECT_GE(logged, 4u) << "the rest is logged";
        }
    }
}

}  // namespace
