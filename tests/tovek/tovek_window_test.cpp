// The TOVEK window with a fixed port list: which port it chooses, when "Program..." and
// "Switch to VN2" may be used, and whole programming runs through the window into the
// bootloader emulator's flash, with the messages the user is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "QVRConnect/Utf8.h"
#include "app/tovek/FWPgmEvents.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "app/widgets/FileChooser.h"
#include "app/widgets/YButton.h"
#include "platform/serial_ports.h"
#include "pty_emulator.h"
#include "support/allocation_watch.h"
#include "support/gui_test_support.h"
#include "support/hex_fixture.h"
#include "support/test_support.h"

namespace {

using vn2test::ExpectMessage;

// Shortens every wait of a run so the tests finish quickly: a reply may take up to 1000 ms and a
// long operation up to 3000 ms, while the synchronisation and DTR pauses drop to a few
// milliseconds. Open installs these on each window before any run starts, so the time limits below
// (such as the 8 s in the flooding test) are measured against these values.
ProgrammingOptions FastOptions() {
    ProgrammingOptions o;
    o.timings.reply_timeout = std::chrono::milliseconds(1000);
    o.timings.long_timeout = std::chrono::milliseconds(3000);
    o.timings.sync_pause = std::chrono::milliseconds(2);
    o.timings.dtr_pulse = std::chrono::milliseconds(1);
    o.pause = std::chrono::milliseconds(1);
    return o;
}

// Fixture shared by the window tests: Open builds one TOVEKMainFrame over a fixed port list, and
// the helpers read or drive its list box, menu and file field. Members are destroyed after the
// destructor body in reverse order (frame, dir, loop), so the event loop outlives the window and
// the temporary folder.
class TovekWindowTest : public testing::Test {
protected:
    // Restores the state the next test relies on: the window is gone, no fixed port list stays
    // installed, and the application again exits when its last frame is deleted.
    ~TovekWindowTest() override {
        if (frame) {
            frame->Destroy();
            // Destroy only schedules the deletion; the weak reference turns null once the window
            // is really deleted, which needs events to be pumped (up to 2000 ms).
            vn2test::PumpUntil([&] { return !frame; }, 2000);
        }
        SetSerialPortList(nullptr);
        if (wxTheApp != nullptr)
            wxTheApp->SetExitOnFrameDelete(true);
    }

    // The fixed list is installed before the window is built, so the port choice the window makes
    // as it opens already sees these ports and this bridge. The options are replaced after
    // construction but before any run can start. The short pump lets the window's pending show and
    // layout events run before the test acts.
    TOVEKMainFrame* Open(std::vector<std::string> ports, std::string bridge = "") {
        SetSerialPortList(std::make_shared<FixedSerialPortList>(std::move(ports), std::move(bridge)));
        auto* window = new TOVEKMainFrame(wxPoint(40, 40));
        window->SetBackgroundColour(wxColour(63, 65, 66));
        window->programming_options = FastOptions();
        window->Show();
        frame = window;
        vn2test::PumpEvents(50);
        return window;
    }

