/*
 * Registers the firmware progress event type and lets wxWidgets copy each event when it is queued.
 */
#include "QVRConnect/FirmwareDownloadEvent.h"

wxDEFINE_EVENT(EVT_FIRMWARE_DOWNLOAD, FirmwareDownloadEvent);

FirmwareDownloadEvent::FirmwareDownloadEvent(int stage_, int value_, ISpeakerClient* client_)
    : wxEvent(0, EVT_FIRMWARE_DOWNLOAD), stage(stage_), value(value_), client(client_) {}

wxEvent* FirmwareDownloadEvent::Clone() const {
    return new FirmwareDownloadEvent(*this);
}
