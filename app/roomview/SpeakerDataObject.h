#pragma once
// What the speaker list hands to the room view in a drag: the dragged speaker's hold (pointer
// and serial, QVRConnect/HeldSpeaker.h) in a format of this program's own, and beside it the
// speaker's address as plain text for any other program it is dropped on. The room view takes
// only the hold: the drag runs an event loop of its own, in which the speaker may be lost and
// another listed at its address, and the hold finds that very speaker or none.
#include <wx/dataobj.h>

#include "QVRConnect/HeldSpeaker.h"

// The hold alone: what the drag offers first, and all the room view's drop targets accept.
class HeldSpeakerData : public wxDataObjectSimple {
public:
    explicit HeldSpeakerData(const HeldSpeaker& speaker = {});

    // The format's name is the program's own ("application/x-orvane-held-speaker").
    static const wxDataFormat& Format();

    // The hold it was made with or received; none when nothing readable was received, or the
    // hold came from another process (another panel's speakers are none of this one's).
    HeldSpeaker Speaker() const { return speaker; }

    size_t GetDataSize() const override;
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t len, const void* buf) override;

private:
    HeldSpeaker speaker;
};

class SpeakerDataObject : public wxDataObjectComposite {
public:
    // `address`: the speaker's address exactly as ISpeakerClient::GetIPAddress gives it.
    SpeakerDataObject(const HeldSpeaker& speaker, const wxString& address);

    HeldSpeaker Speaker() const { return held->Speaker(); }
    wxString Address() const { return text->GetText(); }

private:
    HeldSpeakerData* held;   // owned by the composite
    wxTextDataObject* text;  // owned by the composite
};
