// Reading the speaker's connection: the reader thread, one read by whoever holds the reading
// role, the messages it completes, and what is done when reading ends.
#include "QVRConnect/SpeakerClient.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>

#include <wx/thread.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FatalNetworkErrorEvent.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerClientParts.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/SpeakerWire.h"

using namespace std::chrono;
using speaker_client::FatalNetworkError;

namespace {

void NetworkCheck(bool condition, const std::string& text) {
    if (!condition)
        throw FatalNetworkError("Fatal network error " + text);
}

// What waiting for the speaker's connection came to.
enum class Readiness { Data, Deadline, Woken };

// Waits until `fd` has data (or an end or error to report), until `wake_fd` (when not -1) is
// written, or until the deadline passes. A shutdown from another thread ends the wait too.
Readiness WaitForData(int fd, int wake_fd, steady_clock::time_point deadline) {
    if (fd < 0)
        return Readiness::Data;
    for (;;) {
        int timeout = -1;
        if (deadline != steady_clock::time_point::max()) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count() + 1;
            if (left <= 0)
                return Readiness::Deadline;
            timeout = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout);
        if (r > 0) {
            if (p[0].revents != 0)
                return Readiness::Data;
            return Readiness::Woken;
        }
        if (r < 0 && errno != EINTR)
            return Readiness::Data;  // the read that follows reports the error
        if (r == 0 && deadline != steady_clock::time_point::max() && steady_clock::now() >= deadline)
            return Readiness::Deadline;
    }
}

}  // namespace

void SpeakerClient::CountReport() {
    const std::size_t limit = timeouts.reports_per_second;
    if (limit == 0)
        return;
    const auto now = steady_clock::now();
    if (now - report_second >= seconds(1)) {
        // The second before counts only when this one follows it at once.
        flooded_second_before = reports_this_second > limit && now - report_second < seconds(2);
        report_second = now;
        reports_this_second = 0;
    }
    if (++reports_this_second > limit / 10)
        flooding_at = duration_cast<milliseconds>(now.time_since_epoch()).count();
    if (reports_this_second == limit / 10 + 1 && !wxIsMainThread()) {
        // Already far more than a speaker sends: until the speaker is cut off, or calms down,
        // whichever thread reads its flood (its reader, or a worker waiting for a reply: a
        // handshake, a states query, a scene task) yields to the window's. Only such a thread: a
        // reader that waits for its speaker at a low priority would keep every request waiting
        // for it to give up its reading role on a busy machine.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + 10);
    }
    if (reports_this_second <= limit || !flooded_second_before)
        return;
    // Far more than any speaker sends, for two seconds: whatever it means, answering it would
    // take the processors from everything else.
    flooded = true;
    LogMessage("Thread: The speaker floods its reports.",
               "More than " + std::to_string(limit) + " in each of two seconds; cut off.");
    throw std::runtime_error("The speaker sent more than " + std::to_string(limit) +
                             " reports a second of its own accord.");
}

bool SpeakerClient::Flooding() const {
    const long long at = flooding_at;
    return at != 0 && duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() - at < 1000;
}

void SpeakerClient::msg_thread_fn() {
    {
        std::lock_guard lock(thread_mutex);
        thread_started = true;
    }
    thread_condition.notify_all();

    try {
        for (;;) {
            if (!TakeReadingRoleAsReader()) {
                QVR_LOG_DEBUG("Server closed or shutdown if true (0)...exiting thread.");
                break;
            }
            ReadResult result = ReadResult::Handled;
            try {
                result = ReadChunk(steady_clock::time_point::max(), wake_fd);
            } catch (...) {
                GiveBackReadingRole(false);
                throw;
            }
            GiveBackReadingRole(false);
            if (result == ReadResult::Ended)
                break;
        }
    } catch (const FatalNetworkError& e) {
        EndReading(true, e.what());
        return;
    } catch (const std::exception& e) {
        EndReading(false, e.what());
        return;
    } catch (...) {
        EndReading(false, "unknown exception");
        return;
    }
    EndReading(false, {});
}

void SpeakerClient::EndReading(bool fatal, const std::string& why) {
    if (fatal) {
        // The whole text, every field of whatever the speaker sent, is for the protocol log;
        // a message box gets a few lines of it.
        LogMessage("Thread: Fatal network error", why);
        // Whatever bytes the speaker sent, the box shows them readably.
        const std::string shown = CutSpeakerText(EscapeUnprintable(why));
        QVR_LOG_DEBUG("Shutting down message thread, msg " + shown);
        // A reading thread never shows a window: the main window shows the error, and learns
        // of the speaker through Lost.
        window_events.Queue(new FatalNetworkErrorEvent(this, Serial(), ip_address, shown));
    } else if (!why.empty()) {
        QVR_LOG_DEBUG("Shutting down message thread, msg " + CutSpeakerText(why));
    }
    const bool ours = closed_by_panel || disconnect_pending || disconnect_received;
    // The report goes out first: speakers lost together are reported in the order their
    // connections ended.
    if (fatal || !ours)
        ReportLost();
    if (speaker_open)
        CloseSpeakerConnection(false);  // nothing reads it any more
}