    // Gives an empty string when nothing is selected; the tests compare with "" to mean "no port
    // chosen".
    std::string Selected() const {
        const int i = frame->port_list->GetSelection();
        return i == wxNOT_FOUND ? std::string() : ToUtf8(frame->port_list->GetString(i));
    }

    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < frame->port_list->GetCount(); ++i)
            names.push_back(ToUtf8(frame->port_list->GetString(i)));
        return names;
    }

    bool SwitchEnabled() const { return frame->file_menu->IsEnabled(frame->switch_to_vn2_id); }

    // SetSelection alone sends no wxEVT_LISTBOX, so the event a user's click would raise is built
    // and sent by hand. That lets the window's handler record the choice and update "Program..."
    // as it would for a real click.
    void Select(int index) {
        frame->port_list->SetSelection(index);
        wxCommandEvent ev(wxEVT_LISTBOX, frame->port_list->GetId());
        ev.SetEventObject(frame->port_list);
        ev.SetInt(index);
        frame->port_list->ProcessWindowEvent(ev);
    }

    std::string WriteHex(const std::string& text) {
        const auto path = dir / "firmware.hex";
        vn2test::WriteFile(path, text);
        return path.string();
    }

    // Pumps for up to 20 s until the run is over and requires exactly one message box during that
    // time, with this text; a run that shows no message, or a different one, fails the test.
    void WaitForRun(const std::string& message) {
        wxTEST_DIALOG(EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->IsProgramming(); }, 20000)),
                      ExpectMessage(message));
    }

    vn2test::ActiveEventLoop loop;
    vn2test::TempDir dir;
    // Weak, so the destructor and the tests can tell when the window has deleted itself, for
    // example after a successful Close.
    wxWeakRef<TOVEKMainFrame> frame;
};

// ---- port list ----

struct PortCase {
    // Used both as the log name and as the generated test name, so it must be a valid identifier.
    const char* name;
    std::vector<std::string> ports;
    // The port the fixed list reports as the bridge; it may be empty or absent from the list.
    std::string bridge;
    // The port the window should choose; empty means no selection.
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const PortCase& c) {
    return os << c.name;
}

class PortChoiceTest : public TovekWindowTest, public testing::WithParamInterface<PortCase> {};

// Whatever port is chosen, "Program..." stays disabled because no file has been named yet.
TEST_P(PortChoiceTest, ListsEveryPortInOrderAndChooses) {
    const PortCase& c = GetParam();
    Open(c.ports, c.bridge);
    EXPECT_EQ(Listed(), c.ports);
    EXPECT_EQ(Selected(), c.expected);
    EXPECT_FALSE(frame->program_button->IsEnabled());
}

