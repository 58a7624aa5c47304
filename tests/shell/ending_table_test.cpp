// The panel ends cleanly from any state: the whole program as a child process
// (orvane_ending_panel: the program's own application object and start, plus a driver that
// opens a pop-up or a dialog and puts the keyboard focus into one of its text boxes, typing or
// not, see ending_panel_main.cpp), under openbox on a 1280x800 screen of its own, with two
// emulated speakers it discovers for real in network namespaces of the row's own. The row ends
// the panel with the title-bar close button, Alt+F4 or File > Exit (each answer to the save
// question), SIGTERM, SIGINT, SIGHUP or the loss of its X server, while speaker A takes,
// refuses ("NACK") or vanishes on what the box sends.
//
// Every row: the panel ends with status 0 (after Cancel, or with a dialog open that the close
// button cannot end, it runs on, and the test's SIGTERM ends it; without its display, with
// status 1 and a line that says why), leaves no crash report, writes a recovery file exactly
// when a signal or the loss of the display ended it with unsaved changes, holding what the
// window held, and each speaker still there heard "DISCONNECT", with no firmware block after
// it, and after the delay and trim pop-up had gone. What was typed follows the ending rule: a
// box that sends on losing the focus (the delay and trim pop-up's, an EQ band's) sends it once,
// before the save question and the recovery file, which therefore hold it (a placed speaker's
// location takes it: a configuration saved before has unsaved changes then, and the question
// comes); any other is dropped. Without the display nothing is read from a box. A refusal is
// told in a box before the window goes, or written to the log when a signal ends the panel; no
// other box comes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ConfigFile.h"
#include "app/model/UiStrings.h"
#include "ending_row.h"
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
    return VN2_ENDING_PANEL_PROGRAM;
}

// One row of the table; see ending_panel_main.cpp for the words.
struct Row : endingrow::Words {
    std::string flags;  // ",placed", ",dirty", ",saved" as the driver reads them

    Row(const char* window, const char* box, const char* typing, const char* speaker, const char* ending,
        const char* flags)
        : Words{window, box, typing, speaker, ending}, flags(flags) {}
    std::string Text() const {
        return window + "," + box + "," + typing + "," + speaker + "," + ending + flags;
    }
    bool Has(const std::string& flag) const { return flags.find("," + flag) != std::string::npos; }
    bool DisplayLost() const { return ending == "xloss"; }
    // A placed and not saved afterwards, or B placed.
    bool Unsaved() const { return Has("dirty") || (Has("placed") && !Has("saved")); }
    // A box that sends its value when it loses the focus.
    bool SendsOnLeaving() const { return window == "trim" || window == "eq"; }
    // What was typed reaches the speaker before the window goes.
    bool Sends() const { return SendsOnLeaving() && Typed() && !DisplayLost(); }
    // Unsaved changes once the typed value is settled: a value that placed speaker A took
    // changes its location.
    bool UnsavedAtEnd() const { return Unsaved() || (Sends() && speaker == "accepts" && Has("placed")); }
    // The test sends a signal: a signal row, or a panel the close button did not end.
    int Signal() const {
        if (ending == "sigterm" || Answer() == "cancel" || (Way() == "close" && Modal()))
            return SIGTERM;
        if (ending == "sighup")
            return SIGHUP;
        return ending == "sigint" ? SIGINT : 0;
    }
    bool Firmware() const { return window.rfind("firmware", 0) == 0; }
};

struct Outcome {
    PanelEnding ending;
    std::string address_a;
    bool ran_on = false;  // the panel still ran when the test sent its signal
};

Outcome RunRow(const Row& row) {
    Outcome out;
    PanelRow panel(
        {"ORVANE_ENDING_ROW", row.Text(), vn2test::PrivateDisplay::Manager::Openbox, "1280x800x24"});
    vn2emu::EmulatedSpeaker& a = panel.Speaker(0);
    out.address_a = a.Address();
    const Send send = panelrows::SendOf(row.box);
    if (row.speaker == "refuses" && *send.command)
        a.AddFault(vn2emu::Fault::NackTo(send.command, "", -1));
    else if (row.speaker == "vanishes" && row.SendsOnLeaving())
        a.AddFault(vn2emu::Fault::DropConnectionOn(send.command));
    if (row.window == "firmware_fifo") {
        // No writer ever comes: opened as a file is, it would hold the download.
        if (mkfifo((panel.Home() / "firmware.fifo").c_str(), 0600) != 0)
            throw std::runtime_error("no FIFO could be made");
    } else if (row.Firmware()) {
        vn2test::WriteFile(panel.Home() / "firmware.bin", vn2test::FirmwareImage(64 * 1024));
        // Slow enough to be running when the panel ends.
        a.AddFault(vn2emu::Fault::LateReplyTo("FWDATA", 150ms, 10000));
    }
    const bool ready = panel.RunUntilReady(PanelProgram(), [&](const std::string& line) {
        if (line == "VANISH A")
            a.DropConnections();
    });
    if (!ready) {
        out.ending = panel.NotReady();
        return out;
    }
    const int signal = row.Signal();
    if (signal != 0) {
        if (row.ByClose()) {
            // A moment for anything that would still end it.
            std::this_thread::sleep_for(200ms);
            out.ran_on = panel.Running();
        }
    }
    if (row.DisplayLost())
        panel.LoseDisplay();
    out.ending = panel.Stop(signal, row.speaker != "vanishes");
    return out;
}

