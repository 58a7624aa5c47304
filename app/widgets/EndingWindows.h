#pragma once
// Windows that have begun to end. A window ends in two steps: its owner settles and lets go of
// what it holds while everything is whole (the main window's ending order, a pop-up's end), and
// the framework deletes it afterwards, at the next idle time or from its parent's destructor.
// Between the two, and during the deletion itself, the toolkit still delivers events: GTK takes
// the keyboard focus from a text box as the top-level window around it goes (from inside that
// window's destructor), idle time comes, queued calls run. A handler that a derived window bound
// to its child would then run on an object whose derived part has been destroyed already.
//
// So a window that has begun to end, is being deleted, or waits for its deletion at the next
// idle time gets no event any more, nor does any window inside it (its child windows, also the
// top-level ones such as its pop-ups), except its destroy event, which the framework's own
// bookkeeping and the window switch need. One filter of all events does it, installed by the
// first window that needs it (Watch). It knows an event's window by the event's object: a
// control's events name the control, and whatever is queued to a window (from another thread
// through its link, QVRConnect/ThreadToWindow.h; the room view's and the editable texts' own
// notices) names the window it is queued to.
//
// GUI thread only.

class wxWindow;

class EndingWindows {
public:
    // Installs the filter, once for the program (further calls do nothing).
    static void Watch();
    // From now on `window` and everything inside it gets no event but its destroy event, until it
    // has been deleted.
    static void Begin(wxWindow* window);
    // Whether `window`, or a window it lies in, has begun to end, is being deleted or waits for
    // its deletion.
    static bool Ending(const wxWindow* window);
};
