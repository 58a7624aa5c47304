// The speaker list under the mouse: a click selects a speaker, makes it active and drags its
// address to the room view; a right click shows the speaker's menu, whose items act on that
// speaker. Emulated speakers on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQWindow.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/SpeakerDataObject.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "speakerlist_fixture.h"

namespace {

using sltest::EmptyPoint;
using sltest::EntryPoint;
using sltest::SendMouse;
using sltest::SpeakerListTest;
using namespace std::chrono_literals;

// What the drop targets get of a drag from the list: the dragged speaker's hold.
HeldSpeaker DraggedSpeaker(wxDataObject& data) {
    // The data object comes from the list's drag starter. If it is not a SpeakerDataObject, the
    // expectation fails the test, but an empty HeldSpeaker is still returned so the caller's drop
    // runs to its end instead of crashing.
    auto* speaker = dynamic_cast<SpeakerDataObject*>(&data);
    EXPECT_NE(speaker, nullptr);
    return speaker ? speaker->Speaker() : HeldSpeaker{};
}

// A drop of the dragged speaker on a window of the room view, as the toolkit's drop does it.
void DropOn(wxWindow* window, wxDataObject& data, const wxPoint& at = wxPoint(5, 5)) {
    // OnDropSpeaker is called directly with the dragged speaker's hold, skipping the toolkit's
    // data transfer. The ASSERT returns from this void helper when the window has no
    // HeldSpeakerDropTarget, so nothing is dereferenced.
    auto* target = dynamic_cast<HeldSpeakerDropTarget*>(window->GetDropTarget());
    ASSERT_NE(target, nullptr);
    target->OnDropSpeaker(at.x, at.y, DraggedSpeaker(data));
}

// ---- left button: select, activate, drag --------------------------------------------------

TEST_F(SpeakerListTest, AClickOnAnEntryMakesItActiveAndDragsTheSpeaker) {
    // Two speakers are listed so the click lands on entry 1. That shows the entry index picks the
    // second client and not simply the first one listed.
    Announce();
    Announce();
    std::vector<HeldSpeaker> dragged;
    std::vector<std::string> addresses;
    // The starter stands in for the toolkit's drag and records what was offered. Returning
    // wxDragNone means nothing is dropped, so only selection, activation and the offer are
    // checked.
    frame->SetSpeakerDragStarter([&](wxDataObject& data) {
        auto* speaker = dynamic_cast<SpeakerDataObject*>(&data);
        EXPECT_NE(speaker, nullptr);
        if (speaker) {
            EXPECT_EQ(data.GetPreferredFormat(), HeldSpeakerData::Format());
            EXPECT_TRUE(data.IsSupported(wxDataFormat(wxDF_UNICODETEXT))) << "for other programs";
            dragged.push_back(speaker->Speaker());
            addresses.push_back(ToUtf8(speaker->Address()));
        }
        return static_cast<int>(wxDragNone);
    });
    // EntryPoint gives a y of -1 when the list has no entry at that index; the assertion stops the
    // test before clicking a meaningless point.
    const wxPoint second = EntryPoint(frame->speaker_list, 1);
    ASSERT_NE(second.y, -1);
    // No events are pumped before the checks that follow. Selection, activation and the drag offer
    // must therefore all happen inside the handling of the press itself.
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, second);
    EXPECT_EQ(frame->speaker_list->GetSelection(), 1);
    EXPECT_EQ(frame->GetActiveClient(), Client(1));
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], Hold(Client(1))) << "the speaker with its serial";
    EXPECT_EQ(addresses[0], "127.0.0.2") << "the address exactly as the client gives it";
    // The mute box is checked only after WaitForSelection, because the speaker's controls are
    // enabled once its selection has been read in.
    ASSERT_TRUE(mftest::WaitForSelection(frame));
    EXPECT_TRUE(frame->mute_box->IsEnabled());
}

