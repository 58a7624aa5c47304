// Who reads the speaker's connection: the reader thread between requests, and a requester
// itself while it waits for its reply, so that a reply wakes exactly the thread waiting for it.
#include "QVRConnect/SpeakerClient.h"

#include <unistd.h>
#include <cstdint>

#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerClientParts.h"
#include "QVRConnect/SpeakerWaits.h"

using namespace std::chrono;
using speaker_client::FatalNetworkError;

bool SpeakerClient::TakeReadingRoleAsReader() {
    std::unique_lock lock(read_mutex);
    for (;;) {
        if (!speaker_open || closing)
            return false;
        if (role_wanted == 0 && read_role == ReadRole::Nobody) {
            // A requester that gave the role back is likely to ask again at once (a scene
            // push is request after request): the reader takes it back only after a pause,
            // so that it is not woken to hand it over for every request.
            const auto back = requester_read_at + ReaderHandBackDelay;
            if (steady_clock::now() >= back) {
                read_role = ReadRole::Reader;
                return true;
            }
            reader_condition.wait_until(lock, back);
        } else {
            // Requesters read: look again after a pause, without being woken by them.
            reader_condition.wait_for(lock, ReaderHandBackDelay);
        }
    }
}

void SpeakerClient::GiveBackReadingRole(bool requester) {
    bool wanted = false;
    {
        std::lock_guard lock(read_mutex);
        read_role = ReadRole::Nobody;
        if (requester)
            requester_read_at = steady_clock::now();
        wanted = role_wanted > 0;
    }
    if (wanted)
        reply_condition.notify_all();
}

void SpeakerClient::WakeReaderFromItsRead() {
    if (wake_fd < 0)
        return;
    const std::uint64_t one = 1;
    // The descriptor is non-blocking and only counts: a full counter wakes the reader as well.
    [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
}

void SpeakerClient::AwaitReply(std::unique_lock<std::mutex>& lock, const MessageData& md,
                               steady_clock::time_point bound, std::uint64_t cuts_before) {
    lock.unlock();
    const ScopeExit relock([&lock] { lock.lock(); });
    // The panel's ending takes this wait short (CutShortSpeakerWaits): woken wherever it waits.
    const SpeakerWaitRegistration registered([this] {
        { std::lock_guard role(read_mutex); }
        reply_condition.notify_all();
        WakeReaderFromItsRead();
    });
    auto cut = [cuts_before] { return cuts_before != NeverCut && SpeakerWaitCuts() != cuts_before; };
    // The time-out may start while this waits: until then only the bound limits the wait, and
    // whoever starts it wakes this thread (HandleMessage, PendingRequest).
    auto deadline = [&md, bound] { return std::min(bound, md.Due()); };
    {
        std::unique_lock role(read_mutex);
        ++role_wanted;
        bool mine = false;
        while (!md.complete && !Gone() && !cut() && steady_clock::now() < deadline()) {
            if (read_role == ReadRole::Nobody) {
                read_role = ReadRole::Requester;
                mine = true;
                break;
            }
            // The reader thread waits for data: take it out of that wait.
            if (read_role == ReadRole::Reader)
                WakeReaderFromItsRead();
            const auto until = deadline();
            if (until == steady_clock::time_point::max())
                reply_condition.wait(role);
            else
                reply_condition.wait_until(role, until);
        }
        --role_wanted;
        if (!mine)
            return;
    }
    // This thread reads until its own reply is in. Replies to other requests and the
    // speaker's own messages met on the way are handled as the reader thread handles them.
    ReadResult result = ReadResult::Nothing;
    try {
        while (!md.complete && !Gone() && !cut() && steady_clock::now() < deadline()) {
            result = ReadChunk(deadline(), wake_fd);
            if (result == ReadResult::Ended)
                break;
        }
    } catch (const FatalNetworkError& e) {
        GiveBackReadingRole(true);
        EndReading(true, e.what());
        return;
    } catch (const std::exception& e) {
        GiveBackReadingRole(true);
        EndReading(false, e.what());
        return;
    }
    GiveBackReadingRole(true);
    if (result == ReadResult::Ended)
        EndReading(false, {});
}
