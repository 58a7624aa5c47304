#include "QVRConnect/ThreadToWindow.h"

#include <exception>
#include <string>
#include <utility>

#include <wx/event.h>

#include "QVRConnect/DebugLog.h"

namespace {

// The posted work travels as the framework's own deferred call; it runs only while the link
// it came through is still open (a window may close its link before its queue goes).
class LinkedCallEvent : public wxAsyncMethodCallEvent {
public:
    LinkedCallEvent(wxEvtHandler* window, const WindowLink& link, std::function<void()> work)
        : wxAsyncMethodCallEvent(window), link(link), work(std::move(work)) {}

    wxEvent* Clone() const override { return new LinkedCallEvent(*this); }

    void Execute() override {
        if (!link.IsOpen())
            return;
        try {
            work();
        } catch (const std::exception& e) {
            QVR_LOG_DEBUG(std::string("Work posted to a window failed: ") + e.what());
        } catch (...) {
            QVR_LOG_DEBUG("Work posted to a window failed.");
        }
    }

private:
    WindowLink link;
    std::function<void()> work;
};

}  // namespace

WindowLink::WindowLink(wxEvtHandler* window) : state(std::make_shared<State>()) {
    state->window = window;
}

void WindowLink::Post(std::function<void()> work) const {
    if (!state || !work)
        return;
    std::lock_guard lock(state->mutex);
    if (!state->window)
        return;  // `work` goes with this frame, on the poster's thread, having touched nothing
    state->window->QueueEvent(new LinkedCallEvent(state->window, *this, std::move(work)));
}

void WindowLink::Queue(wxEvent* event) const {
    if (!event)
        return;
    if (state) {
        std::lock_guard lock(state->mutex);
        // Queued under the lock: a close waits until the window has the event in its queue,
        // from which the window's destruction deletes it.
        if (state->window) {
            // An event carries the window it is for, which lives as long as the event is in
            // its queue: the filter of ending windows (app/widgets/EndingWindows.h) knows it by
            // that, as it knows a control's event by the control.
            if (!event->GetEventObject())
                event->SetEventObject(state->window);
            state->window->QueueEvent(event);
            return;
        }
    }
    delete event;
}

void WindowLink::Close() const {
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    state->window = nullptr;
}

bool WindowLink::Closed() const {
    return state && !IsOpen();
}

bool WindowLink::IsOpen() const {
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->window != nullptr;
}