// Worked cases: the bridge wins when it is listed, a lone port is taken even without a bridge, and
// two ports with no listed bridge leave the choice to the user, as does an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortChoiceTest,
    testing::Values(
        PortCase{"bridge_among_two", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        PortCase{"lone_port", {"/dev/ttyACM0"}, "", "/dev/ttyACM0"},
        PortCase{"two_ports_no_bridge", {"/dev/ttyS0", "/dev/ttyUSB1"}, "", ""},
        PortCase{"bridge_not_listed", {"/dev/ttyS0", "/dev/ttyUSB1"}, "/dev/ttyUSB0", ""},
        PortCase{"no_ports", {}, "/dev/ttyUSB0", ""}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// A choice the user made survives a refresh, even though the bridge is still listed.
TEST_F(TovekWindowTest, RefreshKeepsTheUsersPortAndFallsBackWhenItIsGone) {
    Open({"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0");
    Select(0);
    frame->file_text->SetValue("/tmp/any.hex");
    EXPECT_TRUE(frame->program_button->IsEnabled());

    // One event is reused for all three refreshes below.
    wxCommandEvent refresh(wxEVT_BUTTON, frame->refresh_button->GetId());
    frame->refresh_button->ProcessWindowEvent(refresh);
    EXPECT_EQ(Selected(), "/dev/ttyS0");  // the user's choice beats the bridge

    // The chosen port disappears: the bridge decides again.
    SetSerialPortList(std::make_shared<FixedSerialPortList>(
        std::vector<std::string>{"/dev/ttyS1", "/dev/ttyUSB0"}, "/dev/ttyUSB0"));
    // /dev/ttyS0 is no longer listed, so the user's choice is dropped and the listed bridge
    // /dev/ttyUSB0 is chosen instead.
    frame->refresh_button->ProcessWindowEvent(refresh);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"/dev/ttyS1", "/dev/ttyUSB0"}));
    EXPECT_EQ(Selected(), "/dev/ttyUSB0");

    // Nothing applies: no selection, and "Program..." keeps its state until something changes.
    SetSerialPortList(
        std::make_shared<FixedSerialPortList>(std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS3"}, ""));
    frame->refresh_button->ProcessWindowEvent(refresh);
    EXPECT_EQ(Selected(), "");
    // A refresh does not recompute the button, so it keeps the state left by the last check; only
    // the explicit UpdateProgramButton call turns it off.
    EXPECT_TRUE(frame->program_button->IsEnabled());
    frame->UpdateProgramButton();
    EXPECT_FALSE(frame->program_button->IsEnabled());
}

// ---- enabling ----

TEST_F(TovekWindowTest, ProgramNeedsAPortAndAFile) {
    Open({"/dev/ttyS0", "/dev/ttyS1"});
    EXPECT_FALSE(frame->program_button->IsEnabled());
    // The typed file name is enough to enable "Program..."; its existence is checked only when the
    // run starts.
    frame->file_text->SetValue("firmware.hex");  // typed: not checked until the run
    EXPECT_FALSE(frame->program_button->IsEnabled()) << "no port selected";
    Select(1);
    EXPECT_TRUE(frame->program_button->IsEnabled());
    frame->file_text->SetValue("");
    EXPECT_FALSE(frame->program_button->IsEnabled()) << "no file";
    // Switching to VN2 stays possible while idle, whatever the port and file fields hold.
    EXPECT_TRUE(SwitchEnabled());
}

TEST_F(TovekWindowTest, ProgramWithoutAPortSaysSoAndStartsNothing) {
    Open({"/dev/ttyS0", "/dev/ttyS1"});
    frame->file_text->SetValue("firmware.hex");
    wxCommandEvent click(wxEVT_BUTTON, frame->program_button->GetId());
    // OnProgram is called directly, so its message box appears inside wxTEST_DIALOG and is checked
    // there.
    wxTEST_DIALOG(frame->OnProgram(click), ExpectMessage("Please select a serial port."));
    EXPECT_FALSE(frame->IsProgramming());
}

TEST_F(TovekWindowTest, BrowseAsksThroughTheFileChooserAndPutsThePickedFileIntoTheField) {
    Open({"/dev/ttyUSB0"}, "/dev/ttyUSB0");
    // The file name holds a non-ASCII character in UTF-8, so the test also checks that the path
    // survives the round trip through the chooser and the text field.
    const std::string path = (dir / "Caf\xC3\xA9 firmware.hex").string();
    std::vector<FileRequest> asked;
    // The injected chooser records every request and answers with the path, so no real dialog is
    // opened.
    frame->SetFileChooser([&](const FileRequest& request) {
        asked.push_back(request);
        return std::optional<std::string>(path);
    });
    frame->browse_button->Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileKind::Firmware);
    EXPECT_FALSE(asked[0].save) << "an existing file to read";
    EXPECT_EQ(ToUtf8(asked[0].title), "Select firmware file");
    EXPECT_EQ(ToUtf8(asked[0].wildcard), "TO-VEK Firmware Files (*.hex)|*.hex");
    EXPECT_EQ(asked[0].folder, "");
    EXPECT_EQ(asked[0].file, "");
    EXPECT_EQ(ToUtf8(frame->file_text->GetValue()), path);
    EXPECT_TRUE(frame->program_button->IsEnabled());
}

// Both a cancelled chooser (no value) and an empty answer must keep the old text. "Program..."
// stays enabled because the bridge port and the old file name are still set.
TEST_F(TovekWindowTest, BrowseCancelledLeavesTheFieldAsItWas) {
    Open({"/dev/ttyUSB0"}, "/dev/ttyUSB0");
    frame->file_text->SetValue("old.hex");
    wxCommandEvent click(wxEVT_BUTTON, frame->browse_button->GetId());
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(answer ? "an empty path" : "cancelled");
        int asked = 0;
        frame->SetFileChooser([&](const FileRequest&) {
            ++asked;
            return answer;
        });
        frame->OnBrowse(click);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ToUtf8(frame->file_text->GetValue()), "old.hex");
        EXPECT_TRUE(frame->program_button->IsEnabled());
    }
}

