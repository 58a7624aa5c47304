/*
 * Defines the three handle event types. Every subclass first passes through the base constructor,
 * which stamps EQCleared, and then switches to its own type.
 */
#include "app/eqeditor/EQDropEvents.h"

wxDEFINE_EVENT(EQCleared, EQDropEvent);
wxDEFINE_EVENT(EQMoved, EQDropMoveEvent);
wxDEFINE_EVENT(EQDragStart, EQDropDragStartEvent);

EQDropEvent::EQDropEvent(int index) : wxEvent(0, EQCleared), index(index) {}

EQDropMoveEvent::EQDropMoveEvent(int index, wxPoint pos) : EQDropEvent(index), pos(pos) {
    SetEventType(EQMoved);
}

EQDropMoveEvent::EQDropMoveEvent(const EQDropMoveEvent& other) : EQDropEvent(other), pos(other.pos) {
    // A copy keeps the type it was copied from. The assert catches a Clone of an object that is
    // not an EQMoved event.
    wxASSERT(GetEventType() == EQMoved);
}

EQDropDragStartEvent::EQDropDragStartEvent(int index, bool dragging)
    : EQDropEvent(index), dragging(dragging) {
    SetEventType(EQDragStart);
}

EQDropDragStartEvent::EQDropDragStartEvent(const EQDropDragStartEvent& other)
    : EQDropEvent(other), dragging(other.dragging) {
    wxASSERT(GetEventType() == EQDragStart);
}
