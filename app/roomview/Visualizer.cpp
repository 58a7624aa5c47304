/*
 * Keeps the room's icon windows in a list and stands between them, the drag-and-drop machinery and
 * the parent window. Icons come from a layout through SetSpeakers and AddSpeaker, which bind each
 * icon's clicks and drops to handlers here. Whatever names a speaker (a ground drop, a click, a
 * drop on an icon) is checked against the client list again after a CallAfter or a modal question,
 * before it takes effect. The Add button, the drag answers over the ground and the context menu
 * all depend on whether "Add" is shown.
 */
#include "app/roomview/Visualizer.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/graphics.h>
#include <wx/menu.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "app/model/UiStrings.h"
#include "app/roomview/DraggableSpeaker.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/SpeakerDropEvent.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/VisualizerChangedEvent.h"
#include "app/roomview/geometry/RoomGeometry.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/YButton.h"

bool snap_to_grid = true;

// Takes drops on the room's ground, only in the custom layout.
class VisualizerDropTarget : public HeldSpeakerDropTarget {
public:
    explicit VisualizerDropTarget(Visualizer* room) : room(room) {}
    ~VisualizerDropTarget() override = default;

    // Answering wxDragNone outside the custom layout shows the no-drop cursor over the ground.
    wxDragResult OnEnter(wxCoord, wxCoord, wxDragResult def) override { return Answer(def); }
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override { return Answer(def); }

    // x and y are in the room's client coordinates, so a drop at (100, 75) in a 400 x 300 room
    // becomes width 0.25, height 0.25. Returning true for a gone speaker accepts the drop but
    // places nothing.
    bool OnDropSpeaker(wxCoord x, wxCoord y, const HeldSpeaker& speaker) override {
        // A speaker that went during the drag is not placed, nor one listed at its address since.
        if (!room->IsClientListed(speaker)) {
            QVR_LOG_DEBUG("Dropped speaker has gone; no location added.");
            return true;
        }
        const wxSize cs = room->GetClientSize();
        const auto f = roomview::DropFractions({x, y}, {cs.x, cs.y});
        if (!f)
            return false;  // a room without a size has no place to put it
        room->DeliverSpeakerAdded(speaker, f->height_offset, f->width_offset);
        return true;
    }

private:
    wxDragResult Answer(wxDragResult def) const { return room->IsAddAllowed() ? def : wxDragNone; }

    Visualizer* room;
};

Visualizer::Visualizer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       const ClientList* client_list)
    : wxWindow(parent, id, pos, size, 0, "panel"), client_list(client_list) {
    // OnPaint clears the whole ground itself; this style stops wx from erasing it first, which
    // wxAutoBufferedPaintDC requires.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetDropTarget(new VisualizerDropTarget(this));
    // For a 400 x 300 room AddButtonOrigin gives (356, 272), leaving the 32 x 16 button 12 pixels
    // from the right and bottom edges.
    const roomview::IntPoint at = roomview::AddButtonOrigin({size.x, size.y});
    add_button = new YButton(this, wxID_ANY, "Add", wxPoint(at.x, at.y),
                             wxSize(roomview::kAddButtonSize.w, roomview::kAddButtonSize.h));
    // The button paints through a buffered DC, which wants the paint background style.
    add_button->SetBackgroundStyle(wxBG_STYLE_PAINT);
    add_button->Hide();
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &Visualizer::OnPaint, this);
    Bind(wxEVT_SIZE, &Visualizer::OnSize, this);
    Bind(wxEVT_CONTEXT_MENU, &Visualizer::OnContextMenu, this);
    add_button->Bind(wxEVT_BUTTON, &Visualizer::OnAddSpeaker, this);
    // Icons report their changes here, each with its own window id.
    Bind(EVT_VISUALIZER_CHANGED, &Visualizer::OnSpeakerChanged, this);
}

