#pragma once
// A location is to be added to the custom layout: a speaker (or, with no client, an empty
// location) was dropped on the room's ground, or the "Add" button was pressed. The offsets
// are fractions of the room's client height and width, the unit of a placement record.
//
// The speaker travels with its serial (its hold): the room view delivers the event only while
// it still has that very speaker, and the receiver looks it up by its hold again.
#include <cstdint>

#include <wx/event.h>

#include "QVRConnect/HeldSpeaker.h"

class VSpeakerAddedEvent;

wxDECLARE_EVENT(EVT_VSPEAKER_ADDED, VSpeakerAddedEvent);

class VSpeakerAddedEvent : public wxCommandEvent {
public:
    VSpeakerAddedEvent(int id, double height_offset, double width_offset, const HeldSpeaker& speaker)
        : wxCommandEvent(EVT_VSPEAKER_ADDED, id),
          client(speaker.client),
          height_offset(height_offset),
          width_offset(width_offset),
          serial(speaker.serial) {}
    // The speaker as it is now (alive, or none): its hold is taken here.
    VSpeakerAddedEvent(int id, double height_offset, double width_offset, ISpeakerClient* client)
        : VSpeakerAddedEvent(id, height_offset, width_offset, Hold(client)) {}

    wxEvent* Clone() const override { return new VSpeakerAddedEvent(*this); }

    HeldSpeaker Speaker() const { return HeldSpeaker{client, serial}; }

    ISpeakerClient* client = nullptr;  // none for an empty location
    double height_offset = 0;          // drop y / room client height
    double width_offset = 0;           // drop x / room client width
    std::uint64_t serial = 0;          // the client's serial when it was dropped
};
