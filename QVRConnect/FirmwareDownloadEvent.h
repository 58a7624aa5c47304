#pragma once
// Progress of a network firmware download, queued by the downloading thread through the
// window link the caller of ISpeakerClient::DownloadFirmware passes.
#include <wx/event.h>

class ISpeakerClient;

class FirmwareDownloadEvent : public wxEvent {
public:
    enum Stage : int {
        Start = 0,          // value: the number of blocks
        BlockAccepted = 1,  // value: the index of the accepted block, from 0
        Finished = 2,       // value: -1
    };

    FirmwareDownloadEvent(int stage, int value, ISpeakerClient* client);

    int GetStage() const { return stage; }
    int GetValue() const { return value; }
    ISpeakerClient* GetClient() const { return client; }

    wxEvent* Clone() const override;

private:
    int stage;
    int value;
    ISpeakerClient* client;
};

wxDECLARE_EVENT(EVT_FIRMWARE_DOWNLOAD, FirmwareDownloadEvent);