// A speaker whose bands are no numbers the panel can read is selected and dragged as any
// other; the EQ editor, where it would show the bands, says which speaker and what it reported,
// and shows the bands once they can be read.
TEST_F(SpeakerListTest, ASpeakerWhoseBandsCannotBeReadIsSelectedAndDraggedAndTheEditorSaysWhy) {
    vn2emu::SpeakerState state;
    state.name = "Rear";
    auto& speaker = Announce(state);
    // Band 1 is readable; band 2 gives "1e308" as its frequency, which the expected notice below
    // names as band 2 of preset 1.
    std::string bands = "PEQ,1000,0,1,PEQ,1e308,0,1";
    // Bands 3 to 8 add six more readable bands, so the reply carries eight bands and only band 2
    // is unreadable.
    for (int band = 3; band <= 8; ++band)
        bands += ",PEQ,1000,0,1";
    speaker.AddFault(vn2emu::Fault::ReplyTo("SPKEQPARAMSBULK_GET", "ACK", bands, -1));
    int drags = 0;
    // The comma operator counts the drag and then yields wxDragNone as the result.
    frame->SetSpeakerDragStarter([&](wxDataObject&) { return ++drags, static_cast<int>(wxDragNone); });
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 0));  // no box opens
    EXPECT_EQ(frame->GetActiveClient(), Client(0));
    EXPECT_EQ(drags, 1) << "dragged as any speaker";
    ASSERT_TRUE(mftest::WaitForSelection(frame));
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), Client(0));
    EXPECT_FALSE(frame->eq_window->IsEditable());
    wxStaticText* notice = frame->eq_window->GetNoSpeakerText();
    EXPECT_TRUE(notice->IsShown());
    wxString text = notice->GetLabel();
    // The notice label wraps with newlines; they are turned into spaces so the text can be
    // compared as one sentence.
    text.Replace("\n", " ");
    EXPECT_EQ(
        text,
        "The EQ of the speaker \"Rear\" (127.0.0.1) cannot be shown: it reported the frequency of band 2 of "
        "its preset 1 as \"1e308\", which is not a number the panel can read. Select the speaker again to "
        "read it once more.");
    // An unreadable EQ must disable only the editor. The mute box stays enabled and the client is
    // not marked lost.
    EXPECT_TRUE(frame->mute_box->IsEnabled()) << "the speaker's other controls work";
    EXPECT_FALSE(Client(0)->IsLost());
    vn2test::SaveScreenshotIfAsked("VN2_SPEAKERLIST_PICTURES", "unreadable_bands");

    // With the fault cleared, a second click on the same entry re-reads the bands. The editor
    // becomes editable and the notice hides again.
    speaker.ClearFaults();
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 0));
    ASSERT_TRUE(mftest::WaitForSelection(frame));
    EXPECT_TRUE(frame->eq_window->IsEditable());
    EXPECT_FALSE(notice->IsShown());
}

TEST_F(SpeakerListTest, AClickBelowTheEntriesChangesNothingAndDragsNothing) {
    Announce();
    int drags = 0;
    frame->SetSpeakerDragStarter([&](wxDataObject&) { return ++drags, static_cast<int>(wxDragNone); });
    // The first click makes entry 0 active and selected. The counter is reset after it so only the
    // empty-area click is counted.
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 0));
    ASSERT_EQ(frame->GetActiveClient(), Client(0));
    drags = 0;
    // EmptyPoint lies below the last entry. The press must leave the selection, the active client
    // and the drag count as they were.
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EmptyPoint(frame->speaker_list));
    EXPECT_EQ(drags, 0);
    EXPECT_EQ(frame->GetActiveClient(), Client(0));
    EXPECT_EQ(frame->speaker_list->GetSelection(), 0);
}

TEST_F(SpeakerListTest, TheDraggedSpeakerDroppedOnAnIconIsPlaced) {
    Announce();
    auto& second = Announce();
    // The second icon of the room view is the drop target, so placement can be told apart from the
    // default first location.
    VisualizedSpeaker* icon = *std::next(frame->visualizer->GetSpeakers().begin());
    // The toolkit's drag ends on the icon: its drop target gets the dragged speaker.
    frame->SetSpeakerDragStarter([&](wxDataObject& data) {
        DropOn(icon, data);
        return static_cast<int>(wxDragMove);
    });
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 1));
    // Placement and the check mark arrive through events, so both are polled with a three-second
    // limit rather than checked at once.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return icon->GetSpeaker() == Client(1); }, 3000));
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->speaker_list->IsChecked(1); }, 3000))
        << "the check mark shows the speaker is placed";
    EXPECT_FALSE(frame->speaker_list->IsChecked(0));
    // Layout record 1, belonging to the second location, must carry the placed speaker's id. This
    // shows the drop is written into the current configuration as well as shown on screen.
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].SpeakerId, second.State().speaker_id);
}

