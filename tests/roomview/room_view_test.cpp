// The room view in a small test frame, with fake and simulated speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/DraggableSpeaker.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/SpeakerDataObject.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/geometry/RoomGeometry.h"
#include "app/widgets/YButton.h"
#include "roomview/room_view_frame.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

using vn2test::FakeSpeaker;
using vn2test::FindItem;
using vn2test::Place;
using vn2test::PumpEvents;
using vn2test::PumpUntil;
using vn2test::RoomViewFrame;

namespace {

// Returns the window's tooltip text as UTF-8, or an empty string when it has no tooltip, so that a
// missing tooltip fails a comparison instead of dereferencing null.
std::string ToolTipOf(wxWindow* w) {
    wxToolTip* tip = w->GetToolTip();
    return tip ? ToUtf8(tip->GetTip()) : std::string();
}

using vn2test::ExpectMessage;

// Fixture that gives each test a fresh RoomViewFrame and its room view. It owns the speaker
// clients, while the frame's client list holds raw pointers to them.
class RoomViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // snap_to_grid is global state that SnapToGridMenuOnlyInTheCustomLayout toggles, so it is
        // reset here to keep each test starting with the menu item checked.
        snap_to_grid = true;
        // The frame is a top-level wx window, so it is released with Destroy in TearDown, not
        // deleted.
        frame = new RoomViewFrame;
        frame->Show();
        // Events are pumped so the frame is shown and laid out before the room's client size,
        // 317×298, is relied on.
        PumpEvents(30);
        room = frame->room;
    }
    void TearDown() override {
        // Destroy only schedules deletion, so the pump that follows lets the frame and its icons
        // actually go.
        frame->Destroy();
        PumpEvents(20);
        // The owned speakers are freed only after the frame is gone, because frame->clients holds
        // raw pointers into this vector.
        speakers.clear();
    }

    // The fake is owned by `speakers` and also listed in frame->clients. That list is what decides
    // whether a held or dropped speaker still counts as one of the room's own.
    FakeSpeaker* AddFake(const std::string& id, const std::string& ip) {
        speakers.push_back(std::make_unique<FakeSpeaker>(id, ip));
        frame->clients.push_back(speakers.back().get());
        // The static_cast holds because the element was just created as a FakeSpeaker.
        return static_cast<FakeSpeaker*>(speakers.back().get());
    }
    // Unlists the client the way a departing speaker would. Every copy of the pointer is erased,
    // but the object stays alive in `speakers`, so a test may keep using the pointer afterwards.
    void RemoveClient(ISpeakerClient* c) {
        auto& v = frame->clients;
        v.erase(std::remove(v.begin(), v.end(), c), v.end());
    }
    // Walks GetSpeakers in layout order. Nothing checks that i is below the icon count.
    VisualizedSpeaker* Icon(std::size_t i) const {
        auto it = room->GetSpeakers().begin();
        std::advance(it, i);
        return *it;
    }
    // AllowAdd makes this the custom layout: draggable icons, a visible Add button, drops on the
    // ground and the Snap to grid menu.
    void Custom(std::vector<SpeakerPosInfo> records) {
        StandardLayout layout;
        layout.AllowAdd = true;
        layout.speakers = std::move(records);
        room->SetSpeakers(layout);
    }
    // AllowAdd keeps its default here, which IdsStartAgainAfterClearing shows to be false.
    void Fixed(std::vector<SpeakerPosInfo> records) {
        StandardLayout layout;
        layout.speakers = std::move(records);
        room->SetSpeakers(layout);
    }
    // Runs queued events until the room view and the frame have nothing left.
    void Settle() { PumpEvents(30); }

    vn2test::ActiveEventLoop event_loop;
    RoomViewFrame* frame = nullptr;
    Visualizer* room = nullptr;
    std::vector<std::unique_ptr<ISpeakerClient>> speakers;
};

}  // namespace

// ---- placement ------------------------------------------------------------------------

TEST_F(RoomViewTest, EveryStandardLayoutIsPlacedFromItsFractions) {
    // Every expected pixel below is computed for this client size, so the test stops here if the
    // frame lays out differently.
    ASSERT_EQ(room->GetClientSize(), wxSize(317, 298));
    const auto& names = GetConfigNames();
    // configs and GetConfigNames are indexed in parallel; the name only labels failures.
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(ToUtf8(names[i]));
        // Clearing first restarts the icon ids, so each layout's icons count from 1001.
        room->ClearSpeakers();
        room->SetSpeakers(*configs[i]);
        const auto& layout = *configs[i];
        ASSERT_EQ(room->GetSpeakers().size(), layout.speakers.size());
        EXPECT_EQ(room->IsAddAllowed(), layout.AllowAdd);
        EXPECT_EQ(room->GetAddButton()->IsShown(), layout.AllowAdd);
        int n = 0;
        for (VisualizedSpeaker* icon : room->GetSpeakers()) {
            const SpeakerPosInfo& rec = layout.speakers[static_cast<std::size_t>(n)];
            // The expected origin comes from the same geometry helper the room uses, so this
            // checks that the room applies it to every record.
            const auto at = roomview::IconOrigin({317, 298}, rec.WidthOffset, rec.HeightOffset);
            EXPECT_EQ(icon->GetId(), 1001 + n);
            EXPECT_EQ(icon->GetPosition(), wxPoint(at.x, at.y)) << rec.Name;
            EXPECT_EQ(icon->GetSize(), wxSize(56, 56));
            EXPECT_EQ(icon->GetLocationName(), rec.Name);
            EXPECT_EQ(icon->type(), rec.Type);
            // An icon is a DraggableSpeaker exactly when its layout allows adding.
            EXPECT_EQ(dynamic_cast<DraggableSpeaker*>(icon) != nullptr, layout.AllowAdd);
            ++n;
        }
    }
    // After the loop the last layout in configs is still shown. Its first record lies at 0.5, 0.2,
    // and settling must leave those fractions unchanged.
    Settle();
    // Placing and realising the icons does not move their fractions.
    auto it = room->GetSpeakers().begin();
    EXPECT_DOUBLE_EQ((*it)->GetWidthOffset(), 0.5);
    EXPECT_DOUBLE_EQ((*it)->GetHeightOffset(), 0.2);
}

