/*
 * Defines the three firmware-programming event types; the programming thread's sink wraps each
 * report in a heap event and queues it through the window's link.
 */
#include "app/tovek/FWPgmEvents.h"

wxDEFINE_EVENT(EVT_FWPGM_STATUS, FWPgm::StatusEvent);
wxDEFINE_EVENT(EVT_FWPGM_PROG, FWPgm::ProgEvent);
wxDEFINE_EVENT(EVT_FWPGM_DONE, FWPgm::DoneEvent);

namespace FWPgm {

void WindowSink::QueueStatus(const std::string& text) {
    target.Queue(new StatusEvent(text));
}

void WindowSink::QueueProgress(int index, int count) {
    target.Queue(new ProgEvent(index, count));
}

// The run queues this event last, and the window joins its thread when handling it.
void WindowSink::QueueDone(int result, const std::string& message) {
    target.Queue(new DoneEvent(result, message));
}

}  // namespace FWPgm
