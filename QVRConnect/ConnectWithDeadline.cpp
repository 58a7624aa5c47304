/*
 * Connects a blocking TCP socket within a deadline by doing a non-blocking connect and polling for
 * completion. TryOne handles one endpoint: it reopens the socket, starts the connect, waits in
 * poll slices until the socket is writable, the deadline passes or the cancel flag is set, then
 * reads the result from SO_ERROR. The two ConnectWithDeadline overloads fix one end time for the
 * whole attempt and turn the last error into a thrown boost::system::system_error.
 */
#include "QVRConnect/ConnectWithDeadline.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace {

using boost::asio::ip::tcp;
using std::chrono::steady_clock;

// How often a connect that waits looks whether it has been given up.
constexpr long long kCancelLookMs = 100;

// A null flag means the caller cannot cancel, so this is then always false.
bool Cancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load();
}

// One endpoint; returns the error (none on success). The socket is closed on failure.
boost::system::error_code TryOne(tcp::socket& socket, const tcp::endpoint& endpoint,
                                 steady_clock::time_point end, const std::atomic<bool>* cancelled) {
    boost::system::error_code ec;
    // Every endpoint starts on a fresh socket, because a socket that failed a connect is closed
    // and reopened here.
    if (socket.is_open())
        socket.close(ec);
    socket.open(endpoint.protocol(), ec);
    if (ec)
        return ec;
    socket.native_non_blocking(true, ec);
    if (ec) {
        socket.close();
        return ec;
    }
    const int fd = socket.native_handle();
    int rc = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    // A non-blocking connect normally fails at once with EINPROGRESS; any other errno, such as a
    // refusal, ends the attempt without waiting.
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        error = 0;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now()).count();
            if (left <= 0) {
                error = ETIMEDOUT;
                break;
            }
            if (Cancelled(cancelled)) {
                error = ECANCELED;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            // With a cancel flag each wait is capped at kCancelLookMs, so setting the flag is seen
            // within about 100 ms; without one, poll sleeps for all the time that is left.
            rc = ::poll(&p, 1, static_cast<int>(cancelled ? std::min<long long>(left, kCancelLookMs) : left));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0) {
                error = errno;
                break;
            }
            if (rc == 0)
                continue;  // the loop head sees the deadline
            // Writability only says the handshake has ended; SO_ERROR tells whether it succeeded
            // (0) or why it failed.
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            break;
        }
    }
    if (error != 0) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return {error, boost::system::system_category()};
    }
    // The socket is put back into blocking mode because the rest of the program uses it
    // synchronously.
    socket.native_non_blocking(false, ec);
    if (ec)
        socket.close();
    return ec;
}

}  // namespace

void ConnectWithDeadline(tcp::socket& socket, const tcp::resolver::results_type& endpoints,
                         std::chrono::milliseconds deadline, const std::atomic<bool>* cancelled) {
    const auto end = steady_clock::now() + deadline;
    // An empty endpoint list never enters the loop and throws not_found.
    boost::system::error_code ec = boost::asio::error::not_found;
    for (const auto& entry : endpoints) {
        ec = TryOne(socket, entry.endpoint(), end, cancelled);
        if (!ec)
            return;
        // Timeout and cancellation end the search, since later endpoints share the same end time;
        // other errors move on to the next one. For example, if the first endpoint is refused
        // after 10 ms, the second gets the remaining 2990 ms of a 3000 ms deadline.
        if (ec == boost::system::error_code(ETIMEDOUT, boost::system::system_category()) ||
            ec == boost::system::error_code(ECANCELED, boost::system::system_category()))
            break;
    }
    throw boost::system::system_error(ec, "connect");
}

void ConnectWithDeadline(tcp::socket& socket, const tcp::endpoint& endpoint,
                         std::chrono::milliseconds deadline, const std::atomic<bool>* cancelled) {
    const boost::system::error_code ec = TryOne(socket, endpoint, steady_clock::now() + deadline, cancelled);
    if (ec)
        throw boost::system::system_error(ec, "connect");
}
