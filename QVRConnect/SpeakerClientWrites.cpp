// Writing on the command connection: one whole frame at a time, each by its deadline, so that
// a speaker that stops reading holds no writer for longer than the request time-out.
#include "QVRConnect/SpeakerClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>

#include <boost/system/system_error.hpp>

#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/ScopeExit.h"

using namespace std::chrono;

bool SpeakerClient::TakeWriteTurn(steady_clock::time_point deadline) {
    std::unique_lock lock(write_mutex);
    if (!write_condition.wait_until(lock, deadline, [this] { return !write_busy; }))
        return false;
    write_busy = true;
    return true;
}

void SpeakerClient::GiveWriteTurn() {
    {
        std::lock_guard lock(write_mutex);
        write_busy = false;
    }
    write_condition.notify_one();
}

bool SpeakerClient::WriteFrame(std::string_view bytes, steady_clock::time_point deadline) {
    if (!TakeWriteTurn(deadline)) {
        // Another write has held the connection up to this write's own deadline.
        EndCommandConnection();
        throw std::runtime_error("The speaker did not take a message within the time-out.");
    }
    const ScopeExit turn([this] { GiveWriteTurn(); });
    if (!command_open || !client.is_open()) {
        LogMessage("*** Attempted to send data on closed client! ***", "N/A");
        return false;
    }
    // Non-blocking sends with a deadline: a speaker that stops reading fills the socket
    // buffers, and a blocking write would then hold this lock, and everyone behind it, for
    // good.
    const int fd = command_fd.load();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw boost::system::system_error(errno, boost::system::system_category(), "write");
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count() + 1;
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000))) == 0 &&
                          steady_clock::now() >= deadline)) {
            // Part of a frame may be out: nothing may follow it on this connection.
            EndCommandConnection();
            throw std::runtime_error("The speaker did not take a message within the time-out.");
        }
    }
    return true;
}

bool SpeakerClient::WriteBytes(const std::string& bytes) {
    try {
        return WriteFrame(bytes, steady_clock::now() + timeouts.request);
    } catch (...) {
        ReportLost();
        throw;
    }
}

void SpeakerClient::WriteMessage(const std::string& frame, std::string* out) {
    if (!WriteBytes(frame)) {
        LogMessage("*** CLIENT IS NOT OPEN!!! ***", "N/A");
        return;
    }
    if (out)
        *out = frame;
}

void SpeakerClient::SendAck(const std::string& data) {
    SendMessageNoWait("ACK", data);
}

void SpeakerClient::SendMessageNoWait(const std::string& command, const std::string& data, std::string* out) {
    WriteMessage(FrameMessage(command, data), out);
}
