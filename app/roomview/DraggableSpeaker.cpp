/*
 * Implements the custom-layout speaker icon the user moves, turns, renames, restyles and deletes
 * in the room view. A left press captures the mouse and counts; when the press counter reports a
 * drag, StartDrag records where the icon was grabbed, and each later motion moves it through
 * DragPosition. A release or a lost capture ends the drag and posts a change event. A double click
 * shows the hidden name editor over the icon: Enter checks the name through VSValidator, and
 * Escape or losing focus just closes it. The context menu adds shape, colour and delete entries
 * after the base class's items.
 */
#include "app/roomview/DraggableSpeaker.h"

#include <exception>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/roomview/MenuItemImage.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"

// Static and replaceable, so every icon reads the pointer through the same function; by default it
// reads the system mouse.
std::function<wxPoint()> DraggableSpeaker::pointer_position = [] { return wxGetMousePosition(); };

namespace {

constexpr int kEditorHeight = 22;
constexpr int kSwatchSize = 16;

// A colour menu entry's picture: the body colour with a frame, and a tick in the label colour
// on the entry that the icon wears now. GTK cannot draw a menu item itself, so the picture
// carries the colours and the mark.
wxBitmap ColourSwatch(const SpeakerColours& pair, bool current) {
    // A 32-bit bitmap of kSwatchSize x kSwatchSize pixels.
    wxBitmap bmp(kSwatchSize, kSwatchSize, 32);
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        // Without a graphics context the swatch stays plain white.
        if (gc) {
            gc->SetPen(wxPen(ThemeColours::Black, 1));
            gc->SetBrush(wxBrush(ToWxColour(pair[FgColor])));
            // The half-pixel offset centres the 1-pixel pen on pixel rows, so the frame from 0.5
            // to 15.5 stays sharp and inside the 16x16 bitmap.
            gc->DrawRectangle(0.5, 0.5, kSwatchSize - 1, kSwatchSize - 1);
            if (current) {
                // The tick is stroked in the pair's BgColor entry over the FgColor fill, with a
                // 2-pixel pen.
                gc->SetPen(wxPen(ToWxColour(pair[BgColor]), 2));
                wxGraphicsPath tick = gc->CreatePath();
                tick.MoveToPoint(3.5, 8.5);
                tick.AddLineToPoint(6.5, 11.5);
                tick.AddLineToPoint(12.5, 4.5);
                gc->StrokePath(tick);
            }
        }
        // The bitmap is released from the memory DC before it is returned.
        dc.SelectObject(wxNullBitmap);
    }
    return bmp;
}

}  // namespace

// Gathers the location names of every icon in the room, noting the position of this icon's own
// name so that NameTakenByOther can leave it out.
bool VSValidator::Validate(wxWindow*) {
    auto* editor = dynamic_cast<wxTextCtrl*>(GetWindow());
    // A validator attached to anything other than a text control accepts every value.
    if (!editor)
        return true;
    const std::wstring candidate = editor->GetValue().ToStdWstring();
    std::vector<std::wstring> names;
    // Keeps its largest value if the owner is not found among the room's icons.
    std::size_t owner_index = static_cast<std::size_t>(-1);
    for (const VisualizedSpeaker* icon : room.GetSpeakers()) {
        if (icon == &owner)
            owner_index = names.size();
        names.push_back(FromUtf8(icon->GetLocationName()).ToStdWstring());
    }
    return !roomview::NameTakenByOther(names, owner_index, candidate);
}

DraggableSpeaker::DraggableSpeaker(const SpeakerPosInfo& record, Visualizer* parent, wxWindowID id,
                                   const wxPoint& pos, const wxSize& size)
    : VisualizedSpeaker(record, parent, id, pos, size) {
    // The editor is created hidden and as wide as the icon; its validator holds references to the
    // room and to this icon.
    name_edit =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(size.x, kEditorHeight),
                       wxTE_CENTRE | wxTE_PROCESS_ENTER, VSValidator(*parent, *this), "text");
    name_edit->Hide();
    Bind(wxEVT_LEFT_DOWN, &DraggableSpeaker::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &DraggableSpeaker::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &DraggableSpeaker::OnLeftDClick, this);
    Bind(wxEVT_MOTION, &DraggableSpeaker::OnMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &DraggableSpeaker::OnMouseWheel, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DraggableSpeaker::OnCaptureLost, this);
    Bind(wxEVT_IDLE, &DraggableSpeaker::OnIdle, this);
    name_edit->Bind(wxEVT_KILL_FOCUS, &DraggableSpeaker::OnEditKillFocus, this);
    name_edit->Bind(wxEVT_KEY_DOWN, &DraggableSpeaker::OnEditKeyDown, this);
}

DraggableSpeaker::~DraggableSpeaker() {
    // The capture taken on a press is released if the icon is destroyed while still holding it.
    if (HasCapture())
        ReleaseMouse();
}

