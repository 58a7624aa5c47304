// The draggable icons of the custom layout: drag, wheel, in-place rename, shape, colour and
// delete menus.
#include <gtest/gtest.h>

#include <memory>

#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/roomview/DraggableSpeaker.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/widgets/ThemeColours.h"
#include "roomview/room_view_frame.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

using vn2test::FakeSpeaker;
using vn2test::FindItem;
using vn2test::Place;
using vn2test::PumpEvents;
using vn2test::RoomViewFrame;

namespace {

using vn2test::ExpectMessage;

// Fixture with two custom icons: Desk at (0.5, 0.5), which is icon, and Rear at (0.2, 0.8), which
// is other. Mouse, wheel and key events are built by hand and dispatched synchronously. The drag
// reads the pointer from the test's pointer field, not from the real mouse.
class DraggableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp turns snapping on for every test, so a test that turns it off does not affect the
        // next one.
        snap_to_grid = true;
        frame = new RoomViewFrame;
        frame->Show();
        PumpEvents(30);
        room = frame->room;
        StandardLayout layout;
        layout.AllowAdd = true;
        layout.speakers = {Place("Desk", 0.5, 0.5), Place("Rear", 0.2, 0.8)};
        room->SetSpeakers(layout);
        // AllowAdd is set, so both icons are expected to be DraggableSpeaker. The ASSERT stops the
        // test early if either cast failed.
        icon = dynamic_cast<DraggableSpeaker*>(room->GetSpeakers().front());
        other = dynamic_cast<DraggableSpeaker*>(room->GetSpeakers().back());
        ASSERT_TRUE(icon && other);
        PumpEvents(30);
        // The room's client origin in screen coordinates, used by PointAt to turn room coordinates
        // into screen coordinates.
        origin = room->ClientToScreen(wxPoint(0, 0));
        // The pointer the drag follows is the test's, not the real one.
        DraggableSpeaker::pointer_position = [this] { return pointer; };
        // Drops the change notices caused by building the layout, so Changes counts only what the
        // test itself does.
        frame->changed_counts.clear();
    }
    void TearDown() override {
        // A test may end in the middle of a drag. Capture is released here so it is not left on a
        // window about to be destroyed.
        if (icon && icon->HasCapture())
            icon->ReleaseMouse();
        // pointer_position is static and the test's lambda captures this, which dies with the
        // fixture, so the real pointer source is put back.
        DraggableSpeaker::pointer_position = [] { return wxGetMousePosition(); };
        // Destroy is deferred, so events are pumped to let the pending deletion run.
        frame->Destroy();
        PumpEvents(20);
    }

    // Places the event at the current pointer, converted into the target's client coordinates. The
    // left button counts as held for every type except LEFT_UP, as it would be during a drag.
    void Mouse(wxEventType type, wxWindow* target = nullptr) {
        wxWindow* w = target ? target : icon;
        wxMouseEvent e(type);
        e.SetEventObject(w);
        const wxPoint local = w->ScreenToClient(pointer);
        e.m_x = local.x;
        e.m_y = local.y;
        e.m_leftDown = type != wxEVT_LEFT_UP;
        w->ProcessWindowEvent(e);
    }
    // Pointer to a place in room coordinates.
    void PointAt(int x, int y) { pointer = origin + wxPoint(x, y); }
    // One notch is 120. The wheel test shows that only the sign of the rotation matters.
    void Wheel(int rotation) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(icon);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        icon->ProcessWindowEvent(e);
    }
    // Keys are sent to the name editor, where Return, Escape and ordinary keys are handled.
    void Key(int code) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(icon->GetNameEditor());
        icon->GetNameEditor()->ProcessWindowEvent(e);
    }
    // Pumps first so posted notices arrive, then counts the entries in changed_counts.
    int Changes() {
        PumpEvents(30);
        return static_cast<int>(frame->changed_counts.size());
    }

    vn2test::ActiveEventLoop event_loop;
    RoomViewFrame* frame = nullptr;
    Visualizer* room = nullptr;
    DraggableSpeaker* icon = nullptr;
    DraggableSpeaker* other = nullptr;
    wxPoint origin;
    wxPoint pointer;
};

}  // namespace

