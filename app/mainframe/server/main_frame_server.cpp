#include "app/mainframe/server/main_frame_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <wx/debug.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/NumberText.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "platform/local_addresses.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kReadSize = 1024;
// The listener's pauses: after a failed accept (doubling from the first to the longest), and
// between two looks for a free slot.
constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{1000};
constexpr std::chrono::milliseconds kSlotLook{20};

// The connections that wait in the listener's queue (Linux reports them for a listening socket
// as its unacknowledged segments).
std::size_t AcceptQueueLength(tcp::acceptor& acceptor) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_unacked;
}

std::string PortText(unsigned short port) {
    return std::to_string(port);
}

ISpeakerClient* MakeSpeakerClient(std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip,
                                  int port, const WindowLink& sink) {
    return new SpeakerClient(std::move(socket), ip, port, sink);
}

}  // namespace

AnnouncementCheck CheckAnnouncement(std::string_view received, std::string_view peer_address) {
    AnnouncementCheck check;
    const auto fields = SplitString(received, ';');
    if (fields.size() != 4 || fields[1] != "SPKAVAIL") {
        check.verdict = AnnouncementCheck::Verdict::NotAnnouncement;
        check.reason = "Expected SPKAVAIL";
        if (fields.size() >= 2)
            check.reason += "\n    but received " + fields[1];
        return check;
    }
    const auto items = SplitString(fields[2], ',');
    if (items.size() < 2) {
        check.verdict = AnnouncementCheck::Verdict::Malformed;
        check.reason = "The announcement names no port: " + fields[2];
        return check;
    }
    const auto port = number_text::ReadInt(items[1]);
    if (!port) {
        check.verdict = AnnouncementCheck::Verdict::Malformed;
        check.reason = "The announced port is not a number: " + items[1];
        return check;
    }
    if (*port < 1 || *port > 65535) {
        check.verdict = AnnouncementCheck::Verdict::Malformed;
        check.reason = "The announced port is out of range: " + items[1];
        return check;
    }
    // The panel will open its command connection to the announced address: only the
    // machine that is actually connected may name it, so that no peer can point the panel at
    // a third host.
    const auto announced = ParseIPv4(items[0]);
    const auto peer = ParseIPv4(peer_address);
    if (!announced || !peer || *announced != *peer) {
        check.verdict = AnnouncementCheck::Verdict::WrongAddress;
        check.reason = "The announced address " + items[0] + " is not the address " +
                       std::string(peer_address) + " the announcement came from";
        return check;
    }
    check.verdict = AnnouncementCheck::Verdict::Accepted;
    check.ip = items[0];
    check.port = *port;
    return check;
}

// Serves one accepted connection: one read (with a deadline), one judgement, and either a
// new client that keeps the connection or the connection closed. The connection's slot goes
// with its SpeakerAvailable event, or is given back when this ends.
asio::awaitable<void> ServerProcess(MainFrameServer* server, std::shared_ptr<MainFrameServer::Socket> socket,
                                    std::shared_ptr<void> slot) {
    try {
        QVR_LOG_DEBUG("ServerProcess, socket is 0x" + qvr::FormatPointer(socket.get()));
        const std::string peer = socket->remote_endpoint().address().to_string();

        std::array<char, kReadSize> buffer{};
        // A peer that connects and stays silent must not hold its connection for ever.
        auto finished = std::make_shared<bool>(false);
        auto timed_out = std::make_shared<bool>(false);
        asio::steady_timer deadline(socket->get_executor());
        deadline.expires_after(server->options.read_deadline);
        server->silent.push_back({socket, std::chrono::steady_clock::now()});
        deadline.async_wait([socket, finished, timed_out](const boost::system::error_code& ec) {
            if (!ec && !*finished) {
                *timed_out = true;
                boost::system::error_code ignored;
                socket->close(ignored);
            }
        });
        auto [ec, n] =
            co_await socket->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        *finished = true;
        deadline.cancel();
        auto& silent = server->silent;
        silent.erase(std::remove_if(silent.begin(), silent.end(),
                                    [&](const MainFrameServer::Silent& s) {
                                        const auto held = s.socket.lock();
                                        return !held || held == socket;
                                    }),
                     silent.end());
        if (*timed_out) {
            QVR_LOG_DEBUG("No announcement from " + peer + " within " +
                          std::to_string(server->options.read_deadline.count()) + " ms; connection dropped");
            co_return;
        }
        if (ec)
            throw boost::system::system_error(ec, "read");

        const std::string text(buffer.data(), n);
        QVR_LOG_DEBUG("ServerProcess 0x" + qvr::FormatPointer(socket.get()) + " read " + text);
        AppendMessageLog("Received speaker available message from " + peer, "Message data: " + text);

        const AnnouncementCheck check = CheckAnnouncement(text, peer);
        if (check.verdict != AnnouncementCheck::Verdict::Accepted) {
            QVR_LOG_DEBUG(check.reason);
            co_return;
        }
        const auto& make = server->options.make_client ? server->options.make_client : MakeSpeakerClient;
        // The client reads the connection on a thread of its own from now on; left on this
        // context, it would wake the server thread for every message of the speaker.
        ISpeakerClient* client =
            make(SpeakerClient::TakeConnection(std::move(socket)), check.ip, check.port, server->SinkLink());
        // From here the window owns the client; the server keeps no pointer to it.
        auto* available =
            new SpeakerInitiatedEvent(client, SpeakerInitiatedEvent::Message::SpeakerAvailable, false);
        available->SetSlot(std::move(slot));
        server->SinkLink().Queue(available);
        QVR_LOG_DEBUG("Read " + text);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("server Exception: ") + e.what() + "\n");
    }
}

