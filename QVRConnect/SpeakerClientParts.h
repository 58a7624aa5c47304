#pragma once
// What the source files of SpeakerClient share among themselves; nothing else includes it.
#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>

namespace speaker_client {

// What the speaker sent made no sense; the reader ends on it.
class FatalNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts the time-out of the request first in the queue (a speaker answers in turn: it has
// turned to that one now); true when it had not started yet. With the queue's mutex held.
template <typename Record>
bool StartFirstTimeOut(std::deque<Record*>& queue) {
    return !queue.empty() && queue.front()->StartTimeOut();
}

// Keeps a request's record in the pending queue for as long as the request runs. However the
// request leaves (reply, time-out, write error, any exception), its record leaves the queue
// with it, so the reader never writes into a stack frame that has gone. A record that enters
// an empty queue has its time-out started at once; one that leaves first in the queue starts
// the next one's and calls `turned`, for that request's waiter may wait without a deadline
// until then. Made and destroyed with the client's message mutex held.
template <typename Record>
class PendingRequest {
public:
    PendingRequest(std::deque<Record*>& queue, Record* record, std::function<void()> turned)
        : queue(queue), record(record), turned(std::move(turned)) {
        queue.push_back(record);
        StartFirstTimeOut(queue);
    }
    ~PendingRequest() {
        const auto it = std::find(queue.begin(), queue.end(), record);
        if (it == queue.end())
            return;
        const bool first = it == queue.begin();
        queue.erase(it);
        if (first && StartFirstTimeOut(queue) && turned)
            turned();
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

private:
    std::deque<Record*>& queue;
    Record* record;
    const std::function<void()> turned;
};

}  // namespace speaker_client