bool DraggableSpeaker::IsSnapToGrid() const {
    return snap_to_grid;
}

// ---- dragging -------------------------------------------------------------------------

void DraggableSpeaker::OnLeftDown(wxMouseEvent&) {
    // Captures stack in wxWidgets, so a second press without a release must not capture again.
    if (!HasCapture())
        CaptureMouse();
    counter.Press();
}

void DraggableSpeaker::OnMotion(wxMouseEvent&) {
    // The counter decides when a press has moved far enough to become a drag; after that, every
    // motion moves the icon.
    if (counter.Motion())
        StartDrag();
    if (dragging)
        MoveToPointer(pointer_position());
}

void DraggableSpeaker::StartDrag() {
    QVR_LOG_DEBUG("Start dragging");
    if (!HasCapture()) {
        QVR_LOG_DEBUG("Tried to start drag but window has not captured the mouse.");
        // Without capture no drag starts, and the counter is cleared so the next press counts from
        // zero.
        counter.Reset();
        return;
    }
    dragging = true;
    const wxPoint pointer = pointer_position();
    const wxPoint origin = ClientToScreen(wxPoint(0, 0));
    const wxSize size = GetSize();
    // The grab offset keeps the pointer at the same spot on the icon while it moves; if the
    // pointer is outside the icon, the icon jumps to it at once.
    const roomview::Grab grab =
        roomview::GrabOffset({pointer.x, pointer.y}, {origin.x, origin.y}, {size.x, size.y});
    grab_offset = wxPoint(grab.offset.x, grab.offset.y);
    if (grab.outside)
        MoveToPointer(pointer);
}

void DraggableSpeaker::MoveToPointer(const wxPoint& p) {
    wxWindow* room = GetParent();
    const wxSize room_size = room->GetSize();
    const wxSize size = GetSize();
    const wxPoint room_origin = room->ClientToScreen(wxPoint(0, 0));
    // DragPosition turns the screen point, less the grab offset, into room coordinates, using both
    // sizes and the snapping flag.
    const roomview::IntPoint at =
        roomview::DragPosition({p.x, p.y}, {grab_offset.x, grab_offset.y}, {room_origin.x, room_origin.y},
                               {size.x, size.y}, {room_size.x, room_size.y}, IsSnapToGrid());
    Move(at.x, at.y);
}

wxPoint DraggableSpeaker::SnapToGrid(const wxPoint& p) const {
    // When snapping is off, the point comes back unchanged.
    if (!IsSnapToGrid())
        return p;
    const roomview::IntPoint s = roomview::SnapPoint({p.x, p.y});
    return wxPoint(s.x, s.y);
}

void DraggableSpeaker::EndDrag() {
    dragging = false;
    counter.Reset();
}

void DraggableSpeaker::OnLeftUp(wxMouseEvent&) {
    QVR_LOG_DEBUG("Mouse released, dragging " + std::to_string(dragging ? 1 : 0) + ", counter " +
                  std::to_string(counter.Value()));
    // Read before EndDrag clears it, so a plain click without a drag posts no change.
    const bool was_dragging = dragging;
    EndDrag();
    if (was_dragging)
        PostChangedEvent();
    if (HasCapture())
        ReleaseMouse();
}

void DraggableSpeaker::OnCaptureLost(wxMouseCaptureLostEvent&) {
    QVR_LOG_DEBUG("Capture lost");
    const bool was_dragging = dragging;
    EndDrag();
    // The icon stays where the drag left it; the scene must learn that place.
    if (was_dragging)
        PostChangedEvent();
}

void DraggableSpeaker::OnMouseWheel(wxMouseEvent& event) {
    const int rotation = event.GetWheelRotation();
    // WheelAngle derives the new angle from the current one and the wheel rotation; a rotation of
    // zero still sets the angle but posts nothing.
    SetRotationAngle(roomview::WheelAngle(GetAngle(), rotation));
    if (rotation != 0)
        PostChangedEvent();
}

// ---- renaming -------------------------------------------------------------------------

void DraggableSpeaker::OnLeftDClick(wxMouseEvent&) {
    name_edit->SetValue(FromUtf8(GetLocationName()));
    const int h = GetSize().y;
    const int eh = name_edit->GetSize().y;
    // Centres the editor vertically and keeps its x: for an icon 60 high and an editor 22 high, y
    // = 30 - 11 = 19.
    name_edit->Move(name_edit->GetPosition().x, h / 2 - eh / 2);
    name_edit->Show();
    // Selecting the text is left to OnIdle, after the focus change has been handled.
    select_all_pending = true;
    name_edit->SetFocus();
}

void DraggableSpeaker::OnIdle(wxIdleEvent& event) {
    // Skipped first so that other idle handlers still run.
    event.Skip();
    if (select_all_pending) {
        select_all_pending = false;
        name_edit->SelectAll();
    }
}

