/*
 * Defines the event type that a speaker's handshake queues to the window.
 */
#include "app/mainframe/SpeakerHandshakeEvent.h"

wxDEFINE_EVENT(EVT_SPEAKER_HANDSHAKE, SpeakerHandshakeEvent);
