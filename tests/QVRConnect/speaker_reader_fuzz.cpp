// Fuzz target: the speaker client's reader against any bytes a speaker may send. A client is
// wired to raw loopback sockets the way the announcement server wires one; a few requests wait
// for their replies, then the bytes arrive read by read. Whatever comes, the client neither
// crashes nor hangs, and it does what a model of the protocol says:
//   - the replies ("ACK" and "NACK") go to the waiting requests in the order they were sent,
//     and one without a request is dropped;
//   - "ALIVE", "HXN_AMPFAULT", "HXN_LIMITERENG" and "DISCONNECT" are acknowledged, the reports
//     and the disconnection reach the window with their flags, whatever their other fields;
//     of each kind of report one event waits in the window's queue at most (this window takes
//     none before the end: only the first of a kind comes, and the states are the last ones);
//     nothing after "DISCONNECT" is handled;
//   - anything else ends the reading with the fatal-error report and the loss of the speaker;
//   - a connection that ends is the loss of the speaker, unless it said "DISCONNECT".
// The model splits the reads into messages with the framing functions, which have fuzz
// targets of their own.
//
// Input: one byte (the number of waiting requests, mod 4), then the reads, each a length byte
// (1 + its value mod 128) and that many bytes.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/FatalNetworkErrorEvent.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/ThreadToWindow.h"

namespace {

using namespace std::chrono_literals;
using Message = SpeakerInitiatedEvent::Message;
using tcp = boost::asio::ip::tcp;

// Far beyond anything a loopback exchange needs; reaching it is a hang.
constexpr auto kPatience = 5s;

void Fail(const char* what) {
    std::fprintf(stderr, "speaker reader fuzz: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition)
        Fail(what);
}

struct Event {
    Message message;
    bool fault;
    bool operator==(const Event&) const = default;
};

// What the model expects of one input.
struct Expected {
    std::vector<std::optional<std::string>> replies;  // per request; none: it fails
    std::vector<Event> events;                        // in order, the loss included
    int fatal_errors = 0;
    int acks = 0;
    std::size_t reads_sent = 0;  // the reads the client takes before its reading ends
    bool reading_ends = false;   // by the speaker's doing, before the connection is closed
    bool amp_fault = false;
    bool limiter_engaged = false;
};

Expected Model(const std::vector<std::string>& reads, std::size_t requests) {
    Expected e;
    e.replies.resize(requests);
    bool amp_queued = false, limiter_queued = false;
    std::size_t next_request = 0;
    std::string rest;
    for (const std::string& read : reads) {
        ++e.reads_sent;
        ReceivedMessages received = SplitReceived(rest + read);
        rest = std::move(received.rest);
        for (const std::string& message : received.complete) {
            const std::vector<std::string> fields = SplitString(message, ';');
            const std::string word = fields.size() >= 2 ? fields[1] : std::string();
            const bool on = fields.size() > 2 && fields[2] == "ON";
            if (word == "ACK" || word == "NACK") {
                if (next_request < requests)
                    e.replies[next_request++] = message;
            } else if (word == "ALIVE") {
                ++e.acks;
            } else if (word == "HXN_AMPFAULT" || word == "HXN_LIMITERENG") {
                ++e.acks;
                const bool amp = word == "HXN_AMPFAULT";
                (amp ? e.amp_fault : e.limiter_engaged) = on;
                bool& queued = amp ? amp_queued : limiter_queued;
                if (!queued)
                    e.events.push_back({amp ? Message::AmpFault : Message::LimiterEngaged, on});
                queued = true;
            } else if (word == "DISCONNECT") {
                // The connection ends here: nothing after it is handled, in this read or later.
                ++e.acks;
                e.events.push_back({Message::Disconnect, false});
                e.reading_ends = true;
                return e;
            } else {
                ++e.fatal_errors;
                e.events.push_back({Message::Lost, false});
                e.reading_ends = true;
                return e;
            }
        }
    }
    // The test closes the connection: the speaker is lost.
    e.events.push_back({Message::Lost, false});
    return e;
}

// The window's part: what the client reports.
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(EVT_SPEAKER_INITIATED, [this](SpeakerInitiatedEvent& e) {
            const bool flagged = e.Msg() == Message::AmpFault || e.Msg() == Message::LimiterEngaged;
            events.push_back({e.Msg(), flagged && e.Fault()});
        });
        Bind(EVT_FATAL_NETWORK_ERROR,
             [this](FatalNetworkErrorEvent& e) { fatal_errors.push_back(e.Text()); });
    }
    std::vector<Event> events;
    std::vector<std::string> fatal_errors;
};

// What the panel writes on the command connection, collected on a thread of its own.
class CommandDrain {
public:
    explicit CommandDrain(int fd) : fd(fd), thread([this] { Run(); }) {}
    ~CommandDrain() {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
    }
    // True once the panel has written `bytes` in all.
    bool WaitFor(const std::string& bytes) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, kPatience, [&] {
            return received.size() >= bytes.size() || ended;
        }) && received == bytes;
    }
    std::string Received() {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    void Run() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            std::lock_guard lock(mutex);
            if (n <= 0) {
                ended = true;
                condition.notify_all();
                return;
            }
            received.append(buffer, static_cast<std::size_t>(n));
            condition.notify_all();
        }
    }
    const int fd;
    std::mutex mutex;
    std::condition_variable condition;
    std::string received;
    bool ended = false;
    std::thread thread;
};