// The icons are child windows that the wxWindow base destructor destroys after this list member is
// already gone; unbinding here keeps OnSpeakerDestroyed from reaching the list then.
Visualizer::~Visualizer() {
    for (VisualizedSpeaker* icon : speakers)
        icon->Unbind(wxEVT_DESTROY, &Visualizer::OnSpeakerDestroyed, this);
    speakers.clear();
}

void Visualizer::SetSpeakers(const StandardLayout& layout) {
    for (const SpeakerPosInfo& record : layout.speakers)
        AddSpeaker(record, layout.AllowAdd);
    add_button->Show(layout.AllowAdd);
}

void Visualizer::ClearSpeakers() {
    // Unbinding before Destroy keeps OnSpeakerDestroyed from removing entries from the list this
    // loop walks; the list is emptied in one go afterwards.
    for (VisualizedSpeaker* icon : speakers) {
        icon->Unbind(wxEVT_DESTROY, &Visualizer::OnSpeakerDestroyed, this);
        icon->Destroy();
    }
    speakers.clear();
}

VisualizedSpeaker* Visualizer::AddSpeaker(const SpeakerPosInfo& record, bool draggable) {
    const wxSize cs = GetClientSize();
    // Width fraction first: in a 400 x 300 room, 0.5 and 0.5 put the 56 x 56 icon's top-left
    // corner at (172, 122).
    const roomview::IntPoint at = roomview::IconOrigin({cs.x, cs.y}, record.WidthOffset, record.HeightOffset);
    const int id = roomview::kFirstIconId + static_cast<int>(speakers.size());
    const wxPoint pos(at.x, at.y);
    const wxSize size(roomview::kIconSize.w, roomview::kIconSize.h);
    VisualizedSpeaker* icon = nullptr;
    if (draggable) {
        icon = new DraggableSpeaker(record, this, id, pos, size);
        // Only draggable icons are bound for destruction, so only their removal shrinks the list
        // and tells the parent.
        icon->Bind(wxEVT_DESTROY, &Visualizer::OnSpeakerDestroyed, this);
    } else {
        icon = new VisualizedSpeaker(record, this, id, pos, size);
    }
    speakers.push_back(icon);
    // Bound after the icon's own handlers, so the room view sees a press first.
    icon->Bind(wxEVT_LEFT_DOWN, &Visualizer::OnSpeakerClicked, this);
    icon->Bind(EVT_VSPEAKER_DROP, &Visualizer::OnSpeakerDropped, this);
    // "Add" stays above the icons.
    add_button->Raise();
    return icon;
}

// Names are gathered in list order; with "New 1" and "New 3" present the result is "New 2".
std::string Visualizer::MakeUniqueName() const {
    std::vector<std::string> names;
    for (const VisualizedSpeaker* icon : speakers)
        names.push_back(icon->GetLocationName());
    return roomview::MakeUniqueName(names);
}

VisualizedSpeaker* Visualizer::FindSpeaker(const ISpeakerClient* client) const {
    for (VisualizedSpeaker* icon : speakers)
        if (icon->GetSpeaker() == client)
            return icon;
    return nullptr;
}

// Without a client list nothing counts as listed, so every drop or click that names a speaker is
// dropped.
bool Visualizer::IsClientListed(const HeldSpeaker& speaker) const {
    return client_list && FindHeld(*client_list, speaker) != nullptr;
}

bool Visualizer::AllSpeakersAssigned() const {
    return std::all_of(speakers.begin(), speakers.end(),
                       [](const VisualizedSpeaker* icon) { return icon->IsSpeakerAssigned(); });
}

// The null check keeps a null client from selecting every icon whose GetSpeaker is also null.
void Visualizer::SelectSpeaker(const ISpeakerClient* client) {
    for (VisualizedSpeaker* icon : speakers)
        icon->SetSelected(client != nullptr && icon->GetSpeaker() == client);
}

void Visualizer::RefreshSpeaker(const ISpeakerClient* client) {
    if (VisualizedSpeaker* icon = FindSpeaker(client))
        icon->Refresh(false);
}

