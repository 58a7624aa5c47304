#pragma once
// Change observers of a speaker.
#include <string>
#include <variant>

#include "QVRConnect/EQInfo.h"

class ISpeakerClient;

// Ids of the parameters whose changes the speaker clients announce.
enum class SpeakerParm : int {
    Dim = 1,
    EQBand = 5,
    Mute = 7,
    Solo = 9,
    SoloMute = 10,
    Name = 12,
    StandbyDelay = 14,
};

// One written EQ band: preset and band from 1 to 8.
struct EQBandChange {
    bool valid = false;
    int preset = 0;
    int band = 0;
    EQInfo info;
};

// What changed: Dim, Mute, Solo and SoloMute carry a bool, StandbyDelay an int (minutes),
// Name a byte string, EQBand an EQBandChange.
struct ParmChangedInfo {
    using Value = std::variant<bool, int, std::string, EQBandChange>;

    SpeakerParm parm = SpeakerParm::Dim;
    Value value;
    ISpeakerClient* client = nullptr;
};

// Implemented by whatever shows a speaker (the main window, the room-view icons).
// ClientGone arrives on the GUI thread, which deletes clients. ParmChanged arrives
// synchronously on the thread of the notifying operation: the GUI thread, or a scene task's
// thread while the GUI thread waits for that task (so no subscription changes meanwhile). An
// observer that shows anything touches no window in the call: it posts what it needs through
// its window's link (ThreadToWindow) and checks on arrival that the speaker is still its own.
class IChangedParmEvent {
public:
    // The client is being destroyed: unsubscribe and forget it before returning.
    virtual void ClientGone(ISpeakerClient* client) = 0;
    // A parameter of the client has changed. Must not subscribe or unsubscribe.
    virtual void ParmChanged(const ParmChangedInfo& info) = 0;

protected:
    ~IChangedParmEvent() = default;
};