std::size_t CountOf(const std::vector<vn2emu::ReceivedCommand>& commands, const std::string& word) {
    return static_cast<std::size_t>(std::count_if(
        commands.begin(), commands.end(), [&](const vn2emu::ReceivedCommand& c) { return c.word == word; }));
}

std::vector<Row> Rows() {
    return {
        // The delay and trim pop-up: each box with the focus, typed into or not, each speaker,
        // each way to end.
        {"trim", "ms", "focus", "accepts", "close", ""},
        {"trim", "metres", "focus", "accepts", "close", ""},
        {"trim", "feet", "focus", "accepts", "sigterm", ""},
        {"trim", "trim", "focus", "refuses", "sigint", ",dirty"},
        {"trim", "none", "-", "accepts", "close_no", ",dirty"},
        {"trim", "ms", "typed", "refuses", "close_no", ",dirty"},
        {"trim", "ms", "typed", "accepts", "close_yes", ",placed,saved,dirty"},
        {"trim", "feet", "typed", "refuses", "close_cancel", ",dirty"},
        {"trim", "metres", "typed", "refuses", "close", ""},
        {"trim", "ms", "typed", "accepts", "sigterm", ",placed"},
        {"trim", "trim", "typed", "refuses", "sigint", ""},
        {"trim", "ms", "typed", "vanishes", "close", ""},
        {"trim", "trim", "typed", "vanishes", "sigterm", ",dirty"},
        // The EQ editor's first band row, in the main window.
        {"eq", "frequency", "focus", "accepts", "close", ""},
        {"eq", "gain", "typed", "refuses", "close_no", ",dirty"},
        {"eq", "q", "typed", "accepts", "sigterm", ",dirty"},
        {"eq", "frequency", "typed", "vanishes", "sigint", ""},
        {"eq", "gain", "typed", "accepts", "close_cancel", ",dirty"},
        {"eq", "q", "typed", "refuses", "sigterm", ""},
        // The pop-ups with a modal loop: their boxes only OK sends.
        {"rename", "name", "typed", "accepts", "sigterm", ",dirty"},
        {"rename", "name", "focus", "refuses", "sigint", ""},
        {"rename", "name", "typed", "vanishes", "close", ""},
        {"standby", "minutes", "typed", "accepts", "sigint", ",dirty"},
        {"standby", "hours", "typed", "refuses", "close", ",dirty"},
        {"standby", "hours", "focus", "vanishes", "sigterm", ""},
        {"info", "none", "-", "vanishes", "sigterm", ",dirty"},
        {"info", "none", "-", "accepts", "close", ""},
        // The main window's dialogs.
        {"options", "none", "-", "accepts", "sigterm", ",dirty"},
        {"ipaddr", "none", "-", "vanishes", "sigint", ""},
        {"newconfig", "title", "typed", "accepts", "sigterm", ""},
        {"newconfig", "scene", "focus", "accepts", "close", ""},
        {"load", "file", "typed", "accepts", "sigterm", ",placed,saved"},
        {"saveas", "file", "typed", "refuses", "sigint", ",dirty"},
        {"export", "none", "-", "accepts", "sigterm", ",placed,saved,dirty"},
        {"about", "none", "-", "accepts", "sigint", ""},
        // A firmware download running in the Progress window, and in the window hidden by its
        // own close button; a firmware file that would hold its read (a FIFO standing in for a
        // stalled network share) refused before anything is sent.
        {"firmware", "none", "-", "accepts", "sigterm", ",dirty"},
        {"firmware_hidden", "none", "-", "accepts", "close", ""},
        {"firmware_fifo", "none", "-", "accepts", "close", ""},
        // Alt+F4 and File > Exit leave the keyboard focus in the box: what it sends on leaving
        // it is settled before the save question all the same (a configuration saved before
        // has a change then that the question covers).
        {"eq", "gain", "typed", "accepts", "altf4_yes", ",placed,saved"},
        {"eq", "q", "typed", "refuses", "altf4", ""},
        {"eq", "frequency", "typed", "accepts", "exit_no", ",placed,saved"},
        {"trim", "ms", "typed", "accepts", "exit_yes", ",placed,saved"},
        // A closed terminal (SIGHUP) ends the panel as SIGTERM does.
        {"trim", "ms", "typed", "accepts", "sighup", ",placed"},
        {"info", "none", "-", "accepts", "sighup", ""},
        // The X server gone: nothing is read from a box, the rest is kept and ended.
        {"trim", "ms", "typed", "accepts", "xloss", ",placed"},
        {"rename", "name", "typed", "accepts", "xloss", ""},
        {"firmware", "none", "-", "accepts", "xloss", ",dirty"},
    };
}