// The drag runs an event loop of its own, in which the dragged speaker may go and a new one be
// listed at its address. The drop must not take the newcomer for it: nothing is placed, on a
// location that keeps a tuning or on the ground of the custom layout, and the newcomer gets no
// location's tuning.
TEST_F(SpeakerListTest, ASpeakerGoneDuringTheDragIsNotReplacedByTheNextAtItsAddress) {
    // The configuration has a custom layout that allows adding, plus one location tuned with EQ,
    // delay and offsets for a speaker that is not connected. Reloading it for each case gives both
    // cases the same start.
    ConfigInfo config;
    config.Name = "Drag";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "A";
    config.Scenes[0].Layout.ConfigName = "Custom";
    config.Scenes[0].Layout.AllowAdd = true;
    SpeakerInfo tuned;
    tuned.Name = "L";
    tuned.WidthOffset = 0.2;
    tuned.HeightOffset = 0.2;
    tuned.SpeakerId = "0b5e1bb4-8fd1-4d6b-a2b5-4c1bc1f0aaaa";  // a speaker not connected now
    tuned.Presets[0].Bands[0] = EQInfo(EQType::PEQ, 150, 1, -5);
    tuned.Delay = 3.5;
    config.Scenes[0].Layout.Speakers.push_back(tuned);
    const std::string path = mftest::TempPath("drag.orvane");
    SaveConfigFile(path, config);

    // ground selects where the drop lands: true drops on the visualizer itself at (150, 150),
    // false drops on the tuned location's icon.
    struct Case {
        const char* where;
        bool ground;
    };
    for (const Case& c : {Case{"on a location that keeps a tuning", false},
                          Case{"on the ground of the custom layout", true}}) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(frame->LoadConfiguration(path));
        auto& going = Announce();
        // The speaker just announced is the last client; its pointer is kept to find its list
        // entry and to tell it from the newcomer.
        ISpeakerClient* dragged = frame->GetClients().back();
        VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
        vn2emu::EmulatedSpeaker* newcomer = nullptr;
        frame->SetSpeakerDragStarter([&](wxDataObject& data) {
            // The client count is taken before the disconnect. The wait below expects it to fall
            // by one, and later to return to the same count once the newcomer is listed.
            const std::size_t listed = frame->GetClients().size();
            going.SendDisconnect();
            going.DropConnections();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == listed - 1; }, 5000));
            vn2emu::SpeakerConfig same_address;
            // The newcomer reuses the departed speaker's address, so a drop that looked up its
            // speaker by address would find the newcomer.
            same_address.address = going.Address();
            newcomer = &emulator->AddSpeaker(same_address);
            newcomer->AnnounceTo("127.0.0.1", frame->ServerPort());
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == listed; }, 5000));
            // Commands from the newcomer's announcement are cleared. Only what the drop sends is
            // examined afterwards.
            newcomer->ClearCommands();
            if (c.ground)
                DropOn(frame->visualizer, data, wxPoint(150, 150));
            else
                DropOn(icon, data);
            return static_cast<int>(wxDragMove);
        });
        const auto& clients = frame->GetClients();
        // The entry index is the dragged client's position among the clients; the test takes list
        // entries to follow that order.
        const auto index = std::find(clients.begin(), clients.end(), dragged) - clients.begin();
        SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN,
                  EntryPoint(frame->speaker_list, static_cast<int>(index)));
        // Anything the drop set off has half a second to arrive before the results are checked.
        vn2test::PumpEvents(500);

        ASSERT_NE(newcomer, nullptr);
        // The newcomer was listed last, so it is the last client.
        ISpeakerClient* newcomer_client = frame->GetClients().back();
        // The tuned location stays empty, and no icon anywhere holds the newcomer.
        EXPECT_EQ(icon->GetSpeaker(), nullptr);
        EXPECT_EQ(frame->visualizer->FindSpeaker(newcomer_client), nullptr);
        // The room view still has its single location and the layout a single record. A ground
        // drop therefore added no location.
        EXPECT_EQ(frame->visualizer->GetSpeakers().size(), 1u) << "no location added";
        EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers.size(), 1u);
        // None of these setting commands reaching the newcomer shows that no location's tuning was
        // sent to it.
        for (const char* word : {"SPKEQPARAMS_SET", "SPKPRESET_SET", "SPKDELAY_SET", "SPKTRIMLEVEL_SET"})
            EXPECT_TRUE(newcomer->Commands(word).empty()) << word;
        for (unsigned i = 0; i < frame->speaker_list->GetCount(); ++i)
            EXPECT_FALSE(frame->speaker_list->IsChecked(i)) << "entry " << i;
    }
}