TEST_F(RoomViewTest, WorkedPlacementAndAddButton) {
    Custom({Place("A", 0.5, 0.5)});
    // Worked numbers: the centre 0.5×317 = 158.5 minus half the 56-pixel icon gives 130.5, drawn
    // at 130; 0.5×298 = 149 minus 28 gives 121.
    EXPECT_EQ(Icon(0)->GetPosition(), wxPoint(130, 121));
    // The 32×16 button ends at 305 across and 286 down, 12 pixels inside each edge of the 317×298
    // client area.
    EXPECT_EQ(room->GetAddButton()->GetPosition(), wxPoint(273, 270));
    EXPECT_EQ(room->GetAddButton()->GetSize(), wxSize(32, 16));
}

TEST_F(RoomViewTest, IdsStartAgainAfterClearing) {
    Fixed({Place("A", 0.1, 0.1), Place("B", 0.2, 0.2)});
    room->ClearSpeakers();
    EXPECT_TRUE(room->GetSpeakers().empty());
    Fixed({Place("L", 0.1, 0.1), Place("C", 0.5, 0.1), Place("R", 0.9, 0.1)});
    std::vector<int> ids;
    for (auto* icon : room->GetSpeakers())
        ids.push_back(icon->GetId());
    EXPECT_EQ(ids, (std::vector<int>{1001, 1002, 1003}));
    EXPECT_FALSE(room->IsAddAllowed());
}

TEST_F(RoomViewTest, MakeUniqueNameSkipsTakenNamesCaseIncluded) {
    // "New 1" and "New 3" are taken, so the first free number is 2.
    Custom({Place("New 1", 0.1, 0.1), Place("New 3", 0.2, 0.2)});
    EXPECT_EQ(room->MakeUniqueName(), "New 2");
    room->ClearSpeakers();
    // A lowercase "new 1" does not count as taken, so names are compared with their case.
    Custom({Place("new 1", 0.1, 0.1)});
    EXPECT_EQ(room->MakeUniqueName(), "New 1");
}

TEST_F(RoomViewTest, MovedIconReportsItsCentreAsFractions) {
    Custom({Place("A", 0.5, 0.5)});
    // Move sets the origin; the centre is 28 pixels further on, at (128, 78), and the fractions
    // are that centre divided by 317 and 298.
    Icon(0)->Move(100, 50);
    Settle();
    EXPECT_DOUBLE_EQ(Icon(0)->GetWidthOffset(), 128.0 / 317.0);
    EXPECT_DOUBLE_EQ(Icon(0)->GetHeightOffset(), 78.0 / 298.0);
}

// A location far outside the room (an infinite offset from a hand-edited file) is drawn on the
// nearest edge; its fractions stay as the file has them until the user moves the icon.
TEST_F(RoomViewTest, ALocationBeyondTheRoomIsDrawnOnItsEdgeAndKeptUntilMoved) {
    const double inf = std::numeric_limits<double>::infinity();
    Custom({Place("Far", inf, 1e300), Place("Back", -inf, 0.5)});
    Settle();
    // Each offset is drawn with the centre clamped onto the nearest edge. Infinity and 1e300 put
    // the centre at (317, 298), so the origin is (289, 270). Minus infinity puts the centre at x
    // 0, so the origin is -28, while 0.5 gives 121 as in the worked placement.
    EXPECT_EQ(Icon(0)->GetPosition(), wxPoint(317 - 28, 298 - 28));
    EXPECT_EQ(Icon(1)->GetPosition(), wxPoint(-28, 121));
    // The stored fractions are the file's values, not the clamped ones.
    EXPECT_EQ(Icon(0)->GetWidthOffset(), inf);
    EXPECT_EQ(Icon(0)->GetHeightOffset(), 1e300);
    EXPECT_EQ(Icon(1)->GetWidthOffset(), -inf);
    Icon(0)->Move(100, 50);
    Settle();
    // Once moved, the fractions are recomputed from pixels exactly as in
    // MovedIconReportsItsCentreAsFractions.
    EXPECT_DOUBLE_EQ(Icon(0)->GetWidthOffset(), 128.0 / 317.0);
    EXPECT_DOUBLE_EQ(Icon(0)->GetHeightOffset(), 78.0 / 298.0);
}