void Visualizer::RefreshSpeakerIcons(const ISpeakerClient* client) {
    for (VisualizedSpeaker* icon : speakers)
        if (client && icon->GetSpeaker() == client)
            icon->Refresh(false);
}

void Visualizer::AskUnknownStates(ISpeakerClient* client) {
    if (states_asker && client)
        states_asker(client);
}

bool Visualizer::IsAddAllowed() const {
    return add_button->IsShown();
}

bool Visualizer::IsListedIcon(const VisualizedSpeaker* icon) const {
    return std::find(speakers.begin(), speakers.end(), icon) != speakers.end();
}

void Visualizer::OnPaint(wxPaintEvent&) {
    // Everything is drawn into a buffer and the ground cleared to white; if no graphics context
    // can be made, the room stays plain white without its dot.
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    const wxSize cs = GetClientSize();
    // In a 400 x 300 room the 24-pixel dot's square starts at (188, 138).
    const roomview::IntRect dot = roomview::CentreDotRect({cs.x, cs.y});
    gc->SetPen(*wxBLACK_PEN);
    gc->SetBrush(*wxBLACK_BRUSH);
    gc->DrawEllipse(dot.x, dot.y, dot.w, dot.h);
}

void Visualizer::OnSize(wxSizeEvent& event) {
    // "Add" keeps to the bottom-right corner when the main window's sizer stretches us.
    const wxSize size = GetSize();
    const roomview::IntPoint at = roomview::AddButtonOrigin({size.x, size.y});
    add_button->Move(at.x, at.y);
    Refresh();
    event.Skip();
}

std::unique_ptr<wxMenu> Visualizer::MakeContextMenu() {
    if (!IsAddAllowed())
        return nullptr;
    auto menu = std::make_unique<wxMenu>();
    wxMenuItem* item = menu->AppendCheckItem(wxID_ANY, "Snap to grid",
                                             "In the custom layout, speakers will snap to grid locations.");
    item->Check(snap_to_grid);
    menu->Bind(wxEVT_MENU, &Visualizer::OnSnapToGrid, this, item->GetId());
    return menu;
}

void Visualizer::OnContextMenu(wxContextMenuEvent&) {
    QVR_LOG_DEBUG(std::string("Context menu ") + (IsAddAllowed() ? "1" : "0"));
    if (auto menu = MakeContextMenu())
        PopupMenu(menu.get());
}

void Visualizer::OnSnapToGrid(wxCommandEvent&) {
    // Flips rather than reads the item, relying on the check mark having shown the current value.
    snap_to_grid = !snap_to_grid;
}

void Visualizer::OnAddSpeaker(wxCommandEvent&) {
    // A new location goes where it covers no other, nor "Add" itself; at one tenth of the room
    // when that is free. A room with no free place left takes it there all the same.
    std::vector<roomview::IntRect> taken;
    for (const VisualizedSpeaker* icon : speakers) {
        const wxRect r = icon->GetRect();
        taken.push_back({r.x, r.y, r.width, r.height});
    }
    const wxRect add = add_button->GetRect();
    taken.push_back({add.x, add.y, add.width, add.height});
    const wxSize cs = GetClientSize();
    const roomview::Fractions corner{0.1, 0.1};
    // FreeSpot gives nothing when the room has no size or no free place, and the corner fractions
    // are used instead.
    const roomview::Fractions at = roomview::FreeSpot(taken, {cs.x, cs.y}, corner).value_or(corner);
    // An empty HeldSpeaker has no client, so DeliverSpeakerAdded skips its gone-check and the
    // parent gets a location with no speaker.
    DeliverSpeakerAdded(HeldSpeaker{}, at.height_offset, at.width_offset);
}

