// A message box that comes while a pop-up closes: the whole program as a child process
// (orvane_box_panel: the program's own application object and start, plus a driver that works
// a pop-up with real clicks and keys, see box_panel_main.cpp), under openbox on a 1280x800
// screen of its own, with two emulated speakers it discovers for real in network namespaces
// of the row's own. Speaker A refuses what the row sends ("NACK"), or goes away: when the value
// is sent, or while the pop-up is open. The driver closes the pop-up and answers the real box
// (a GTK dialog) in the row's order, also with real keys and clicks.
//
// Every row: the panel lives on and still answers a click; the refusal (or the loss) is told in
// exactly one box, and in the words it is told by; SIGTERM, with the box still open or after
// it, ends the panel with status 0, keeps unsaved changes in exactly one recovery file, and
// disconnects the speakers that are left.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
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
using panelrows::PanelEnding;
using panelrows::PanelRow;
using panelrows::Send;

fs::path PanelProgram() {
    return VN2_BOX_PANEL_PROGRAM;
}

// One row of the table; see box_panel_main.cpp for the words.
struct Row {
    std::string popup;
    std::string send;
    std::string speaker;  // refuses, vanishes, leaves
    std::string order;
    bool dirty = false;

    std::string Text() const {
        return popup + "," + send + "," + speaker + "," + order + (dirty ? ",dirty" : "");
    }
    bool Refuses() const { return speaker == "refuses"; }
};

struct Outcome {
    PanelEnding ending;
    std::string address_a;
};

Outcome RunRow(const Row& row) {
    Outcome out;
    PanelRow panel({"ORVANE_BOX_ROW", row.Text(), vn2test::PrivateDisplay::Manager::Openbox, "1280x800x24"});
    vn2emu::EmulatedSpeaker& a = panel.Speaker(0);
    out.address_a = a.Address();
    const Send send = panelrows::SendOf(row.send);
    if (row.speaker == "refuses")
        a.AddFault(vn2emu::Fault::NackTo(send.command, "", -1));
    else if (row.speaker == "vanishes")
        a.AddFault(vn2emu::Fault::DropConnectionOn(send.command));
    const bool ready = panel.RunUntilReady(PanelProgram(), [&](const std::string& line) {
        if (line == "VANISH A")
            a.DropConnections();
    });
    out.ending = ready ? panel.Stop(SIGTERM, row.Refuses()) : panel.NotReady();
    return out;
}

std::vector<Row> Rows() {
    return {
        // The delay and trim pop-up: its four boxes and two sliders, every way to close it.
        {"trim", "ms", "refuses", "ok"},
        {"trim", "ms", "refuses", "return"},
        {"trim", "ms", "refuses", "sigterm", true},
        {"trim", "ms", "refuses", "escape"},
        {"trim", "ms", "refuses", "outside"},
        {"trim", "feet", "refuses", "ok"},
        {"trim", "feet", "refuses", "return"},
        {"trim", "metres", "refuses", "escape"},
        {"trim", "metres", "refuses", "sigterm"},
        {"trim", "trim", "refuses", "outside"},
        {"trim", "trim", "refuses", "return", true},
        {"trim", "delay_slider", "refuses", "box_first"},
        {"trim", "trim_slider", "refuses", "sigterm", true},
        {"trim", "ms", "vanishes", "ok"},
        {"trim", "delay_slider", "vanishes", "box_first"},
        {"trim", "trim", "vanishes", "sigterm", true},
        {"trim", "ms", "leaves", "box_first"},
        // The rename and standby pop-ups send once they have closed.
        {"rename", "name", "refuses", "ok"},
        {"rename", "name", "refuses", "sigterm", true},
        {"rename", "name", "vanishes", "return"},
        {"rename", "name", "leaves", "box_first"},
        {"rename", "name", "leaves", "sigterm"},
        {"standby", "minutes", "refuses", "ok"},
        {"standby", "slider", "refuses", "return"},
        {"standby", "minutes", "leaves", "box_first", true},
        {"standby", "slider", "vanishes", "sigterm"},
        // The information dialog sends nothing: its speaker goes while it is open.
        {"info", "none", "leaves", "box_first"},
        {"info", "none", "leaves", "sigterm", true},
        // An EQ band sent as the EQ column slides closed.
        {"eq", "frequency", "refuses", "box_first"},
        {"eq", "frequency", "refuses", "sigterm", true},
        {"eq", "frequency", "vanishes", "box_first"},
        // The band left by a press on a button that opens a pop-up: the box and the pop-up
        // both come, and the box can be answered.
        {"eq", "frequency", "refuses", "rename_button"},
    };
}