// ---- events to the parent --------------------------------------------------------------

TEST_F(RoomViewTest, AddButtonAsksForAnEmptyLocationAtOneTenthOfAnEmptyRoom) {
    Custom({});
    room->GetAddButton()->Click();
    Settle();
    ASSERT_EQ(frame->added.size(), 1u);
    // A null client asks for an empty location rather than one holding a speaker.
    EXPECT_EQ(frame->added[0].client, nullptr);
    EXPECT_DOUBLE_EQ(frame->added[0].height_offset, 0.1);
    EXPECT_DOUBLE_EQ(frame->added[0].width_offset, 0.1);
    // The event carries the room view's own window id.
    EXPECT_EQ(frame->added[0].id, room->GetId());
}

// The custom layout keeps the icons of the layout before it: "Add" puts the new location where
// it covers none of them, nor "Add".
TEST_F(RoomViewTest, AddButtonAsksForALocationClearOfTheOthers) {
    Custom({Place("L", 0.2, 0.2), Place("R", 0.8, 0.2), Place("C", 0.5, 0.1)});
    room->GetAddButton()->Click();
    Settle();
    ASSERT_EQ(frame->added.size(), 1u);
    EXPECT_EQ(frame->added[0].client, nullptr);
    const wxSize cs = room->GetClientSize();
    // The requested fractions are turned back into the icon rectangle the room would draw, with
    // the same helper, so the overlap check matches what would appear.
    const roomview::IntPoint at =
        roomview::IconOrigin({cs.x, cs.y}, frame->added[0].width_offset, frame->added[0].height_offset);
    const wxRect added(at.x, at.y, roomview::kIconSize.w, roomview::kIconSize.h);
    // The new location must lie wholly inside the client area.
    EXPECT_TRUE(wxRect(wxPoint(0, 0), cs).Contains(added));
    for (wxWindow* other : {static_cast<wxWindow*>(Icon(0)), static_cast<wxWindow*>(Icon(1)),
                            static_cast<wxWindow*>(Icon(2)), static_cast<wxWindow*>(room->GetAddButton())})
        EXPECT_FALSE(added.Intersects(other->GetRect()))
            << "over " << ToUtf8(other->GetName()) << " at " << other->GetPosition().x << ","
            << other->GetPosition().y;
}

TEST_F(RoomViewTest, GroundTakesDropsOnlyInTheCustomLayout) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    auto* target = room->GetDropTarget();
    ASSERT_NE(target, nullptr);
    Fixed({Place("L", 0.2, 0.2)});
    // In a fixed layout the ground refuses every drag.
    EXPECT_EQ(target->OnDragOver(10, 10, wxDragCopy), wxDragNone);
    room->ClearSpeakers();
    Custom({});
    // In the custom layout the ground accepts and returns whichever result the source asked for,
    // copy or move.
    EXPECT_EQ(target->OnDragOver(10, 10, wxDragCopy), wxDragCopy);
    EXPECT_EQ(target->OnEnter(10, 10, wxDragMove), wxDragMove);

    auto* speaker_target = dynamic_cast<HeldSpeakerDropTarget*>(target);
    ASSERT_NE(speaker_target, nullptr);
    // The drop point becomes the location's fractions: 158/317 across and 149/298, that is 0.5,
    // down.
    EXPECT_TRUE(speaker_target->OnDropSpeaker(158, 149, Hold(spk)));
    // A drop on the bottom-left corner is still taken and gives fractions 0 and 1, so the edge
    // counts as inside.
    EXPECT_TRUE(speaker_target->OnDropSpeaker(0, 298, Hold(spk)));
    // Not one of the room's speakers: another serial (a speaker made since at the same place),
    // or nothing readable (another program's drag).
    EXPECT_TRUE(speaker_target->OnDropSpeaker(10, 10, HeldSpeaker{spk, spk->Serial() + 1}));
    EXPECT_TRUE(speaker_target->OnDropSpeaker(10, 10, HeldSpeaker{}));
    EXPECT_TRUE(frame->added.empty()) << "delivered only after the drop has ended";
    Settle();
    // Of the four accepted drops, only the two holding a listed speaker with its current serial
    // produce an Add.
    ASSERT_EQ(frame->added.size(), 2u) << "only the room's own speaker adds a location";
    EXPECT_EQ(frame->added[0].client, spk);
    EXPECT_DOUBLE_EQ(frame->added[0].width_offset, 158.0 / 317.0);
    EXPECT_DOUBLE_EQ(frame->added[0].height_offset, 0.5);
    EXPECT_EQ(frame->added[1].client, spk);
    EXPECT_DOUBLE_EQ(frame->added[1].width_offset, 0.0);
    EXPECT_DOUBLE_EQ(frame->added[1].height_offset, 1.0);
}