SpeakerClient::ReadResult SpeakerClient::ReadChunk(steady_clock::time_point deadline, int wake) {
    LogMessage("Thread waiting on read...", "N/A");
    if (!speaker_open) {
        QVR_LOG_DEBUG("Server closed or shutdown if true (0)...exiting thread.");
        return ReadResult::Ended;
    }
    // A message begun in an earlier read must be completed within the time-out.
    const auto rest_deadline = rest.empty() ? steady_clock::time_point::max() : rest_since + timeouts.request;
    const Readiness ready = WaitForData(speaker_fd, wake, std::min(deadline, rest_deadline));
    if (ready == Readiness::Woken) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wake, &count, sizeof count);
        return ReadResult::Nothing;
    }
    if (ready == Readiness::Deadline) {
        if (!rest.empty() && steady_clock::now() >= rest_deadline) {
            LogMessage("Thread: Message not completed within the time-out.", rest);
            throw std::runtime_error("The speaker's message was not completed within the time-out.");
        }
        return ReadResult::Nothing;
    }
    std::array<char, 1024> buffer;
    buffer.fill(0);
    ssize_t n = -1;
    do {
        n = ::recv(speaker_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReadResult::Nothing;
    // The chunk is what the read delivered, by its byte count: a NUL inside is data.
    const std::string chunk(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    LogMessage("Thread: Message received.", chunk);
    if (n <= 0 || !speaker_open) {
        QVR_LOG_DEBUG(std::string("Server closed or shutdown if true (") + (n <= 0 ? "1" : "0") +
                      ")...exiting thread.");
        return ReadResult::Ended;
    }
    const bool continuing = !rest.empty();
    auto received = SplitReceived(std::move(rest) + chunk);
    rest = std::move(received.rest);
    // A rest behind a completed message started in this read.
    if (!rest.empty() && (!continuing || !received.complete.empty()))
        rest_since = steady_clock::now();
    if (rest.size() > MaxFrameBytes) {
        LogMessage("Thread: Message too long.", rest);
        throw std::runtime_error("The speaker sent a message longer than " + std::to_string(MaxFrameBytes) +
                                 " bytes.");
    }
    for (const auto& message : received.complete) {
        // "DISCONNECT" closed the connection: what came after it in the same read is no longer
        // the speaker's business with the panel (it would be acknowledged on a closed link, or
        // taken for a reply by a request that may or may not have given up already).
        if (!speaker_open)
            break;
        HandleMessage(message);
    }
    return ReadResult::Handled;
}

void SpeakerClient::HandleMessage(const std::string& message) {
    std::string diagnostic = "Message: " + message + "\n";
    const auto fields = MessageFields(message);
    if (fields.size() < 2) {
        diagnostic += "Only parsed to " + std::to_string(fields.size()) + " tokens.\n";
        NetworkCheck(false, diagnostic);
    }
    const std::string& word = fields[1];

    if (word == "ACK" || word == "NACK") {
        if (word == "NACK")
            QVR_LOG_DEBUG("WARNING: Received NACK, error " +
                          (fields.size() > 2 ? CutSpeakerText(fields[2]) : std::string()) + "!");
        // Before the request is marked complete: a caller back from a completed request finds
        // the keep-alive already postponed, so no poll follows it within the period.
        PostponeKeepAlive();
        {
            std::lock_guard lock(message_mutex);
            if (message_queue.empty()) {
                // A late answer to a request that has already given up: it belongs to no one.
                LogMessage("Thread: Received ACK or NACK with no request pending; dropped.",
                           "Token: " + word);
                return;
            }
            MessageData* md = message_queue.front();
            md->response = message;
            LogMessage("Thread: Received ACK or NACK:",
                       "Token: " + word + ", md ptr: " + qvr::FormatPointer(md) + ", queue size " +
                           std::to_string(message_queue.size()));
            md->complete = true;
            message_queue.pop_front();
            // The speaker turns to the next request now.
            speaker_client::StartFirstTimeOut(message_queue);
        }
        // Each waiter waits for its own record: wake them all, the owner finds it complete.
        // (Usually the owner read the reply itself and nobody waits.)
        { std::lock_guard role(read_mutex); }
        reply_condition.notify_all();
    } else if (word == "ALIVE") {
        CountReport();
        LogMessage("Thread: Got ALIVE, sending ACK", "N/A");
        SendAck("");
    } else if (word == "HXN_AMPFAULT" || word == "HXN_LIMITERENG") {
        CountReport();
        const bool amp = word == "HXN_AMPFAULT";
        LogMessage("Thread: Sending ACK", amp ? "Amp Fault" : "Limiter Engaged");
        SendAck("");
        const bool on = ReplyIsOn(message);
        // The state first: a window that takes the queued event reads it after that.
        (amp ? amp_fault : limiter_engaged) = on;
        if (!(amp ? amp_notice_queued : limiter_notice_queued).exchange(true))
            window_events.Queue(
                new SpeakerInitiatedEvent(this,
                                          amp ? SpeakerInitiatedEvent::Message::AmpFault
                                              : SpeakerInitiatedEvent::Message::LimiterEngaged,
                                          on));
    } else if (word == "DISCONNECT") {
        QVR_LOG_DEBUG("Disconnect");
        disconnect_received = true;
        // A speaker that leaves may close its end of the command connection before this
        // acknowledgement gets there: the write then fails, and the speaker has left all the
        // same. The window must hear of it, or the speaker stays listed for good (no loss is
        // reported for a speaker that said "DISCONNECT").
        try {
            SendAck("");
        } catch (const std::exception& e) {
            LogMessage("Thread: The acknowledgement of DISCONNECT was not written.", e.what());
        }
        CloseSpeakerConnection(false);
        window_events.Queue(new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::Disconnect));
    } else {
        diagnostic += "Message not processed. Tokens:\n";
        for (const auto& f : fields)
            diagnostic += f + "\n";
        NetworkCheck(false, diagnostic);
    }
}
