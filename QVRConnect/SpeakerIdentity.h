#pragma once
// Who a speaker is, as its firmware-version reply tells it. The reply's items keep their
// order on the wire (hardware code, firmware version, speaker ID); the speaker ID is what a
// saved configuration binds a location to.
#include <string>

struct SpeakerIdentity {
    std::string hardware;          // the hardware code ("VN2")
    std::string firmware_version;  // "1.2.8"
    std::string speaker_id;        // empty when the speaker has none

    bool operator==(const SpeakerIdentity& other) const = default;
};
