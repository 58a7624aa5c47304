/*
 * Counts every VisualizerChangedEvent that exists in one mutex-guarded integer: each constructor,
 * the copy constructor used by Clone included, adds one and the destructor takes one away, so
 * PendingCount reads the number alive right now.
 */
#include "app/roomview/VisualizerChangedEvent.h"

#include <mutex>

wxDEFINE_EVENT(EVT_VISUALIZER_CHANGED, VisualizerChangedEvent);

namespace {
// A function-local static, built on first use whatever the order of static initialisation.
std::mutex& CountMutex() {
    static std::mutex m;
    return m;
}
int live_count = 0;  // guarded by CountMutex()

void AddToCount(int delta) {
    std::lock_guard<std::mutex> lock(CountMutex());
    live_count += delta;
}
}  // namespace

VisualizerChangedEvent::VisualizerChangedEvent(int id) : wxCommandEvent(EVT_VISUALIZER_CHANGED, id) {
    AddToCount(1);
}

VisualizerChangedEvent::VisualizerChangedEvent(int id, wxObject* receiver) : VisualizerChangedEvent(id) {
    SetEventObject(receiver);
}

VisualizerChangedEvent::VisualizerChangedEvent(const VisualizerChangedEvent& other) : wxCommandEvent(other) {
    AddToCount(1);
}

VisualizerChangedEvent::~VisualizerChangedEvent() {
    AddToCount(-1);
}

int VisualizerChangedEvent::PendingCount() {
    std::lock_guard<std::mutex> lock(CountMutex());
    return live_count;
}
