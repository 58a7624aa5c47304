// The keep-alive: a query after every period without a completed request, on a thread of the
// client's own, so that a speaker that does not answer never holds the caller.
#include "QVRConnect/SpeakerClient.h"

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerCall.h"

using namespace std::chrono;

void SpeakerClient::StartAliveTimer() {
    std::lock_guard lock(alive_mutex);
    // A lost speaker is never polled; a client that goes starts nothing.
    if (alive_quit || IsLost() || closing)
        return;
    alive_running = true;
    alive_due = steady_clock::now() + timeouts.alive;
    if (!alive_thread.joinable())
        alive_thread = std::thread(&SpeakerClient::KeepAliveLoop, this);
    alive_condition.notify_all();
}

void SpeakerClient::StopAliveTimer() {
    StopKeepAlive(false);
}

bool SpeakerClient::IsAliveTimerRunning() const {
    std::lock_guard lock(alive_mutex);
    return alive_running;
}

void SpeakerClient::StopKeepAlive(bool for_good) {
    {
        std::lock_guard lock(alive_mutex);
        alive_running = false;
        alive_quit = alive_quit || for_good;
    }
    alive_condition.notify_all();
}

void SpeakerClient::PostponeKeepAlive() {
    std::lock_guard lock(alive_mutex);
    alive_due = steady_clock::now() + timeouts.alive;
}

void SpeakerClient::KeepAliveLoop() {
    std::unique_lock lock(alive_mutex);
    while (!alive_quit) {
        if (!alive_running) {
            alive_condition.wait(lock);
            continue;
        }
        const auto now = steady_clock::now();
        if (now < alive_due) {
            // A completed request moves the due time on; the loop then waits again.
            alive_condition.wait_until(lock, alive_due);
            continue;
        }
        alive_due = now + timeouts.alive;
        if (Gone()) {
            alive_running = false;
            continue;
        }
        // A firmware download keeps the speaker busy and talking; a query between two blocks
        // would only delay them.
        if (download_active)
            continue;
        lock.unlock();
        // The failure of a request reports the speaker lost, which also stops this loop.
        bool (ISpeakerClient::*query)() = &ISpeakerClient::GetStandbyEnable;
        const SpeakerCall call = CallSpeaker([&] { (this->*query)(); });
        if (!call.Done())
            QVR_LOG_DEBUG("ALIVE timer threw exception." + (call.error ? " " + *call.error : std::string()));
        lock.lock();
    }
}
