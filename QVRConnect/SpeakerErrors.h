#pragma once
// Failures of a speaker's operations that are not a lost connection: the speaker answered,
// and the client stays usable.
#include <stdexcept>

// The speaker answered "NACK" where the operation needs its consent, or where a query's
// reply carries no value. The request itself completed, so the speaker is not lost.
class SpeakerRefusedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply that lacks the field or item the operation reads.
class SpeakerReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// User text that would break the framing (";", "QVR", NUL, or "," inside a preset name);
// refused before anything is sent.
class SpeakerTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
