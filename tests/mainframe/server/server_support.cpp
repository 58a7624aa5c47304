#include "server_support.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <cerrno>

#include <boost/asio/write.hpp>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/VirtualClient.h"

namespace discoverytest {

RecordingSink::RecordingSink() {
    Bind(EVT_SPEAKER_INITIATED, [this](SpeakerInitiatedEvent& e) {
        // The client of an announcement is the sink's from now on, as it is the window's.
        const bool announced = e.Msg() == SpeakerInitiatedEvent::Message::SpeakerAvailable;
        // Only a SpeakerAvailable event gives up its client; other messages keep the event's
        // pointer.
        events.push_back({announced ? e.TakeClient() : e.Client(), e.Msg()});
    });
}

RecordingSink::~RecordingSink() {
    // Events still queued must not reach a handler that is gone.
    DeletePendingEvents();
    DeleteClients();
}

void RecordingSink::DeleteClients() {
    for (auto& e : events) {
        delete e.client;
        // Nulling makes a second DeleteClients, such as the destructor's after a test's own call,
        // do nothing.
        e.client = nullptr;
    }
}

void RecordingSink::Drain() {
    for (;;) {
        bool queued;
        {
            wxCriticalSectionLocker lock(m_pendingEventsLock);
            // The server's thread queues events concurrently, so the check is taken under the
            // queue's own lock.
            queued = m_pendingEvents && !m_pendingEvents->IsEmpty();
        }
        // Only this thread takes events out, so the queue cannot empty in between.
        if (!queued)
            return;
        ProcessPendingEvents();
    }
}

bool RecordingSink::WaitForEvents(std::size_t count, int deadline_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        Drain();
        if (events.size() >= count || std::chrono::steady_clock::now() >= end)
            return events.size() >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PostCloseRequest(const MainFrameServer& server, RecordingSink& sink) {
    // The lambda holds the sink by reference and runs only when the sink is drained.
    server.SinkLink().Post([&sink] { ++sink.close_requests; });
}

bool RecordingSink::WaitForCloseRequests(int count, int deadline_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        Drain();
        if (close_requests >= count || std::chrono::steady_clock::now() >= end)
            return close_requests >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

class SocketOwningClient : public VirtualClient {
public:
    SocketOwningClient(std::shared_ptr<MainFrameServer::Socket> socket,
                       std::shared_ptr<std::atomic<int>> alive)
        : VirtualClient(std::string()), socket(std::move(socket)), alive(std::move(alive)) {
        // The counter is shared with the factory, so Alive() still sees clients the factory no
        // longer tracks.
        ++*this->alive;
    }
    ~SocketOwningClient() override { --*alive; }

private:
    // Holding the socket keeps the connection open for as long as the client lives.
    std::shared_ptr<MainFrameServer::Socket> socket;
    std::shared_ptr<std::atomic<int>> alive;
};

}  // namespace

MainFrameServer::ClientFactory RecordingFactory::Factory() {
    return [this](std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip, int port,
                  const WindowLink&) -> ISpeakerClient* {
        // The server's thread calls this while the test reads Calls(), so both take the mutex.
        std::lock_guard lock(mutex);
        calls.push_back({ip, port});
        return new SocketOwningClient(std::move(socket), alive);
    };
}

std::vector<RecordingFactory::Call> RecordingFactory::Calls() const {
    std::lock_guard lock(mutex);
    return calls;
}

Peer::Peer(unsigned short port, const std::string& from) : socket(io) {
    boost::system::error_code ec;
    socket.open(boost::asio::ip::tcp::v4(), ec);
    if (!ec)
        socket.bind({boost::asio::ip::make_address_v4(from), 0}, ec);
    if (!ec)
        socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    // Each step runs only if the one before succeeded, so a failure leaves connected false instead
    // of throwing.
    connected = !ec;
}

void Peer::Send(const std::string& bytes) {
    boost::asio::write(socket, boost::asio::buffer(bytes));
}

bool Peer::ClosedWithin(int deadline_ms) {
    // For example, 1500 ms gives {1, 500000}.
    timeval tv{deadline_ms / 1000, (deadline_ms % 1000) * 1000};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    const ssize_t n = recv(socket.native_handle(), &byte, 1, 0);
    // 0: orderly close; an error other than the time-out: reset.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::size_t CountLogEntries(const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& entry : CopyMessageLog())
        if (entry.message.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

}  // namespace discoverytest
