#pragma once
// The panel's ending and the waits for speakers' answers. A termination signal, the close
// button, File > Exit or the loss of the display must not wait for a speaker that answers late
// or never: CutShortSpeakerWaits ends every wait for an answer under way at once, on whatever
// thread it waits, without the speaker counting as lost (it is still sent its "DISCONNECT"), and
// while a SpeakerWaitBound lives no request made afterwards waits longer than the bound for its
// answer (the ending's "DISCONNECT" to each speaker).
//
// A request that gave up this way (SpeakerWaitCutShort) has left the speaker's queue: should its
// answer still come, the speaker's next request (the "DISCONNECT") takes it for its own, which
// for an ending is no harm.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>

// A request whose wait for its answer was cut short by the panel's ending. The speaker is not
// marked lost.
class SpeakerWaitCutShort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any thread (the signal watcher's too). Every wait for an answer under way ends now.
void CutShortSpeakerWaits();
// How often the waits have been cut short; a request notes it when it begins to wait.
std::uint64_t SpeakerWaitCuts();

// While one lives, a request begun meanwhile waits at most `most` for its answer. One at a time
// (the ending's); GUI thread.
class SpeakerWaitBound {
public:
    explicit SpeakerWaitBound(std::chrono::milliseconds most);
    ~SpeakerWaitBound();
    SpeakerWaitBound(const SpeakerWaitBound&) = delete;
    SpeakerWaitBound& operator=(const SpeakerWaitBound&) = delete;

private:
    long long previous_ms;
};
// A request's deadline `deadline`, begun now, as the bound under way leaves it.
std::chrono::steady_clock::time_point BoundedSpeakerDeadline(std::chrono::steady_clock::time_point deadline);

// The requests that wait now for an answer: each registers how to wake it while it waits
// (SpeakerClient::AwaitReply), so that a cut reaches it at once.
class SpeakerWaitRegistration {
public:
    explicit SpeakerWaitRegistration(std::function<void()> wake);
    ~SpeakerWaitRegistration();
    SpeakerWaitRegistration(const SpeakerWaitRegistration&) = delete;
    SpeakerWaitRegistration& operator=(const SpeakerWaitRegistration&) = delete;

private:
    std::function<void()> wake;
};
