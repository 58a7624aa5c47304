#pragma once
// A fake speaker made of raw loopback sockets, for what the emulator will not do: stop
// reading the panel's commands (so the panel's writes fill the socket buffers and block),
// flood the panel, or answer by hand. Its command listener takes a tiny receive buffer and small
// segments so a speaker that reads nothing fills up quickly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "client_harness.h"

class RawSpeakerHarness : public HarnessBase {
public:
    explicit RawSpeakerHarness(Timeouts timeouts = {}) {
        listener = Socket();
        const int small = 4096;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by the accepted one
        // Small segments too: the panel's send buffer grows with its segment size (on loopback,
        // 64 KB segments let it take over a megabyte, a hundred thousand acknowledgements to
        // handle before its writes block).
        const int segment = 536;
        ::setsockopt(listener, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in address = Loopback(0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            throw std::runtime_error("raw speaker: cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        command_port = ntohs(address.sin_port);

        link = Socket();
        sockaddr_in panel = Loopback(ListenerPort());
        if (::connect(link, reinterpret_cast<sockaddr*>(&panel), sizeof panel) != 0)
            throw std::runtime_error("raw speaker: cannot reach the panel");
        SendOnLink("QVR;SPKAVAIL;127.0.0.1," + std::to_string(command_port) + ";0");
        AcceptSpeaker("127.0.0.1", command_port, timeouts);
    }

    ~RawSpeakerHarness() override {
        StopFlood();
        client.reset();
        for (int fd : {command, link, listener})
            if (fd >= 0)
                ::close(fd);
    }

    // Opens the command connection and starts the reader; the fake takes the connection.
    void Connect() {
        client->HandleSpeakerAvail();
        command = ::accept(listener, nullptr, nullptr);
        if (command < 0)
            throw std::runtime_error("raw speaker: no command connection");
    }

    // Sends on the speaker's own connection to the panel, all of it.
    void SendOnLink(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(link, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("raw speaker: send failed");
            at += static_cast<std::size_t>(n);
        }
    }

    // Everything the panel has written on the command connection within `span`.
    std::string ReadCommands(std::chrono::milliseconds span) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + span;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return out;
            pollfd p{command, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(command, buffer, sizeof buffer, 0);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Closes the speaker's end of the command connection abortively (a reset), as a speaker
    // that leaves at once may: the panel's next write there fails. True once the panel's end
    // has taken the reset (the kernel lists no connection to the command port any more), false
    // when it has not by `deadline`.
    bool ResetCommandConnection(std::chrono::milliseconds deadline) {
        const linger abortive{1, 0};
        ::setsockopt(command, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(std::exchange(command, -1));
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (PanelConnectedToCommandPort()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Sends "ALIVE" frames on the link, on a thread of its own, until the panel stops
    // reading them (its reader stuck writing an "ACK" that nobody reads) or the link closes.
    void StartFlood() {
        flood = std::thread([this] {
            std::string frames;
            for (int i = 0; i < 256; ++i)
                frames += "QVR;ALIVE;165";
            std::size_t at = 0;
            while (!stop_flood) {
                const ssize_t n =
                    ::send(link, frames.data() + at, frames.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at = (at + static_cast<std::size_t>(n)) % frames.size();
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return;
                pollfd p{link, POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        });
    }

    // True once the client's reader has stayed in an acknowledgement for `quiet`: its last
    // protocol-log entry announces the "ACK" and nothing follows it. False when the client is
    // lost first or `deadline` passes.
    bool WaitForReaderStuckInAck(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::string last;
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end && !client->IsLost()) {
            const auto log = ClientLog();
            const std::string now_last = log.empty() ? std::string() : log.back().message;
            if (now_last != last) {
                last = now_last;
                since = std::chrono::steady_clock::now();
            } else if (last.find("Thread: Got ALIVE, sending ACK") != std::string::npos &&
                       std::chrono::steady_clock::now() - since >= quiet) {
                return true;
            }
            PumpFor(std::chrono::milliseconds(20));
        }
        return false;
    }
    void StopFlood() {
        stop_flood = true;
        if (flood.joinable())
            flood.join();
    }

    int command_port = 0;
    int listener = -1;  // the speaker's command listener
    int link = -1;      // the speaker's connection to the panel's listener
    int command = -1;   // the panel's command connection, the speaker's end

private:
    // Whether /proc/net/tcp lists a connection to the command port (one not in TIME_WAIT).
    bool PanelConnectedToCommandPort() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        char port[8];
        std::snprintf(port, sizeof port, ":%04X", command_port);
        while (std::getline(table, line)) {
            // "sl local_address rem_address st ...", the addresses as HEXADDR:HEXPORT.
            std::istringstream fields(line);
            std::string sl, local, remote, state;
            fields >> sl >> local >> remote >> state;
            if (remote.size() >= 5 && remote.compare(remote.size() - 5, 5, port) == 0 && state != "06")
                return true;
        }
        return false;
    }

    static int Socket() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("raw speaker: no socket");
        return fd;
    }
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    std::thread flood;
    std::atomic<bool> stop_flood{false};
};
