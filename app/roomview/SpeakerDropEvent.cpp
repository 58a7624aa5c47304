/*
 * Defines the EVT_VSPEAKER_DROP event type that the header declares with wxDECLARE_EVENT, once for
 * the program.
 */
#include "app/roomview/SpeakerDropEvent.h"

wxDEFINE_EVENT(EVT_VSPEAKER_DROP, SpeakerDropEvent);
