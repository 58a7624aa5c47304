#pragma once
// The announcement server of the main window: the TCP listener on port 38001 to which every
// VN2 speaker connects after the discovery broadcast. It checks the speaker's one "SPKAVAIL"
// message, turns the accepted connection into a new SpeakerClient and queues
// SpeakerInitiatedEvent (SpeakerAvailable) to the window.
//
// Headless, so that it runs and is tested without a window: VN2MainFrame derives from it
// (or owns one) and passes itself as the event sink.
//
// Threads: one server thread runs the server's I/O context alone (the accept loop, one
// coroutine per connection until it has announced itself). The listener outlives every error
// of an accept (out of descriptors, out of memory, a firewall's refusal): it logs it, waits a
// little longer each time, up to a second, and goes on.
//
// What waits is bounded (AnnouncementSlots, SpeakerBounds.h): an accepted connection holds a
// slot until the window has listed or refused its speaker (the slot travels with the
// SpeakerAvailable event and the window's handshake). While every slot is taken the listener
// accepts nothing; a connection from an address that holds its share already is closed at
// once, and the window hears of that address once (OnAnnouncementsRefused). The server leaves SIGINT,
// SIGTERM and SIGHUP to the program, which watches them for its whole run. InitializeServer
// and StopServer run on the GUI thread. An accepted announcement's connection leaves this
// context for the new client (SpeakerClient::TakeConnection), whose own reader thread reads
// it from then on: no client needs this context, and stopping the server leaves the clients
// as they are. Everything the server thread tells the sink goes through the sink's link
// (`window_link`), which the server owns and closes when it is destroyed; a window that
// derives from the server closes it first thing in its own destructor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/ThreadToWindow.h"
#include "app/mainframe/server/AnnouncementSlots.h"
#include "app/mainframe/server/SpeakerBounds.h"

class ISpeakerClient;
class wxEvtHandler;

// The server could not start listening; the text says why and is meant for the user.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The start handshake: lives on InitializeServer's stack for the length of that call.
struct ServerStartState {
    std::mutex mutex;
    std::condition_variable cv;
    bool running = false;  // the listener listens, or it (or the thread) failed
    std::string error;     // why it failed; empty when it listens
};

// What one read of a freshly accepted connection amounts to.
struct AnnouncementCheck {
    enum class Verdict {
        Accepted,
        NotAnnouncement,  // not four fields, or the second is not "SPKAVAIL"
        Malformed,        // an announcement whose address or port cannot be used
        WrongAddress,     // the announced address is not where the connection came from
    };
    Verdict verdict = Verdict::NotAnnouncement;
    std::string ip;      // announced address (accepted only)
    int port = 0;        // announced TCP port 1 to 65535 (accepted only)
    std::string reason;  // the log text for anything refused
};

// Judges the text of one read (cut at its first NUL) from a connection whose far end is
// `peer_address` (dotted IPv4). Accepts exactly four ";"-separated fields whose second is
// "SPKAVAIL" and whose third is "<address>,<port>", where the address equals the peer's and
// the port reads as a decimal number 1 to 65535 (leading blanks and a sign allowed, reading
// stops at the first non-digit). The first and fourth fields are not looked at.
AnnouncementCheck CheckAnnouncement(std::string_view received, std::string_view peer_address);

class MainFrameServer {
public:
    using Socket = boost::asio::ip::tcp::socket;
    // Makes the client for an accepted announcement (on the server thread). The default makes
    // a SpeakerClient with the shared connection, the announced address and port, and the
    // sink's link for its events.
    using ClientFactory = std::function<ISpeakerClient*(std::shared_ptr<Socket> socket, const std::string& ip,
                                                        int port, const WindowLink& sink)>;

    struct Options {
        unsigned short port = 38001;  // 0: any free port (tests); see ServerPort()
        // A peer that sends nothing for this long is dropped.
        std::chrono::milliseconds read_deadline{5000};
        // While every slot is taken and connections wait in the system's queue, a peer that
        // has sent nothing for this long gives up its slot (a speaker sends its announcement as
        // it connects, far sooner than its handshake needs a slot): silent connections cannot
        // keep a speaker waiting.
        std::chrono::milliseconds silent_deadline_when_full{250};
        // Announcements waiting (see AnnouncementSlots): in all, and of one address.
        std::size_t max_pending_connections = kWaitingAnnouncements;
        std::size_t max_pending_per_address = kWaitingAnnouncementsPerAddress;
        // How long InitializeServer waits for the listener before it gives up.
        std::chrono::milliseconds start_deadline{10000};
        ClientFactory make_client;  // empty: SpeakerClient
    };

