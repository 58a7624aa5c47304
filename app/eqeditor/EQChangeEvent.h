#pragma once
// Queued by the EQ panel to its parent after a band reached the speaker, so the main window
// can store it in the current scene. A plain wxEvent: it does not climb the window chain.
#include <wx/event.h>

#include "QVRConnect/EQInfo.h"

class ISpeakerClient;
class EQChangeEvent;

wxDECLARE_EVENT(EQChanged, EQChangeEvent);

class EQChangeEvent : public wxEvent {
public:
    // preset and band count from 1 to 8.
    EQChangeEvent(ISpeakerClient* client, int preset, int band, const EQInfo& eqinfo);
    wxEvent* Clone() const override { return new EQChangeEvent(*this); }

    ISpeakerClient* GetClient() const { return client; }
    int GetPreset() const { return preset; }
    int Band() const { return band; }
    const EQInfo& GetEQInfo() const { return eqinfo; }

private:
    ISpeakerClient* client;
    int preset;
    int band;
    EQInfo eqinfo;
};
