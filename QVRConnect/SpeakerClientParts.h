#pragma once
// What the source files of SpeakerClient share among themselves; nothing else includes it.
#include <algorithm>
#include <deque>
#include <stdexcept>

namespace speaker_client {

// What the speaker sent made no sense; the reader ends on it.
class FatalNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps a request's record in the pending queue for as long as the request runs. However the
// request leaves (reply, time-out, write error, any exception), its record leaves the queue
// with it, so the reader never writes into a stack frame that has gone. Made and destroyed
// with the client's message mutex held.
template <typename Record>
class PendingRequest {
public:
    PendingRequest(std::deque<Record*>& queue, Record* record) : queue(queue), record(record) {
        queue.push_back(record);
    }
    ~PendingRequest() {
        const auto it = std::find(queue.begin(), queue.end(), record);
        if (it != queue.end())
            queue.erase(it);
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

private:
    std::deque<Record*>& queue;
    Record* record;
};

}  // namespace speaker_client
