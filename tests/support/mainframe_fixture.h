#pragma once
// A VN2 main window per test, with the settings file in the test's own HOME and wx
// assertions turned into test failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include "app/mainframe/main_frame.h"
#include "support/gui_test_support.h"

class wxComboBox;
class wxUIActionSimulator;

namespace mftest {

// Removes the settings file so each test starts from the defaults.
void ResetSettingsFile();
// The text of a key ("discover_on_start") in the settings file, or nothing when it is not there.
std::optional<std::string> SettingsFileValue(const std::string& key);
// Writes "/discover_on_start" = false (the window must never start a discovery in a test).
void WriteSafeSettings();

// Sends a command event to a control the way the framework does after a user's choice.
void SelectInCombo(wxWindow* combo, int index);
// Waits until every part of the window's last selection has been read and shown (a selection
// reads a networked speaker beside the window); false when it has not by `deadline_ms`.
bool WaitForSelection(VN2MainFrame* frame, int deadline_ms = 20000);
// Waits until what the preset box and its buttons, the delay and trim pop-up, and a Solo click's
// solo-mute of every speaker ask beside the window has come.
bool WaitForErrands(VN2MainFrame* frame, int deadline_ms = 20000);
// Makes `client` the active speaker and waits for its selection to be read and shown.
void SelectAndWait(VN2MainFrame* frame, ISpeakerClient* client);
std::string TempPath(const std::string& name);
// A top-level window that exists and is not being destroyed.
bool IsAlive(wxWindow* window);
// Runs the event loop until the window is deleted (bounded); true when it is gone.
bool WaitGone(wxWindow* window);

// A whole file's bytes ("" when it cannot be read).
std::string ReadAll(const std::string& path);
// Replaces a file with `bytes`.
void WriteAll(const std::string& path, const std::string& bytes);
// Clicks the middle of `window` with the real pointer, after raising `frame`, waits until the
// click has reached `window` (a failure if it never does), and runs the event loop for
// `settle_ms` afterwards for work the click leaves queued.
void ClickMiddle(wxUIActionSimulator& sim, wxWindow* frame, wxWindow* window, int settle_ms);
// Sends Enter to a combo box the way the toolkit does.
void SendEnter(wxComboBox* box);
// Renames the configuration the way its name box does after Enter with a new name.
void RenameConfiguration(VN2MainFrame* frame, const std::string& name);

// Collects the debug-level lines (QVR_LOG_DEBUG) while it lives. It raises the process's log
// level, which every thread that logs reads without a lock (the window's announcement server,
// the speakers' clients, a firmware download): make it before the window's first such thread
// starts and let it go after the last has ended, as a member of a fixture (made before SetUp
// makes the window, gone after TearDown has ended it), never inside a test whose window is
// online.
class DebugLines : public wxLog {
public:
    DebugLines();
    ~DebugLines() override;
    int Count(const std::string& text) const;
    std::vector<std::string> lines;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override;

private:
    wxLog* old_target = nullptr;
    wxLogLevel old_level;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the window, sizes and shows it and gives it a new configuration, the way the
    // application does.
    VN2MainFrame* MakeFrame(MainFrameServer::Options options = {});
    // Closes the frame without questions (clients go, settings are written) and waits until
    // it is gone.
    void DestroyFrame();

    VN2MainFrame* frame = nullptr;
    std::filesystem::path dir;
    // Timers and toolkit events are dispatched only while an event loop is active.
    std::optional<vn2test::ActiveEventLoop> event_loop;
};

}  // namespace mftest
