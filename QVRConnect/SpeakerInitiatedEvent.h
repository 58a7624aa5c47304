#pragma once
// What happens to a speaker connection without the GUI asking: queued by worker threads to
// the main window, handled there on the GUI thread.
#include <cstdint>

#include <wx/event.h>

class ISpeakerClient;

class SpeakerInitiatedEvent : public wxEvent {
public:
    enum class Message : int {
        SpeakerAvailable = 0,  // announcement accepted, client created (server thread)
        Disconnect = 1,        // the speaker sent "DISCONNECT"
        AmpFault = 2,          // "HXN_AMPFAULT"; the flag is the reported state
        LimiterEngaged = 3,    // "HXN_LIMITERENG"; the flag is the reported state
        Lost = 4,              // the client's first failed request or connection
    };

    // The client must not be null; the fault flag belongs to AmpFault and LimiterEngaged only.
    SpeakerInitiatedEvent(ISpeakerClient* client, Message message, bool fault = false);

    void Init(ISpeakerClient* client, Message message, bool fault);
    ISpeakerClient* Client() const { return client; }
    // The client's ISpeakerClient::Serial when the event was made: the receiver checks it
    // against the client it holds at that address, which may be a newer one.
    std::uint64_t Serial() const { return serial; }
    Message Msg() const { return message; }
    bool Fault() const;

    wxEvent* Clone() const override;

private:
    ISpeakerClient* client = nullptr;
    std::uint64_t serial = 0;
    Message message = Message::SpeakerAvailable;
    bool fault = false;
};

wxDECLARE_EVENT(EVT_SPEAKER_INITIATED, SpeakerInitiatedEvent);