TEST_F(RoomViewTest, GroundDropOfASpeakerThatLeftMeanwhileDoesNothing) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Custom({});
    // The drop is accepted at once, but it is resolved when the queued delivery runs. By then the
    // client has been unlisted, so nothing is added.
    static_cast<HeldSpeakerDropTarget*>(room->GetDropTarget())->OnDropSpeaker(20, 20, Hold(spk));
    RemoveClient(spk);
    Settle();
    EXPECT_TRUE(frame->added.empty());
}

TEST_F(RoomViewTest, ClickSelectsTheIconAndReportsItsSpeaker) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2), Place("R", 0.8, 0.2)});
    Icon(1)->SetSpeaker(spk);
    Settle();

    // The press is sent straight to the icon's handler, so no real mouse or drag loop is needed.
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(Icon(0));
    Icon(0)->ProcessWindowEvent(press);
    Settle();
    EXPECT_TRUE(Icon(0)->IsSelected());
    EXPECT_FALSE(Icon(1)->IsSelected());
    ASSERT_EQ(frame->selected.size(), 1u);
    EXPECT_EQ(frame->selected[0].client, nullptr) << "an empty location selects no speaker";

    press.SetEventObject(Icon(1));
    Icon(1)->ProcessWindowEvent(press);
    Settle();
    EXPECT_FALSE(Icon(0)->IsSelected());
    EXPECT_TRUE(Icon(1)->IsSelected());
    ASSERT_EQ(frame->selected.size(), 2u);
    EXPECT_EQ(frame->selected[1].client, spk);

    // Selecting null clears the selection; selecting a speaker selects the icon that holds it and
    // deselects the others.
    room->SelectSpeaker(nullptr);
    EXPECT_FALSE(Icon(1)->IsSelected());
    room->SelectSpeaker(spk);
    EXPECT_TRUE(Icon(1)->IsSelected());
    EXPECT_FALSE(Icon(0)->IsSelected());
}

TEST_F(RoomViewTest, SelectionOfASpeakerThatLeftMeanwhileIsDropped) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(spk);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(Icon(0));
    Icon(0)->ProcessWindowEvent(press);
    // The selection report is queued by the press, and since the speaker is unlisted before it is
    // delivered, it is dropped.
    RemoveClient(spk);
    Settle();
    EXPECT_TRUE(frame->selected.empty());
}

TEST_F(RoomViewTest, ChangeBurstIsCountedSoOnlyTheLastIsHandled) {
    Fixed({Place("L", 0.2, 0.2)});
    Settle();
    frame->changed_counts.clear();
    // Three changed events are posted before any is handled. PendingCount counts the undelivered
    // ones, so the first handler sees more than 1, the last sees only itself, and the counter
    // returns to 0.
    Icon(0)->PostChangedEvent();
    Icon(0)->PostChangedEvent();
    Icon(0)->PostChangedEvent();
    Settle();
    ASSERT_EQ(frame->changed_counts.size(), 3u);
    EXPECT_GT(frame->changed_counts[0], 1);
    EXPECT_EQ(frame->changed_counts[2], 1) << "the last of a burst sees only itself";
    EXPECT_EQ(VisualizerChangedEvent::PendingCount(), 0);
}

// ---- drops on icons --------------------------------------------------------------------

class IconDropTest : public RoomViewTest {
protected:
    // Drops at (5, 5) inside the icon. OnDropSpeaker must return true whatever the hold contains,
    // and any effect arrives later through the queue.
    void Drop(VisualizedSpeaker* icon, const HeldSpeaker& speaker) {
        auto* target = dynamic_cast<HeldSpeakerDropTarget*>(icon->GetDropTarget());
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->OnDropSpeaker(5, 5, speaker)) << "a drop on an icon is always taken";
    }
};

TEST_F(IconDropTest, ADroppedSpeakerIsAssigned) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2), Place("R", 0.8, 0.2)});
    Drop(Icon(0), Hold(spk));
    // None of the room's speakers: nothing.
    Drop(Icon(1), HeldSpeaker{spk, spk->Serial() + 1});
    Drop(Icon(1), HeldSpeaker{});
    Settle();
    EXPECT_EQ(Icon(0)->GetSpeaker(), spk);
    EXPECT_EQ(Icon(1)->GetSpeaker(), nullptr);
    EXPECT_EQ(room->FindSpeaker(spk), Icon(0));
    // One subscription shows the speaker was subscribed once, by Icon(0) only.
    EXPECT_EQ(spk->SubscriberCount(), 1u);
    // Icon(1) is still empty, so not every location is assigned.
    EXPECT_FALSE(room->AllSpeakersAssigned());
}

TEST_F(IconDropTest, DropOnTheIconThatHoldsItAsksNothing) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(spk);
    Settle();
    frame->changed_counts.clear();
    Drop(Icon(0), Hold(spk));
    Settle();  // a question here would fail: no dialog is expected
    EXPECT_EQ(Icon(0)->GetSpeaker(), spk);
    // No changed event, because the assignment did not change.
    EXPECT_TRUE(frame->changed_counts.empty());
    EXPECT_EQ(spk->SubscriberCount(), 1u);
}