void Visualizer::DeliverSpeakerAdded(const HeldSpeaker& speaker, double height_offset, double width_offset) {
    // The speaker is captured by value and checked only when the deferred call runs, since the
    // drop's own event may still be in progress and the speaker may have gone meanwhile.
    CallAfter([this, speaker, height_offset, width_offset] {
        if (speaker.client && !IsClientListed(speaker)) {
            QVR_LOG_DEBUG("Dropped speaker has gone; no location added.");
            return;
        }
        VSpeakerAddedEvent event(GetId(), height_offset, width_offset, speaker);
        event.SetEventObject(this);
        if (wxWindow* parent = GetParent())
            parent->GetEventHandler()->ProcessEvent(event);
    });
}

void Visualizer::OnSpeakerClicked(wxMouseEvent& event) {
    // The icon's own press handler (drag start) runs after this one.
    event.Skip();
    auto* pressed = dynamic_cast<VisualizedSpeaker*>(event.GetEventObject());
    if (!pressed)
        return;
    for (VisualizedSpeaker* icon : speakers)
        icon->SetSelected(icon == pressed);
    // The hold is taken now; a pressed icon with no speaker yields a hold without client, which
    // passes unchecked as a selection of none.
    const HeldSpeaker speaker = Hold(pressed->GetSpeaker());
    CallAfter([this, speaker] {
        if (speaker.client && !IsClientListed(speaker)) {
            QVR_LOG_DEBUG("Clicked speaker has gone; selection dropped.");
            return;
        }
        VSpeakerSelectedEvent selected(speaker);
        selected.SetEventObject(this);
        ProcessWindowEvent(selected);
    });
}

void Visualizer::OnSpeakerDropped(SpeakerDropEvent& event) {
    const SpeakerDropInfo info = event.info;
    ISpeakerClient* const client = info.speaker.client;
    QVR_LOG_DEBUG("Dropped, client is 0x" + qvr::FormatPointer(client));
    if (!IsListedIcon(info.icon) || !IsClientListed(info.speaker)) {
        QVR_LOG_DEBUG("Dropped speaker or its location has gone; nothing assigned.");
        return;
    }
    VisualizedSpeaker* holder = FindSpeaker(client);
    if (holder && holder != info.icon) {
        const int answer =
            ShowMessageBox(UiStrings::MsgSpeakerAlreadyConnected, wxYES_NO | wxICON_QUESTION, this);
        if (answer != wxYES)
            return;
        // The question ran a modal loop: look again before touching anything.
        if (!IsListedIcon(info.icon) || !IsClientListed(info.speaker)) {
            QVR_LOG_DEBUG("Dropped speaker or its location went during the question; nothing assigned.");
            return;
        }
        // Looked up afresh, since the earlier holder may have been removed or reassigned during
        // the question.
        holder = FindSpeaker(client);
        if (holder && holder != info.icon) {
            // The first other holder is emptied and unselected before the dropped-on icon takes
            // the speaker.
            holder->SetSpeaker(nullptr, VisualizedSpeaker::DiscardId);
            holder->SetSelected(false);
        }
    }
    info.icon->SetSpeaker(client, VisualizedSpeaker::DiscardId);
}

void Visualizer::OnSpeakerChanged(wxCommandEvent&) {
    // Queued, not processed, with the parent as event object; the event's live count lets the
    // parent handle only the last of a burst.
    if (wxWindow* parent = GetParent())
        wxQueueEvent(parent, new VisualizerChangedEvent(GetId(), parent));
}

void Visualizer::OnSpeakerDestroyed(wxWindowDestroyEvent& event) {
    event.Skip();
    const wxObject* gone = event.GetEventObject();
    const auto before = speakers.size();
    speakers.remove_if([gone](VisualizedSpeaker* icon) {
        // Both sides are compared as wxObject pointers, going through wxWindow so the icon's
        // address matches the event object wx reports.
        return static_cast<wxObject*>(static_cast<wxWindow*>(icon)) == gone;
    });
    // A deleted location changes the scene even when it held no speaker.
    if (speakers.size() != before && !IsBeingDeleted())
        if (wxWindow* parent = GetParent())
            wxQueueEvent(parent, new VisualizerChangedEvent(GetId(), parent));
}
