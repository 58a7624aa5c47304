#pragma once
// A location is to be added to the custom layout: a speaker (or, with no client, an empty
// location) was dropped on the room's ground, or the "Add" button was pressed. The offsets
// are fractions of the room's client height and width, the unit of a placement record.
//
// The room view delivers it to its parent only after checking that the client is still one
// of the main window's speakers, so the receiver may use `client` at once.
#include <wx/event.h>

class ISpeakerClient;
class VSpeakerAddedEvent;

wxDECLARE_EVENT(EVT_VSPEAKER_ADDED, VSpeakerAddedEvent);

class VSpeakerAddedEvent : public wxCommandEvent {
public:
    VSpeakerAddedEvent(int id, double height_offset, double width_offset, ISpeakerClient* client)
        : wxCommandEvent(EVT_VSPEAKER_ADDED, id),
          client(client),
          height_offset(height_offset),
          width_offset(width_offset) {}

    wxEvent* Clone() const override { return new VSpeakerAddedEvent(*this); }

    ISpeakerClient* client = nullptr;  // none for an empty location
    double height_offset = 0;          // drop y / room client height
    double width_offset = 0;           // drop x / room client width
};