TEST_F(IconDropTest, MovingASpeakerToAnotherIconAsksFirst) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("A", 0.2, 0.2), Place("B", 0.8, 0.2)});
    Icon(0)->SetSpeaker(spk);
    // Icon(0) is selected so the test can check that moving the speaker away also clears that
    // selection.
    room->SelectSpeaker(spk);
    Settle();

    Drop(Icon(1), Hold(spk));
    // wxTEST_DIALOG runs Settle and expects exactly this message box, answered with the given
    // button; No leaves both icons as they were.
    wxTEST_DIALOG(
        Settle(),
        ExpectMessage(
            "This speaker is already connected to another element. Do you want to remove it from that "
            "element and add it to the selected one?",
            wxID_NO));
    EXPECT_EQ(Icon(0)->GetSpeaker(), spk);
    EXPECT_EQ(Icon(1)->GetSpeaker(), nullptr);

    Drop(Icon(1), Hold(spk));
    wxTEST_DIALOG(
        Settle(),
        ExpectMessage(
            "This speaker is already connected to another element. Do you want to remove it from that "
            "element and add it to the selected one?",
            wxID_YES));
    EXPECT_EQ(Icon(0)->GetSpeaker(), nullptr);
    EXPECT_FALSE(Icon(0)->IsSelected());
    EXPECT_EQ(Icon(1)->GetSpeaker(), spk);
    // The old icon unsubscribed when the speaker moved, so the count stays at one.
    EXPECT_EQ(spk->SubscriberCount(), 1u);
}

TEST_F(IconDropTest, DropOfASpeakerThatLeftMeanwhileDoesNothing) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("A", 0.2, 0.2)});
    Drop(Icon(0), Hold(spk));
    // The drop is still queued when the client is unlisted, so neither an assignment nor a
    // subscription follows.
    RemoveClient(spk);
    Settle();
    EXPECT_EQ(Icon(0)->GetSpeaker(), nullptr);
    EXPECT_EQ(spk->SubscriberCount(), 0u);
}

TEST_F(IconDropTest, DropOnAnIconDestroyedMeanwhileLeaksNothing) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("A", 0.2, 0.2)});
    Drop(Icon(0), Hold(spk));
    // The icon is destroyed while its queued drop is pending; the delivery must not reach it.
    room->ClearSpeakers();
    Settle();
    EXPECT_TRUE(room->GetSpeakers().empty());
}

// The drag runs an event loop of its own: the dragged speaker may leave meanwhile and another be
// listed at its address. The drop finds the speaker that was dragged or none, on an icon and on
// the ground of the custom layout alike.
TEST_F(IconDropTest, ADropNeverFindsAnotherSpeakerListedAtTheDraggedOnesAddress) {
    struct Case {
        const char* where;
        bool ground;
    };
    // The same story is run once against an icon's drop target and once against the ground's.
    for (const Case& c : {Case{"on an icon", false}, Case{"on the ground", true}}) {
        SCOPED_TRACE(c.where);
        room->ClearSpeakers();
        frame->added.clear();
        Custom({Place("A", 0.2, 0.2)});
        FakeSpeaker* dragged = AddFake("ID-1", "10.0.0.5");
        // The hold is taken while the first speaker is listed; unlisting it and adding a newcomer
        // at the same address mimics a speaker replaced during the drag loop.
        const HeldSpeaker hold = Hold(dragged);
        RemoveClient(dragged);
        FakeSpeaker* newcomer = AddFake("ID-2", "10.0.0.5");
        if (c.ground)
            EXPECT_TRUE(
                static_cast<HeldSpeakerDropTarget*>(room->GetDropTarget())->OnDropSpeaker(150, 150, hold));
        else
            Drop(Icon(0), hold);
        Settle();
        EXPECT_EQ(Icon(0)->GetSpeaker(), nullptr);
        EXPECT_EQ(room->FindSpeaker(newcomer), nullptr);
        EXPECT_TRUE(frame->added.empty());
        // Unlisted so the next pass starts with only its own speakers listed.
        RemoveClient(newcomer);
    }
}

// What a drag from the speaker list carries: the hold in the program's own format, offered
// first, and the address as text; only the hold is read back, and only this process's.
TEST_F(RoomViewTest, TheDragCarriesTheSpeakersHoldAndItsAddress) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    SpeakerDataObject data(Hold(spk), "10.0.0.5");
    // The program's own format comes first, so a target that understands it reads the hold and not
    // the text.
    EXPECT_EQ(data.GetPreferredFormat(), HeldSpeakerData::Format());
    EXPECT_TRUE(data.IsSupported(wxDataFormat(wxDF_UNICODETEXT)));
    EXPECT_EQ(ToUtf8(data.Address()), "10.0.0.5");

    // The buffer is sized from the data object, and an empty size would make the round-trip
    // meaningless.
    std::string bytes(data.GetDataSize(HeldSpeakerData::Format()), '\0');
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(data.GetDataHere(HeldSpeakerData::Format(), bytes.data()));
    HeldSpeakerData received;
    EXPECT_TRUE(received.SetData(bytes.size(), bytes.data()));
    // A faithful round-trip yields the same hold back.
    EXPECT_EQ(received.Speaker(), Hold(spk));

    // The payload starts with a token ending at its first space; this rebuilds the payload with
    // another token and the same remainder.
    const auto with_token = [&](const std::string& token) { return token + bytes.substr(bytes.find(' ')); };
    // Flipping the token's first character between '1' and '2' yields a token that is not this
    // process's.
    const std::string other_process = with_token(bytes[0] == '1' ? "2" : "1");
    // Payloads from another process, plain address text, an extra trailing field, one with its
    // last field cut off and an empty one are all refused. After a successful read, each refusal
    // also clears the held speaker.
    for (const std::string& foreign : {other_process, std::string("10.0.0.5"), bytes + " 7",
                                       bytes.substr(0, bytes.rfind(' ')), std::string()}) {
        SCOPED_TRACE("received \"" + foreign + "\"");
        EXPECT_FALSE(received.SetData(foreign.size(), foreign.data()));
        EXPECT_EQ(received.Speaker(), HeldSpeaker{});
    }
}