// Keeps the debug lines written while it lives.
class DebugLines : public wxLog {
public:
    // The members are initialized in declaration order, level first. SetActiveTarget installs this
    // object and returns the previous target, which is kept for the destructor to restore.
    DebugLines() : old_level(wxLog::GetLogLevel()), old_target(wxLog::SetActiveTarget(this)) {
        // Debug level is needed so the drag's debug lines are logged at all.
        wxLog::SetLogLevel(wxLOG_Debug);
    }
    // The previous target and level are restored when the object goes out of scope, so later tests
    // log as before.
    ~DebugLines() override {
        wxLog::SetActiveTarget(old_target);
        wxLog::SetLogLevel(old_level);
    }
    std::vector<std::string> lines;

protected:
    // Every message is stored whatever its level. The test filters the lines by their text.
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { lines.push_back(ToUtf8(text)); }

private:
    wxLogLevel old_level;
    wxLog* old_target;
};

TEST_F(SpeakerListTest, ARealClickRunsTheToolkitDragAndReturns) {
    Announce();
    Announce();
    DebugLines log;
    // The frame is raised and events pumped so that simulated OS mouse input reaches the list and
    // not another window.
    frame->Raise();
    vn2test::PumpEvents(200);
    sltest::ModalGuard guard(8000);
    wxUIActionSimulator sim;
    // wxUIActionSimulator moves the real pointer in screen coordinates, so the entry's client
    // point is converted first.
    const wxPoint at = frame->speaker_list->ClientToScreen(EntryPoint(frame->speaker_list, 1));
    sim.MouseMove(at);
    vn2test::PumpEvents(100);
    sim.MouseClick();
    // No drag starter is set, so this click runs the toolkit's own drag. Activation is polled
    // because it comes through real input events.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetActiveClient() == Client(1); }, 5000));
    EXPECT_EQ(frame->speaker_list->GetSelection(), 1);
    // The window still takes input once the drag has ended.
    sim.MouseMove(frame->speaker_list->ClientToScreen(EntryPoint(frame->speaker_list, 0)));
    vn2test::PumpEvents(100);
    sim.MouseClick();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetActiveClient() == Client(0); }, 5000));
    // Only log lines containing "Drag result" count as a finished toolkit drag; the rest of the
    // debug output is ignored.
    std::vector<std::string> drags;
    for (const std::string& line : log.lines)
        if (line.find("Drag result") != std::string::npos)
            drags.push_back(line);
    ASSERT_EQ(drags.size(), 2u) << "one toolkit drag per click";
    // A plain click: the toolkit's drag began and was cancelled by the release.
    const std::string cancelled = "Drag result " + std::to_string(static_cast<int>(wxDragCancel));
    for (const std::string& line : drags)
        EXPECT_NE(line.find(cancelled), std::string::npos) << line;
    // The toolkit slides a cancelled drag's icon back after the release; the next drag in
    // this process (the suite's tests share one) must not begin while it does.
    vn2test::PumpEvents(1000);
}

