/*
 * Defines the three firmware-programming event types; WindowSink turns status text, progress
 * counts and the final result into these events and queues each on its target window.
 */
#include "app/FWPgmEvents.h"

wxDEFINE_EVENT(EVT_FWPGM_STATUS, FWPgm::StatusEvent);
wxDEFINE_EVENT(EVT_FWPGM_PROG, FWPgm::ProgEvent);
wxDEFINE_EVENT(EVT_FWPGM_DONE, FWPgm::DoneEvent);

namespace FWPgm {

void WindowSink::QueueStatus(const std::string& text)
{
    wxQueueEvent(target, new StatusEvent(text));
}

void WindowSink::QueueProgress(int index, int count)
{
    wxQueueEvent(target, new ProgEvent(index, count));
}

void WindowSink::QueueDone(int result, const std::string& message)
{
    wxQueueEvent(target, new DoneEvent(result, message));
}

}  // namespace FWPgm
