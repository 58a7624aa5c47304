/*
 * Repaints a drawn control together with the parent area under it, and finds the colour it stands
 * on.
 */
#include "app/widgets/RefreshParentArea.h"

#include <wx/window.h>

void RefreshParentArea(wxWindow* window) {
    if (!window)
        return;
    if (wxWindow* parent = window->GetParent()) {
        // Goes through screen coordinates so the refreshed rectangle lies in the parent's client
        // coordinates.
        const wxPoint origin = parent->ScreenToClient(window->ClientToScreen(wxPoint(0, 0)));
        const wxRect covered(origin, window->GetClientSize());
        parent->Refresh(true, &covered);
    }
    window->Refresh(false);
}

wxColour ColourBehind(const wxWindow* window) {
    const wxWindow* parent = window ? window->GetParent() : nullptr;
    for (const wxWindow* w = parent; w; w = w->GetParent()) {
        if (w->UseBgCol())
            return w->GetBackgroundColour();
        if (w->IsTopLevel())
            break;
    }
    // Used when no ancestor up to the top-level window sets a colour; black without a parent.
    return parent ? parent->GetBackgroundColour() : wxColour(*wxBLACK);
}