// ---- dragging -------------------------------------------------------------------------

TEST_F(DraggableTest, FourMotionsAfterAPressMoveNothing) {
    const wxPoint before = icon->GetPosition();  // (130, 121)
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    ASSERT_TRUE(icon->HasCapture());
    for (int i = 0; i < 4; ++i) {
        PointAt(150 + 10 * i, 140);
        Mouse(wxEVT_MOTION);
    }
    EXPECT_FALSE(icon->IsDragging());
    Mouse(wxEVT_LEFT_UP);
    EXPECT_FALSE(icon->HasCapture());
    EXPECT_EQ(icon->GetPosition(), before);
    // After the release the press counter is back at -1.
    EXPECT_EQ(icon->GetPressCounter(), -1);
    EXPECT_EQ(Changes(), 0);
    EXPECT_TRUE(icon->IsSelected()) << "the press selected the icon";
}

// Each expected corner is the nearest multiple of 8 on each axis. For example 130 becomes 128, 121
// becomes 120, 31 becomes 32, and 100 becomes 104 because a half rounds up.
TEST_F(DraggableTest, FifthMotionStartsADragThatKeepsItsGripAndSnaps) {
    // Grip 10 px right of and 9 px below the icon's corner (130, 121).
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    for (int i = 0; i < 4; ++i)
        Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(130, 121));
    // The pointer is still at (140, 130), so the grip is taken as (10, 9) and the icon snaps where
    // it stands.
    Mouse(wxEVT_MOTION);  // fifth: grip taken, icon snapped where it stands
    EXPECT_TRUE(icon->IsDragging());
    EXPECT_EQ(icon->GetPosition(), wxPoint(128, 120));

    PointAt(60, 40);  // corner wanted at (50, 31): snaps to (48, 32)
    Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(48, 32));
    // The clamp limits, 261 and 242, match the room size 317 x 298 minus 56 on each axis.
    PointAt(500, 500);  // past the corner: clamped to (261, 242), snapped to (264, 240)
    Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(264, 240));
    // A corner past the top-left edge is clamped to (0, 0), which is already on the grid.
    PointAt(-50, -50);
    Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(Changes(), 0) << "nothing is reported while dragging";

    PointAt(110, 79);  // corner (100, 70) -> (104, 72)
    Mouse(wxEVT_MOTION);
    // Only the release reports the move, as a single notice.
    Mouse(wxEVT_LEFT_UP);
    EXPECT_FALSE(icon->IsDragging());
    EXPECT_FALSE(icon->HasCapture());
    EXPECT_EQ(icon->GetPosition(), wxPoint(104, 72));
    EXPECT_EQ(Changes(), 1) << "one change notice per drag";
    // The offsets are the icon's centre over the room size. The corner 104 plus 28 gives 132, over
    // 317. The corner 72 plus 28 gives 100, over 298.
    EXPECT_DOUBLE_EQ(icon->GetWidthOffset(), 132.0 / 317.0);
    EXPECT_DOUBLE_EQ(icon->GetHeightOffset(), 100.0 / 298.0);
}

TEST_F(DraggableTest, WithoutSnappingTheIconStaysToThePixel) {
    // With snapping off, the corner is the pointer minus the grip: (63 - 10, 45 - 9) = (53, 36).
    snap_to_grid = false;
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    for (int i = 0; i < 5; ++i)
        Mouse(wxEVT_MOTION);
    PointAt(63, 45);
    Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(53, 36));
    Mouse(wxEVT_LEFT_UP);
}

