#pragma once
// A speaker's handshake (SpeakerHandshake) has ended: queued by the handshake's thread to the
// main window as its last act, handled there on the GUI thread. It carries only what names
// the handshake; the window finds it among its pending ones (or not, when it let it go).
#include <cstdint>

#include <wx/event.h>

class ISpeakerClient;
class SpeakerHandshakeEvent;

wxDECLARE_EVENT(EVT_SPEAKER_HANDSHAKE, SpeakerHandshakeEvent);

class SpeakerHandshakeEvent : public wxEvent {
public:
    SpeakerHandshakeEvent(ISpeakerClient* client, std::uint64_t serial)
        : wxEvent(0, EVT_SPEAKER_HANDSHAKE), client(client), serial(serial) {}

    wxEvent* Clone() const override { return new SpeakerHandshakeEvent(*this); }

    // Only compared with the window's pending handshakes, never followed on its own.
    ISpeakerClient* Client() const { return client; }
    std::uint64_t Serial() const { return serial; }

private:
    ISpeakerClient* client = nullptr;
    std::uint64_t serial = 0;
};