// ---- whole runs ----

TEST_F(TovekWindowTest, ProgramsTheEmulatorThroughTheWindow) {
    // The flash is filled with 0x00 so that the byte read at 0x08000000 afterwards shows whether
    // an erase really happened.
    bootemu::Config config;
    config.flash_size = 128 * 1024;
    config.initial_fill = 0x00;  // an old image, so the erase must happen
    bootemu::PtyEmulator emulator(config);
    // 24 records of 16 bytes give a 384-byte image at 0x08002000, which sets the gauge's range to
    // 24.
    const int n = 24;
    const auto image = hexfix::Pattern(n * 16, 7);
    const std::string path = WriteHex(hexfix::Image(0x08002000u, image, 16));

    Open({emulator.DevicePath()});
    EXPECT_EQ(Selected(), emulator.DevicePath());
    frame->file_text->SetValue(FromUtf8(path));
    ASSERT_TRUE(frame->program_button->IsEnabled());
    ASSERT_TRUE(SwitchEnabled());

    // While the run is active, neither "Program..." nor the switch to VN2 can be used.
    frame->program_button->Click();
    ASSERT_TRUE(frame->IsProgramming());
    EXPECT_FALSE(frame->program_button->IsEnabled());
    EXPECT_FALSE(SwitchEnabled());

    // The run's done event waits for the GUI thread, so the run is still ours here.
    bool closed = true;
    // Closing during a run is refused with a message, and the switch to VN2 changes nothing: no
    // restart screen is chosen and the window stays open.
    wxTEST_DIALOG(closed = frame->Close(),
                  ExpectMessage("Please wait until programming is complete before closing the window."));
    EXPECT_FALSE(closed);
    wxCommandEvent switch_ev(wxEVT_MENU, frame->switch_to_vn2_id);
    frame->OnSwitchToVN2(switch_ev);
    EXPECT_EQ(frame->GetRestartScreen(), GuiScreen::None);
    ASSERT_TRUE(frame);

    WaitForRun("Programming successful!");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status_text->GetLabel(), "Complete");
    EXPECT_EQ(frame->progress_gauge->GetRange(), n);
    EXPECT_EQ(frame->progress_gauge->GetValue(), n - 1);  // the verifying pass ends one short
    EXPECT_TRUE(frame->program_button->IsEnabled());
    EXPECT_TRUE(SwitchEnabled());
    emulator.WithModel([&](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.FlashRange(0x08002000u, image.size()), image);
        // Outside the image the flash reads 0xFF, the erased value, in place of the old 0x00 fill:
        // the erase covered more than the written range.
        EXPECT_EQ(model.FlashByte(0x08000000u), 0xFF);
    });

    if (const char* shot = std::getenv("TOVEKWIN_SCREENSHOT"))
        vn2test::SaveScreenshot(shot);

    // A second run from the same window opens the port anew.
    frame->program_button->Click();
    ASSERT_TRUE(frame->IsProgramming());
    WaitForRun("Programming successful!");

    // Idle again: closing goes through.
    EXPECT_TRUE(frame->Close());
    // Close succeeds when idle, and the weak reference confirms the window was deleted.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame; }, 2000));
}