// The pointer has left the icon by the fifth motion, so no grip is kept. The corner is the pointer
// minus 28: (250 - 28, 60 - 28) = (222, 32), which snaps to (224, 32).
TEST_F(DraggableTest, PointerThatLeftTheIconCentresItUnderThePointer) {
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    for (int i = 0; i < 4; ++i)
        Mouse(wxEVT_MOTION);
    PointAt(250, 60);  // outside the icon by the fifth motion
    Mouse(wxEVT_MOTION);
    // Centre under the pointer: corner (222, 32), snapped to (224, 32).
    EXPECT_EQ(icon->GetPosition(), wxPoint(224, 32));
    Mouse(wxEVT_LEFT_UP);
}

TEST_F(DraggableTest, LosingTheCaptureEndsTheDragWhereItIs) {
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    for (int i = 0; i < 5; ++i)
        Mouse(wxEVT_MOTION);
    PointAt(60, 40);
    Mouse(wxEVT_MOTION);
    // ReleaseMouse here is not followed by a capture-lost event, so the test dispatches one by
    // hand. The drag must end at (48, 32), report once, and ignore later motions.
    icon->ReleaseMouse();
    wxMouseCaptureLostEvent lost(icon->GetId());
    lost.SetEventObject(icon);
    icon->ProcessWindowEvent(lost);
    EXPECT_FALSE(icon->IsDragging());
    EXPECT_EQ(icon->GetPressCounter(), -1);
    EXPECT_EQ(icon->GetPosition(), wxPoint(48, 32));
    EXPECT_EQ(Changes(), 1) << "the scene learns the new place";
    PointAt(200, 200);
    Mouse(wxEVT_MOTION);
    EXPECT_EQ(icon->GetPosition(), wxPoint(48, 32));
}

// Once capture is gone, no number of motions starts a drag, and the press counter is reset.
TEST_F(DraggableTest, DragWithoutCaptureDoesNotStart) {
    PointAt(140, 130);
    Mouse(wxEVT_LEFT_DOWN);
    icon->ReleaseMouse();
    for (int i = 0; i < 6; ++i)
        Mouse(wxEVT_MOTION);
    EXPECT_FALSE(icon->IsDragging());
    EXPECT_EQ(icon->GetPressCounter(), -1);
    EXPECT_EQ(icon->GetPosition(), wxPoint(130, 121));
}

// ---- wheel ----------------------------------------------------------------------------

TEST_F(DraggableTest, WheelTurnsFiveDegreesANotch) {
    // Each event turns by 5 degrees with the angle wrapped. 120 turns backward to 355, -360 turns
    // forward only 5 to 0, and -1 turns forward to 5. Each event sends one notice.
    Wheel(120);
    EXPECT_DOUBLE_EQ(icon->GetAngle(), 355);
    Wheel(-360);  // the size of the turn does not matter
    EXPECT_DOUBLE_EQ(icon->GetAngle(), 0);
    Wheel(-1);
    EXPECT_DOUBLE_EQ(icon->GetAngle(), 5);
    EXPECT_EQ(Changes(), 3);
    EXPECT_EQ(frame->changed_counts.back(), 1);
}

// ---- renaming -------------------------------------------------------------------------

TEST_F(DraggableTest, DoubleClickOpensTheEditorOnTheName) {
    // The editor stays hidden until a double click, and it is 56 wide.
    wxTextCtrl* editor = icon->GetNameEditor();
    EXPECT_FALSE(editor->IsShown());
    EXPECT_EQ(editor->GetSize().x, 56);
    Mouse(wxEVT_LEFT_DCLICK);
    EXPECT_TRUE(editor->IsShown());
    EXPECT_EQ(editor->GetValue(), "Desk");
    // The editor is centred vertically on y = 28, the same 28 that separates the icon's corner
    // from its centre.
    EXPECT_EQ(editor->GetPosition().y, 28 - editor->GetSize().y / 2);
    // The selection is read after pumping. The whole name, characters 0 to 4 of "Desk", is
    // expected to be selected.
    PumpEvents(30);
    long from = 0, to = 0;
    editor->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 4);
    Key(WXK_ESCAPE);
}