void DraggableSpeaker::CloseEditor() {
    // Hiding the focused editor can bring a kill-focus event and a second call; this check makes
    // it post a single change.
    if (!name_edit->IsShown())
        return;
    name_edit->Hide();
    PostChangedEvent();
}

void DraggableSpeaker::OnEditKillFocus(wxFocusEvent& event) {
    event.Skip();
    CloseEditor();
}

void DraggableSpeaker::OnEditKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            CloseEditor();
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: {
            // When the name is taken, a message is shown and the editor stays open for another
            // try.
            wxValidator* validator = name_edit->GetValidator();
            if (validator && !validator->Validate(this)) {
                ShowMessageBox("That name is already in use by another speaker.", wxOK | wxICON_ERROR, this);
                return;
            }
            const std::string new_name = ToUtf8(name_edit->GetValue());
            // An empty name would leave the location unnamed: keep the old one.
            if (!new_name.empty())
                SetVisualizedName(new_name);
            CloseEditor();
            return;
        }
        default:
            // Every other key goes on to the editor, so typing works normally.
            event.Skip();
    }
}

// ---- menu -----------------------------------------------------------------------------

std::array<ColorPair, 4> DraggableSpeaker::GetColorPairs() {
    // The order sets both the menu order and the ids: pair i gets id kFirstColourId + i.
    return {{{&UiStrings::ColoursFront, ThemeColours::FrontColours},
             {&UiStrings::ColoursWide, ThemeColours::WideColours},
             {&UiStrings::ColoursTop, ThemeColours::TopColours},
             {&UiStrings::ColoursLfe, ThemeColours::LfeColours}}};
}

// When the icon's colours match none of the pairs, -1 comes back and no swatch is ticked.
int DraggableSpeaker::FindColorPair(const SpeakerColours& colours) {
    const auto pairs = GetColorPairs();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].colours == colours)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<wxMenu> DraggableSpeaker::BuildColorMenu() {
    auto menu = std::make_unique<wxMenu>();
    const auto pairs = GetColorPairs();
    const int current = FindColorPair(GetColours());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The ids run from 1000 to 1003 for the four pairs.
        const int id = kFirstColourId + static_cast<int>(i);
        auto* item = new wxMenuItem(menu.get(), id, *pairs[i].label);
        item->SetBitmap(ColourSwatch(pairs[i].colours, static_cast<int>(i) == current));
        menu->Append(item);
        ShowMenuItemImageAlways(item);
        menu->Bind(
            wxEVT_MENU, [this, id](wxCommandEvent&) { OnColorMenu(id - kFirstColourId); }, id);
    }
    return menu;
}

void DraggableSpeaker::OnColorMenu(int index) {
    QVR_LOG_DEBUG("Selected id " + std::to_string(index + kFirstColourId));
    const auto pairs = GetColorPairs();
    // An index outside the four pairs is ignored, with no change posted.
    if (index < 0 || index >= static_cast<int>(pairs.size()))
        return;
    SetColours(pairs[static_cast<std::size_t>(index)].colours);
    PostChangedEvent();
}

void DraggableSpeaker::AddContextMenuItems(wxMenu* menu) {
    VisualizedSpeaker::AddContextMenuItems(menu);
    menu->AppendSeparator();

    auto* shape_menu = new wxMenu;
    wxMenuItem* square = shape_menu->AppendCheckItem(wxID_ANY, UiStrings::ShapeSquare);
    // Shape 0 is the square and shape 1 the rectangle; the item for the current shape is checked.
    square->Check(GetShape() == 0);
    wxMenuItem* rectangle = shape_menu->AppendCheckItem(wxID_ANY, UiStrings::ShapeRectangle);
    rectangle->Check(GetShape() == 1);
    shape_menu->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SetShape(0); }, square->GetId());
    shape_menu->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SetShape(1); }, rectangle->GetId());

    auto* appearance = new wxMenu;
    appearance->AppendSubMenu(shape_menu, UiStrings::Shape);
    // release() hands the colour menu over to the appearance menu as a submenu.
    appearance->AppendSubMenu(BuildColorMenu().release(), UiStrings::Colors);
    menu->AppendSubMenu(appearance, UiStrings::Appearance);

    menu->AppendSeparator();
    wxMenuItem* del = menu->Append(wxID_ANY, UiStrings::DeleteCustomSpeaker);
    menu->Bind(wxEVT_MENU, &DraggableSpeaker::OnDeleteSpeaker, this, del->GetId());
}

void DraggableSpeaker::OnDeleteSpeaker(wxCommandEvent&) {
    // Ignores a second delete while the first is waiting for the menu to return.
    if (delete_pending)
        return;
    delete_pending = true;
    SetSpeaker(nullptr, DiscardId);
    // Hidden at once, so the icon vanishes before it is destroyed.
    Hide();
    // This handler runs inside the icon's own pop-up menu: the icon must outlive it, so the
    // window goes once the menu has returned.
    CallAfter([this] { Destroy(); });
}
