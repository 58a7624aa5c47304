/*
 * Accepts only HeldSpeakerData drops and passes the held speaker to the subclass's OnDropSpeaker,
 * which decides whether the drop is taken.
 */
#include "app/roomview/HeldSpeakerDropTarget.h"

#include "app/roomview/SpeakerDataObject.h"

HeldSpeakerDropTarget::HeldSpeakerDropTarget() : wxDropTarget(new HeldSpeakerData) {}

wxDragResult HeldSpeakerDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def) {
    // When the data cannot be read, the drop is refused.
    if (!GetData())
        return wxDragNone;
    const auto* data = static_cast<const HeldSpeakerData*>(GetDataObject());
    // An accepted drop returns the action the toolkit proposed.
    return OnDropSpeaker(x, y, data->Speaker()) ? def : wxDragNone;
}
