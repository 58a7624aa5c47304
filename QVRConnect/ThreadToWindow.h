#pragma once
// The one way work done on another thread reaches a window: queued to the window's own event
// queue through a WindowLink, which the window closes when it goes. A closed link drops what
// is posted to it, and whatever was queued before the close goes with the window's queue
// unseen, so a window that has been closed or destroyed is never touched.
//
// A link is a shared handle: the window keeps the owning ThreadToWindow, which closes it in
// its destructor, and every thread or object that reports to the window keeps a copy of
// WindowLink, made on the GUI thread (or from a copy that belongs to the reporter) before the
// reporting thread starts. Posting, copying and dropping a copy are safe on any thread.
//
// What a worker posts is made and owned by the worker until it is queued and destroyed on the
// GUI thread afterwards: it may carry std::string, numbers and plain pointers whose owner the
// window checks on arrival, and nothing that wx counts references of (wxString shared with the
// GUI, wxColour, wxBitmap, wxFont, pens, brushes).
#include <functional>
#include <memory>
#include <mutex>

class wxEvent;
class wxEvtHandler;

class WindowLink {
public:
    // Leads nowhere: everything posted to it is dropped (tests and windowless callers).
    WindowLink() = default;
    // An open link to `window`; closing it is the window's business (see ThreadToWindow).
    explicit WindowLink(wxEvtHandler* window);

    // Any thread. Runs `work` on the GUI thread, after what is already queued to the window,
    // unless the link has been closed by then. An exception that leaves `work` is logged
    // and goes no further.
    void Post(std::function<void()> work) const;
    // Any thread. Queues `event` (taken over) to the window; deleted at once when the link
    // is closed or leads nowhere. An event without an event object gets the window as its
    // object, so that whoever filters events knows which window it is for.
    void Queue(wxEvent* event) const;

    // GUI thread. After this returns nothing more reaches the window through any copy, and
    // work queued earlier does not run. Closing twice does nothing.
    void Close() const;
    // True while the link leads to a window that has not closed it.
    bool IsOpen() const;
    // True once the window it led to has closed it: nobody follows the work any more, which
    // may stop. A link that leads nowhere never closes.
    bool Closed() const;

private:
    struct State {
        std::mutex mutex;
        wxEvtHandler* window = nullptr;  // null once closed
    };
    std::shared_ptr<State> state;
};

// Member of a window (declare it after everything its posts use, so it closes first): opens
// the link to the window and closes it when the window goes.
class ThreadToWindow {
public:
    explicit ThreadToWindow(wxEvtHandler* window) : link(window) {}
    ~ThreadToWindow() { link.Close(); }
    ThreadToWindow(const ThreadToWindow&) = delete;
    ThreadToWindow& operator=(const ThreadToWindow&) = delete;

    // The handle to give to a thread or an object that reports to the window.
    const WindowLink& Link() const { return link; }
    void Post(std::function<void()> work) const { link.Post(std::move(work)); }
    // For a window that stops listening before its destructor runs.
    void Close() const { link.Close(); }

private:
    WindowLink link;
};