// The whole road with the toolkit's drag: press on an entry, move onto a room-view icon,
// release there. The steps after the press run from timers, inside the drag's own loop.
TEST_F(SpeakerListTest, ARealDragOntoAnIconPlacesTheSpeaker) {
    Announce();
    Announce();
    frame->Raise();
    vn2test::PumpEvents(200);
    // The second icon is the target. Its centre, in screen coordinates, is where the release
    // happens.
    VisualizedSpeaker* icon = *std::next(frame->visualizer->GetSpeakers().begin());
    const wxPoint target =
        icon->ClientToScreen(wxPoint(icon->GetClientSize().x / 2, icon->GetClientSize().y / 2));
    wxUIActionSimulator sim;
    // The timers live in this vector until the test ends, because a destroyed wxTimer would not
    // fire. The step is captured by value so it outlives the call to at.
    std::vector<std::unique_ptr<wxTimer>> steps;
    auto at = [&](int ms, std::function<void()> step) {
        steps.push_back(std::make_unique<wxTimer>());
        steps.back()->Bind(wxEVT_TIMER, [step](wxTimerEvent&) { step(); });
        steps.back()->StartOnce(ms);
    };
    const wxPoint start = frame->speaker_list->ClientToScreen(EntryPoint(frame->speaker_list, 1));
    sim.MouseMove(start);
    vn2test::PumpEvents(100);
    // The first step moves the pointer 10 pixels from the press point, so it leaves the press
    // position.
    at(300, [&] { sim.MouseMove(start + wxPoint(10, 0)); });
    // The pointer then passes the midpoint of start and target, and a point 3 pixels short of the
    // target, before it rests on the target.
    at(450, [&] { sim.MouseMove((start + target) / 2); });
    at(600, [&] { sim.MouseMove(target - wxPoint(3, 3)); });
    at(750, [&] { sim.MouseMove(target); });
    // The button is released at 1000 ms, after the pointer has rested on the icon for 250 ms.
    at(1000, [&] { sim.MouseUp(); });
    // All steps were scheduled before the press, since the drag's own loop takes over once it
    // begins.
    sim.MouseDown();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return icon->GetSpeaker() == Client(1); }, 5000));
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->speaker_list->IsChecked(1); }, 3000));
    // A real drag also makes the dragged speaker active, as the plain click does.
    EXPECT_EQ(frame->GetActiveClient(), Client(1));
}

TEST_F(SpeakerListTest, ASpeakerLostWhileBeingMadeActiveEndsTheClickQuietly) {
    auto& speaker = Announce();
    int drags = 0;
    frame->SetSpeakerDragStarter([&](wxDataObject&) { return ++drags, static_cast<int>(wxDragNone); });
    // The speaker's connections are cut before the click, so the client is lost while the click is
    // still being handled.
    speaker.DropConnections();
    // The click asks the speaker nothing itself (its selection is read beside the window): it
    // may still begin a drag, whose drop then finds no speaker.
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 0));
    // The lost client must leave the list within five seconds, and no speaker may stay active.
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
}

TEST_F(SpeakerListTest, TheKeyboardMakesTheSelectedSpeakerActiveAndCannotUncheckIt) {
    Announce();
    Announce();
    (*frame->visualizer->GetSpeakers().begin())->SetSpeaker(Client(0));
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->speaker_list->IsChecked(0); }, 3000));
    frame->SetSpeakerDragStarter([](wxDataObject&) { return static_cast<int>(wxDragNone); });
    frame->Raise();
    // A press makes entry 0 selected and active. Focus then lets the simulated keys go to the
    // list.
    SendMouse(frame->speaker_list, wxEVT_LEFT_DOWN, EntryPoint(frame->speaker_list, 0));
    frame->speaker_list->SetFocus();
    vn2test::PumpEvents(150);
    wxUIActionSimulator sim;
    // Space on a placed entry must not clear its mark, because the mark follows the room view and
    // not the keyboard.
    sim.Char(WXK_SPACE);
    vn2test::PumpEvents(150);
    EXPECT_TRUE(frame->speaker_list->IsChecked(0)) << "still placed";
    // Down moves the selection to entry 1, which also makes its speaker active.
    sim.Char(WXK_DOWN);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetActiveClient() == Client(1); }, 3000));
    EXPECT_EQ(frame->speaker_list->GetSelection(), 1);
    // Space on the unplaced entry must not set its mark either.
    sim.Char(WXK_SPACE);
    vn2test::PumpEvents(150);
    EXPECT_FALSE(frame->speaker_list->IsChecked(1)) << "not placed";
}

