/*
 * Asks one speaker for its dim, standby and standby-time states, either on a thread of the query's
 * own or on the caller's. Each answer is stored under the mutex as soon as it comes, so Learnt can
 * give the window a partial record at its deadline. Run marks the query ended and wakes WaitUntil.
 * On its own thread it then posts `on_window`. Cancel only sets a flag that Run checks before each
 * request, so a Join after Cancel waits only for the request under way.
 */
#include "app/mainframe/SpeakerStatesQuery.h"

#include <string>
#include <system_error>
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerCall.h"

bool FillUnknownStates(SpeakerStates& into, const SpeakerStates& from) {
    bool filled = false;
    // An optional tests as set, not by its value, so a learnt false still fills an unknown state.
    // Example: into {dim=true}, from {dim=false, standby=true} leaves dim true and sets standby,
    // returning true.
    auto fill = [&filled](auto& known, const auto& learnt) {
        if (!known && learnt) {
            known = learnt;
            filled = true;
        }
    };
    fill(into.dim, from.dim);
    fill(into.standby, from.standby);
    fill(into.standby_minutes, from.standby_minutes);
    return filled;
}

SpeakerStatesQuery::SpeakerStatesQuery(ISpeakerClient* client, const SpeakerStates& known, bool with_minutes,
                                       const WindowLink& window, std::function<void()> on_window)
    : client(client),
      serial(client->Serial()),
      with_minutes(with_minutes),
      window(window),
      on_window(std::move(on_window)),
      states(known) {}

SpeakerStatesQuery::~SpeakerStatesQuery() {
    Cancel();
    Join();
}

void SpeakerStatesQuery::Start(bool own_thread) {
    if (own_thread) {
        try {
            thread = std::thread([this] {
                Run();
                // Posted only after Run has set `ended`, so `on_window` finds every answer in
                // Learnt.
                window.Post(on_window);
            });
            return;
        } catch (const std::system_error& e) {
            QVR_LOG_DEBUG(std::string("No thread for a speaker's states, asked here: ") + e.what());
        }
    }
    Run();
}

void SpeakerStatesQuery::Cancel() {
    cancelled = true;
}

bool SpeakerStatesQuery::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return ended_condition.wait_until(lock, deadline, [this] { return ended; });
}

bool SpeakerStatesQuery::Ended() const {
    std::lock_guard lock(mutex);
    return ended;
}

void SpeakerStatesQuery::Join() {
    if (thread.joinable())
        thread.join();
}

SpeakerStates SpeakerStatesQuery::Learnt() const {
    std::lock_guard lock(mutex);
    return states;
}

void SpeakerStatesQuery::Run() {
    // Starts from `known`, so a state already held is skipped below.
    SpeakerStates asked = Learnt();
    // Each answer is kept at once: the window takes what has come by its deadline.
    auto keep = [this, &asked] {
        std::lock_guard lock(mutex);
        states = asked;
    };
    // A lost speaker is asked nothing more (it is about to go), nor one the window let go of.
    auto still_asked = [this] { return !cancelled && !client->IsLost(); };
    const SpeakerCall call = CallSpeaker([&] {
        if (!asked.dim && still_asked()) {
            asked.dim = client->GetDim();
            keep();
        }
        if (!asked.standby && still_asked()) {
            asked.standby = client->GetStandbyEnable();
            keep();
        }
        // Asked only once standby is known to be true; when standby is false or unknown, the
        // minutes stay unknown.
        if (with_minutes && asked.standby.value_or(false) && !asked.standby_minutes && still_asked()) {
            asked.standby_minutes = client->GetStandbyDelay();
            keep();
        }
    });
    if (!call.Done())
        QVR_LOG_DEBUG("Lost client when getting standby or dim states.");
    {
        // Set under the mutex, so a WaitUntil between its check and its wait cannot miss the
        // notification.
        std::lock_guard lock(mutex);
        ended = true;
    }
    ended_condition.notify_all();
}
