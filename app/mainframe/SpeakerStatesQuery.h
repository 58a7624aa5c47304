#pragma once
// What the main window asks a speaker of its states when it does not know them yet: dim,
// standby, and the standby time of the active speaker when it is in standby. The requests run
// on a thread of the query's own, so that the window can wait for all the speakers it asks
// together until one deadline and no longer: a speaker that answers later is not waited for.
// Its query goes on, and its last act posts the window's `on_window` through the window's
// link (a closed window gets nothing); the window then takes what it learnt.
//
// The thread touches its speaker and this record and nothing else. The window (GUI thread)
// keeps the speaker until the query has ended, and joins it before the query or the window
// goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ThreadToWindow.h"

// What the window knows of a speaker's states; nothing: not known (yet).
struct SpeakerStates {
    std::optional<bool> dim;
    std::optional<bool> standby;
    std::optional<int> standby_minutes;
};

// Fills in `into` what it does not hold yet and `from` does; what `into` holds already is newer
// (the user may have set it while `from` was being asked). True when something was filled in.
bool FillUnknownStates(SpeakerStates& into, const SpeakerStates& from);

class SpeakerStatesQuery {
public:
    // `known` is not asked again. With `with_minutes`, the standby time is asked too once the
    // speaker is known to be in standby.
    SpeakerStatesQuery(ISpeakerClient* client, const SpeakerStates& known, bool with_minutes,
                       const WindowLink& window, std::function<void()> on_window);
    // Cancels and joins.
    ~SpeakerStatesQuery();
    SpeakerStatesQuery(const SpeakerStatesQuery&) = delete;
    SpeakerStatesQuery& operator=(const SpeakerStatesQuery&) = delete;

    // With `own_thread` the requests run on the query's thread (without a thread to be had,
    // here); else here, on the caller's, and nothing is posted (a simulated speaker answers at
    // once).
    void Start(bool own_thread);
    // The requests not started yet are not made; the one under way ends within its time-out
    // (at once when the speaker's connection ends).
    void Cancel();
    // Waits until the query has ended or `deadline` has come; true when it has ended.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);
    bool Ended() const;
    void Join();

    ISpeakerClient* Client() const { return client; }
    std::uint64_t Serial() const { return serial; }
    // What is known so far, `known` included: each answer as soon as it has come.
    SpeakerStates Learnt() const;

private:
    void Run();

    ISpeakerClient* const client;
    const std::uint64_t serial;
    const bool with_minutes;
    const WindowLink window;
    const std::function<void()> on_window;
    std::atomic<bool> cancelled{false};
    mutable std::mutex mutex;  // guards the three below
    SpeakerStates states;
    std::condition_variable ended_condition;
    bool ended = false;
    std::thread thread;
};
