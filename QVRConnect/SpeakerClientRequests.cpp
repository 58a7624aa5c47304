// Requests: a command written and its reply awaited under one deadline, and the forms of
// reply the command set reads (acknowledged, a value, a text, on or off).
#include "QVRConnect/SpeakerClient.h"

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerClientParts.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/SpeakerWire.h"

using namespace std::chrono;
using speaker_client::PendingRequest;

bool SpeakerClient::MessageData::StartTimeOut() {
    if (due.load() != NotStarted)
        return false;
    due = (steady_clock::now() + time_out).time_since_epoch().count();
    return true;
}

steady_clock::time_point SpeakerClient::MessageData::Due() const {
    return steady_clock::time_point(steady_clock::duration(due.load()));
}

std::string SpeakerClient::SendSpeakerMessageAndWait(const std::string& command, const std::string& data) {
    MessageData md(timeouts.request);
    const std::string md_ptr = qvr::FormatPointer(&md);
    LogMessage("Main: Sending message " + command + ", md ptr is " + md_ptr,
               "Data is " + (data.empty() ? std::string("(None)") : data));
    // The write has the request time-out from here: a speaker that neither reads nor answers
    // costs its caller one time-out. The reply has it from when the speaker turns to this
    // request (MessageData), which is here too unless requests of other threads wait before it.
    // The panel's ending bounds both further (SpeakerWaitBound), or cuts them short: a request
    // that gives up for the ending's sake leaves its speaker connected.
    const auto write_deadline = BoundedSpeakerDeadline(steady_clock::now() + timeouts.request);
    const auto bound = BoundedSpeakerDeadline(steady_clock::time_point::max());
    const std::uint64_t cuts_before = SpeakerWaitCuts();
    try {
        std::unique_lock lock(message_mutex);
        ThrowIfGone();
        // Leaves the queue before `lock` is released.
        PendingRequest pending(message_queue, &md, [this] { WakeWaiters(); });

        const std::string frame = FrameMessage(command, data);
        if (!WriteFrame(frame, write_deadline)) {
            LogMessage("*** CLIENT IS NOT OPEN!!! ***", "N/A");
            throw std::runtime_error("The speaker's command connection is not open.");
        }
        const std::string L = frame + "   Main: " + frame + " (Ptr is " + md_ptr + ")";
        LogMessage(L, "Main: About to wait, md.complete is 0");
        AwaitReply(lock, md, bound, cuts_before);
        const std::string status = md.complete ? "1" : "0";
        LogMessage("Main: condition wake", "Status is " + status + ", complete is " + status);
        if (!md.complete && Gone()) {
            LogMessage(L, "None (Speaker lost)");
            ThrowIfGone();
        }
        // Ended before its own time-out: the ending's bound or cut did it.
        if (!md.complete && (SpeakerWaitCuts() != cuts_before || steady_clock::now() < md.Due())) {
            LogMessage(L, "None (The panel is ending)");
            throw SpeakerWaitCutShort("The panel is ending: the speaker's answer was not waited for.");
        }
        if (!md.complete) {
            QVR_LOG_DEBUG("Speaker did not respond within the timeout. Aborting.");
            LogMessage(L, "None (Timeout)");
            throw std::runtime_error("Timeout occurred. See message log for the final message.");
        }
        LogMessage(L, md.response);
        return md.response;
    } catch (const SpeakerWaitCutShort&) {
        throw;  // the speaker is not lost: it is still sent its "DISCONNECT"
    } catch (...) {
        ReportLost();
        throw;
    }
}

std::string SpeakerClient::SendAndRequireAck(const std::string& command, const std::string& data) {
    std::string reply = SendSpeakerMessageAndWait(command, data);
    const auto fields = MessageFields(reply);
    if (fields.size() < 2 || fields[1] != "ACK") {
        // The speaker's error text may reach a message box: cut, and as UTF-8.
        const std::string detail = fields.size() > 3 ? ": " + CutSpeakerText(fields[2]) : std::string();
        throw SpeakerRefusedError("The speaker refused " + command + detail + ".");
    }
    return reply;
}

std::optional<std::string> SpeakerClient::Query(const std::string& command, const std::string& data,
                                                std::string* word) {
    const auto fields = MessageFields(SendSpeakerMessageAndWait(command, data));
    if (word && fields.size() >= 2)
        *word = fields[1];
    // "QVR", the reply word, the value, the checksum: with fewer, field 3 is the checksum.
    if (fields.size() >= 4)
        return SpeakerTextToUtf8(fields[2]);
    if (fields.size() < 2 || fields[1] != "ACK")
        throw SpeakerRefusedError("The speaker refused " + command + ".");
    return std::nullopt;
}

std::string SpeakerClient::QueryValue(const std::string& command, const std::string& data,
                                      std::string* word) {
    auto value = Query(command, data, word);
    if (!value)
        throw SpeakerReplyError("The speaker's reply to " + command + " holds no value.");
    return std::move(*value);
}

template <typename Number>
Number SpeakerClient::QueryNumber(const std::string& command, const std::string& value) {
    std::string word;
    const std::string text = QueryValue(command, {}, &word);
    try {
        return ReadSpeakerNumber<Number>(text, value);
    } catch (const SpeakerValueError&) {
        if (word == "NACK")
            throw SpeakerRefusedError("The speaker refused " + command + ": " + CutSpeakerText(text) + ".");
        throw;
    }
}

template int SpeakerClient::QueryNumber<int>(const std::string& command, const std::string& value);
template double SpeakerClient::QueryNumber<double>(const std::string& command, const std::string& value);

std::string SpeakerClient::QueryText(const std::string& command, const std::string& data) {
    return Query(command, data).value_or(std::string());
}

void SpeakerClient::SendOnOff(const std::string& command, bool on) {
    SendAndRequireAck(command, on ? "ON" : "OFF");
}

bool SpeakerClient::CachedOnOff(std::optional<bool> SpeakerClient::*cache, const std::string& command) {
    {
        std::lock_guard lock(cache_mutex);
        if (this->*cache)
            return *(this->*cache);
    }
    const bool on = QueryValue(command) == "ON";
    std::lock_guard lock(cache_mutex);
    this->*cache = on;
    return on;
}
