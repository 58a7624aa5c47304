// SIGTERM or SIGINT while the panel shows something and waits for a person: the whole program
// as a child process (orvane_signal_panel: the program's own application object and start,
// plus a driver that opens the row's dialog, see signal_panel_main.cpp), with two emulated
// speakers it discovers for real. Each row runs in network namespaces of its own (the panel
// on one end of a veth link, the speakers on the other; nothing leaves them) and on an X
// display of its own, so rows run side by side.
//
// Every row: the panel ends by itself soon after the signal, with status 0; a recovery file
// exists exactly when there were unsaved changes, it loads and holds them, the settings file
// remembers it for the next start, and the user's own file is untouched; the settings were
// written; both speakers heard "DISCONNECT".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ConfigFile.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIdA = "51a40000-0000-4000-8000-00000000000a";
const std::string kIdB = "51a40000-0000-4000-8000-00000000000b";

fs::path PanelProgram() {
    return VN2_SIGNAL_PANEL_PROGRAM;
}

struct Row {
    std::string name;
    std::string setup;  // ORVANE_SIGNAL_ROW
    int signal = SIGTERM;
    bool saved = false;
    bool dirty = false;
    bool slow_firmware = false;
};

struct Outcome {
    std::string problem;  // set when the row could not be run as planned
    std::string log;
    int exit_code = -2;
    std::chrono::milliseconds ending{0};
    std::unique_ptr<vn2test::TempDir> home;
    std::vector<fs::path> recovery_files;
    std::string settings;
    bool disconnect_a = false;
    bool disconnect_b = false;
};

std::string Read(const fs::path& p) {
    return fs::exists(p) ? vn2test::ReadFile(p) : std::string();
}

Outcome RunRow(const Row& row) {
    Outcome out;
    out.home = std::make_unique<vn2test::TempDir>();
    const fs::path home = out.home->path();
    vn2test::WriteFile(home / ".VN2", "discover_on_start=0\nconfirm_export_missing_speakers=0\n");
    std::string firmware(64 * 1024, '\0');
    for (std::size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<char>(i * 31 + 7);
    vn2test::WriteFile(home / "firmware.bin", firmware);

    const vn2test::PrivateDisplay display;
    if (display.Name().empty()) {
        out.problem = "no X display could be started";
        return out;
    }
    const vn2test::NetnsPair pair(2);
    const auto& addresses = pair.SpeakerAddresses();
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator;
    std::vector<vn2emu::EmulatedSpeaker*> speakers;
    pair.Run(vn2test::NetnsPair::Side::Speakers, [&] {
        vn2emu::EmulatorOptions options;
        options.allow_remote_panels = true;
        emulator = std::make_unique<vn2emu::SpeakerEmulator>(options);
        for (std::size_t i = 0; i < 2; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = addresses[i];
            config.state.speaker_id = i == 0 ? kIdA : kIdB;
            config.state.name = i == 0 ? "Speaker A" : "Speaker B";
            speakers.push_back(&emulator->AddSpeaker(config));
        }
        // Answers the panel's discovery broadcast on the link.
        emulator->StartDiscovery("0.0.0.0", 38000);
    });
    if (row.slow_firmware)
        speakers[0]->AddFault(vn2emu::Fault::LateReplyTo("FWDATA", 150ms, 10000));

    const fs::path log = home / "panel.log";
    std::vector<std::string> argv = {"env", "-i"};
    for (std::string& setting : vn2test::PanelEnvironment(home, display.Name(), display.AuthFile()))
        argv.push_back(std::move(setting));
    argv.push_back("ORVANE_SIGNAL_ROW=" + row.setup);
    argv.push_back(PanelProgram().string());
    vn2test::NamespaceProcess panel = pair.Spawn(vn2test::NetnsPair::Side::Panel, argv, log.string());
    bool ready = false;
    vn2test::WaitUntil(
        [&] {
            const std::string text = Read(log);
            ready = text.find("READY") != std::string::npos;
            return ready || text.find("FAIL") != std::string::npos || !panel.Running();
        },
        30000ms, 5ms);
    if (!ready) {
        out.problem = "the row was not reached";
        panel.Stop(SIGKILL, 2000ms);
        out.log = Read(log);
        return out;
    }
    const auto sent = Clock::now();
    out.exit_code = panel.Stop(row.signal, 20000ms);
    out.ending = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    out.log = Read(log);
    out.settings = Read(home / ".VN2");
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename().string().find("(recovered ") != std::string::npos)
            out.recovery_files.push_back(e.path());
    // The last DISCONNECT may still be on its way to the emulator's thread.
    vn2test::WaitUntil(
        [&] {
            out.disconnect_a = !speakers[0]->Commands("DISCONNECT").empty();
            out.disconnect_b = !speakers[1]->Commands("DISCONNECT").empty();
            return out.disconnect_a && out.disconnect_b;
        },
        2000ms);
    emulator.reset();
    return out;
}