    explicit MainFrameServer(wxEvtHandler* event_sink);
    MainFrameServer(wxEvtHandler* event_sink, Options options);
    virtual ~MainFrameServer();  // stops the server
    MainFrameServer(const MainFrameServer&) = delete;
    MainFrameServer& operator=(const MainFrameServer&) = delete;

    // GUI thread. Starts the server thread and returns once the listener listens. When the
    // port cannot be opened (already in use, no permission) or the thread fails, the server
    // is stopped again and ServerError says why; a later call tries afresh. Throws
    // std::system_error when the thread cannot be created. Does nothing while the server
    // runs.
    void InitializeServer();
    // GUI thread. Stops and joins the server thread and destroys its I/O context (closing the
    // listener and every connection it still holds). Does nothing when the server never
    // started or is stopped.
    void StopServer();
    // True from InitializeServer until StopServer (server_thread joinable).
    bool IsServerRunning() const { return server_thread.joinable(); }
    // The TCP port the listener is bound to (0 while it does not listen).
    unsigned short ServerPort() const { return bound_port.load(); }

    // The sink's link, for whatever else reports to it from another thread.
    const WindowLink& SinkLink() const { return window_link.Link(); }
    // How many announcements wait now (any thread).
    std::size_t WaitingAnnouncements() const { return slots->Held(); }
    // How many connections waited in the system's queue for a slot when the listener last
    // looked (any thread; 0 while a slot is free, the queue is taken up at once then).
    std::size_t QueuedConnections() const { return queued_connections.load(); }
    // How many accepts have failed since the server was made (any thread).
    std::size_t FailedAccepts() const { return failed_accepts.load(); }

protected:
    // GUI thread, through the sink's link: the server has refused a connection from `address`
    // because the address holds its share of the waiting announcements already. Told once per
    // address while the server runs; the later ones are only logged.
    virtual void OnAnnouncementsRefused(const std::string& address);
    // GUI thread. Nothing of the server's threads or of its clients reaches the sink after
    // this; a window deriving from the server calls it before it starts taking itself apart.
    void CloseSinkLink() { window_link.Close(); }
    void ServerThread(ServerStartState* start);
    boost::asio::awaitable<void> Listener(ServerStartState* start);
    boost::asio::awaitable<void> AcceptLoop(boost::asio::ip::tcp::acceptor& acceptor);

    std::thread server_thread;
    std::unique_ptr<boost::asio::io_context> server_io_context;

private:
    friend boost::asio::awaitable<void> ServerProcess(MainFrameServer* server, std::shared_ptr<Socket> socket,
                                                      std::shared_ptr<void> slot);

    void ReleaseStart(ServerStartState* start, const std::string& error);
    // Server thread: a slot for the accepted connection, or null (the connection refused,
    // logged, and the window told when it is the address's first refusal).
    std::shared_ptr<void> SlotFor(const Socket& socket);
    // Server thread, while every slot is taken and connections wait in the queue: closes the
    // connections that have sent nothing for silent_deadline_when_full (their reads end, and
    // their slots with them).
    void DropSilentConnections();

    // The accepted connections whose announcement has not come yet, since when (server thread).
    struct Silent {
        std::weak_ptr<Socket> socket;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Silent> silent;

    const Options options;
    ThreadToWindow window_link;

    std::mutex context_mutex;  // guards server_io_context between the two threads
    std::atomic<bool> stop_requested{false};
    std::atomic<unsigned short> bound_port{0};
    std::atomic<std::size_t> failed_accepts{0};
    std::atomic<std::size_t> queued_connections{0};
    ServerStartState* pending_start = nullptr;  // server thread only
    const std::shared_ptr<AnnouncementSlots> slots;
    std::set<std::string> refusals_told;  // server thread only; cleared at each start
};