// In the middle of a paced run the gauge shows the progress while the window is programming,
// and a picture of it can be taken (kept where TOVEKWIN_SCREENSHOT_RUNNING names a PNG path,
// for a person to look at).
TEST_F(TovekWindowTest, PictureWhileProgramming) {
    vn2test::TempDir pictures;
    const char* asked = std::getenv("TOVEKWIN_SCREENSHOT_RUNNING");
    // Without the variable, the picture goes into a temporary folder that is removed when the test
    // ends.
    const std::string shot = asked ? std::string(asked) : (pictures / "running.png").string();
    bootemu::LinkTiming paced;
    paced.paced = true;
    // A paced link makes the 400-record run slow enough for the gauge to be caught above 150 while
    // the run is still going.
    bootemu::PtyEmulator emulator({}, paced);
    Open({"/dev/ttyS0", emulator.DevicePath()}, emulator.DevicePath());
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(400 * 16), 16))));
    frame->program_button->Click();
    bool seen_mid_run = false;
    bool saved = false;
    // The success message comes only at the end of the second pump, so the whole block runs inside
    // one wxTEST_DIALOG.
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return frame->progress_gauge->GetValue() > 150 || !frame->IsProgramming(); }, 60000));
            seen_mid_run = frame->IsProgramming();
            saved = vn2test::SaveScreenshot(shot);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->IsProgramming(); }, 60000));
        },
        ExpectMessage("Programming successful!"));
    EXPECT_TRUE(seen_mid_run) << "the run ended before the gauge passed 150";
    // Without a screenshot tool no file is expected, so the picture is checked only when the tool
    // is there.
    if (vn2test::ScreenshotToolInstalled()) {
        EXPECT_TRUE(saved && std::filesystem::file_size(shot) > 0) << "no picture of the running window";
    }
}

TEST_F(TovekWindowTest, FailedRunsShowTheirMessageAndReturnToIdle) {
    const auto image = hexfix::Pattern(20 * 16, 2);
    // The stuck byte always reads 0xFF, so the image's byte 37 must differ from 0xFF for
    // verification to fail.
    ASSERT_NE(image[37], 0xFF);
    bootemu::Config config;
    config.faults.stuck_address = 0x08000000u + 37;  // this byte always reads 0xFF
    config.faults.stuck_mask = 0xFF;
    bootemu::PtyEmulator emulator(config);
    // The three failures below run one after another in the same window with the same emulator;
    // after each one the window must be back to idle.
    Open({emulator.DevicePath()});

    const std::string missing = (dir / "missing.hex").string();
    frame->file_text->SetValue(FromUtf8(missing));
    frame->program_button->Click();
    // The message quotes the path and the system's reason, and the status label switches to
    // "Error".
    WaitForRun("Unable to open file " + missing + " (No such file or directory).");
    EXPECT_EQ(frame->status_text->GetLabel(), "Error");  // the status follows the outcome
    EXPECT_TRUE(frame->program_button->IsEnabled());

    // 19 data records: not a firmware file.
    const std::string path = WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(19 * 16, 1), 16));
    frame->file_text->SetValue(FromUtf8(path));
    frame->program_button->Click();
    WaitForRun("Programming error: The specified file does not appear to be a valid firmware file.");
    EXPECT_EQ(frame->status_text->GetLabel(), "Error");
    EXPECT_TRUE(SwitchEnabled());

    // A flash byte that does not keep what was written.
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, image, 16))));
    frame->program_button->Click();
    // Only the verification fails here; it has its own message and its own status text, distinct
    // from the plain "Error" label.
    WaitForRun("Unable to verify programming. Please retry.");
    EXPECT_EQ(frame->status_text->GetLabel(), "Verification failed.");
    EXPECT_TRUE(frame->program_button->IsEnabled());
}

// ---- images that can never be written: refused before anything is erased ----

