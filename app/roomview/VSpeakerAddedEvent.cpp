#include "app/VSpeakerAddedEvent.h"

wxDEFINE_EVENT(EVT_VSPEAKER_ADDED, VSpeakerAddedEvent);