// A socket closed with a reset, so that no connection of the run lingers in TIME_WAIT.
void Abort(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        Check(n > 0, "the speaker's send failed");
        at += static_cast<std::size_t>(n);
    }
}

// Waits until the panel's end of the connection holds no unread byte: the client has taken
// the read, so the next one arrives as a read of its own.
void WaitUntilTaken(int panel_fd) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int waiting = 0;
        Check(::ioctl(panel_fd, FIONREAD, &waiting) == 0, "FIONREAD failed");
        if (waiting == 0)
            return;
        Check(std::chrono::steady_clock::now() < end, "the client stopped reading");
        std::this_thread::sleep_for(50us);
    }
}

struct Fixture {
    boost::asio::io_context io;  // never run: every accept here is synchronous
    tcp::acceptor link_listener{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    tcp::acceptor command_listener{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    wxConsoleEventLoop loop;  // where the client's events are handled
};

Fixture& Shared() {
    // Made once and never destroyed: the framework goes at exit before anything static would.
    static auto* const init = [] {
        auto* made = new wxInitializer;
        wxLog::SetLogLevel(wxLOG_Info);  // the client's debug lines, thousands a second, go nowhere
        return made;
    }();
    static auto* const fixture = new Fixture;
    static auto* const activate = new wxEventLoopActivator(&fixture->loop);
    (void)init;
    (void)activate;
    return *fixture;
}

int ConnectToListener(const tcp::acceptor& listener) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.local_endpoint().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The fuzzer's time-out signal may interrupt the call; the connection goes on.
        Check(errno == EINTR, "no connection");
        pollfd p{fd, POLLOUT, 0};
        while (::poll(&p, 1, -1) < 0)
            Check(errno == EINTR, "no connection (poll)");
        int error = 0;
        socklen_t length = sizeof error;
        Check(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0, "no connection");
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t requests = data[0] % 4;
    std::vector<std::string> reads;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = std::min<std::size_t>(1 + data[at] % 128, size - at - 1);
        if (n == 0)
            break;
        reads.emplace_back(reinterpret_cast<const char*>(data + at + 1), n);
        at += 1 + n;
    }
    const Expected expected = Model(reads, requests);

    Fixture& shared = Shared();
    Sink sink;
    ThreadToWindow sink_link(&sink);

    // The speaker's connection to the panel, accepted as the announcement server accepts it.
    const int speaker = ConnectToListener(shared.link_listener);
    auto panel_side = std::make_shared<tcp::socket>(shared.io);
    shared.link_listener.accept(*panel_side);
    const int panel_fd = static_cast<int>(panel_side->native_handle());

    SpeakerClient::Timeouts timeouts;
    timeouts.request = 20s;  // never reached: the test ends every request itself
    auto client = std::make_unique<SpeakerClient>(
        panel_side, "127.0.0.1", shared.command_listener.local_endpoint().port(), sink_link.Link(), timeouts);
    client->HandleSpeakerAvail();
    tcp::socket command_side(shared.io);
    shared.command_listener.accept(command_side);
    const int command_fd = command_side.release();
    std::optional<CommandDrain> drain(std::in_place, command_fd);

    // The requests wait in a known order: each is on the wire before the next one starts.
    std::vector<std::optional<std::string>> replies(requests);
    std::vector<std::thread> requesters;
    std::string written;
    for (std::size_t i = 0; i < requests; ++i) {
        requesters.emplace_back([&client, &replies, i] {
            try {
                replies[i] = client->SendSpeakerMessageAndWait("FUZZQ", std::to_string(i));
            } catch (const std::exception&) {
                // lost, or the connection ended: no reply
            }
        });
        written += FrameMessage("FUZZQ", std::to_string(i));
        Check(drain->WaitFor(written), "a request did not reach the speaker");
    }

    for (std::size_t i = 0; i < expected.reads_sent; ++i) {
        SendAll(speaker, reads[i]);
        if (i + 1 < expected.reads_sent)
            WaitUntilTaken(panel_fd);
    }
    if (!expected.reading_ends) {
        WaitUntilTaken(panel_fd);
        ::shutdown(speaker, SHUT_WR);
    }
    for (std::thread& t : requesters)
        t.join();

    for (int i = 0; i < expected.acks; ++i)
        written += FrameMessage("ACK", "");
    Check(drain->WaitFor(written), "the panel's acknowledgements differ");
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (sink.events.size() < expected.events.size() ||
           sink.fatal_errors.size() < static_cast<std::size_t>(expected.fatal_errors)) {
        Check(std::chrono::steady_clock::now() < end, "an event did not come");
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        shared.loop.DispatchTimeout(1);
    }
    Check(client->IsAmpFault() == expected.amp_fault, "amplifier fault state");
    Check(client->IsLimiterEngaged() == expected.limiter_engaged, "limiter state");

    drain.reset();
    Abort(command_fd);
    Abort(speaker);
    client.reset();
    // Nothing more comes once the client is gone.
    wxAppConsole::GetInstance()->ProcessPendingEvents();

    Check(replies == expected.replies, "the replies went to the wrong requests");
    Check(sink.events == expected.events, "the reported events differ");
    Check(sink.fatal_errors.size() == static_cast<std::size_t>(expected.fatal_errors), "fatal error reports");
    for (const std::string& text : sink.fatal_errors)
        Check(text.rfind("Fatal network error ", 0) == 0, "fatal error text");
    return 0;
}
