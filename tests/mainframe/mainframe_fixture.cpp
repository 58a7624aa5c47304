/*
 * Prepares and removes the main window for GUI tests. SetUp installs an assert handler that fails
 * the test, starts an event loop, replaces the settings file with one that turns discovery on
 * start off, and fixes the local address table and host lookup to loopback values. TearDown
 * destroys the frame first, then undoes these in reverse order. MakeFrame builds, sizes and shows
 * the window, opens a new configuration, and installs a broadcast sender that fails the test if it
 * is ever called. The other helpers select a combo entry through its event, make paths under a
 * temp directory, and wait on top-level windows.
 */
#include "mainframe_fixture.h"

#include <cstdlib>
#include <system_error>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/stdpaths.h>
#include <wx/window.h>

#include "QVRConnect/SpeakerLocator.h"
#include "app/UiStrings.h"
#include "platform/local_addresses.h"
#include "support/gui_test_support.h"

namespace mftest {

void ResetSettingsFile() {
    wxFileConfig file(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                      wxCONFIG_USE_LOCAL_FILE);
    // DeleteAll clears every entry, so no test sees settings left by an earlier one.
    file.DeleteAll();
}

void WriteSafeSettings() {
    wxFileConfig file(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                      wxCONFIG_USE_LOCAL_FILE);
    file.Write(UiStrings::KeyDiscoverOnStart, false);
    file.Flush();
}

void SelectInCombo(wxWindow* window, int index) {
    auto* combo = static_cast<wxComboBox*>(window);
    // SetSelection sends no wxEVT_COMBOBOX, so the event is built and processed here to run the
    // handler that a user's choice would run.
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(event);
}

std::string TempPath(const std::string& name) {
    const char* home = std::getenv("HOME");
    // Without HOME the files go under /tmp/mainframe-files, and create_directories throws
    // std::filesystem_error if it fails.
    std::filesystem::path p = std::filesystem::path(home ? home : "/tmp") / "mainframe-files";
    std::filesystem::create_directories(p);
    return (p / name).string();
}

bool IsAlive(wxWindow* window) {
    // A window scheduled for destruction stays in wxTopLevelWindows until the next idle time, so
    // both checks are needed.
    return window && wxTopLevelWindows.Find(window) != nullptr && !wxTheApp->IsScheduledForDestruction(window);
}

bool WaitGone(wxWindow* window) {
    return vn2test::PumpUntil([&] { return wxTopLevelWindows.Find(window) == nullptr; }, 5000);
}

void MainFrameTest::SetUp() {
    wxSetAssertHandler(vn2test::AssertAsTestFailure);
    event_loop.emplace();
    ResetSettingsFile();
    WriteSafeSettings();
    // The window reads the PC's addresses at its first idle event: give it a fixed private
    // address and a loopback host lookup, so that no test depends on the machine's network.
    SetLocalAddressTable(std::make_shared<FixedLocalAddressTable>(
        std::vector<IPv4InterfaceAddress>{MakeIPv4InterfaceAddress("10.0.0.1", "255.255.255.255", "lo")}));
    SpeakerLocator::SetDefaultHostLookup([] { return std::string("127.0.0.1"); });
    // TempPath("x") creates the mainframe-files directory, and parent_path drops the "x", leaving
    // that directory.
    dir = std::filesystem::path(TempPath("x")).parent_path();
}

void MainFrameTest::TearDown() {
    DestroyFrame();
    SetLocalAddressTable(nullptr);
    SpeakerLocator::SetDefaultHostLookup(nullptr);
    // The loop is reset only after DestroyFrame, because WaitGone pumps events while it waits.
    event_loop.reset();
    wxSetDefaultAssertHandler();
}

VN2MainFrame* MainFrameTest::MakeFrame(MainFrameServer::Options options) {
    frame = new VN2MainFrame(wxDefaultPosition, std::move(options));
    // A test that means to discover puts its own sender in place; nothing else may send.
    frame->SetBroadcastSender([](const SpeakerLocator&) { ADD_FAILURE() << "a discovery broadcast was sent"; });
    frame->UpdateTitle();
    frame->SetBackgroundColour(wxColour(63, 65, 66));
    frame->SetSize(frame->GetBestSize());
    frame->AdjustMinSize();
    frame->Show();
    frame->NewConfiguration("New Configuration", "Scene 1");
    vn2test::PumpEvents(50);
    return frame;
}

void MainFrameTest::DestroyFrame() {
    if (!frame) return;
    // ShutDown runs only on a frame that is still alive; WaitGone then pumps for up to 5 s, and
    // its result is not checked.
    if (IsAlive(frame)) frame->ShutDown();
    WaitGone(frame);
    frame = nullptr;
}

}  // namespace mftest