// Under AddressSanitizer a panel takes about three times the processor time: the rows of every
// closing order and of every pop-up run there, the others only in the ordinary build.
const std::set<std::string>& SanitizedRows() {
    static const std::set<std::string> rows = {
        "trim,ms,refuses,ok",
        "trim,ms,refuses,return",
        "trim,ms,refuses,sigterm,dirty",
        "trim,ms,refuses,escape",
        "trim,ms,refuses,outside",
        "trim,delay_slider,refuses,box_first",
        "trim,trim_slider,refuses,sigterm,dirty",
        "trim,ms,vanishes,ok",
        "trim,ms,leaves,box_first",
        "rename,name,refuses,sigterm,dirty",
        "rename,name,leaves,box_first",
        "standby,minutes,leaves,box_first,dirty",
        "info,none,leaves,sigterm,dirty",
        "eq,frequency,refuses,box_first",
    };
    return rows;
}

TEST(BoxTable, ThePanelLivesOnAndTellsEachRefusalOnce) {
    const std::string why = panelrows::UnavailableReason(true);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();

    std::vector<Row> rows = Rows();
    for (const std::string& stray :
         panelrows::KeepNamed(rows, SanitizedRows(), vn2test::UnderAddressSanitizer(),
                              [](const Row& row) { return row.Text(); }))
        ADD_FAILURE() << stray << " is no row of the table";
    const std::vector<Outcome> outcomes = panelrows::RunRows<Outcome>(rows, RunRow);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const PanelEnding& out = outcomes[i].ending;
        SCOPED_TRACE(row.Text() + "\n--- panel output ---\n" + out.log);
        if (!out.problem.empty()) {
            ADD_FAILURE() << out.problem;
            continue;
        }
        std::printf("%-40s ended %5lld ms after the signal\n", row.Text().c_str(),
                    static_cast<long long>(out.ending.count()));
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_EQ(out.log.find("FAIL"), std::string::npos);
        EXPECT_LT(out.ending, 3 * 3000ms) << "the panel took long to end";
        EXPECT_NE(out.settings.find("confirm_clear_eq="), std::string::npos) << "settings not written";
        EXPECT_TRUE(out.disconnect_b) << "speaker B heard no DISCONNECT";
        if (row.Refuses()) {
            EXPECT_TRUE(out.disconnect_a) << "speaker A heard no DISCONNECT";
        }

        const std::vector<std::string> boxes = panelrows::LinesAfter(out.log, "BOX ");
        EXPECT_EQ(boxes.size(), 1u) << "told once";
        if (boxes.empty()) {
            // nothing to read
        } else if (row.Refuses()) {
            EXPECT_EQ(boxes[0], "The speaker \"Speaker A\" (" + outcomes[i].address_a + ") refused " +
                                    panelrows::SendOf(row.send).refused + ".");
        } else {
            EXPECT_EQ(boxes[0].rfind("Speakers Disconnected.", 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find("Name: \"Speaker A\""), std::string::npos) << boxes[0];
        }

        if (!row.dirty) {
            EXPECT_TRUE(out.recovery_files.empty()) << out.recovery_files.front();
            continue;
        }
        EXPECT_EQ(out.recovery_files.size(), 1u);
        if (out.recovery_files.empty())
            continue;
        const ConfigInfo recovered = LoadConfigFile(out.recovery_files.front().string());
        EXPECT_TRUE(panelrows::HoldsSpeaker(recovered, panelrows::kIdB))
            << "the unsaved placement of B is missing";
    }
}

}  // namespace