MainFrameServer::MainFrameServer(wxEvtHandler* event_sink) : MainFrameServer(event_sink, Options{}) {}

MainFrameServer::MainFrameServer(wxEvtHandler* event_sink, Options options)
    : options(std::move(options)),
      window_link(event_sink),
      slots(AnnouncementSlots::Make(this->options.max_pending_connections,
                                    this->options.max_pending_per_address)) {}

void MainFrameServer::OnAnnouncementsRefused(const std::string& address) {
    QVR_LOG_DEBUG("Announcements from " + address + " refused while its earlier ones wait.");
}

std::shared_ptr<void> MainFrameServer::SlotFor(const Socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) {
        QVR_LOG_DEBUG("An accepted connection has gone already: " + ec.message());
        return nullptr;
    }
    const std::string address = endpoint.address().to_string();
    std::shared_ptr<void> slot = slots->Take(address);
    if (slot)
        return slot;
    QVR_LOG_DEBUG("A connection from " + address + " closed: " + std::to_string(slots->HeldBy(address)) +
                  " of its announcements wait already.");
    if (refusals_told.insert(address).second)
        SinkLink().Post([this, address] { OnAnnouncementsRefused(address); });
    return nullptr;
}

void MainFrameServer::DropSilentConnections() {
    const auto now = std::chrono::steady_clock::now();
    for (const Silent& s : silent) {
        const auto socket = s.socket.lock();
        if (!socket || now - s.since < options.silent_deadline_when_full)
            continue;
        // What has come is read first: only a peer that has sent nothing goes.
        boost::system::error_code ec;
        if (socket->available(ec) > 0 || ec)
            continue;
        boost::system::error_code ignored;
        socket->close(ignored);
    }
}

MainFrameServer::~MainFrameServer() {
    StopServer();
}

void MainFrameServer::ReleaseStart(ServerStartState* start, const std::string& error) {
    if (!start)
        return;
    if (pending_start == start)
        pending_start = nullptr;
    // Notified under the lock: the waiter owns the state and destroys it as soon as it
    // sees `running`, so nothing of it may be touched after the lock is released.
    std::lock_guard lock(start->mutex);
    start->error = error;
    start->running = true;
    start->cv.notify_one();
}

void MainFrameServer::InitializeServer() {
    wxASSERT_MSG(!server_thread.joinable(), "!server_thread.joinable()");
    if (server_thread.joinable()) {
        // A second thread would replace a running one (and end the program).
        QVR_LOG_DEBUG("The server is already running.");
        return;
    }
    ServerStartState state;
    stop_requested = false;
    bound_port = 0;
    server_thread = std::thread(&MainFrameServer::ServerThread, this, &state);
    QVR_LOG_DEBUG("Server started, waiting on thread to report running.");

    std::unique_lock lock(state.mutex);
    const bool reported = state.cv.wait_for(lock, options.start_deadline, [&] { return state.running; });
    const std::string error = reported ? state.error : std::string("the server did not report in time");
    lock.unlock();
    QVR_LOG_DEBUG("Server thread reported running");
    if (!error.empty()) {
        // Back to stopped, so that a later discovery tries again instead of running on
        // without a listener.
        StopServer();
        throw ServerError("Unable to listen for speakers on TCP port " + PortText(options.port) + " (" +
                          error + "). Please close any other program that uses it and try again.");
    }
}