// The value a row types into `box` as a record holds it once the speaker took it: the delay,
// or the first band of its current preset.
bool HoldsTyped(const SpeakerInfo& r, const std::string& box) {
    const EQInfo& band = r.Presets[static_cast<std::size_t>(std::clamp(r.SelectedEQ, 1, 8) - 1)].Bands[0];
    if (box == "ms")
        return r.Delay == 5.0;
    if (box == "gain")
        return band.gain == 3.0;
    if (box == "q")
        return band.q == 2.0;
    if (box == "frequency")
        return band.freq == 2000.0;
    return true;
}

// Under AddressSanitizer a panel takes about three times the processor time: there the rows that
// had the fault, one of each other kind of window.
const std::set<std::string>& SanitizedRows() {
    static const std::set<std::string> rows = {
        "trim,ms,focus,accepts,close",
        "trim,ms,typed,refuses,close_no,dirty",
        "trim,feet,typed,refuses,close_cancel,dirty",
        "trim,metres,typed,refuses,close",
        "trim,trim,typed,vanishes,sigterm,dirty",
        "eq,gain,typed,refuses,close_no,dirty",
        "eq,q,typed,refuses,sigterm",
        "rename,name,typed,accepts,sigterm,dirty",
        "standby,minutes,typed,accepts,sigint,dirty",
        "info,none,-,vanishes,sigterm,dirty",
        "firmware,none,-,accepts,sigterm,dirty",
        "firmware_hidden,none,-,accepts,close",
        "eq,gain,typed,accepts,altf4_yes,placed,saved",
        "trim,ms,typed,accepts,sighup,placed",
        "trim,ms,typed,accepts,xloss,placed",
        "rename,name,typed,accepts,xloss",
    };
    return rows;
}

