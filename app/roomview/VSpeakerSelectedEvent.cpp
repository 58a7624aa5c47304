/*
 * Defines the EVT_VSPEAKER_SELECTED event type that the header declares with wxDECLARE_EVENT, once
 * for the program.
 */
#include "app/roomview/VSpeakerSelectedEvent.h"

wxDEFINE_EVENT(EVT_VSPEAKER_SELECTED, VSpeakerSelectedEvent);
