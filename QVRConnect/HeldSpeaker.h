#pragma once
// A speaker named across a wait or a queue. A question, a pop-up, a menu or a file chooser runs
// the event loop, and an event or a queued call is handled some time after it was made:
// meanwhile the speaker may be lost and deleted, and a new one made at the same address. A
// hold keeps the speaker's serial beside its pointer, so whoever acts on it later finds that
// very speaker or none. Events, menus, timers and queued calls that name a speaker carry its
// hold; the receiver looks it up among the speakers it owns (FindHeld) and drops what it no
// longer finds.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"

struct HeldSpeaker {
    ISpeakerClient* client = nullptr;
    std::uint64_t serial = 0;

    friend bool operator==(const HeldSpeaker&, const HeldSpeaker&) = default;
};

// The hold of a live speaker; of none, a hold of none.
inline HeldSpeaker Hold(ISpeakerClient* client) {
    return HeldSpeaker{client, client ? client->Serial() : 0};
}

// The held speaker when `speakers` still has it with the serial it had, else null. Only a
// pointer found in `speakers` is followed to its serial: a deleted speaker's is never read.
inline ISpeakerClient* FindHeld(const std::vector<ISpeakerClient*>& speakers, const HeldSpeaker& held) {
    if (!held.client || std::find(speakers.begin(), speakers.end(), held.client) == speakers.end())
        return nullptr;
    return held.client->Serial() == held.serial ? held.client : nullptr;
}