TEST(EndingTable, ThePanelEndsCleanlyFromAnyState) {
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
        std::string heard;  // what A received, firmware blocks left out
        for (const vn2emu::ReceivedCommand& c : out.commands_a)
            if (c.word != "FWDATA")
                heard += " " + c.word + "(" + c.data + ")";
        SCOPED_TRACE(row.Text() + "\n--- speaker A heard ---\n" + heard + "\n--- panel output ---\n" +
                     out.log);
        if (!out.problem.empty()) {
            ADD_FAILURE() << out.problem;
            continue;
        }
        std::printf("%-46s ended %5lld ms after %s\n", row.Text().c_str(),
                    static_cast<long long>(out.ending.count()),
                    row.Signal()        ? "the signal"
                    : row.DisplayLost() ? "its display"
                                        : "the close request");

        // It ended, and cleanly; without its display with status 1, saying why.
        EXPECT_EQ(out.exit_code, row.DisplayLost() ? 1 : 0);
        EXPECT_EQ(out.log.find("The connection to the display") != std::string::npos, row.DisplayLost());
        EXPECT_EQ(out.log.find("FAIL"), std::string::npos);
        EXPECT_TRUE(out.crash_files.empty()) << out.crash_files.front();
        EXPECT_EQ(out.log.find("Application crashed"), std::string::npos);
        EXPECT_LT(out.ending, 3 * 3000ms) << "the panel took long to end";
        EXPECT_NE(out.settings.find("confirm_clear_eq="), std::string::npos) << "settings not written";
        if (row.Answer() == "cancel" || (row.ending == "close" && row.Modal())) {
            EXPECT_TRUE(outcomes[i].ran_on) << "the panel did not run on";
        }

        // Each speaker still there was let go of, and nothing of a download came after.
        EXPECT_TRUE(out.disconnect_b) << "speaker B heard no DISCONNECT";
        if (row.speaker != "vanishes") {
            EXPECT_TRUE(out.disconnect_a) << "speaker A heard no DISCONNECT";
        }
        bool disconnected = false;
        std::string last_firmware_word;
        for (const vn2emu::ReceivedCommand& c : out.commands_a) {
            disconnected = disconnected || c.word == "DISCONNECT";
            EXPECT_FALSE(disconnected && c.word == "FWDATA") << "a firmware block after DISCONNECT";
            if (!disconnected && (c.word == "FWDATA" || c.word == "SPKFWCOMPLETE"))
                last_firmware_word = c.word + ";" + (c.word == "FWDATA" ? std::string() : c.data);
        }
        if (row.window == "firmware_fifo") {
            EXPECT_EQ(CountOf(out.commands_a, "SPKFWSTART") + CountOf(out.commands_a, "FWDATA"), 0u)
                << "a download of what is no firmware file began";
        } else if (row.Firmware()) {
            EXPECT_GT(CountOf(out.commands_a, "FWDATA"), 0u) << "no download ran";
            EXPECT_EQ(last_firmware_word, "SPKFWCOMPLETE;NPGM") << "the download was not stopped";
        }
        // The delay and trim pop-up went before its speaker was let go of.
        if (row.window == "trim" && !row.DisplayLost()) {
            const auto disconnect =
                std::find_if(out.commands_a.begin(), out.commands_a.end(),
                             [](const vn2emu::ReceivedCommand& c) { return c.word == "DISCONNECT"; });
            const std::vector<std::string> ended = panelrows::LinesAfter(out.log, "TRIM ENDED ");
            if (disconnect != out.commands_a.end()) {
                ASSERT_EQ(ended.size(), 1u) << "the delay and trim pop-up never went";
                const auto heard =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(disconnect->when.time_since_epoch());
                EXPECT_LT(std::stoll(ended.front()), heard.count())
                    << "the delay and trim pop-up was still open when its speaker was sent DISCONNECT";
            }
        }

        // What was typed: sent once by a box that sends on leaving it, dropped by any other.
        const Send send = panelrows::SendOf(row.box);
        if (*send.command) {
            // A speaker placed on a location is sent the location's tuning (its delay too): in
            // those rows only the typed delay counts.
            const bool delay = std::string(send.command) == "SPKDELAY_SET";
            const std::size_t sent = static_cast<std::size_t>(std::count_if(
                out.commands_a.begin(), out.commands_a.end(), [&](const vn2emu::ReceivedCommand& c) {
                    return c.word == send.command && (!delay || !row.Has("placed") || c.data == "5.00");
                }));
            EXPECT_EQ(sent, row.Sends() ? 1u : 0u) << send.command;
        }

        // The boxes: the refusal told before the window went and the save question, nothing else.
        std::vector<std::string> expected_boxes;
        if (row.Firmware())
            expected_boxes.push_back(UiStrings::MsgFirmwareDownload.utf8_string());
        if (row.window == "firmware_fifo")
            expected_boxes.push_back("The firmware download failed. The firmware file " +
                                     (out.home->path() / "firmware.fifo").string() +
                                     " is not a regular file (a pipe, a device or a folder); choose the "
                                     "firmware image itself.");
        if (row.speaker == "vanishes" && !row.SendsOnLeaving())
            expected_boxes.push_back("Speakers Disconnected.");
        const std::string refusal =
            "The speaker \"Speaker A\" (" + outcomes[i].address_a + ") refused " + send.refused + ".";
        const bool refused = row.Sends() && row.speaker == "refuses";
        const bool by_close = row.ByClose() && !row.Modal();
        if (refused && by_close)
            expected_boxes.push_back(refusal);
        if (by_close && row.UnsavedAtEnd())
            expected_boxes.push_back(UiStrings::MsgConfigChanged.utf8_string());
        std::vector<std::string> boxes = panelrows::LinesAfter(out.log, "BOX ");
        for (std::string& box : boxes)
            box = box.substr(0, box.find('|'));
        EXPECT_EQ(boxes, expected_boxes);
        const std::vector<std::string> untold = panelrows::LinesAfter(out.log, "Message not shown: ");
        if (refused && !by_close) {
            EXPECT_NE(std::find(untold.begin(), untold.end(), refusal), untold.end())
                << "the refusal was not logged";
        }

        // Unsaved changes are kept in a recovery file exactly when a signal or the loss of the
        // display ended the panel, with what the window held: the placements, the typed value a
        // placed speaker took (none without the display).
        const bool kept = row.UnsavedAtEnd() && (row.Signal() != 0 || row.DisplayLost());
        EXPECT_EQ(out.recovery_files.size(), kept ? 1u : 0u);
        const bool typed_kept = row.Sends() && row.speaker == "accepts" && row.Has("placed");
        if (kept && out.recovery_files.size() == 1) {
            const ConfigInfo recovered = LoadConfigFile(out.recovery_files.front().string());
            EXPECT_EQ(panelrows::HoldsSpeaker(recovered, panelrows::kIdB), row.Has("dirty"));
            const SpeakerInfo* r = panelrows::SpeakerRecord(recovered, panelrows::kIdA);
            EXPECT_EQ(r != nullptr, row.Has("placed"));
            if (r && row.Typed()) {
                EXPECT_EQ(HoldsTyped(*r, row.box), typed_kept)
                    << "the recovery file does not hold the typed value as the speaker took it";
            }
        }
        if (row.Answer() == "yes") {
            const ConfigInfo saved = LoadConfigFile((out.home->path() / "room.orvane").string());
            EXPECT_EQ(panelrows::HoldsSpeaker(saved, panelrows::kIdB), row.Has("dirty"))
                << "Yes did not save";
            const SpeakerInfo* r = panelrows::SpeakerRecord(saved, panelrows::kIdA);
            ASSERT_NE(r, nullptr) << "speaker A's place is not in the saved file";
            if (typed_kept) {
                EXPECT_TRUE(HoldsTyped(*r, row.box)) << "the typed value is not in the saved file";
            }
        }
    }
}