TEST_F(DraggableTest, ReturnRenames) {
    Mouse(wxEVT_LEFT_DCLICK);
    icon->GetNameEditor()->ChangeValue("Desk Left");
    Key(WXK_RETURN);
    EXPECT_FALSE(icon->GetNameEditor()->IsShown());
    EXPECT_EQ(icon->GetLocationName(), "Desk Left");
    EXPECT_GE(Changes(), 1);
}

// Only other icons' names are checked, so a new case of the icon's own name is allowed.
TEST_F(DraggableTest, OwnNameInOtherCaseIsAccepted) {
    Mouse(wxEVT_LEFT_DCLICK);
    icon->GetNameEditor()->ChangeValue("DESK");
    Key(WXK_RETURN);
    EXPECT_EQ(icon->GetLocationName(), "DESK");
}

TEST_F(DraggableTest, AnotherIconsNameIsRefusedIgnoringCase) {
    Mouse(wxEVT_LEFT_DCLICK);
    icon->GetNameEditor()->ChangeValue("rEAR");
    // wxTEST_DIALOG expects this message box and answers it. The refused name leaves the old one
    // in place.
    wxTEST_DIALOG(Key(WXK_RETURN), ExpectMessage("That name is already in use by another speaker."));
    EXPECT_EQ(icon->GetLocationName(), "Desk");
    // The editor stays open after a refusal, so Escape closes it.
    Key(WXK_ESCAPE);
}

// Escape throws away the typed text but still sends one notice.
TEST_F(DraggableTest, EscapeKeepsTheNameButReportsTheClose) {
    Mouse(wxEVT_LEFT_DCLICK);
    icon->GetNameEditor()->ChangeValue("Something");
    Key(WXK_ESCAPE);
    EXPECT_FALSE(icon->GetNameEditor()->IsShown());
    EXPECT_EQ(icon->GetLocationName(), "Desk");
    EXPECT_EQ(Changes(), 1);
}

// An empty name closes the editor and keeps the old name.
TEST_F(DraggableTest, EmptyNameNeverReachesTheIcon) {
    Mouse(wxEVT_LEFT_DCLICK);
    icon->GetNameEditor()->ChangeValue("");
    Key(WXK_RETURN);
    EXPECT_FALSE(icon->GetNameEditor()->IsShown());
    EXPECT_EQ(icon->GetLocationName(), "Desk");
}

// An ordinary key leaves the editor open.
TEST_F(DraggableTest, OtherKeysGoToTheEditor) {
    Mouse(wxEVT_LEFT_DCLICK);
    Key('A');
    EXPECT_TRUE(icon->GetNameEditor()->IsShown());
    Key(WXK_ESCAPE);
}

// ---- menus ----------------------------------------------------------------------------

TEST_F(DraggableTest, MenuAddsAppearanceAndDeleteAfterTheBaseItems) {
    // Seven items: the base items, then a separator, Appearance, another separator and Delete.
    // Only item 0 of the base items is checked here.
    auto menu = icon->MakeContextMenu();
    const auto items = menu->GetMenuItems();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0]->GetItemLabelText(), "Detach Speaker");
    EXPECT_TRUE(items[3]->IsSeparator());
    EXPECT_EQ(items[4]->GetItemLabelText(), "Appearance");
    EXPECT_TRUE(items[5]->IsSeparator());
    EXPECT_EQ(items[6]->GetItemLabelText(), "Delete Custom Speaker");
    const auto appearance = items[4]->GetSubMenu()->GetMenuItems();
    ASSERT_EQ(appearance.size(), 2u);
    EXPECT_EQ(appearance[0]->GetItemLabelText(), "Shape");
    EXPECT_EQ(appearance[1]->GetItemLabelText(), "Colors");
}

