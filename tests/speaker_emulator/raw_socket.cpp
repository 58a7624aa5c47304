/*
 * Wraps POSIX IPv4 sockets for tests. RawSocket owns one TCP descriptor and closes it when
 * destroyed or move-assigned. RawListener accepts connections on a kernel-chosen port of
 * 127.0.0.1. Free functions send single UDP datagrams to 127.x.x.x addresses. Every read waits
 * with poll before calling recv. Deadlines that span several waits become an end time, recomputed
 * with MillisecondsLeft before each poll. Failures to create, connect or send throw
 * std::runtime_error, while reads report a time-out or a closed peer through an empty or short
 * result.
 */
#include "raw_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace emutest {

namespace {

// Parses dotted IPv4 text into a sockaddr_in, with the port in network byte order. Any text
// inet_pton rejects, such as a host name, throws.
sockaddr_in Loopback(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("bad address " + address);
    return a;
}

}  // namespace

// Negative remainders clamp to 0, so a poll given an end time already past returns at once instead
// of blocking, which a timeout of -1 would do.
int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Self-assignment is skipped because Close would otherwise close the very descriptor being moved
// in.
RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

RawSocket::~RawSocket() {
    Close();
}

void RawSocket::Close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

RawSocket RawSocket::Connect(const std::string& address, std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        throw std::runtime_error("socket failed");
    auto a = Loopback(address, port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        throw std::runtime_error("connect failed");
    }
    // TCP_NODELAY turns off Nagle's algorithm, so small test messages are sent at once instead of
    // being held back to be merged.
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawSocket(s);
}

bool RawSocket::ConnectsWithin(const std::string& address, std::uint16_t port,
                               std::chrono::milliseconds deadline) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s < 0)
        throw std::runtime_error("socket failed");
    auto a = Loopback(address, port);
    bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // A non-blocking connect normally returns EINPROGRESS. The socket becoming writable marks the
    // end of the handshake, and SO_ERROR tells a success from a refusal.
    if (!connected && errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int error = -1;
        socklen_t length = sizeof error;
        connected = ::poll(&p, 1, static_cast<int>(deadline.count())) == 1 &&
                    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(s);
    return connected;
}

void RawSocket::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a
        // closed peer into an error return here instead of SIGPIPE.
        const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string RawSocket::ReadOnce(std::chrono::milliseconds deadline) {
    pollfd p{fd, POLLIN, 0};
    // There is one poll and one recv, so data the peer wrote in one go may still arrive over two
    // calls.
    if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0)
        return {};
    char buf[8192];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string RawSocket::ReadExactly(std::size_t count, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(end)) <= 0)
            break;
        char buf[8192];
        // Each recv asks for no more than is still missing, so bytes past count stay queued for
        // the next read. Example: a count of 10000 reads 8192, then 1808.
        const auto want = std::min(sizeof buf, count - out.size());
        const auto n = ::recv(fd, buf, want, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string RawSocket::ReadFor(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string out;
    for (;;) {
        // Each wait is the smaller of quiet and the time left, so the loop ends after quiet ms
        // without data or at the overall end. Example: with quiet 100 and 40 ms left, poll waits
        // 40.
        const int wait = std::min(MillisecondsLeft(end), static_cast<int>(quiet.count()));
        pollfd p{fd, POLLIN, 0};
        if (wait <= 0 || ::poll(&p, 1, wait) <= 0)
            break;
        char buf[8192];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool RawSocket::WaitClosed(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(end)) <= 0)
            return false;
        char buf[4096];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        // Data that arrives before the close is read and dropped, and the loop keeps going until
        // recv reports end of file or an error.
        if (n <= 0)
            return true;
    }
}

RawSocket::Ending RawSocket::WaitEnd(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MillisecondsLeft(end)) <= 0)
            return Ending::StillOpen;
        char buf[65536];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            return Ending::Closed;
        // Only ECONNRESET counts as a reset. Any other recv error is reported as Closed.
        if (n < 0)
            return errno == ECONNRESET ? Ending::Reset : Ending::Closed;
    }
}

std::size_t RawSocket::SendSome(const std::string& bytes) {
    // MSG_DONTWAIT makes just this one send non-blocking. A full send buffer gives EAGAIN, which
    // is returned as 0 bytes taken.
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
    }
    return static_cast<std::size_t>(n);
}

bool RawSocket::WaitWritable(std::chrono::milliseconds deadline) {
    pollfd p{fd, POLLOUT, 0};
    // poll also returns for POLLERR or POLLHUP alone, so POLLOUT is checked in revents.
    return ::poll(&p, 1, static_cast<int>(deadline.count())) > 0 && (p.revents & POLLOUT);
}

std::string RawSocket::PeerAddress() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On a socket that is not connected, getpeername fails and the result is an empty string.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

RawListener::RawListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    auto a = Loopback("127.0.0.1", 0);
    // Binding to port 0 lets the kernel choose a free port, and 16 is the backlog of pending
    // connections.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        throw std::runtime_error("listener failed");
    }
    // getsockname reads back the port the kernel chose for the bind to port 0.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

RawListener::~RawListener() {
    if (fd >= 0)
        ::close(fd);
}

RawSocket RawListener::Accept(std::chrono::milliseconds deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0)
        return RawSocket();
    // A time-out returns a default RawSocket whose Valid() is false. A failing accept returns -1,
    // which is invalid too.
    return RawSocket(::accept(fd, nullptr, nullptr));
}

void SendDatagram(std::uint16_t port, const std::string& bytes) {
    SendDatagramTo("127.0.0.1", port, bytes);
}

void SendDatagramTo(const std::string& address, std::uint16_t port, const std::string& bytes,
                    const std::string& from) {
    auto a = Loopback(address, port);
    // The top byte of the host-order address must be 127, so any 127.x.x.x target passes and
    // anything else throws before a socket is created.
    if ((ntohl(a.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("datagrams from the tests go to loopback only, not " + address);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Binding to port 0 of from fixes only the source address; the kernel still picks the source
    // port.
    if (!from.empty()) {
        auto source = Loopback(from, 0);
        if (::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(s);
            throw std::runtime_error("cannot send from " + from);
        }
    }
    const auto n = ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
    // A UDP datagram is sent whole or not at all, so any count other than the full size is treated
    // as a failure.
    if (n != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("sendto " + address + " failed");
}

std::string LocalNonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (auto* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// Example: "AB" gives 65 + 66 = 131. Reading each byte as unsigned char keeps bytes above 127
// positive, so 0xFF adds 255.
unsigned ByteSum(const std::string& text) {
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    return sum % 256;
}

}  // namespace emutest
