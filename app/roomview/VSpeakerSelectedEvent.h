#pragma once
// An icon of the room view was clicked: processed on the room view, so that it travels up to
// the main window as a command event. Its client data is the icon's speaker (none for an icon
// without one); the speaker travels with its serial (its hold), and the receiver acts on it
// only while it still has that very speaker.
#include <cstdint>

#include <wx/event.h>

#include "QVRConnect/HeldSpeaker.h"

class VSpeakerSelectedEvent;

wxDECLARE_EVENT(EVT_VSPEAKER_SELECTED, VSpeakerSelectedEvent);

class VSpeakerSelectedEvent : public wxCommandEvent {
public:
    explicit VSpeakerSelectedEvent(const HeldSpeaker& speaker = {})
        : wxCommandEvent(EVT_VSPEAKER_SELECTED, 0), serial(speaker.serial) {
        SetClientData(speaker.client);
    }
    // The speaker as it is now (alive, or none): its hold is taken here.
    explicit VSpeakerSelectedEvent(ISpeakerClient* client) : VSpeakerSelectedEvent(Hold(client)) {}

    wxEvent* Clone() const override { return new VSpeakerSelectedEvent(*this); }

    HeldSpeaker Speaker() const { return HeldSpeaker{static_cast<ISpeakerClient*>(GetClientData()), serial}; }

private:
    std::uint64_t serial = 0;
};