// ---- the icon and its speaker ----------------------------------------------------------

TEST_F(RoomViewTest, IconHoldsNothingASpeakerOrASavedId) {
    FakeSpeaker* spk = AddFake("SPK-42", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2)});
    VisualizedSpeaker* icon = Icon(0);
    Settle();
    // An icon with neither a speaker nor a saved ID shows this tooltip and an empty ID.
    EXPECT_EQ(ToolTipOf(icon), "No speaker assigned.");
    EXPECT_EQ(icon->GetSpeakerId(), "");

    // A saved ID alone does not make the icon count as assigned.
    icon->SetSpeakerId("SAVED-1");
    EXPECT_EQ(icon->GetSpeakerId(), "SAVED-1");
    EXPECT_FALSE(icon->IsSpeakerAssigned());

    frame->changed_counts.clear();
    spk->SetName("Desk Left");
    // Assigning replaces the saved ID with the speaker's own, renames the tooltip and posts one
    // changed event; with every location filled, the room reports all assigned.
    icon->SetSpeaker(spk);
    Settle();
    EXPECT_EQ(icon->GetSpeaker(), spk);
    EXPECT_EQ(icon->GetSpeakerId(), "SPK-42");
    EXPECT_EQ(ToolTipOf(icon), "Name: Desk Left");
    EXPECT_EQ(frame->changed_counts.size(), 1u);
    EXPECT_TRUE(room->AllSpeakersAssigned());

    // The same speaker again: only the tooltip is refreshed.
    icon->SetSpeaker(spk);
    Settle();
    EXPECT_EQ(frame->changed_counts.size(), 1u);
    EXPECT_EQ(spk->SubscriberCount(), 1u);

    // The speaker leaves: its ID stays.
    icon->SetSpeaker(nullptr, VisualizedSpeaker::SaveId);
    Settle();
    EXPECT_EQ(icon->GetSpeaker(), nullptr);
    // SaveId keeps "SPK-42" after the speaker is removed, and the icon unsubscribes and posts a
    // second changed event.
    EXPECT_EQ(icon->GetSpeakerId(), "SPK-42");
    EXPECT_EQ(ToolTipOf(icon), "No speaker assigned.");
    EXPECT_EQ(spk->SubscriberCount(), 0u);
    EXPECT_EQ(frame->changed_counts.size(), 2u);

    // Nothing held and none given keeps the saved ID.
    icon->SetSpeaker(nullptr, VisualizedSpeaker::DiscardId);
    EXPECT_EQ(icon->GetSpeakerId(), "SPK-42");

    // Detaching discards it.
    icon->SetSpeaker(spk);
    icon->SetSpeaker(nullptr, VisualizedSpeaker::DiscardId);
    EXPECT_EQ(icon->GetSpeakerId(), "");
}

TEST_F(RoomViewTest, IconFollowsItsSpeakersNameAndDeparture) {
    Fixed({Place("L", 0.2, 0.2)});
    VisualizedSpeaker* icon = Icon(0);
    // Owned by the test and never listed in frame->clients, so its destruction is all the icon
    // learns of its departure.
    auto spk = std::make_unique<FakeSpeaker>("ID-9", "10.0.0.9");
    icon->SetSpeaker(spk.get());
    spk->SetNameAndNotify("Studio Main");
    Settle();  // a change reaches the icon through its queue, from any thread alike
    EXPECT_EQ(ToolTipOf(icon), "Name: Studio Main");
    spk->SetMuteAndNotify(true);  // repaints only
    spk.reset();                  // the client goes: the icon forgets it
    // The icon forgets the speaker at once when the client is destroyed, before any pump.
    EXPECT_EQ(icon->GetSpeaker(), nullptr);
    EXPECT_EQ(icon->GetSpeakerId(), "");
    EXPECT_EQ(ToolTipOf(icon), "No speaker assigned.");
    Settle();
}