// Whatever rebuilds the room view's icons, each mark says at once whether its speaker stands
// on a location now.
TEST_F(SpeakerListTest, ChecksFollowEveryRebuildOfTheRoomView) {
    Announce();
    Announce();
    frame->SetSpeakerDragStarter([](wxDataObject&) { return static_cast<int>(wxDragNone); });
    const std::string saved = mftest::TempPath("left placed.orvane");
    // The file chooser always returns the temporary path, so saving and loading never show a
    // dialog.
    frame->SetFileChooser([&](const FileRequest&) { return std::optional<std::string>(saved); });
    // place puts a client on the icon at the given position and waits until that client's entry is
    // checked.
    const auto place = [&](std::size_t icon, int client) {
        VisualizedSpeaker* location = *std::next(frame->visualizer->GetSpeakers().begin(), icon);
        location->SetSpeaker(Client(client));
        ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->speaker_list->IsChecked(client); }, 3000));
    };
    // A configuration file whose first location holds the first speaker.
    place(0, 0);
    ASSERT_TRUE(frame->SaveConfiguration(false));
    // For each speaker, the mark must equal whether the visualizer has an icon holding it.
    const auto expect_marks = [&](const std::string& when) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(frame->speaker_list->IsChecked(i), frame->visualizer->FindSpeaker(Client(i)) != nullptr)
                << when << ": speaker " << i;
    };
    struct Rebuild {
        const char* what;
        std::function<void()> run;
    };
    // Each rebuild removes or changes the placements made just before it: an empty configuration,
    // the standard 5.1 layout, or the saved file.
    const Rebuild rebuilds[] = {
        {"new configuration", [&] { frame->NewConfiguration("New Config", "Scene 1"); }},
        {"layout change",
         [&] {
             mftest::RenameConfiguration(frame, "Changed");  // so the question comes every time
             // Changing the layout asks whether to keep the changes. The dialog is expected and
             // answered with No.
             wxTEST_DIALOG(
                 mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("5.1"))),
                 wxExpectModal<wxMessageDialog>(wxID_NO).Describe("keep the changes?"));
         }},
        {"load", [&] { ASSERT_TRUE(frame->LoadConfiguration(saved)); }},
    };
    for (const Rebuild& rebuild : rebuilds) {
        SCOPED_TRACE(rebuild.what);
        // Both speakers are placed before each rebuild, so any mark left over from before it would
        // show.
        place(0, 0);
        place(1, 1);
        rebuild.run();
        // The marks are checked right after the rebuild and again after 200 ms of events, so they
        // can be neither late nor overwritten.
        expect_marks(std::string(rebuild.what) + ", at once");
        vn2test::PumpEvents(200);
        expect_marks(std::string(rebuild.what) + ", once the room view's reports are in");
    }
    // The saved file is removed once all three rebuilds are done.
    std::remove(saved.c_str());
}

// ---- right button: the speaker's menu -------------------------------------------------------

std::vector<std::string> Labels(wxMenu& menu) {
    // GetItemLabelText gives the label without mnemonics or accelerators, so it matches the plain
    // text used by the tests.
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu.GetMenuItems())
        labels.push_back(ToUtf8(item->GetItemLabelText()));
    return labels;
}

// Returns the first item with that exact label, or nullptr when none has it.
wxMenuItem* ItemCalled(wxMenu& menu, const std::string& label) {
    for (wxMenuItem* item : menu.GetMenuItems())
        if (ToUtf8(item->GetItemLabelText()) == label)
            return item;
    return nullptr;
}

// refuse_query makes the speaker refuse the AES/EBU mode query. enabled is the state the menu item
// must then have.
struct AesCase {
    const char* what;
    bool refuse_query;
    bool enabled;
};

