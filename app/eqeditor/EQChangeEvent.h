#pragma once
// Queued by the EQ panel to its parent after a band reached the speaker, so the main window
// can store it in the current scene. A plain wxEvent: it does not climb the window chain.
//
// It names the speaker by its hold: by the time it is handled the speaker may have gone and
// another have been made at its address, and the receiver drops an event whose speaker it no
// longer has.
#include <wx/event.h>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/HeldSpeaker.h"

class EQChangeEvent;

wxDECLARE_EVENT(EQChanged, EQChangeEvent);

class EQChangeEvent : public wxEvent {
public:
    // preset and band count from 1 to 8.
    EQChangeEvent(const HeldSpeaker& speaker, int preset, int band, const EQInfo& eqinfo);
    // The speaker as it is now (alive): its hold is taken here.
    EQChangeEvent(ISpeakerClient* client, int preset, int band, const EQInfo& eqinfo)
        : EQChangeEvent(Hold(client), preset, band, eqinfo) {}
    wxEvent* Clone() const override { return new EQChangeEvent(*this); }

    // The speaker the band was sent to: only to be looked up by its hold, never followed on
    // its own.
    ISpeakerClient* GetClient() const { return speaker.client; }
    const HeldSpeaker& GetSpeaker() const { return speaker; }
    int GetPreset() const { return preset; }
    int Band() const { return band; }
    const EQInfo& GetEQInfo() const { return eqinfo; }

private:
    HeldSpeaker speaker;
    int preset;
    int band;
    EQInfo eqinfo;
};