// A scene task tells the icons of its speaker's changes on the task's own thread, while the
// GUI thread waits for it; the icon shows them once the GUI thread runs its queue again.
TEST_F(RoomViewTest, ChangesToldOnAWorkerThreadReachTheIconOnTheGuiThread) {
    Fixed({Place("L", 0.2, 0.2)});
    VisualizedSpeaker* icon = Icon(0);
    FakeSpeaker* spk = AddFake("ID-9", "10.0.0.9");
    icon->SetSpeaker(spk);
    // The thread is joined before Settle, so both notifications are told while the GUI thread
    // waits and can only take effect when its queue runs.
    std::thread([spk] {
        spk->SetMuteAndNotify(true);
        spk->SetNameAndNotify("Booth");
    }).join();
    Settle();
    EXPECT_EQ(ToolTipOf(icon), "Name: Booth");
}

// What was told for one speaker is not shown for another that took the location before it
// arrived, nor does it touch an icon that has gone meanwhile.
TEST_F(RoomViewTest, AChangeArrivingAfterTheLocationMovedOnTouchesNothingElse) {
    FakeSpeaker* first = AddFake("ID-1", "10.0.0.1");
    FakeSpeaker* second = AddFake("ID-2", "10.0.0.2");
    second->SetName("Right");

    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(first);
    std::thread([first] { first->SetNameAndNotify("Renamed"); }).join();
    // The rename told for `first` is still queued when `second` takes the location, so the tooltip
    // must show the second speaker's name.
    Icon(0)->SetSpeaker(second);  // another speaker before the change is delivered
    Settle();
    EXPECT_EQ(ToolTipOf(Icon(0)), "Name: Right");

    Icon(0)->SetSpeaker(first);
    std::thread([first] {
        first->SetMuteAndNotify(true);
        first->SetNameAndNotify("Renamed again");
    }).join();
    room->ClearSpeakers();  // the icon is destroyed before the changes are delivered
    // The new icon stands where the destroyed one was; the queued changes for `first` must not
    // reach it.
    Fixed({Place("C", 0.5, 0.5)});
    Settle();
    EXPECT_EQ(ToolTipOf(Icon(0)), "No speaker assigned.");
}

TEST_F(RoomViewTest, SimulatedSpeakerWorksLikeAnyOther) {
    // The simulated client is owned and listed like a fake, so it takes the same paths through
    // assignment and drop lookup.
    speakers.push_back(std::make_unique<VirtualClient>(""));
    auto* sim = static_cast<VirtualClient*>(speakers.back().get());
    frame->clients.push_back(sim);
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(sim);
    EXPECT_EQ(Icon(0)->GetSpeakerId(), sim->IdText());
    EXPECT_TRUE(room->IsClientListed(Hold(sim))) << "a drop finds it";
    sim->SetMuteAndNotify(true);
    Settle();
}

TEST_F(RoomViewTest, RotationAngleIsKeptInOneTurn) {
    Fixed({Place("L", 0.2, 0.2)});
    VisualizedSpeaker* icon = Icon(0);
    struct Row {
        double in, out;
    } rows[] = {{-5, 355}, {725, 5}, {360, 0}, {45, 45}};
    for (const auto& r : rows) {
        icon->SetRotationAngle(r.in);
        EXPECT_DOUBLE_EQ(icon->GetAngle(), r.out) << "set " << r.in;
    }
}

TEST_F(RoomViewTest, HighlightFadesInAndOutInTenTicks) {
    Fixed({Place("L", 0.2, 0.2)});
    VisualizedSpeaker* icon = Icon(0);
    EXPECT_EQ(icon->GetFadeAlpha(), 0);
    icon->SetSelected(true);
    // A step of 26 reaches 255 in ten ticks, since 26×10 = 260 is capped at 255.
    EXPECT_EQ(icon->GetFadeStep(), 26);
    icon->SetSelected(true);  // no second fade
    EXPECT_EQ(icon->GetFadeAlpha(), 0);
    // The fade is driven by timer events, so the test pumps until the step returns to 0.
    ASSERT_TRUE(PumpUntil([&] { return icon->GetFadeStep() == 0; }, 3000));
    EXPECT_EQ(icon->GetFadeAlpha(), 255);

    icon->SetSelected(false);
    EXPECT_EQ(icon->GetFadeAlpha(), 255);
    EXPECT_EQ(icon->GetFadeStep(), -26);
    ASSERT_TRUE(PumpUntil([&] { return icon->GetFadeAlpha() < 255; }, 3000));
    // Reselecting mid fade-out restarts the fade-in from alpha 0 rather than reversing from the
    // current value.
    icon->SetSelected(true);  // mid-fade: starts again from nothing
    EXPECT_EQ(icon->GetFadeAlpha(), 0);
    ASSERT_TRUE(PumpUntil([&] { return icon->GetFadeStep() == 0; }, 3000));
    EXPECT_EQ(icon->GetFadeAlpha(), 255);
}

// ---- the icon's menu -------------------------------------------------------------------

