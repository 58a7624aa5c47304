#pragma once
// A blocking TCP connect that gives up after a deadline. The library's own I/O context is
// never run, so its sockets connect synchronously; a plain connect to a host that drops the
// handshake would block the GUI thread for the system's whole retry time (minutes).
#include <atomic>
#include <chrono>

#include <boost/asio/ip/tcp.hpp>

// How long the panel waits for a speaker to accept its command connection.
inline constexpr std::chrono::milliseconds CommandConnectDeadline{3000};

// Tries the endpoints in order until one accepts, each within what is left of `deadline`.
// The socket is left open, connected and in blocking mode. Throws boost::system::system_error
// naming "connect": the last endpoint's error, timed_out when the deadline passed, or
// operation_canceled within a tenth of a second of `cancelled` turning true (another thread
// giving up on the connection); the socket is closed then.
void ConnectWithDeadline(boost::asio::ip::tcp::socket& socket,
                         const boost::asio::ip::tcp::resolver::results_type& endpoints,
                         std::chrono::milliseconds deadline = CommandConnectDeadline,
                         const std::atomic<bool>* cancelled = nullptr);
void ConnectWithDeadline(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp::endpoint& endpoint,
                         std::chrono::milliseconds deadline = CommandConnectDeadline,
                         const std::atomic<bool>* cancelled = nullptr);
