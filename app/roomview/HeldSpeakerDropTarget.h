#pragma once
// The base of the room view's drop targets: it takes a speaker dragged from the speaker list as
// its hold (HeldSpeakerData) and nothing else, so a drop finds the speaker that was dragged or
// none, never another one listed at its address meanwhile.
#include <wx/dnd.h>

#include "QVRConnect/HeldSpeaker.h"

class HeldSpeakerDropTarget : public wxDropTarget {
public:
    HeldSpeakerDropTarget();

    // The toolkit's drop: the data received, then OnDropSpeaker.
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

    // A speaker's hold dropped at (x, y) in the window's client coordinates (none: the data came
    // from another process); false refuses the drop. Tests drop here the way the toolkit does.
    virtual bool OnDropSpeaker(wxCoord x, wxCoord y, const HeldSpeaker& speaker) = 0;
};
