#include "app/widgets/EndingWindows.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/thread.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace {

// A weak reference lets go of its window only once the window's destructor has run to its very
// end: the window stays ending through every step of its deletion.
std::vector<wxWeakRef<wxWindow>>& Begun() {
    static std::vector<wxWeakRef<wxWindow>> begun;
    return begun;
}

bool HasBegun(const wxWindow* window) {
    const auto& begun = Begun();
    return std::any_of(begun.begin(), begun.end(),
                       [window](const wxWeakRef<wxWindow>& w) { return w.get() == window; });
}

class EndingFilter : public wxEventFilter {
public:
    EndingFilter() { wxEvtHandler::AddFilter(this); }
    ~EndingFilter() override { wxEvtHandler::RemoveFilter(this); }
    EndingFilter(const EndingFilter&) = delete;
    EndingFilter& operator=(const EndingFilter&) = delete;

    int FilterEvent(wxEvent& event) override {
        // Windows live on the GUI thread; an event handled elsewhere is none of theirs.
        if (event.GetEventType() == wxEVT_DESTROY || !wxIsMainThread())
            return Event_Skip;
        const auto* window = dynamic_cast<const wxWindow*>(event.GetEventObject());
        return window && EndingWindows::Ending(window) ? Event_Ignore : Event_Skip;
    }
};

}  // namespace

void EndingWindows::Watch() {
    static EndingFilter filter;
}

void EndingWindows::Begin(wxWindow* window) {
    Watch();
    auto& begun = Begun();
    begun.erase(std::remove_if(begun.begin(), begun.end(), [](const wxWeakRef<wxWindow>& w) { return !w; }),
                begun.end());
    if (window && !HasBegun(window))
        begun.emplace_back(window);
}

bool EndingWindows::Ending(const wxWindow* window) {
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        if (w->IsBeingDeleted() || HasBegun(w))
            return true;
        if (wxTheApp && wxTheApp->IsScheduledForDestruction(const_cast<wxWindow*>(w)))
            return true;
    }
    return false;
}