// Without its display the panel lets go of every speaker it holds on threads side by side: with
// speaker A and two more speakers that never answer "DISCONNECT" (beside B, which does), it
// ends within one request time-out and a margin, where one after the other would take three.
TEST(EndingTable, WithoutItsDisplaySilentSpeakersCostOneTimeOutNotOneEach) {
    const std::string why = panelrows::UnavailableReason(true);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(fs::exists(PanelProgram())) << PanelProgram();
    constexpr auto kRequestTimeOut = 3000ms;
    PanelRow::Options options{"ORVANE_ENDING_ROW", "info,none,-,accepts,xloss",
                              vn2test::PrivateDisplay::Manager::Openbox, "1280x800x24"};
    options.extra_addresses = 2;
    PanelRow panel(options);
    std::vector<vn2emu::EmulatedSpeaker*> silent = {&panel.Speaker(0)};
    panel.OnSpeakerSide([&] {
        for (std::size_t i = 0; i < 2; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = panel.SpeakerAddresses().at(2 + i);
            config.discoverable = false;
            config.state.name = "Silent " + std::to_string(i + 1);
            silent.push_back(&panel.Emulator().AddSpeaker(config));
        }
    });
    for (vn2emu::EmulatedSpeaker* speaker : silent)
        speaker->AddFault(vn2emu::Fault::NoReplyTo("DISCONNECT", -1));
    ASSERT_TRUE(panel.RunUntilReady(PanelProgram())) << panel.NotReady().problem;
    // The two more announce themselves once A and B are listed, and are held once the panel has
    // asked them what it asks a new speaker (their keep-alive has begun).
    for (std::size_t i = 1; i < silent.size(); ++i) {
        silent[i]->AnnounceTo(panel.PanelAddress(), 38001);
        ASSERT_TRUE(silent[i]->WaitUntil(
            [](const vn2emu::EmulatedSpeaker& s) { return !s.Commands("SPKSTANDBYENABLE_GET").empty(); },
            20s))
            << silent[i]->Address() << " was not taken";
    }

    const auto lost = std::chrono::steady_clock::now();
    panel.LoseDisplay();
    const PanelEnding out = panel.Ended(0);
    const auto took = std::chrono::steady_clock::now() - lost;
    SCOPED_TRACE("--- panel output ---\n" + out.log);
    std::printf("without its display, with three silent speakers, ended %lld ms after the display went\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(out.exit_code, 1);
    std::vector<vn2emu::EmulatedSpeaker*> all = silent;
    all.push_back(&panel.Speaker(1));
    for (vn2emu::EmulatedSpeaker* speaker : all)
        EXPECT_TRUE(vn2test::WaitUntil([&] { return !speaker->Commands("DISCONNECT").empty(); }, 2000ms))
            << speaker->State().name << " heard no DISCONNECT";
    EXPECT_LT(took, 2 * kRequestTimeOut) << "the silent speakers were let go of one after the other";
}

}  // namespace
