#include "app/SpeakerHandshakeEvent.h"

wxDEFINE_EVENT(EVT_SPEAKER_HANDSHAKE, SpeakerHandshakeEvent);