bool HoldsSpeaker(const ConfigInfo& config, const std::string& id) {
    for (const SpeakerInfo& r : config.Scenes[static_cast<std::size_t>(config.CurrentScene)].Layout.Speakers)
        if (r.SpeakerId == id)
            return true;
    return false;
}

std::vector<Row> Rows() {
    return {
        {"settings", "settings", SIGTERM, false, false},
        {"settings, unsaved changes", "settings,saved,dirty", SIGTERM, true, true},
        {"message box", "message_box", SIGTERM, false, false},
        {"message box, unsaved changes", "message_box,dirty", SIGINT, false, true},
        {"export wizard page", "export_page,saved", SIGTERM, true, false},
        {"export wizard page, unsaved changes", "export_page,saved,dirty", SIGTERM, true, true},
        {"pop-up", "popup", SIGTERM, false, false},
        {"pop-up, unsaved changes", "popup,dirty", SIGTERM, false, true},
        {"pop-up while it slides open", "popup,dirty,self", SIGTERM, false, true},
        {"delay and trim pop-up while it slides open", "trim_popup,self", SIGTERM, false, false},
        {"firmware progress", "firmware_progress", SIGTERM, false, false, true},
        {"firmware progress, unsaved changes", "firmware_progress,saved,dirty", SIGTERM, true, true, true},
        {"save question", "save_question,saved,dirty", SIGINT, true, true},
        {"save dialog after Yes", "save_dialog,dirty", SIGTERM, false, true},
        {"open-file dialog", "load_dialog,saved", SIGTERM, true, false},
        {"clear-EQ confirmation", "confirm_cancel", SIGTERM, false, false},
        {"popup menu", "popup_menu", SIGTERM, false, false},
        {"drag from the speaker list", "drag,dirty", SIGTERM, false, true},
    };
}

TEST(SignalTable, ThePanelEndsPromptlyAndLosesNothing) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    if (vn2test::XvfbProgram().empty())
        GTEST_SKIP() << "needs Xvfb for a display per row";
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();

    const std::vector<Row> rows = Rows();
    std::vector<Outcome> outcomes(rows.size());
    std::atomic<std::size_t> next{0};
    // A few rows at a time: each runs a panel, an X server and two speakers.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < rows.size(); i = next++) {
                try {
                    outcomes[i] = RunRow(rows[i]);
                } catch (const std::exception& e) {
                    outcomes[i].problem = e.what();
                }
            }
        });
    for (auto& t : workers)
        t.join();

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(row.name + "\n--- panel output ---\n" + out.log);
        if (!out.problem.empty()) {
            ADD_FAILURE() << out.problem;
            continue;
        }
        std::printf("%-44s ended %5lld ms after the signal\n", row.name.c_str(),
                    static_cast<long long>(out.ending.count()));
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_EQ(out.log.find("FAIL"), std::string::npos);
        // Ending, the panel waits one request time-out (3 s) at most for its speakers; beyond
        // three of them it hangs, however busy the machine.
        EXPECT_LT(out.ending, 3 * 3000ms) << "the panel took long to end";
        EXPECT_NE(out.settings.find("confirm_clear_eq="), std::string::npos) << "settings not written:\n"
                                                                             << out.settings;
        EXPECT_TRUE(out.disconnect_a) << "speaker A heard no DISCONNECT";
        EXPECT_TRUE(out.disconnect_b) << "speaker B heard no DISCONNECT";
        if (row.saved) {
            const ConfigInfo own = LoadConfigFile((out.home->path() / "room.orvane").string());
            EXPECT_TRUE(HoldsSpeaker(own, kIdA));
            EXPECT_FALSE(HoldsSpeaker(own, kIdB)) << "the user's own file was written";
        }
        if (!row.dirty) {
            EXPECT_TRUE(out.recovery_files.empty()) << out.recovery_files.front();
            continue;
        }
        ASSERT_EQ(out.recovery_files.size(), 1u);
        const fs::path& file = out.recovery_files.front();
        const std::string expected_base = row.saved ? "room (recovered " : "New Configuration (recovered ";
        EXPECT_EQ(file.filename().string().rfind(expected_base, 0), 0u) << file;
        EXPECT_NE(out.log.find(file.string()), std::string::npos) << "its path is not in the log";
        // Remembered, for the next start to offer it.
        EXPECT_NE(out.settings.find("[recovered_configs]\n1=" + file.string() + "\n"), std::string::npos)
            << out.settings;
        const ConfigInfo recovered = LoadConfigFile(file.string());
        EXPECT_TRUE(HoldsSpeaker(recovered, kIdB)) << "the unsaved placement of B is missing";
        EXPECT_EQ(HoldsSpeaker(recovered, kIdA), row.saved);
    }
}

}  // namespace
