#pragma once
// "The room view changed": queued by an icon to the room view and by the room view to its
// parent, which rebuilds the current scene from the icons.
//
// Every instance in existence is counted. A queued event lives until it has been handled, so
// the handler of the parent sees a count of 1 exactly when no further change is waiting and
// can skip all but the last event of a burst (a drag, a run of wheel turns).
#include <wx/event.h>

class VisualizerChangedEvent : public wxCommandEvent {
public:
    explicit VisualizerChangedEvent(int id = 0);
    // Queued to `receiver`, which it names as its event object: a receiver that has begun to
    // end gets it no more (app/widgets/EndingWindows.h), and it outlives the queued event.
    VisualizerChangedEvent(int id, wxObject* receiver);
    VisualizerChangedEvent(const VisualizerChangedEvent& other);
    ~VisualizerChangedEvent() override;

    wxEvent* Clone() const override { return new VisualizerChangedEvent(*this); }

    // The number of change events that exist right now, read under the counter's lock. Any
    // thread may create or destroy these events.
    static int PendingCount();
};

wxDECLARE_EVENT(EVT_VISUALIZER_CHANGED, VisualizerChangedEvent);