TEST_F(SpeakerListTest, TheMenuListsItsItemsAndDisablesAesEbuWithoutModes) {
    // Each case announces a new speaker and builds the menu for it, the last client listed.
    for (const AesCase c :
         {AesCase{"reports its mode", false, true}, AesCase{"cannot report it", true, false}}) {
        SCOPED_TRACE(c.what);
        auto& speaker = Announce();
        if (c.refuse_query)
            speaker.AddFault(vn2emu::Fault::NackTo("SPKAESEBUCFG_GET", "unknown", -1));
        mftest::SelectAndWait(frame, frame->GetClients().back());
        std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
        ASSERT_NE(menu, nullptr);
        // The menu carries its speaker as client data, which ties its items to that speaker.
        EXPECT_EQ(menu->GetClientData(), frame->GetClients().back());
        EXPECT_EQ(Labels(*menu),
                  (std::vector<std::string>{"Locate Speaker", "AES/EBU Channels", "Speaker Information",
                                            "Download Firmware...", "Disconnect Speaker"}));
        wxMenuItem* aes = ItemCalled(*menu, "AES/EBU Channels");
        ASSERT_NE(aes, nullptr);
        EXPECT_EQ(aes->IsEnabled(), c.enabled);
        ASSERT_TRUE(aes->GetSubMenu());
        // A speaker that reports its mode gets three channel items; one that cannot report it gets
        // an empty, disabled submenu.
        EXPECT_EQ(aes->GetSubMenu()->GetMenuItemCount(), c.enabled ? 3u : 0u);
    }
}

TEST_F(SpeakerListTest, MenuItemsActOnTheMenusSpeaker) {
    auto& first = Announce();
    auto& second = Announce();
    // The second speaker is made active; the first speaker's unchanged count shows the items act
    // on the menu's speaker only.
    mftest::SelectAndWait(frame, Client(1));
    std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
    menu->SendEvent(ItemCalled(*menu, "Locate Speaker")->GetId());
    EXPECT_EQ(second.State().locate_count, 1);
    EXPECT_EQ(first.State().locate_count, 0);

    wxMenu* aes = ItemCalled(*menu, "AES/EBU Channels")->GetSubMenu();
    // Picking the checked item "Channel 1" sets the second speaker's AES/EBU channel to "L".
    aes->SendEvent(ItemCalled(*aes, "Channel 1")->GetId(), 1);
    EXPECT_EQ(second.State().aes_ebu, "L");

    wxString lines[4];
    // OnInvoked runs when the information dialog is shown modally. It copies its four lines into
    // the caller's array and closes it with OK.
    class NoteInfo : public wxExpectModalBase<SpeakerInfoDialog> {
    public:
        explicit NoteInfo(wxString* lines) : lines(lines) {}

    protected:
        int OnInvoked(SpeakerInfoDialog* dialog) const override {
            lines[0] = dialog->NameLine();
            lines[1] = dialog->FirmwareLine();
            lines[2] = dialog->SpeakerIdLine();
            lines[3] = dialog->AddressLine();
            return wxID_OK;
        }

    private:
        wxString* lines;
    };
    // wxTEST_DIALOG fails unless exactly this modal dialog appears while the event is handled.
    wxTEST_DIALOG(menu->SendEvent(ItemCalled(*menu, "Speaker Information")->GetId()), NoteInfo(lines));
    EXPECT_EQ(lines[0], "Name: VN2 Speaker");
    EXPECT_EQ(lines[1], "Firmware Version: 1.2.8");
    EXPECT_EQ(lines[2], FromUtf8("Speaker ID: " + second.State().speaker_id));
    EXPECT_EQ(lines[3], "IP Address: 127.0.0.2");
}

TEST_F(SpeakerListTest, DisconnectSpeakerTakesItOutAndLeavesNoSpeakerActive) {
    Announce();
    auto& second = Announce();
    mftest::SelectAndWait(frame, Client(1));
    std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
    menu->SendEvent(ItemCalled(*menu, "Disconnect Speaker")->GetId());
    // The removal checked below must follow the DISCONNECT command, and must leave the editor and
    // mute box with no speaker.
    EXPECT_TRUE(second.WaitForCommand("DISCONNECT", 2000ms));
    EXPECT_EQ(frame->GetClients().size(), 1u);
    EXPECT_EQ(frame->speaker_list->GetCount(), 1u);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_EQ(frame->eq_window->GetCurrentSpeaker(), nullptr);
    EXPECT_FALSE(frame->mute_box->IsEnabled());
}

