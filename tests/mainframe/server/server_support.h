#pragma once
// Helpers of the announcement-server tests: an event sink that records what the server
// queues, a client factory that records what it is asked to make, and a peer that
// announces itself over a real connection.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "app/mainframe/server/main_frame_server.h"

namespace discoverytest {

// Receives the server's events; drained with ProcessPendingEvents (no event loop runs).
class RecordingSink : public wxEvtHandler {
public:
    RecordingSink();
    ~RecordingSink() override;  // deletes the clients it was handed
    // Deletes the clients now (a networked client must go before the server stops).
    void DeleteClients();
    struct Received {
        ISpeakerClient* client;
        SpeakerInitiatedEvent::Message message;
    };
    std::vector<Received> events;
    int close_requests = 0;  // see PostCloseRequest
    // Handles what is queued now. (wxEvtHandler::ProcessPendingEvents on an empty queue
    // fails its check while holding the queue's lock, which then blocks every later
    // wxQueueEvent from another thread: only call it with something queued.)
    void Drain();
    // Drains the queue until `count` events arrived or the deadline passed.
    bool WaitForEvents(std::size_t count, int deadline_ms = 5000);
    bool WaitForCloseRequests(int count, int deadline_ms = 5000);
};

// What the program's signal watcher does with its window, in the sink's place: asks it to
// close, on the GUI thread through the link the server holds for it (the sink counts the
// requests in `close_requests`). Nothing once the link is closed.
void PostCloseRequest(const MainFrameServer& server, RecordingSink& sink);

// Stands in for SpeakerClient: records the arguments and makes a simulated speaker that
// co-owns the connection, as a SpeakerClient does; counts the clients it made that still live.
class RecordingFactory {
public:
    struct Call {
        std::string ip;
        int port;
    };
    MainFrameServer::ClientFactory Factory();
    std::vector<Call> Calls() const;
    int Alive() const { return alive->load(); }

private:
    mutable std::mutex mutex;
    std::vector<Call> calls;
    std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>>(0);
};

// A sink, a factory and a server (a MainFrameServer, or a test's own kind of one), torn down
// in the order the window keeps: clients first, then the server (a client's connection lives
// on the server's I/O context).
struct ServerRig {
    RecordingSink sink;
    RecordingFactory factory;
    std::unique_ptr<MainFrameServer> server;
    template <typename Server = MainFrameServer>
    Server& Make(MainFrameServer::Options options = {}) {
        options.make_client = factory.Factory();
        auto made = std::make_unique<Server>(&sink, std::move(options));
        Server& kept = *made;
        server = std::move(made);
        return kept;
    }
    ~ServerRig() {
        sink.DeleteClients();
        server.reset();
    }
};

// A peer on this machine's loopback (of the test's own namespace), connecting from
// `from` (an address of 127.0.0.0/8).
class Peer {
public:
    explicit Peer(unsigned short port, const std::string& from = "127.0.0.1");
    void Send(const std::string& bytes);
    // True when the server closed the connection before the deadline.
    bool ClosedWithin(int deadline_ms);
    bool Connected() const { return connected; }

private:
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket;
    bool connected = false;
};

// Entries of the protocol log whose message starts with `prefix`.
std::size_t CountLogEntries(const std::string& prefix);

}  // namespace discoverytest
