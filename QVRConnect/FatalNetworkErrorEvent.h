#pragma once
// A speaker sent a message the panel cannot handle (a word it does not know, or fewer than
// two fields): queued by that speaker's reader thread to the main window, which shows the
// text in the "Fatal network error" box on the GUI thread, naming the speaker. The reader
// thread never shows a window itself. The text is already cut to what a box may show, and
// what the speaker sent is in it in a readable form (EscapeUnprintable).
#include <cstdint>
#include <string>

#include <wx/event.h>

class FatalNetworkErrorEvent;
class ISpeakerClient;

wxDECLARE_EVENT(EVT_FATAL_NETWORK_ERROR, FatalNetworkErrorEvent);

class FatalNetworkErrorEvent : public wxEvent {
public:
    FatalNetworkErrorEvent(ISpeakerClient* client, std::uint64_t serial, std::string address,
                           std::string text)
        : wxEvent(0, EVT_FATAL_NETWORK_ERROR),
          client(client),
          serial(serial),
          address(std::move(address)),
          text(std::move(text)) {}

    wxEvent* Clone() const override { return new FatalNetworkErrorEvent(*this); }

    // The speaker, only to be compared with the window's own (it may be gone by now), with its
    // serial; and its address, which names it also then.
    ISpeakerClient* Client() const { return client; }
    std::uint64_t Serial() const { return serial; }
    const std::string& Address() const { return address; }
    // UTF-8, cut.
    const std::string& Text() const { return text; }

private:
    ISpeakerClient* client;
    std::uint64_t serial;
    std::string address;
    std::string text;
};
