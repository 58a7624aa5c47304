#pragma once
// Plain POSIX sockets on loopback for the emulator's tests: every read has a deadline.
#include <chrono>
#include <cstdint>
#include <string>

namespace emutest {

using namespace std::chrono_literals;

class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : fd(fd) {}
    RawSocket(RawSocket&& other) noexcept : fd(other.fd) { other.fd = -1; }
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    ~RawSocket();

    static RawSocket Connect(const std::string& address, std::uint16_t port);
    // Whether a connect completes its TCP handshake before the deadline.
    static bool ConnectsWithin(const std::string& address, std::uint16_t port,
                               std::chrono::milliseconds deadline);
    bool Valid() const { return fd >= 0; }
    void Close();
    void Send(const std::string& bytes);

    // Reads until `count` bytes arrived (or the deadline): returns what arrived.
    std::string ReadExactly(std::size_t count, std::chrono::milliseconds deadline = 2000ms);
    // Reads whatever arrives before the deadline, until `quiet` passes with nothing new.
    std::string ReadFor(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline = 2000ms);
    // One read: what the next recv returns (empty on deadline or close).
    std::string ReadOnce(std::chrono::milliseconds deadline = 2000ms);
    // True when the peer has closed (a read returns 0 or fails) before the deadline.
    bool WaitClosed(std::chrono::milliseconds deadline = 2000ms);
    // How the peer ended the connection, reading (and dropping) what comes before the end.
    enum class Ending { StillOpen, Closed, Reset };
    Ending WaitEnd(std::chrono::milliseconds deadline = 2000ms);

    // Writes without waiting: the bytes the kernel took (0 when the connection is full).
    std::size_t SendSome(const std::string& bytes);
    // True when a write could go on before the deadline.
    bool WaitWritable(std::chrono::milliseconds deadline = 2000ms);

    int Fd() const { return fd; }
    // The far end's IPv4 address in dotted form.
    std::string PeerAddress() const;

private:
    int fd = -1;
};

// A TCP listener on 127.0.0.1 (any free port), standing in for the panel's announcement port.
class RawListener {
public:
    RawListener();
    ~RawListener();
    std::uint16_t Port() const { return port; }
    int Fd() const { return fd; }
    RawSocket Accept(std::chrono::milliseconds deadline = 2000ms);

private:
    int fd = -1;
    std::uint16_t port = 0;
};

// Sends one UDP datagram to 127.0.0.1:port.
void SendDatagram(std::uint16_t port, const std::string& bytes);
// Sends one UDP datagram to a loopback address (127.255.255.255 included: broadcasts are
// allowed), from the local address `from` when it is given.
void SendDatagramTo(const std::string& address, std::uint16_t port, const std::string& bytes,
                    const std::string& from = "");
// An IPv4 address of this machine outside loopback, or "" when it has none. Used only as the
// source of a datagram to a loopback address, which never leaves the machine.
std::string LocalNonLoopbackAddress();

// The byte sum modulo 256 of a text, written here apart from the emulator's own.
unsigned ByteSum(const std::string& text);

// Milliseconds left until `end`, at least 0 (a poll's time-out).
int MillisecondsLeft(std::chrono::steady_clock::time_point end);

}  // namespace emutest
