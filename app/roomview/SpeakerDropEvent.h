#pragma once
// A speaker was dropped on a room-view icon. Queued to the icon and handled by the room view,
// which first checks that it still has that very speaker (its hold): the speaker may have left
// between the drop and the handling, and another have come at its address. The record travels
// inside the event, so an event dropped unhandled (its icon destroyed first) leaks nothing.
#include <wx/event.h>

#include "QVRConnect/HeldSpeaker.h"

class VisualizedSpeaker;
class SpeakerDropEvent;

struct SpeakerDropInfo {
    HeldSpeaker speaker;                // the dropped speaker, never none when queued
    VisualizedSpeaker* icon = nullptr;  // the icon it was dropped on
};

wxDECLARE_EVENT(EVT_VSPEAKER_DROP, SpeakerDropEvent);

class SpeakerDropEvent : public wxCommandEvent {
public:
    explicit SpeakerDropEvent(const SpeakerDropInfo& info = {})
        : wxCommandEvent(EVT_VSPEAKER_DROP, 0), info(info) {}
    wxEvent* Clone() const override { return new SpeakerDropEvent(*this); }

    SpeakerDropInfo info;
};
