#pragma once
// How the parts of the EQ editor (plot, handles, band rows) report the user's band edits to
// the panel that owns the bands. They report only: the panel applies each edit once, shows it
// in all three views and sends it to the speaker.
#include <wx/gdicmn.h>

#include "QVRConnect/EQInfo.h"

class IEQChanged {
public:
    // A new band of `type` was placed at plot point `pos` into band slot `index` (0..7).
    virtual void ItemDropped(int index, EQType type, wxPoint pos) = 0;
    // The user gave band `index` (0..7) these values.
    virtual void ItemChanged(int index, const EQInfo& band) = 0;
    // The user cleared band `index` from its handle's menu.
    virtual void ItemCleared(int index) = 0;
    // A drag of band `index`'s handle started (`dragging` true) or ended (false).
    virtual void ItemDragging(int index, bool dragging) = 0;

protected:
    ~IEQChanged() = default;
};