TEST_F(DraggableTest, ShapeMenuChecksTheCurrentShape) {
    auto menu = icon->MakeContextMenu();
    wxMenuItem* square = FindItem(menu.get(), "Square");
    wxMenuItem* rectangle = FindItem(menu.get(), "Rectangle");
    ASSERT_TRUE(square && rectangle);
    EXPECT_FALSE(square->IsChecked());
    EXPECT_TRUE(rectangle->IsChecked());

    // Picking the shape that is already checked changes nothing and sends no notice. Square
    // switches the shape from 1 to 0 and sends one notice.
    rectangle->GetMenu()->SendEvent(rectangle->GetId());  // the checked one: nothing
    EXPECT_EQ(icon->GetShape(), 1);
    EXPECT_EQ(Changes(), 0);
    square->GetMenu()->SendEvent(square->GetId());
    EXPECT_EQ(icon->GetShape(), 0);
    EXPECT_EQ(Changes(), 1);

    // A rebuilt menu marks the new shape.
    menu = icon->MakeContextMenu();
    EXPECT_TRUE(FindItem(menu.get(), "Square")->IsChecked());
    EXPECT_FALSE(FindItem(menu.get(), "Rectangle")->IsChecked());
}

TEST_F(DraggableTest, ColourMenuShowsSwatchesAndMarksTheCurrentPair) {
    // Items get ids 1000 + index. FindColorPair returns the index of a pair whose two colours
    // match exactly, alpha included, or -1 if none does.
    auto menu = icon->BuildColorMenu();
    const auto items = menu->GetMenuItems();
    ASSERT_EQ(items.size(), 4u);
    const char* labels[] = {"Front", "Wide", "Top", "LFE"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->GetItemLabelText(), labels[i]);
        EXPECT_EQ(items[i]->GetId(), 1000 + static_cast<int>(i));
        EXPECT_TRUE(items[i]->GetBitmap().IsOk()) << labels[i];
    }
    EXPECT_EQ(DraggableSpeaker::FindColorPair(icon->GetColours()), 0);
    EXPECT_EQ(DraggableSpeaker::FindColorPair(ThemeColours::LfeColours), 3);
    SpeakerColours odd{RgbColour{1, 2, 3}, ThemeColours::DarkText};
    EXPECT_EQ(DraggableSpeaker::FindColorPair(odd), -1);
    SpeakerColours translucent{RgbColour{83, 186, 235, 128}, RgbColour{0, 0, 0}};
    EXPECT_EQ(DraggableSpeaker::FindColorPair(translucent), -1) << "alpha counts";

    // The current pair's swatch carries a tick in the label colour; the others do not.
    icon->SetColours(ThemeColours::WideColours);
    menu = icon->BuildColorMenu();
    // Counts the pure white pixels inside a 2-pixel border of a swatch, which is where the tick is
    // drawn.
    auto white_inside = [](const wxBitmap& bmp) {
        const wxImage img = bmp.ConvertToImage();
        int n = 0;
        for (int y = 2; y < img.GetHeight() - 2; ++y)
            for (int x = 2; x < img.GetWidth() - 2; ++x)
                if (img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 255 && img.GetBlue(x, y) == 255)
                    ++n;
        return n;
    };
    const auto marked = menu->GetMenuItems();
    EXPECT_GT(white_inside(marked[1]->GetBitmap()), 3) << "Wide, worn now: white tick";
    EXPECT_EQ(white_inside(marked[3]->GetBitmap()), 0) << "LFE, white label but not worn";

    // 1003 is LFE. Choosing a pair always repaints and reports, even when it is already worn.
    menu->SendEvent(1003);
    EXPECT_EQ(DraggableSpeaker::FindColorPair(icon->GetColours()), 3);
    EXPECT_EQ(Changes(), 1);
    menu->SendEvent(1003);  // already worn: still repainted and reported
    EXPECT_EQ(Changes(), 2);
}