void MainFrameServer::ServerThread(ServerStartState* start) {
    pending_start = start;
    refusals_told.clear();
    silent.clear();
    std::string failure;
    try {
        {
            std::lock_guard lock(context_mutex);
            server_io_context = std::make_unique<asio::io_context>(1);
            // A stop that came before the context existed still counts.
            if (stop_requested)
                server_io_context->stop();
        }
        auto& io = *server_io_context;
        // Keeps the context running while the listener is being set up or has failed, until
        // StopServer stops it.
        auto work = asio::make_work_guard(io);
        asio::co_spawn(io, Listener(start), asio::detached);
        io.run();
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Exception: ") + e.what() + "\n");
        failure = e.what();
    }
    // Whatever ended the thread, InitializeServer must not wait for ever.
    if (pending_start)
        ReleaseStart(pending_start, failure.empty() ? "the server stopped before it listened" : failure);
}

asio::awaitable<void> MainFrameServer::Listener(ServerStartState* start) {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor);
    try {
        const tcp::endpoint endpoint(asio::ip::address_v4::any(), options.port);
        boost::system::error_code ec;
        // Each step's error names the step; the text reaches the user when listening fails.
        auto check = [&](const char* step) {
            if (ec)
                throw boost::system::system_error(ec, step);
        };
        acceptor.open(endpoint.protocol(), ec);
        check("open");
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        check("set_option");
        acceptor.bind(endpoint, ec);
        if (ec)
            throw ServerError("bind: " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            throw ServerError("listen: " + ec.message());
        bound_port = acceptor.local_endpoint().port();
        ReleaseStart(start, {});
        start = nullptr;
        QVR_LOG_DEBUG("Server running");
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("VN2MainFrame::Listener threw exception, ") + e.what());
        bound_port = 0;
        if (start && pending_start == start)
            ReleaseStart(start, e.what());
        throw;
    }
    co_await AcceptLoop(acceptor);
}

asio::awaitable<void> MainFrameServer::AcceptLoop(tcp::acceptor& acceptor) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor);
    std::chrono::milliseconds backoff{0};
    // Nothing ends the loop but the server's stop (its context stops and goes with it): no
    // error of an accept, and nothing a peer does, leaves the panel without its listener.
    for (;;) {
        try {
            if (backoff.count() > 0) {
                pause.expires_after(backoff);
                co_await pause.async_wait(asio::use_awaitable);
            }
            // Every slot taken: the connections wait in the system's queue until the window
            // has listed or refused a speaker, or a connection that says nothing gives up its
            // slot.
            while (slots->Full()) {
                queued_connections = AcceptQueueLength(acceptor);
                if (queued_connections > 0)
                    DropSilentConnections();
                pause.expires_after(kSlotLook);
                co_await pause.async_wait(asio::use_awaitable);
            }
            queued_connections = 0;
            auto socket = std::make_shared<Socket>(executor);
            auto [ec] = co_await acceptor.async_accept(*socket, asio::as_tuple(asio::use_awaitable));
            if (ec) {
                // Out of descriptors (EMFILE, ENFILE), of memory, or refused by a firewall: the
                // cause passes, the connection waits in the queue meanwhile.
                ++failed_accepts;
                backoff = std::clamp(backoff * 2, kFirstPause, kLongestPause);
                QVR_LOG_DEBUG("accept: " + ec.message() + "; trying again in " +
                              std::to_string(backoff.count()) + " ms");
                continue;
            }
            backoff = std::chrono::milliseconds(0);
            std::shared_ptr<void> slot = SlotFor(*socket);
            if (!slot)
                continue;  // the socket closes as it goes
            asio::co_spawn(executor, ServerProcess(this, socket, std::move(slot)), asio::detached);
        } catch (const std::exception& e) {
            backoff = std::clamp(backoff * 2, kFirstPause, kLongestPause);
            QVR_LOG_DEBUG(std::string("The listener goes on after: ") + e.what());
        }
    }
}

void MainFrameServer::StopServer() {
    if (!server_thread.joinable())
        return;
    {
        std::lock_guard lock(context_mutex);
        stop_requested = true;
        if (server_io_context)
            server_io_context->stop();
    }
    server_thread.join();
    std::unique_ptr<asio::io_context> context;
    {
        std::lock_guard lock(context_mutex);
        context = std::move(server_io_context);
    }
    // Destroying the context destroys the pending coroutines, closing the listener and every
    // connection they still hold.
    context.reset();
    bound_port = 0;
    wxASSERT_MSG(!server_thread.joinable(), "!server_thread.joinable()");
}
