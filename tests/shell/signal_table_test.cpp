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

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/ConfigFile.h"
#include "panel_rows.h"
#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using panelrows::HoldsSpeaker;
using panelrows::kIdA;
using panelrows::kIdB;
using panelrows::PanelEnding;
using panelrows::PanelRow;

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

PanelEnding RunRow(const Row& row) {
    PanelRow panel({"ORVANE_SIGNAL_ROW", row.setup});
    vn2test::WriteFile(panel.Home() / "firmware.bin", vn2test::FirmwareImage(64 * 1024));
    if (row.slow_firmware)
        panel.Speaker(0).AddFault(vn2emu::Fault::LateReplyTo("FWDATA", 150ms, 10000));
    if (!panel.RunUntilReady(PanelProgram()))
        return panel.NotReady();
    return panel.Stop(row.signal);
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
    const std::string why = panelrows::UnavailableReason(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();

    const std::vector<Row> rows = Rows();
    const std::vector<PanelEnding> outcomes = panelrows::RunRows<PanelEnding>(rows, RunRow);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const PanelEnding& out = outcomes[i];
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
