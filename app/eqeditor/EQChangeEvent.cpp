#include "app/eqeditor/EQChangeEvent.h"

wxDEFINE_EVENT(EQChanged, EQChangeEvent);

EQChangeEvent::EQChangeEvent(ISpeakerClient* client, int preset, int band, const EQInfo& eqinfo)
    : wxEvent(0, EQChanged), client(client), preset(preset), band(band), eqinfo(eqinfo) {}
