/*
 * Test helpers and a gtest fixture for the VN2 main window. Free functions reset and read the
 * settings file and build the command events that a user's choice, Enter or a rename would
 * produce. Others run the event loop until the window's selection reads or background errands have
 * settled, and ClickMiddle drives the real pointer. DebugLines takes over the active log target to
 * collect debug lines and forwards everything else. MainFrameTest::SetUp makes the event loop and
 * pins settings, local addresses and host lookup before MakeFrame, and TearDown undoes them in
 * reverse once the frame is gone.
 */
#include "mainframe_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/stdpaths.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/SelectionReads.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/model/UiStrings.h"
#include "app/widgets/EditableTransparentText.h"
#include "platform/local_addresses.h"
#include "support/gui_test_support.h"

namespace mftest {

void ResetSettingsFile() {
    wxFileConfig file(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                      wxCONFIG_USE_LOCAL_FILE);
    // DeleteAll drops every entry and the local file behind it, so the next reader sees only
    // defaults.
    file.DeleteAll();
}

std::optional<std::string> SettingsFileValue(const std::string& key) {
    wxFileConfig file(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                      wxCONFIG_USE_LOCAL_FILE);
    wxString value;
    // Keys are read at the root group; a missing key gives nullopt, which keeps it apart from a
    // key stored as an empty string.
    if (!file.Read("/" + FromUtf8(key), &value))
        return std::nullopt;
    return ToUtf8(value);
}

void WriteSafeSettings() {
    wxFileConfig file(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(), wxString(),
                      wxCONFIG_USE_LOCAL_FILE);
    file.Write(UiStrings::KeyDiscoverOnStart, false);
    // Flush puts the value on disk at once, before MakeFrame builds a window.
    file.Flush();
}

void SelectInCombo(wxWindow* window, int index) {
    // `window` must really be a wxComboBox. SetSelection sends no event by itself, so the event is
    // built by hand, and ProcessEvent has run the handlers by the time this returns.
    auto* combo = static_cast<wxComboBox*>(window);
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(event);
}

bool WaitForSelection(VN2MainFrame* frame, int deadline_ms) {
    return vn2test::PumpUntil([frame] { return frame->selection->Settled(); }, deadline_ms);
}

bool WaitForErrands(VN2MainFrame* frame, int deadline_ms) {
    return vn2test::PumpUntil(
        [frame] {
            // Settled only when all three are idle at the same moment.
            return !frame->eq_errands->Running() && !frame->trim_reads->Running() &&
                   !frame->solo_mute_updates->Running();
        },
        deadline_ms);
}

void SelectAndWait(VN2MainFrame* frame, ISpeakerClient* client) {
    frame->SetActiveClient(client);
    // EXPECT, not ASSERT: a timeout is recorded and the test goes on.
    EXPECT_TRUE(WaitForSelection(frame)) << "the selection was not read in time";
}

std::string TempPath(const std::string& name) {
    const char* home = std::getenv("HOME");
    // An unset HOME falls back to /tmp. Only the folder is created, never the named file.
    std::filesystem::path p = std::filesystem::path(home ? home : "/tmp") / "mainframe-files";
    std::filesystem::create_directories(p);
    return (p / name).string();
}

bool IsAlive(wxWindow* window) {
    // A closed top-level window stays in wxTopLevelWindows until idle time deletes it, so the
    // pending-destruction check is needed too.
    return window && wxTopLevelWindows.Find(window) != nullptr &&
           !wxTheApp->IsScheduledForDestruction(window);
}

bool WaitGone(wxWindow* window) {
    return vn2test::PumpUntil([&] { return wxTopLevelWindows.Find(window) == nullptr; }, 5000);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps bytes unchanged; an unopenable file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void ClickMiddle(wxUIActionSimulator& sim, wxWindow* frame, wxWindow* window, int settle_ms) {
    // Raising and pumping first keeps another window from taking the click.
    frame->Raise();
    vn2test::PumpEvents(100);
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    vn2test::PumpEvents(100);
    // A mouse button let go over `window` or a window inside it.
    bool released = false;
    const vn2test::EventWatch watch([&](wxEvent& event) {
        if (event.GetEventType() != wxEVT_LEFT_UP)
            return;
        auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
        // IsDescendant also counts a release over a child control inside `window`.
        released |= target && (target == window || window->IsDescendant(target));
    });
    sim.MouseClick();
    // On a busy machine the click reaches the window when the X server and the event loop get
    // to it: the caller's checks come after it has (and after its handlers), not after a time.
    EXPECT_TRUE(vn2test::PumpUntil([&released] { return released; }, 60000))
        << "the click never reached \"" << ToUtf8(window->GetLabel()) << "\"";
    vn2test::PumpEvents(settle_ms);
}

void SendEnter(wxComboBox* box) {
    wxCommandEvent enter(wxEVT_TEXT_ENTER, box->GetId());
    enter.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(enter);
}

void RenameConfiguration(VN2MainFrame* frame, const std::string& name) {
    // The ID is the name control's own, but the event goes to its parent's handler, which is where
    // a real rename is handled.
    wxCommandEvent event(EVT_EDITABLE_TEXT_CHANGED, frame->config_name_text->GetId());
    event.SetString(FromUtf8(name));
    frame->config_name_text->GetParent()->GetEventHandler()->ProcessEvent(event);
}

DebugLines::DebugLines() : old_level(wxLog::GetLogLevel()) {
    wxLog::SetLogLevel(wxLOG_Debug);
    old_target = wxLog::SetActiveTarget(this);
}

DebugLines::~DebugLines() {
    // Lets records still queued reach this target before the old one comes back.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(old_target);
    wxLog::SetLogLevel(old_level);
}

int DebugLines::Count(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines)
        n += line == text ? 1 : 0;
    return n;
}

void DebugLines::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    // It lives through a fixture's SetUp and TearDown: their warnings and errors are still shown.
    if (level == wxLOG_Debug)
        lines.emplace_back(ToUtf8(msg));
    else if (old_target)
        old_target->LogRecord(level, msg, info);
}

