#pragma once
// How the parts of the EQ editor (plot, handles, band rows) report band edits to the panel
// that keeps them in step and sends them to the speaker.
#include <wx/gdicmn.h>

#include "QVRConnect/EQInfo.h"

class IEQChanged {
public:
    // A new band of `type` was placed at plot point `pos` into band slot `index` (0..7).
    virtual void ItemDropped(int index, EQType type, wxPoint pos) = 0;
    // Band `index` (0..7) now has these values.
    virtual void ItemChanged(int index, const EQInfo& band) = 0;

protected:
    ~IEQChanged() = default;
};