TEST_F(DraggableTest, DeleteWaitsUntilTheMenuHandlerHasReturned) {
    // A fake speaker is attached so the test can check it loses its subscriber when the icon is
    // deleted.
    FakeSpeaker spk("ID-1", "10.0.0.5");
    frame->clients.push_back(&spk);
    icon->SetSpeaker(&spk);
    PumpEvents(30);
    frame->changed_counts.clear();

    bool destroyed = false;
    icon->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        destroyed = true;
        e.Skip();
    });
    auto menu = icon->MakeContextMenu();
    // The handler unsubscribes the speaker at once but does not destroy the icon during the call.
    menu->SendEvent(FindItem(menu.get(), "Delete Custom Speaker")->GetId());
    EXPECT_FALSE(destroyed) << "the icon outlives its own menu handler";
    EXPECT_EQ(spk.SubscriberCount(), 0u);
    // The menu is freed before pumping. The icon is then expected to be destroyed within the
    // PumpUntil bound, leaving only other.
    menu.reset();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return destroyed; }, 2000));
    EXPECT_EQ(room->GetSpeakers().size(), 1u);
    EXPECT_EQ(room->GetSpeakers().front(), other);
    EXPECT_GE(Changes(), 1);
    EXPECT_EQ(frame->changed_counts.back(), 1);
    // icon is cleared so TearDown does not touch a destroyed window, and clients is cleared
    // because spk is a local.
    icon = nullptr;
    frame->clients.clear();
}

// other has no speaker attached, yet deleting it still removes it and sends a notice.
TEST_F(DraggableTest, DeletingAnEmptyLocationIsReportedToo) {
    auto menu = other->MakeContextMenu();
    menu->SendEvent(FindItem(menu.get(), "Delete Custom Speaker")->GetId());
    menu.reset();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return room->GetSpeakers().size() == 1; }, 2000));
    EXPECT_EQ(Changes(), 1);
}

TEST_F(DraggableTest, NewLocationsGetTheNextId) {
    // The new icon takes the next id after the existing ones and is named "New 1". Its corner is
    // 0.1 of the room minus 28, truncated: 31.7 becomes 3 and 29.8 becomes 1.
    VisualizedSpeaker* added = room->AddSpeaker(Place(room->MakeUniqueName(), 0.1, 0.1), true);
    EXPECT_EQ(added->GetId(), 1003);
    EXPECT_EQ(added->GetLocationName(), "New 1");
    EXPECT_NE(dynamic_cast<DraggableSpeaker*>(added), nullptr);
    EXPECT_EQ(added->GetPosition(), wxPoint(3, 1));  // 31.7-28, 29.8-28
}

// The same drag with the real pointer: press, move and release through the X server.
TEST_F(DraggableTest, RealPointerDragsAndSnaps) {
    // This test uses the real pointer. TearDown restores the same source.
    DraggableSpeaker::pointer_position = [] { return wxGetMousePosition(); };
    frame->Raise();
    PumpEvents(50);
    wxUIActionSimulator sim;
    const wxPoint grip = icon->ClientToScreen(wxPoint(10, 9));  // icon at (130, 121)
    sim.MouseMove(grip);
    PumpEvents(50);
    sim.MouseDown();
    PumpEvents(50);
    // Small steps first, so the pointer is still over the icon when the drag starts (grip
    // about (4..6, 9) whichever motion event comes fifth), then away.
    for (int i = 1; i <= 6; ++i) {
        sim.MouseMove(grip + wxPoint(-i, 0));
        PumpEvents(20);
    }
    for (int i = 1; i <= 4; ++i) {
        // The last step moves the pointer to grip + (-80, -60), which is (60, 70) in the room.
        sim.MouseMove(grip + wxPoint(-6 - 74 * i / 4, -60 * i / 4));
        PumpEvents(20);
    }
    // The release ends the drag and gives exactly one notice. The corner 55 rounds to 56 and 61
    // rounds to 64.
    sim.MouseUp();
    PumpEvents(100);
    // Pointer at (60, 70) in the room: corner about (55, 61), snapped to (56, 64).
    EXPECT_EQ(icon->GetPosition(), wxPoint(56, 64));
    EXPECT_FALSE(icon->HasCapture());
    EXPECT_FALSE(icon->IsDragging());
    EXPECT_EQ(Changes(), 1);
}