TEST_F(TovekWindowTest, ImagesThatCannotBeWrittenEraseNothing) {
    bootemu::Config config;
    // With a 512 KiB flash the valid range ends at 0x0807FFFF, the bound quoted in the second
    // message.
    config.flash_size = 512 * 1024;  // its bootloader tells the size
    config.initial_fill = 0x00;
    bootemu::PtyEmulator emulator(config);
    Open({emulator.DevicePath()});
    const std::string image = hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16);
    const std::string eof = ":00000001FF\n";
    struct Row {
        const char* name;
        std::string text;
        std::string message;
    };
    const Row rows[] = {
        {"overlapping", image.substr(0, image.size() - eof.size()) + image.substr(image.find('\n') + 1),
         "Programming error: The specified file writes the same flash memory twice (line 22 overlaps line "
         "2)."},
        {"beyond_the_flash", hexfix::Image(0x08090000u, hexfix::Pattern(20 * 16), 16),
         "Programming error: The specified file holds data outside the speaker's flash memory (line 2 writes "
         "at 0x08090000; the flash is 0x08000000 to 0x0807FFFF)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        frame->file_text->SetValue(FromUtf8(WriteHex(row.text)));
        frame->program_button->Click();
        // Each refused image must give its message and leave the window idle for the next row.
        WaitForRun(row.message);
        EXPECT_EQ(frame->status_text->GetLabel(), "Error");
        EXPECT_TRUE(frame->program_button->IsEnabled());
    }
    // Over every command the model logged, none is an erase, and the first flash byte still holds
    // the old 0x00: a refused file leaves the old firmware in place.
    emulator.WithModel([](bootemu::BootloaderModel& model) {
        const auto& commands = model.Stats().commands;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x44), 0) << "an erase was seen";
        EXPECT_EQ(model.FlashByte(0x08000000u), 0x00);
    });
}

// A corrupt file with one line of 20 MB: the message names the line, and the run never holds
// the line (before, it went whole into the message: gigabytes and a window still for long).
TEST_F(TovekWindowTest, ALineOfTwentyMegabytesGivesAMessageNotAMemoryPeak) {
    bootemu::PtyEmulator emulator;
    Open({emulator.DevicePath()});
    const std::string image = hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16);
    const std::string path = WriteHex(image.substr(0, image.find('\n') + 1) + ":" +
                                      std::string(20 * 1024 * 1024, '7') + "\n" + image);
    frame->file_text->SetValue(FromUtf8(path));
    const std::size_t largest = vn2test::LargestAllocationDuring([&] {
        frame->program_button->Click();
        WaitForRun(
            "Programming error: The specified file does not appear to be a valid firmware file. (Line 2 is "
            "longer than a record can be.)");
    });
    // If the largest single allocation stays under 1 MiB, the 20 MiB line was never held in memory
    // at once.
    EXPECT_LT(largest, 1024u * 1024) << "a line was read whole";
    // No byte reached the emulator: the file is rejected before the port is used.
    EXPECT_EQ(emulator.BytesReceived(), 0u);
}

// A FIFO named as the firmware file: told at once (before, the run waited in its open for a
// writer and no signal ended it); the window programs again afterwards.
TEST_F(TovekWindowTest, AFifoIsToldAndTheWindowStaysUsable) {
    bootemu::PtyEmulator emulator;
    Open({emulator.DevicePath()});
    const auto fifo = dir / "firmware-fifo.hex";
    // No writer ever opens the FIFO, so a run that opened it as a normal file would wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    frame->file_text->SetValue(FromUtf8(fifo.string()));
    frame->program_button->Click();
    WaitForRun("Unable to open file " + fifo.string() + " (it is a FIFO (named pipe), not a regular file).");
    EXPECT_EQ(frame->status_text->GetLabel(), "Error");
    // A regular file in the same window then programs normally.
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16))));
    frame->program_button->Click();
    WaitForRun("Programming successful!");
}

