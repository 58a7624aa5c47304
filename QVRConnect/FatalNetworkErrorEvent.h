#pragma once
// A speaker sent a message the panel cannot handle (a word it does not know, or fewer than
// two fields): queued by that speaker's reader thread to the main window, which shows the
// text in the "Fatal network error" box on the GUI thread. The reader thread never shows a
// window itself. The text is already cut to what a box may show.
#include <string>

#include <wx/event.h>

class FatalNetworkErrorEvent;

wxDECLARE_EVENT(EVT_FATAL_NETWORK_ERROR, FatalNetworkErrorEvent);

class FatalNetworkErrorEvent : public wxEvent {
public:
    explicit FatalNetworkErrorEvent(std::string text)
        : wxEvent(0, EVT_FATAL_NETWORK_ERROR), text(std::move(text)) {}

    wxEvent* Clone() const override { return new FatalNetworkErrorEvent(*this); }

    // UTF-8, as the speaker sent it (cut).
    const std::string& Text() const { return text; }

private:
    std::string text;
};
