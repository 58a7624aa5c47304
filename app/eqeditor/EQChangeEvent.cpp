/*
 * Defines the EQChanged type and builds the event, storing copies of the hold, preset, band and EQ
 * values.
 */
#include "app/eqeditor/EQChangeEvent.h"

wxDEFINE_EVENT(EQChanged, EQChangeEvent);

EQChangeEvent::EQChangeEvent(const HeldSpeaker& speaker, int preset, int band, const EQInfo& eqinfo)
    : wxEvent(0, EQChanged), speaker(speaker), preset(preset), band(band), eqinfo(eqinfo) {}