TEST_F(RoomViewTest, MenuOfAnEmptyLocationOffersNothingToDo) {
    Fixed({Place("L", 0.2, 0.2)});
    auto menu = Icon(0)->MakeContextMenu();
    // An empty location still offers all three items, each disabled.
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    const auto items = menu->GetMenuItems();
    EXPECT_EQ(items[0]->GetItemLabelText(), "Detach Speaker");
    EXPECT_EQ(items[1]->GetItemLabelText(), "Load Tuning...");
    EXPECT_EQ(items[2]->GetItemLabelText(), "AES/EBU Channels");
    for (auto* item : items)
        EXPECT_FALSE(item->IsEnabled()) << item->GetItemLabelText();
}

TEST_F(RoomViewTest, AesEbuMenuListsBothFirstAndSetsTheChoice) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(spk);
    auto menu = Icon(0)->MakeContextMenu();
    wxMenuItem* detach = FindItem(menu.get(), "Detach Speaker");
    ASSERT_TRUE(detach);
    EXPECT_TRUE(detach->IsEnabled());
    EXPECT_TRUE(FindItem(menu.get(), "Load Tuning...")->IsEnabled());
    wxMenuItem* aes = FindItem(menu.get(), "AES/EBU Channels");
    ASSERT_TRUE(aes && aes->GetSubMenu());
    EXPECT_TRUE(aes->IsEnabled());
    const auto modes = aes->GetSubMenu()->GetMenuItems();
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0]->GetItemLabelText(), "Both (Default)");
    EXPECT_EQ(modes[1]->GetItemLabelText(), "Channel 1");
    EXPECT_EQ(modes[2]->GetItemLabelText(), "Channel 2");
    // The speaker reports Both, so that item is the checked one.
    EXPECT_TRUE(modes[0]->IsChecked());
    EXPECT_FALSE(modes[1]->IsChecked());

    aes->GetSubMenu()->SendEvent(modes[1]->GetId());
    // Choosing Channel 1 sends "0" to the speaker.
    EXPECT_EQ(spk->Calls("DoSetAESEBUMode").back().args, "0");

    // A failing speaker: the failure is swallowed.
    spk->ThrowOn("DoSetAESEBUMode", 1);
    aes->GetSubMenu()->SendEvent(modes[2]->GetId());
    // The second set is attempted, and its exception does not escape SendEvent.
    EXPECT_EQ(spk->Count("DoSetAESEBUMode"), 2);

    // Detach empties the location.
    menu->SendEvent(detach->GetId());
    EXPECT_EQ(Icon(0)->GetSpeaker(), nullptr);
    Settle();
}

TEST_F(RoomViewTest, SpeakerWithoutAesEbuLeavesTheItemDisabled) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    // The AES/EBU item is enabled only if reading the mode succeeds; here every read throws.
    spk->ThrowOn("DoGetAESEBUMode", -1, "Speaker does not support AES/EBU mode.");
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(spk);
    auto menu = Icon(0)->MakeContextMenu();
    EXPECT_FALSE(FindItem(menu.get(), "AES/EBU Channels")->IsEnabled());
    // Throwing is stopped again so the failure affects nothing after the check.
    spk->StopThrowing("DoGetAESEBUMode");
}

TEST_F(RoomViewTest, SimulatedSpeakerCannotBeDetachedFromItsMenu) {
    speakers.push_back(std::make_unique<VirtualClient>(""));
    // Never added to frame->clients; the menu is built from the assigned speaker alone.
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(speakers.back().get());
    auto menu = Icon(0)->MakeContextMenu();
    EXPECT_FALSE(FindItem(menu.get(), "Detach Speaker")->IsEnabled());
    EXPECT_TRUE(FindItem(menu.get(), "Load Tuning...")->IsEnabled());
}

TEST_F(RoomViewTest, LoadTuningSaysNotYet) {
    FakeSpeaker* spk = AddFake("ID-1", "10.0.0.5");
    Fixed({Place("L", 0.2, 0.2)});
    Icon(0)->SetSpeaker(spk);
    auto menu = Icon(0)->MakeContextMenu();
    // The placeholder message box must appear and be closed with OK.
    wxTEST_DIALOG(menu->SendEvent(FindItem(menu.get(), "Load Tuning...")->GetId()),
                  ExpectMessage("Not yet implemented.", wxID_OK));
}

TEST_F(RoomViewTest, SnapToGridMenuOnlyInTheCustomLayout) {
    Fixed({Place("L", 0.2, 0.2)});
    // The fixed layout has no room menu at all.
    EXPECT_EQ(room->MakeContextMenu(), nullptr);
    room->ClearSpeakers();
    Custom({});
    auto menu = room->MakeContextMenu();
    ASSERT_TRUE(menu);
    wxMenuItem* item = FindItem(menu.get(), "Snap to grid");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsCheckable());
    // Checked because SetUp sets snap_to_grid to true.
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(item->GetHelp(), "In the custom layout, speakers will snap to grid locations.");
    // Each choice toggles the global, and a menu built afterwards shows the new state.
    menu->SendEvent(item->GetId());
    EXPECT_FALSE(snap_to_grid);
    menu = room->MakeContextMenu();
    EXPECT_FALSE(FindItem(menu.get(), "Snap to grid")->IsChecked());
    menu->SendEvent(FindItem(menu.get(), "Snap to grid")->GetId());
    EXPECT_TRUE(snap_to_grid);
}
