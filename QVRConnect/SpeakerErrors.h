#pragma once
// Failures of a speaker's operations that are not a lost connection: the speaker answered,
// and the client stays usable.
#include <stdexcept>
#include <string>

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

// A value the speaker reported that is no number the panel can read: a text with no number
// at its start ("loud"), one that is not a number ("nan"), an infinity, or a number beyond what
// the value's reader holds ("1e400" for a delay, "1e308" for a band value, which the band reads
// in single precision). The speaker answered and stays connected; the value is used nowhere.
class SpeakerValueError : public SpeakerReplyError {
public:
    // `value` names what was reported as a sentence names it ("its delay", "the frequency of
    // band 3 of its preset 2"); `sent` is the speaker's text.
    SpeakerValueError(const std::string& value, const std::string& sent);

    // "reported its delay as "nan", which is not a number the panel can read": what a message
    // says after it has named the speaker. The speaker's text is shown on one line and cut
    // to a message's length.
    const std::string& Report() const { return report; }

private:
    std::string report;
};

// User text that would break the framing (";", "QVR", NUL, or "," inside a preset name);
// refused before anything is sent.
class SpeakerTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
