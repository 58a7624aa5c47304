/*
 * Builds the events that worker threads queue about a speaker client, and makes a SpeakerAvailable
 * event own its client until a receiver takes it. An event and all its clones share one Ownership,
 * so the client is deleted once, when the last of them goes, unless TakeClient has emptied it
 * first.
 */
#include "QVRConnect/SpeakerInitiatedEvent.h"

#include "QVRConnect/ISpeakerClient.h"

wxDEFINE_EVENT(EVT_SPEAKER_INITIATED, SpeakerInitiatedEvent);

SpeakerInitiatedEvent::SpeakerInitiatedEvent(ISpeakerClient* cl, Message msg, bool flag)
    : wxEvent(0, EVT_SPEAKER_INITIATED) {
    Init(cl, msg, flag);
}

SpeakerInitiatedEvent::SpeakerInitiatedEvent(ISpeakerClient* cl, Message msg, std::string words)
    : wxEvent(0, EVT_SPEAKER_INITIATED) {
    Init(cl, msg, false);
    text = std::move(words);
}

void SpeakerInitiatedEvent::Init(ISpeakerClient* cl, Message msg, bool flag) {
    wxASSERT_MSG(cl, "cl");
    wxASSERT_MSG(!flag || msg == Message::AmpFault || msg == Message::LimiterEngaged,
                 "fault flag only with AmpFault or LimiterEngaged");
    client = cl;
    serial = cl ? cl->Serial() : 0;
    message = msg;
    fault = flag;
    if (ownership && ownership->owned == cl)
        ownership->owned = nullptr;  // made again for the same client: not deleted here
    ownership.reset();
    if (cl && msg == Message::SpeakerAvailable)
        ownership = std::make_shared<Ownership>(cl);
}

SpeakerInitiatedEvent::Ownership::~Ownership() {
    delete owned;
}

ISpeakerClient* SpeakerInitiatedEvent::TakeClient() {
    if (!ownership)
        return nullptr;
    ISpeakerClient* taken = ownership->owned;
    ownership->owned = nullptr;
    return taken;
}

bool SpeakerInitiatedEvent::Fault() const {
    wxASSERT_MSG(Msg() == Message::AmpFault || Msg() == Message::LimiterEngaged,
                 "Msg() == Message::AmpFault || Msg() == Message::LimiterEngaged");
    return fault;
}

// The copy shares the Ownership and the slot, so a client taken through any clone is taken for all
// of them.
wxEvent* SpeakerInitiatedEvent::Clone() const {
    return new SpeakerInitiatedEvent(*this);
}