void MainFrameTest::SetUp() {
    // The loop comes first because settings, timers and the window all need it, and TearDown
    // releases it last.
    event_loop.emplace();
    ResetSettingsFile();
    // The reset comes before the write, so the only stored key is discover_on_start = false.
    WriteSafeSettings();
    // The window reads the PC's addresses at its first idle event: give it a fixed private
    // address and a loopback host lookup, so that no test depends on the machine's network.
    SetLocalAddressTable(std::make_shared<FixedLocalAddressTable>(
        std::vector<IPv4InterfaceAddress>{MakeIPv4InterfaceAddress("10.0.0.1", "255.255.255.255", "lo")}));
    SpeakerLocator::SetDefaultHostLookup([] { return std::string("127.0.0.1"); });
    // The file name "x" is never used: the call only creates HOME/mainframe-files, which becomes
    // `dir`.
    dir = std::filesystem::path(TempPath("x")).parent_path();
}

void MainFrameTest::TearDown() {
    DestroyFrame();
    SetLocalAddressTable(nullptr);
    SpeakerLocator::SetDefaultHostLookup(nullptr);
    event_loop.reset();
}

VN2MainFrame* MainFrameTest::MakeFrame(MainFrameServer::Options options) {
    // wx owns top-level windows: the fixture only keeps the pointer, and the toolkit deletes the
    // frame after ShutDown.
    frame = new VN2MainFrame(wxDefaultPosition, std::move(options));
    // A test that means to discover puts its own sender in place; nothing else may send.
    frame->SetBroadcastSender(
        [](const SpeakerLocator&) { ADD_FAILURE() << "a discovery broadcast was sent"; });
    frame->UpdateTitle();
    frame->SetBackgroundColour(wxColour(63, 65, 66));
    frame->FitToControls();
    frame->Show();
    frame->NewConfiguration("New Configuration", "Scene 1");
    vn2test::PumpEvents(50);
    return frame;
}

void MainFrameTest::DestroyFrame() {
    if (!frame)
        return;
    // A frame the test has already closed is not shut down twice, but WaitGone still lets its
    // deletion finish; the pointer is forgotten either way.
    if (IsAlive(frame))
        frame->ShutDown();
    WaitGone(frame);
    frame = nullptr;
}

}  // namespace mftest
