#pragma once
// What happens to a speaker connection without the GUI asking: queued by worker threads to
// the main window, handled there on the GUI thread.
#include <cstdint>
#include <memory>
#include <string>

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
        // The speaker sent far more reports of its own accord than any speaker does: the
        // client has cut it off, as lost (instead of Lost).
        Flooded = 5,
        // A value the speaker reported lay beyond what the panel can set and was brought into
        // range where it entered; Text() says what and how (told once per value of a client).
        ValueBroughtIntoRange = 6,
    };
    // Whether the message tells that the client has gone (Disconnect, Lost, Flooded).
    static bool Gone(Message message) {
        return message == Message::Disconnect || message == Message::Lost || message == Message::Flooded;
    }

    // The client must not be null; the fault flag belongs to AmpFault and LimiterEngaged only.
    // A SpeakerAvailable event owns its client, which nobody else holds yet, until a receiver
    // takes it (TakeClient): an event that goes unhandled (its window link closed, or the
    // window gone with the event still queued) deletes the client with it. The other messages
    // name a client that someone else owns.
    SpeakerInitiatedEvent(ISpeakerClient* client, Message message, bool fault = false);
    // A ValueBroughtIntoRange event with its words.
    SpeakerInitiatedEvent(ISpeakerClient* client, Message message, std::string text);

    void Init(ISpeakerClient* client, Message message, bool fault);
    // The client the event is about (still to be taken, for a SpeakerAvailable event).
    ISpeakerClient* Client() const { return client; }
    // GUI thread. The client of a SpeakerAvailable event, for the receiver to own from now on
    // (for this event and every clone of it); null when it has been taken already or the
    // event has another message.
    ISpeakerClient* TakeClient();
    // The client's ISpeakerClient::Serial when the event was made: the receiver checks it
    // against the client it holds at that address, which may be a newer one.
    std::uint64_t Serial() const { return serial; }
    Message Msg() const { return message; }
    bool Fault() const;
    // ValueBroughtIntoRange: what the speaker reported and what the panel took, completing
    // "The speaker "NAME" (ADDRESS) " ("reported its trim as -1e+300 dB, ...").
    const std::string& Text() const { return text; }

    // What keeps the announcement's place among those its server lets wait (SpeakerAvailable
    // only; see AnnouncementSlots): held while the event or a clone of it lives, unless the
    // receiver takes it on to hold it longer. Any thread may let go of it.
    void SetSlot(std::shared_ptr<void> held) { slot = std::move(held); }
    std::shared_ptr<void> TakeSlot() { return std::move(slot); }

    wxEvent* Clone() const override;

private:
    // Deletes the client unless it has been taken; shared by an event and its clones.
    struct Ownership {
        explicit Ownership(ISpeakerClient* client) : owned(client) {}
        ~Ownership();
        Ownership(const Ownership&) = delete;
        Ownership& operator=(const Ownership&) = delete;
        ISpeakerClient* owned;
    };

    ISpeakerClient* client = nullptr;
    std::shared_ptr<Ownership> ownership;  // SpeakerAvailable only
    std::shared_ptr<void> slot;            // SpeakerAvailable only
    std::uint64_t serial = 0;
    std::string text;
    Message message = Message::SpeakerAvailable;
    bool fault = false;
};

wxDECLARE_EVENT(EVT_SPEAKER_INITIATED, SpeakerInitiatedEvent);