TEST_F(SpeakerListTest, ASpeakerThatDoesNotAnswerDisconnectStillGoes) {
    auto& speaker = Announce();
    // The speaker ignores DISCONNECT. The checks right after the event show it is removed without
    // waiting for any reply.
    speaker.AddFault(vn2emu::Fault::NoReplyTo("DISCONNECT"));
    mftest::SelectAndWait(frame, Client(0));
    std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
    menu->SendEvent(ItemCalled(*menu, "Disconnect Speaker")->GetId());
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    vn2test::PumpEvents(300);  // its Lost event finds nothing left to remove
    EXPECT_TRUE(frame->GetClients().empty());
}

TEST_F(SpeakerListTest, ItemsOfASpeakerThatWentMeanwhileDoNothing) {
    auto& speaker = Announce();
    mftest::SelectAndWait(frame, Client(0));
    // The menu is built while the speaker is connected, and its items are used only after it is
    // gone.
    std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
    speaker.DropConnections();
    // The request goes over the dropped connection. IgnoreEx keeps any error it raises from ending
    // the test.
    IgnoreEx([&] { Client(0)->GetDelay(); });
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    for (const char* label : {"Locate Speaker", "Speaker Information", "Disconnect Speaker"}) {
        SCOPED_TRACE(label);
        // Each item must find its speaker gone and do nothing. This covers Disconnect Speaker as
        // well.
        menu->SendEvent(ItemCalled(*menu, label)->GetId());  // a dialog here would fail the test
    }
    EXPECT_TRUE(frame->GetClients().empty());
}

TEST_F(SpeakerListTest, ARightClickBelowTheEntriesShowsNoMenu) {
    Announce();
    bool shown = false;
    // Any menu opening on the frame sets the flag. Skip lets the event go on to its other
    // handlers.
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        shown = true;
        e.Skip();
    });
    // A right press below the entries opens no menu and makes no speaker active.
    SendMouse(frame->speaker_list, wxEVT_RIGHT_DOWN, EmptyPoint(frame->speaker_list));
    EXPECT_FALSE(shown);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
}

// A real right click opens the menu at the pointer; the keyboard picks "Locate Speaker".
TEST_F(SpeakerListTest, ARealRightClickShowsTheMenuAndItsItemWorks) {
    auto& first = Announce();
    Announce();
    frame->Raise();
    vn2test::PumpEvents(200);
    wxUIActionSimulator sim;
    bool picture = false;
    // Runs inside the menu's own loop once it has opened.
    wxTimer act;
    // The timer fires inside the popup menu's loop. It optionally saves a picture when the folder
    // variable is set, then sends Down and Return.
    act.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const char* folder = std::getenv("VN2_SPEAKERLIST_PICTURES");
        if (folder && *folder)
            picture = vn2test::SaveScreenshot((std::filesystem::path(folder) / "speaker_menu.png").string());
        sim.Char(WXK_DOWN);
        sim.Char(WXK_RETURN);
    });
    act.StartOnce(700);
    // Escape is sent after six seconds, which closes a menu still open or does nothing if none
    // opened.
    wxTimer guard;  // a menu that never opened or never closed must not hang the test
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { sim.Char(WXK_ESCAPE); });
    guard.StartOnce(6000);
    sim.MouseMove(frame->speaker_list->ClientToScreen(EntryPoint(frame->speaker_list, 0)));
    vn2test::PumpEvents(100);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    // The item acts asynchronously on the speaker, so the locate count is polled for up to five
    // seconds.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return first.State().locate_count == 1; }, 5000));
    // The right click also made entry 0's speaker active.
    EXPECT_EQ(frame->GetActiveClient(), Client(0));
    (void)picture;
}

}  // namespace
