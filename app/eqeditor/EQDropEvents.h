#pragma once
// Events a band handle queues to the EQ panel: the band cleared from its menu, the pointer
// moved during a drag, a drag started or ended.
#include <wx/event.h>
#include <wx/gdicmn.h>

class EQDropEvent;
class EQDropMoveEvent;
class EQDropDragStartEvent;

wxDECLARE_EVENT(EQCleared, EQDropEvent);
wxDECLARE_EVENT(EQMoved, EQDropMoveEvent);
wxDECLARE_EVENT(EQDragStart, EQDropDragStartEvent);

// "Clear" chosen in the handle's menu for band `index` (0..7).
class EQDropEvent : public wxEvent {
public:
    explicit EQDropEvent(int index);
    wxEvent* Clone() const override { return new EQDropEvent(*this); }
    int GetIndex() const { return index; }

protected:
    int index;
};

// The pointer moved to `pos` (plot coordinates) while band `index` is dragged.
class EQDropMoveEvent : public EQDropEvent {
public:
    EQDropMoveEvent(int index, wxPoint pos);
    EQDropMoveEvent(const EQDropMoveEvent& other);
    wxEvent* Clone() const override { return new EQDropMoveEvent(*this); }
    wxPoint GetPos() const { return pos; }

private:
    wxPoint pos;
};

// A drag of band `index` started (`dragging` true) or ended (false).
class EQDropDragStartEvent : public EQDropEvent {
public:
    EQDropDragStartEvent(int index, bool dragging);
    EQDropDragStartEvent(const EQDropDragStartEvent& other);
    wxEvent* Clone() const override { return new EQDropDragStartEvent(*this); }
    bool IsDragging() const { return dragging; }

private:
    bool dragging;
};