// Devices that misbehave on the line after the erase: each ends the run with its cause well
// within the deadlines, and the window programs again.
TEST_F(TovekWindowTest, AFloodingOrDeafDeviceEndsTheRunWithItsCause) {
    struct Row {
        const char* name;
        bootemu::LineFaults faults;
        std::string message;
    };
    bootemu::LineFaults flood;
    // Both faults start after 10 writes, which is after the erase within a 200-record image; the
    // flooding device also stops reading.
    flood.flood_after_writes = 10;
    flood.stop_reading_after_writes = 10;
    bootemu::LineFaults deaf;
    deaf.stop_reading_after_writes = 10;
    const Row rows[] = {
        {"flood", flood, std::string("Programming error: ") + kSpUnexpectedInput},
        {"stops_reading", deaf,
         "Programming error: The speaker did not respond in the requested timeout period."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh emulator. The previous row's window is destroyed before Open, so
        // only one window exists and frame points at the new one.
        bootemu::PtyEmulator emulator({}, {}, row.faults);
        if (frame)
            frame->Destroy();
        vn2test::PumpUntil([&] { return !frame; }, 2000);
        Open({emulator.DevicePath()});
        frame->file_text->SetValue(
            FromUtf8(WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(200 * 16), 16))));
        const auto start = std::chrono::steady_clock::now();
        frame->program_button->Click();
        WaitForRun(row.message);
        // 8 s leaves room over the 1000 ms reply limit set in FastOptions.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(frame->status_text->GetLabel(), "Error");
        EXPECT_TRUE(frame->program_button->IsEnabled());
    }
}

// ---- the display's loss: EndWithoutDisplay, called as the application would, mid-run ----

TEST_F(TovekWindowTest, WithoutDisplayARunBeforeTheEraseStopsAtOnce) {
    bootemu::Config config;
    // The bootloader never answers, so the run stays in synchronisation; two received bytes show
    // the run has started sending.
    config.faults.silent = true;  // the run waits in the synchronisation
    config.initial_fill = 0x00;
    bootemu::PtyEmulator emulator(config);
    Open({emulator.DevicePath()});
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16))));
    frame->program_button->Click();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return emulator.BytesReceived() >= 2; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    frame->EndWithoutDisplay();
    // EndWithoutDisplay must return within 800 ms and leave no run behind, and nothing may have
    // been erased.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_FALSE(frame->IsProgramming()) << "the run was not ended";
    emulator.WithModel([](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.Stats().mass_erases, 0);
        EXPECT_EQ(model.FlashByte(0x08000000u), 0x00);
    });
    // What the run queued meanwhile is never handled: its link is closed.
    vn2test::PumpEvents(50);
    // The label keeps the text it had when the run was ended, because the events the run queued
    // are never delivered.
    EXPECT_EQ(frame->status_text->GetLabel(), "Connecting to speaker");
}

TEST_F(TovekWindowTest, WithoutDisplayARunAfterTheEraseWritesToItsLastRecord) {
    bootemu::LinkTiming paced;
    paced.paced = true;
    bootemu::Config config;
    config.initial_fill = 0x00;
    bootemu::PtyEmulator emulator(config, paced);
    Open({emulator.DevicePath()});
    // 300 records on a paced link let the test step in once a third are written but before the
    // last.
    const int n = 300;
    const auto image = hexfix::Pattern(n * 16, 8);
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, image, 16))));
    frame->program_button->Click();
    int writes = 0;
    ASSERT_TRUE(vn2test::PumpUntil(
        [&] {
            emulator.WithModel([&](bootemu::BootloaderModel& model) { writes = model.Stats().writes; });
            return writes >= n / 3;
        },
        20000));
    ASSERT_LT(writes, n);
    // The call returns only once every record is written; right after it, the model shows 300
    // writes, no read-back, and the whole image in flash.
    frame->EndWithoutDisplay();
    EXPECT_FALSE(frame->IsProgramming());
    emulator.WithModel([&](bootemu::BootloaderModel& model) {
        EXPECT_EQ(model.Stats().writes, n) << "the speaker was left half written";
        EXPECT_EQ(model.Stats().reads, 0) << "nobody is there to be told of a verification";
        EXPECT_EQ(model.FlashRange(0x08000000u, image.size()), image);
        EXPECT_TRUE(model.BetweenCommands()) << "a frame was left half sent";
    });
}

