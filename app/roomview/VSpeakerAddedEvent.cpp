/*
 * Defines the EVT_VSPEAKER_ADDED event type that the header declares with wxDECLARE_EVENT, once
 * for the program.
 */
#include "app/roomview/VSpeakerAddedEvent.h"

wxDEFINE_EVENT(EVT_VSPEAKER_ADDED, VSpeakerAddedEvent);