// A signal's ending (ShutDownWithoutQuestions, asked again until it is true) stops a run that
// has not erased yet at once, instead of erasing and programming the speaker after the user
// asked to end.
TEST_F(TovekWindowTest, AnEndingWithoutQuestionsStopsARunBeforeTheErase) {
    bootemu::Config config;
    config.faults.silent = true;
    bootemu::PtyEmulator emulator(config);
    Open({emulator.DevicePath()});
    frame->file_text->SetValue(FromUtf8(WriteHex(hexfix::Image(0x08000000u, hexfix::Pattern(20 * 16), 16))));
    frame->program_button->Click();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return emulator.BytesReceived() >= 2; }, 5000));
    // The first call reports false while the run is still stopping; the window then shows why and
    // marks itself "Stopped".
    EXPECT_FALSE(frame->ShutDownWithoutQuestions());
    wxTEST_DIALOG(
        EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->IsProgramming(); }, 1000)),
        ExpectMessage("Programming was stopped before anything was erased: the program is ending."));
    EXPECT_EQ(frame->status_text->GetLabel(), "Stopped");
    // Asked again once the run has stopped, it gives true and the window closes itself.
    EXPECT_TRUE(frame->ShutDownWithoutQuestions());
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame; }, 2000));
}

TEST_F(TovekWindowTest, SwitchWhileIdleReturnsToTheVN2Window) {
    Open({"/dev/ttyS0"});
    wxCommandEvent ev(wxEVT_MENU, frame->switch_to_vn2_id);
    // Sent through the event handler as a menu choice; while idle the window picks the VN2 screen
    // for the restart and closes.
    frame->GetEventHandler()->ProcessEvent(ev);
    EXPECT_EQ(frame->GetRestartScreen(), GuiScreen::VN2);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame; }, 2000));
}

// ---- the events ----

TEST(FWPgmEventsTest, SinkQueuesCopiesInOrder) {
    vn2test::ActiveEventLoop loop;
    wxEvtHandler target;
    std::vector<std::string> seen;
    target.Bind(EVT_FWPGM_STATUS, [&](FWPgm::StatusEvent& e) { seen.push_back("status " + e.GetText()); });
    target.Bind(EVT_FWPGM_PROG, [&](FWPgm::ProgEvent& e) {
        seen.push_back("prog " + std::to_string(e.GetIndex()) + "/" + std::to_string(e.GetCount()));
    });
    target.Bind(EVT_FWPGM_DONE, [&](FWPgm::DoneEvent& e) {
        seen.push_back("done " + std::to_string(e.GetResult()) + " " + e.GetMessage());
    });
    // Events from the sink go through ThreadToWindow into target; the sink only queues, so nothing
    // arrives before the loop turns.
    ThreadToWindow to_target(&target);
    FWPgm::WindowSink sink(to_target.Link());
    sink.QueueStatus("Programming");
    sink.QueueProgress(-1, 20);
    sink.QueueDone(4, "Programming error: x");
    EXPECT_TRUE(seen.empty());  // queued, not sent
    // The handler gives one pending event per turn of the loop.
    vn2test::PumpUntil([&] { return seen.size() >= 3; }, 2000);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"status Programming", "prog -1/20", "done 4 Programming error: x"}));

    // A clone must be a DoneEvent itself and carry the same result and message; its id is 0.
    FWPgm::DoneEvent done(3, "Unable to verify programming. Please retry.");
    std::unique_ptr<wxEvent> copy(done.Clone());
    auto* done_copy = dynamic_cast<FWPgm::DoneEvent*>(copy.get());
    ASSERT_NE(done_copy, nullptr);
    EXPECT_EQ(done_copy->GetResult(), 3);
    EXPECT_EQ(done_copy->GetMessage(), done.GetMessage());
    EXPECT_EQ(done_copy->GetId(), 0);
}

}  // namespace
