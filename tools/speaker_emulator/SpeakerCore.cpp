/*
 * Emulates a speaker on the network: it listens for the panel's command connections, answers each
 * command through Handle, and talks to the panel over a separate connection it opens itself when
 * it announces. Each CommandConnection cuts its byte stream with a FrameSplitter, queues whole
 * messages and answers them one at a time, waiting out latency or late-reply faults. Everything
 * the speaker sends goes through Send onto the current PanelLink, whose queue keeps messages whole
 * and in order. Configured faults and one-shot chaos faults are matched in Handle and carried out
 * by Respond, while timers drive floods, repeated announcements and the endings of chaos events.
 * Sockets and timers are used on the io thread; counters, the log and the state are shared with
 * other threads under `mutex`, and each change bumps `generation` and wakes `changed`.
 */
#include "tools/speaker_emulator/SpeakerCore.h"

#include <algorithm>
#include <array>
#include <future>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "tools/speaker_emulator/EmulatorWire.h"

namespace vn2emu {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Bytes as a log line can show them.
std::string Printable(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // Control bytes, bytes from 0x7F up and the backslash itself become \xHH. A byte 0x0A
        // shows as \x0A and a literal backslash as \x5C, so a backslash in the output always
        // starts an escape and the line stays unambiguous.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The connection the speaker opened to the panel: everything the speaker says goes out here,
// one whole message per write, in order.
struct PanelLink : std::enable_shared_from_this<PanelLink> {
    explicit PanelLink(asio::io_context& io) : socket(io) {}
    // `done` hears true once all the bytes are written, and false when the write fails or the
    // queue is dropped because the link ended.
    struct Outgoing {
        std::string bytes;
        std::function<void(bool)> done;
    };
    tcp::socket socket;
    std::deque<Outgoing> queue;
    // True while an async_write is under way, so WriteNext runs only one write chain per link at a
    // time.
    bool writing = false;
    // Takes whatever the panel sends on this connection while WatchLink waits for it to end.
    std::array<char, 512> buffer{};
};

namespace {

// Ends a socket with a reset (RST) instead of an orderly close: no linger, then close.
void ResetSocket(tcp::socket& socket) {
    boost::system::error_code ignored;
    // A zero linger time makes close discard unsent data and end the connection with a reset.
    // Errors are ignored because the socket may already be closed.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

// A frame of exactly `size` bytes (for sizes above a few dozen): an "ACK" whose value fills it.
std::string HugeFrame(std::size_t size) {
    std::string best;
    // Each step adds one letter to the value, so the loop stops at the first frame at least `size`
    // bytes long. Sizes of 12 or less start from an empty value. The letters cycle A to Z, so the
    // value never holds a ";".
    for (std::size_t value = size > 12 ? size - 12 : 0; value <= size; ++value) {
        std::string value_text(value, 'A');
        for (std::size_t i = 0; i < value; ++i)
            value_text[i] = static_cast<char>('A' + i % 26);
        best = FrameWithValue("ACK", value_text);
        if (best.size() >= size)
            break;
    }
    return best;
}

// The reply with its checksum field off by one.
std::string WithWrongChecksum(const std::string& reply) {
    // The checksum is recomputed over everything before the last ";" and replaced by sum + 1
    // modulo 256, so a sum of 255 becomes 0. A reply with no ";" just gets ";0" appended.
    const auto last = reply.rfind(';');
    if (last == std::string::npos)
        return reply + ";0";
    const unsigned sum = FrameChecksum(std::string_view(reply).substr(0, last));
    return reply.substr(0, last + 1) + std::to_string((sum + 1) % 256);
}

}  // namespace

// One command connection from the panel: reassembles its stream into messages and answers
// them one at a time, so a delayed answer holds back the next one as a real speaker would.
class CommandConnection : public std::enable_shared_from_this<CommandConnection> {
public:
    // The timers use the socket's executor, so their handlers run in the same place as the read
    // completions and touch the members without locking.
    CommandConnection(std::shared_ptr<SpeakerCore> core, tcp::socket socket)
        : core(std::move(core)),
          socket(std::move(socket)),
          idle(this->socket.get_executor()),
          hold(this->socket.get_executor()) {}

    void Start() {
        // A connection accepted while reading is paused starts paused too. It reads once and then
        // parks like the others.
        if (core->reading_paused)
            SetReadingPaused(true);
        Read();
    }

    void Close(bool reset = false) {
        // `shut` is set first so that Process and any pending Hold handler stop handling messages.
        shut = true;
        // With no read under way nothing else will see the end: count it here.
        const auto keep = std::move(parked);
        // When a read is still under way, its error completion after the close does the counting
        // in OnRead instead.
        if (read_stopped) {
            read_stopped = false;
            if (!closed) {
                closed = true;
                core->OnCommandConnectionClosed();
            }
        }
        if (reset) {
            ResetSocket(socket);
        } else {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        // Cancelled waits complete with an error, and both timer handlers return on an error.
        idle.cancel();
        hold.cancel();
    }

    // Stops draining the socket (after the read under way); once the receive buffer here and
    // the panel's send buffer are full, the panel's writes block. The buffer is not shrunk to
    // get there sooner: shrinking it under data the kernel has already let in drops segments,
    // and the panel would then wait out backed-off retransmissions long after reading resumes.
    void SetReadingPaused(bool paused) {
        // A connection whose read side has ended never reads again, and repeating the current
        // setting changes nothing.
        if (closed || paused == reading_paused)
            return;
        reading_paused = paused;
        if (!paused) {
            // Only a connection that actually stopped needs a new read. If its read is still under
            // way, OnRead sees the flag cleared and reads on by itself.
            if (read_stopped) {
                const auto keep = std::move(parked);
                read_stopped = false;
                Read();
            }
        }
    }

private:
    void Read() {
        // The handler holds a shared pointer, which keeps the connection alive for as long as a
        // read is pending.
        socket.async_read_some(asio::buffer(buffer),
                               [self = shared_from_this()](auto ec, std::size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(const boost::system::error_code& ec, std::size_t n) {
        if (ec) {
            // `closed` is set before Close so Close does not also count the end.
            // OnCommandConnectionClosed then runs exactly once for this connection.
            if (!closed) {
                closed = true;
                Close();
                core->OnCommandConnectionClosed();
            }
            return;
        }
        // Received bytes are split and handled before the next read is started, so answers follow
        // the order of arrival.
        splitter.Append(std::string_view(buffer.data(), n));
        Drain();
        // Leftover bytes that form no whole message arm the partial-frame timer. Each arrival
        // restarts the wait, because expires_after cancels the previous one.
        if (!splitter.Empty())
            ArmIdle();
        Process();
        // While paused, no new read is started and the connection keeps itself alive through
        // `parked` until reading resumes or it is closed.
        if (reading_paused && !shut) {
            // No read holds it now; closing it with unread bytes would reset the connection.
            read_stopped = true;
            parked = shared_from_this();
        } else {
            Read();
        }
    }

    void Drain() {
        // Every whole message moves to `pending`. The discarded bytes and the number of bytes
        // still buffered are then published under the core's mutex for other threads to read.
        while (auto message = splitter.Next())
            pending.push_back(std::move(*message));
        auto junk = splitter.TakeDiscarded();
        if (!junk.empty())
            core->Log("discarded " + std::to_string(junk.size()) + " bytes before \"QVR\"");
        std::lock_guard lock(core->mutex);
        core->discarded += junk;
        core->incomplete = splitter.Buffered();
    }

    void ArmIdle() {
        idle.expires_after(core->config.partial_frame_timeout);
        idle.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            // A cancel (a new arm or Close) completes with an error and leaves the buffer alone.
            if (ec || self->closed)
                return;
            // Flush hands over everything buffered as one message, so a frame that never completes
            // is still handled and answered.
            if (auto message = self->splitter.Flush()) {
                self->core->Log("partial message handled after waiting: " + *message);
                self->pending.push_back(std::move(*message));
            }
            self->Drain();
            self->Process();
        });
    }

    void Process() {
        // Messages are answered strictly in order. `busy` stops the loop while a Hold is pending,
        // and the hold's handler calls Process again to pick up where it stopped.
        while (!busy && !closed && !shut && !pending.empty()) {
            std::string message = std::move(pending.front());
            pending.pop_front();
            auto action = core->Handle(message);
            const auto latency = core->Latency();
            // Latency applies only to messages that produce an answer. With 200 ms latency, for
            // example, a command is answered 200 ms later and everything queued behind it waits,
            // while an ACK from the panel passes at once.
            if (latency.count() > 0 && action.Answers()) {
                // The device's own processing time; the commands behind wait for it.
                Hold(latency, [action](CommandConnection& c) { c.Respond(action); });
                return;
            }
            // Stops when Respond reports the connection gone. The remaining `pending` messages are
            // then never answered.
            if (!Respond(action))
                return;
        }
    }

    // Carries out what Handle decided; false when this connection is gone.
    bool Respond(const SpeakerCore::Action& action) {
        // Without a fault, an empty reply (the case for an ACK from the panel) sends nothing.
        if (!action.faulted) {
            if (!action.reply.empty())
                core->Send(action.reply);
            return true;
        }
        switch (action.kind) {
            // The command is swallowed and processing moves straight on to the next one.
            case FaultKind::NoReply:
                break;
            case FaultKind::Nack:
            case FaultKind::CustomReply:
            case FaultKind::Garbage:
            case FaultKind::BadChecksum:
            case FaultKind::TruncatedReply:
                core->Send(action.reply);
                break;
            case FaultKind::AliveFlood:
                // The ALIVE frames go out ahead of the real reply, so the panel meets unsolicited
                // traffic before its answer.
                for (int i = 0; i < action.alive_count; ++i)
                    core->Send(Frame("ALIVE"));
                core->Send(action.reply);
                break;
            case FaultKind::LateReply:
                // The reply is held back for `delay`. Commands behind it wait too, since Hold sets
                // `busy`.
                Hold(action.delay, [reply = action.reply](CommandConnection& c) { c.core->Send(reply); });
                break;
            case FaultKind::SplitReply: {
                // Example: a 20-byte reply with split_at 0, or with split_at of 20 or more, goes
                // out as 10 bytes now and 10 bytes after `delay`.
                std::size_t cut = action.split_at;
                if (cut == 0 || cut >= action.reply.size())
                    cut = action.reply.size() / 2;
                core->Send(action.reply.substr(0, cut));
                Hold(action.delay,
                     [rest = action.reply.substr(cut)](CommandConnection& c) { c.core->Send(rest); });
                break;
            }
            case FaultKind::DropConnection:
                core->Log(std::string(action.reset ? "resetting" : "dropping") +
                          " the connections in the middle of a request");
                // Returns false because this connection was closed along with all the others and
                // must stop processing.
                core->CloseAll(action.reset);
                return false;
            case FaultKind::CloseCommandConnection:
                core->Log(std::string(action.reset ? "resetting" : "closing") +
                          " the command connection in the middle of a request");
                Close(action.reset);
                return false;
            case FaultKind::ClosePanelConnection:
                core->Log(std::string(action.reset ? "resetting" : "closing") +
                          " the connection to the panel in the middle of a request");
                // Only the outgoing panel link ends. This command connection stays open and keeps
                // processing, but Send drops replies until the speaker announces again.
                core->CloseCurrentLink(action.reset);
                break;
        }
        return true;
    }

    // Goes on later; nothing else is answered meanwhile.
    void Hold(std::chrono::milliseconds delay, std::function<void(CommandConnection&)> then) {
        // While `busy` is set, Process answers nothing else, which serialises delayed answers with
        // the ones behind them.
        busy = true;
        hold.expires_after(delay);
        hold.async_wait(
            [self = shared_from_this(), then = std::move(then)](const boost::system::error_code& ec) {
                // `busy` is cleared even on a cancel so the flag is never left set. A closed or
                // shut connection then does nothing more.
                self->busy = false;
                if (ec || self->closed || self->shut)
                    return;
                then(*self);
                self->Process();
            });
    }

    std::shared_ptr<SpeakerCore> core;
    tcp::socket socket;
    // Fires when buffered bytes stay incomplete for partial_frame_timeout.
    asio::steady_timer idle;
    // Times latency, late replies and the second half of split replies.
    asio::steady_timer hold;
    std::array<char, 4096> buffer{};
    FrameSplitter splitter;
    // Whole messages waiting for their turn, oldest first.
    std::deque<std::string> pending;
    bool busy = false;
    bool closed = false;  // the read side has seen the end (counted once)
    bool shut = false;    // closed from this side: nothing more is handled
    bool reading_paused = false;
    bool read_stopped = false;                  // a read is due once reading resumes
    std::shared_ptr<CommandConnection> parked;  // itself, while no read is under way
};

SpeakerCore::SpeakerCore(asio::io_context& io_context, SpeakerConfig cfg, EmulatorOptions opts)
    : config(std::move(cfg)),
      options(std::move(opts)),
      io(io_context),
      state(config.state),
      acceptor(io_context),
      flood_timer(io_context),
      notice_timer(io_context),
      announce_timer(io_context) {
    // latency_ms starts from the configured latency.
    latency_ms = config.latency.count();
}

void SpeakerCore::Log(const std::string& line) const {
    if (options.log)
        options.log("speaker " + address + ":" + std::to_string(port) + ": " + line);
}

void SpeakerCore::Changed() {
    {
        // `generation` is bumped under the lock so that a waiter comparing generations on
        // `changed` cannot miss it. The notify comes after the lock is released.
        std::lock_guard lock(mutex);
        ++generation;
    }
    changed.notify_all();
}

void SpeakerCore::Listen() {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(config.address, ec);
    // An invalid address throws, so a bad configuration stops setup at once.
    if (ec)
        throw EmulatorError("Invalid speaker address \"" + config.address + "\"");
    const tcp::endpoint endpoint(ip, config.command_port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(config.stall_command_handshakes ? 0 : asio::socket_base::max_listen_connections, ec);
    if (ec) {
        throw EmulatorError("Cannot listen on " + config.address + ":" + std::to_string(config.command_port) +
                            ": " + ec.message());
    }
    address = config.address;
    // The port is read back from the socket, so a command_port of 0 gets a port chosen by the
    // system.
    port = acceptor.local_endpoint().port();
    if (config.stall_command_handshakes)
        FillCommandQueue();
}

void SpeakerCore::FillCommandQueue() {
    // A listener's own view of its queue: connections waiting to be accepted, and how many
    // fit. The system drops a SYN once the first is above the second.
    const auto queue = [this] {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            return std::make_pair(0u, 0u);
        return std::make_pair(info.tcpi_unacked, info.tcpi_sacked);
    };
    const auto full = [&] {
        const auto [waiting, room] = queue();
        return waiting > room;
    };
    const tcp::endpoint own(acceptor.local_endpoint().address(), port);
    // Up to eight filler connections are made. Each stays in `queue_fillers`, never accepted, so
    // it keeps its place in the listener's queue.
    for (int i = 0; i < 8 && !full(); ++i) {
        const unsigned before = queue().first;
        auto filler = std::make_unique<tcp::socket>(io);
        boost::system::error_code ec;
        // A blocking connect succeeds once the handshake completes, even though the listener never
        // accepts the connection.
        filler->connect(own, ec);
        if (ec)
            throw EmulatorError("Cannot fill the command port's queue: " + ec.message());
        queue_fillers.push_back(std::move(filler));
        // The listener counts the connection once the handshake's last ACK has reached it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Waits up to one second, in 1 ms steps, for the listener's count to rise before adding
        // another filler.
        while (queue().first == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Eight fillers without a full queue is an error rather than a half-stalled port.
    if (!full())
        throw EmulatorError("The command port's queue did not fill");
    Log("command port stalled: its handshakes never complete");
}

bool SpeakerCore::Relisten(std::string& error) {
    boost::system::error_code ec;
    // The old acceptor is closed first so its port is free to bind again. reuse_address lets the
    // bind succeed while closed connections on that port linger.
    acceptor.close(ec);
    // The port it announced before: the panel may still know it by that.
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (!ec)
        acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // On failure the acceptor is left closed and the reason goes back through `error`. The caller
    // decides whether to try again.
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        error = ec.message();
        return false;
    }
    StartAccept();
    return true;
}

void SpeakerCore::Post(std::function<void()> fn) {
    // After stop, work is dropped instead of being queued on a context that may no longer run.
    if (stopped)
        return;
    asio::post(io, std::move(fn));
}

void RunOnIoThread(asio::io_context& io, const std::function<void()>& fn,
                   std::chrono::milliseconds deadline) {
    // Called from the io thread itself, the function runs directly, because posting it and then
    // waiting would block the only thread that could run it.
    if (io.get_executor().running_in_this_thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // `fn` and the promise are captured by copy, so the posted job stays valid even after the
    // caller has thrown on timeout and returned.
    asio::post(io, [fn, done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    // A timeout throws, but the posted job is not withdrawn and may still run later.
    if (future.wait_for(deadline) != std::future_status::ready) {
        throw EmulatorError("The emulator's network thread did not answer in time");
    }
    // get() rethrows on this thread any exception that `fn` threw on the io thread.
    future.get();
}

void SpeakerCore::RunOnIo(const std::function<void()>& fn, std::chrono::milliseconds deadline) {
    if (stopped)
        return;
    RunOnIoThread(io, fn, deadline);
}

void SpeakerCore::StartAccept() {
    acceptor.async_accept(
        [self = shared_from_this()](const boost::system::error_code& ec, tcp::socket socket) {
            // Any error ends accepting without re-arming. operation_aborted comes from closing the
            // acceptor and is expected, so it is not logged.
            if (ec) {
                if (ec != asio::error::operation_aborted)
                    self->Log("accept failed: " + ec.message());
                return;
            }
            boost::system::error_code ignored;
            // Nagle's algorithm is turned off on the socket.
            socket.set_option(tcp::no_delay(true), ignored);
            auto connection = std::make_shared<CommandConnection>(self, std::move(socket));
            // Expired entries are pruned on each accept, so the list of weak pointers does not
            // grow with closed connections.
            std::erase_if(self->connections, [](const auto& weak) { return weak.expired(); });
            self->connections.push_back(connection);
            {
                std::lock_guard lock(self->mutex);
                ++self->command_connections;
                ++self->accepted;
            }
            self->Changed();
            self->Log("command connection accepted");
            connection->Start();
            // The next accept is armed only after this connection has been set up and started.
            self->StartAccept();
        });
}

void SpeakerCore::OnCommandConnectionClosed() {
    {
        std::lock_guard lock(mutex);
        --command_connections;
    }
    Log("command connection closed");
    Changed();
}

void SpeakerCore::Announce(const std::string& panel_address, std::uint16_t panel_port,
                           std::function<void(const std::string&)> done) {
    boost::system::error_code ec;
    // Only IPv4 panel addresses are accepted.
    const auto panel_ip = asio::ip::make_address_v4(panel_address, ec);
    if (ec) {
        done("Invalid panel address \"" + panel_address + "\"");
        return;
    }
    if (!panel_ip.is_loopback() && !options.allow_remote_panels) {
        done("Announcing to " + panel_address + " is not allowed: only loopback panels");
        return;
    }
    auto new_link = std::make_shared<PanelLink>(io);
    new_link->socket.open(tcp::v4(), ec);
    const auto own_ip = asio::ip::make_address(address, ec);
    if (!ec && !own_ip.is_unspecified()) {
        // The panel takes the speaker's address from this connection's far end.
        new_link->socket.bind(tcp::endpoint(own_ip, 0), ec);
    }
    if (ec) {
        done("Cannot open a connection to the panel: " + ec.message());
        return;
    }
    // The timer closes the socket if the connect has not finished within announce_timeout, which
    // makes the pending connect fail and report through `done`. A finished connect cancels the
    // timer.
    auto timer = std::make_shared<asio::steady_timer>(io, options.announce_timeout);
    timer->async_wait([new_link](const boost::system::error_code& e) {
        if (!e) {
            boost::system::error_code ignored;
            new_link->socket.close(ignored);
        }
    });
    new_link->socket.async_connect(
        tcp::endpoint(panel_ip, panel_port), [self = shared_from_this(), new_link, timer, done, panel_address,
                                              panel_port](const boost::system::error_code& e) {
            timer->cancel();
            if (e) {
                done("Cannot connect to the panel at " + panel_address + ":" + std::to_string(panel_port) +
                     ": " + e.message());
                return;
            }
            boost::system::error_code ignored;
            new_link->socket.set_option(tcp::no_delay(true), ignored);
            // Remembered so that the AnnounceTwice chaos event can announce to the same panel
            // again.
            self->last_panel = std::make_pair(panel_address, panel_port);
            // A previous link is kept in stale_links rather than closed, so the panel sees both
            // connections until one of them ends.
            if (self->link)
                self->stale_links.push_back(self->link);
            self->link = new_link;
            {
                std::lock_guard lock(self->mutex);
                self->announced = true;
                ++self->announcements;
            }
            self->Changed();
            // Watch the link so a close by the panel is seen; the panel sends nothing on it.
            self->WatchLink(new_link);
            std::string endpoint = self->address;
            const auto own = asio::ip::make_address(self->address, ignored);
            if (!ignored && own.is_unspecified()) {
                endpoint = new_link->socket.local_endpoint(ignored).address().to_string();
            }
            endpoint += "," + std::to_string(self->port);
            const std::string announcement =
                self->config.announcement ? *self->config.announcement : Frame("SPKAVAIL", endpoint);
            self->Log("announcing to " + panel_address + ":" + std::to_string(panel_port));
            // `done` gets an empty string on success and an error text otherwise.
            self->Send(announcement, [done](bool ok) { done(ok ? "" : "Cannot send the announcement"); });
        });
}

void SpeakerCore::Send(std::string bytes, std::function<void(bool)> done) {
    // Without an open link the bytes are dropped, and `done` hears false at once.
    if (!link || !link->socket.is_open()) {
        Log("not connected to a panel; dropped " + std::to_string(bytes.size()) + " bytes");
        if (done)
            done(false);
        return;
    }
    link->queue.push_back({std::move(bytes), std::move(done)});
    // If a write chain is already running, it reaches this message in its turn.
    if (!link->writing)
        WriteNext(link);
}

void SpeakerCore::WriteNext(const std::shared_ptr<PanelLink>& l) {
    // An empty queue ends the write chain; the next Send starts a new one.
    if (l->queue.empty()) {
        l->writing = false;
        return;
    }
    l->writing = true;
    // Only the front message is written. Its buffer stays valid because the element stays in the
    // deque until the handler pops it.
    asio::async_write(l->socket, asio::buffer(l->queue.front().bytes),
                      [self = shared_from_this(), l](const boost::system::error_code& ec, std::size_t) {
                          auto item = std::move(l->queue.front());
                          l->queue.pop_front();
                          if (item.done)
                              item.done(!ec);
                          if (ec) {
                              // A failed write fails every queued message and ends the link.
                              for (auto& rest : l->queue) {
                                  if (rest.done)
                                      rest.done(false);
                              }
                              l->queue.clear();
                              l->writing = false;
                              self->OnLinkClosed(l);
                              return;
                          }
                          self->WriteNext(l);
                      });
}

void SpeakerCore::WatchLink(const std::shared_ptr<PanelLink>& l) {
    // The panel is not expected to send on this connection. The read exists so that the panel's
    // close, or a reset, completes with an error and ends the link.
    l->socket.async_read_some(
        asio::buffer(l->buffer),
        [self = shared_from_this(), l](const boost::system::error_code& ec, std::size_t n) {
            if (ec) {
                self->OnLinkClosed(l);
                return;
            }
            self->Log("panel sent " + std::to_string(n) + " bytes on the announcement connection");
            self->WatchLink(l);
        });
}

void SpeakerCore::OnLinkClosed(const std::shared_ptr<PanelLink>& closed_link) {
    boost::system::error_code ignored;
    // The socket is closed for any link. Only losing the current link clears `announced`, because
    // a stale link's end leaves the speaker announced through the newer one.
    closed_link->socket.close(ignored);
    std::erase(stale_links, closed_link);
    if (closed_link != link)
        return;
    link.reset();
    {
        std::lock_guard lock(mutex);
        announced = false;
    }
    Log("connection to the panel closed");
    Changed();
}

void SpeakerCore::CloseLinks(bool reset) {
    // The list is copied first because OnLinkClosed erases entries from stale_links.
    auto all = stale_links;
    if (link)
        all.push_back(link);
    for (auto& l : all) {
        if (reset)
            ResetSocket(l->socket);
        OnLinkClosed(l);
    }
}

void SpeakerCore::CloseCurrentLink(bool reset) {
    if (!link)
        return;
    auto current = link;
    // The local copy keeps the link alive while OnLinkClosed resets `link`.
    if (reset)
        ResetSocket(current->socket);
    OnLinkClosed(current);
}

void SpeakerCore::CloseAll(bool reset) {
    // Panel links go first, then every live command connection. The list is cleared because all of
    // them are now closed.
    CloseLinks(reset);
    for (auto& weak : connections) {
        if (auto c = weak.lock())
            c->Close(reset);
    }
    connections.clear();
}

void SpeakerCore::StartFlood(std::chrono::milliseconds interval) {
    // Intervals under 1 ms are raised to 1 ms. If a flood is already running, only the interval
    // changes, taking effect from the next tick.
    flood_interval = interval < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : interval;
    if (flooding)
        return;
    flooding = true;
    FloodTick();
}

void SpeakerCore::StopFlood() {
    flooding = false;
    flood_timer.cancel();
}

void SpeakerCore::FloodTick() {
    if (!flooding)
        return;
    // Without a link the tick sends nothing but keeps the timer running, so the flood resumes once
    // the speaker announces again.
    if (link)
        Send(Frame("ALIVE"));
    flood_timer.expires_after(flood_interval);
    flood_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec)
            self->FloodTick();
    });
}

void SpeakerCore::StartNoticeFlood(std::chrono::milliseconds interval, int burst) {
    notice_interval = interval < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : interval;
    // Bursts under 1 are raised to 1, so each tick sends at least one pair of notices.
    notice_burst = std::max(burst, 1);
    if (notice_flooding)
        return;
    notice_flooding = true;
    NoticeTick();
}

void SpeakerCore::StopNoticeFlood() {
    notice_flooding = false;
    notice_timer.cancel();
}

void SpeakerCore::HoldSilent(const std::string& panel_address, std::uint16_t panel_port, int count) {
    // Any earlier hold is ended first, so only one set of silent connections exists at a time.
    StopSilent();
    boost::system::error_code ec;
    const auto panel_ip = asio::ip::make_address_v4(panel_address, ec);
    if (ec || (!panel_ip.is_loopback() && !options.allow_remote_panels)) {
        Log("silent connections to " + panel_address + " are not allowed");
        return;
    }
    silent_hold.panel = tcp::endpoint(panel_ip, panel_port);
    // A negative count is treated as zero. Each slot holds one connection, which is reopened
    // whenever it ends.
    silent_hold.sockets.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
    for (std::size_t i = 0; i < silent_hold.sockets.size(); ++i)
        OpenSilent(i, silent_hold.round);
}

void SpeakerCore::StopSilent() {
    // Bumping the round makes every pending connect, timer and reopen from earlier rounds return
    // without acting.
    ++silent_hold.round;
    for (auto& socket : silent_hold.sockets) {
        if (!socket)
            continue;
        boost::system::error_code ignored;
        socket->close(ignored);
    }
    silent_hold.sockets.clear();
}

void SpeakerCore::OpenSilent(std::size_t index, std::uint64_t round) {
    // Calls from an older round, or for a slot removed by StopSilent, do nothing.
    if (stopped || round != silent_hold.round || index >= silent_hold.sockets.size())
        return;
    auto socket = std::make_shared<tcp::socket>(io);
    silent_hold.sockets[index] = socket;
    boost::system::error_code ec;
    socket->open(tcp::v4(), ec);
    // Binding to the speaker's own address makes the connections come from it. An unspecified
    // address leaves the choice to the system.
    const auto own_ip = asio::ip::make_address(address, ec);
    if (!ec && !own_ip.is_unspecified())
        socket->bind(tcp::endpoint(own_ip, 0), ec);
    // Once closed or refused, the connection is opened again after a breath.
    const auto again = [self = shared_from_this(), index, round](std::chrono::milliseconds after) {
        // The timer is captured by its own handler, which keeps it alive until it fires.
        auto timer = std::make_shared<asio::steady_timer>(self->io, after);
        timer->async_wait([self, index, round, timer](const boost::system::error_code& e) {
            if (!e)
                self->OpenSilent(index, round);
        });
    };
    if (ec) {
        again(std::chrono::milliseconds(100));
        return;
    }
    socket->async_connect(silent_hold.panel, [self = shared_from_this(), socket, round,
                                              again](const boost::system::error_code& e) {
        if (round != self->silent_hold.round)
            return;
        if (e) {
            again(std::chrono::milliseconds(100));
            return;
        }
        {
            std::lock_guard lock(self->mutex);
            // Counts every connection that the panel accepted.
            ++self->silent_made;
        }
        self->Changed();
        // Nothing is sent; whatever ends the connection (the panel's close, a reset) ends the read.
        auto byte = std::make_shared<char>();
        // The one-byte read completes only when the connection ends or the panel sends something.
        // Either way the slot is reopened 10 ms later.
        socket->async_read_some(asio::buffer(byte.get(), 1),
                                [socket, byte, again](const boost::system::error_code&, std::size_t) {
                                    again(std::chrono::milliseconds(10));
                                });
    });
}

void SpeakerCore::Shut() {
    // Stops everything that creates more work: the acceptor, both floods, the silent connections,
    // the announcement timer and the filler connections, then every link and command connection.
    boost::system::error_code ignored;
    acceptor.close(ignored);
    StopFlood();
    StopNoticeFlood();
    StopSilent();
    announce_timer.cancel();
    queue_fillers.clear();
    CloseAll();
}

void SpeakerCore::NoticeTick() {
    if (!notice_flooding)
        return;
    // A panel that stops reading is not sent more than it has room for.
    if (link && link->queue.size() < 1000) {
        // Each step of a burst flips both notices. A burst of 3 starting from OFF sends ON, OFF,
        // ON for each word: six frames, and notices_sent grows by 6.
        for (int i = 0; i < notice_burst; ++i) {
            notice_on = !notice_on;
            {
                std::lock_guard lock(mutex);
                state.amp_fault = notice_on;
                state.limiter_engaged = notice_on;
                notices_sent += 2;
            }
            Send(FrameWithValue("HXN_AMPFAULT", notice_on ? "ON" : "OFF"));
            Send(FrameWithValue("HXN_LIMITERENG", notice_on ? "ON" : "OFF"));
        }
    }
    // The timer is re-armed even when a tick was skipped, so sending resumes once the queue drains
    // or a link appears.
    notice_timer.expires_after(notice_interval);
    notice_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec)
            self->NoticeTick();
    });
}

void SpeakerCore::AnnounceAgain(const std::string& panel_address, std::uint16_t panel_port,
                                std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex);
        // announcements_left bounds the repeats; it is checked and decremented under the lock.
        if (announcements_left <= 0 || stopped)
            return;
        --announcements_left;
    }
    Announce(panel_address, panel_port,
             [self = shared_from_this(), panel_address, panel_port, interval](const std::string& error) {
                 if (!error.empty())
                     self->Log("repeated announcement failed: " + error);
                 self->Changed();
                 // The next attempt is scheduled whether this one failed or not.
                 self->announce_timer.expires_after(interval);
                 self->announce_timer.async_wait(
                     [self, panel_address, panel_port, interval](const boost::system::error_code& ec) {
                         if (!ec)
                             self->AnnounceAgain(panel_address, panel_port, interval);
                     });
             });
}

const Fault* SpeakerCore::MatchFault(const std::string& word, FaultSlot** slot_out) {
    if (chaos_fault) {
        // Acts on the very next command, whatever it is.
        *slot_out = &*chaos_fault;
        return &chaos_fault->fault;
    }
    // Slots are tried in order, and the first one that matches acts. An empty command matches any
    // word, and a negative count never runs out. `seen` counts matching commands, and the first
    // `skip` of them pass untouched. For example, skip 2 with count 1 faults only the third
    // matching command. An exhausted slot stops counting.
    for (auto& slot : faults) {
        if (!slot.fault.command.empty() && slot.fault.command != word)
            continue;
        if (slot.fault.count >= 0 && slot.acted >= slot.fault.count)
            continue;
        ++slot.seen;
        if (slot.seen <= slot.fault.skip)
            continue;
        ++slot.acted;
        *slot_out = &slot;
        return &slot.fault;
    }
    return nullptr;
}

// Records the message, decides the reply and any fault under the lock, and returns what the
// connection must do. It sends nothing itself.
SpeakerCore::Action SpeakerCore::Handle(const std::string& message) {
    ReceivedCommand entry;
    entry.raw = message;
    entry.when = std::chrono::steady_clock::now();
    Action action;
    bool is_ack = false;

    // A firmware block carries its own length and a CRC in place of a checksum.
    const auto header = ParseBlockHeader(message);
    const bool is_block = header.has_value();
    // A block that stopped short (given up on after the partial-message time-out).
    const bool short_block =
        is_block && message.size() != header->header_size + static_cast<std::size_t>(header->length);
    ParsedFrame parsed;
    if (is_block) {
        entry.word = "FWDATA";
        // A block's data is the header's index, length and CRC fields as sent, without the
        // trailing ";".
        entry.data = message.substr(kBlockPrefix.size(), header->header_size - kBlockPrefix.size() - 1);
        // For a block, checksum_ok means the CRC of its payload matched the header. A short block
        // never counts as matching.
        entry.checksum_ok =
            !short_block &&
            FirmwareBlockCrc(std::string_view(message).substr(header->header_size)) == header->crc;
    } else {
        parsed = ParseFrame(message);
        entry.word = parsed.word;
        entry.data = parsed.data;
        entry.checksum_ok = parsed.checksum_ok;
        is_ack = parsed.word == "ACK";
    }

    {
        std::lock_guard lock(mutex);
        ++total_commands;
        ++word_counts[entry.word];
        if (is_ack) {
            // The panel's answer to something the speaker said; nothing goes back.
            if (entry.checksum_ok)
                ++acks;
        } else {
            FaultSlot* slot = nullptr;
            std::optional<Fault> chaos;
            const Fault* fault = nullptr;
            // A silent speaker matches no fault, so faults keep their counts for later.
            if (!silent) {
                fault = MatchFault(entry.word, &slot);
                // A chaos fault acts once: it is moved out and cleared, and `fault` is pointed at
                // the local copy because the slot no longer exists.
                if (fault && chaos_fault && slot == &*chaos_fault) {
                    chaos = std::move(chaos_fault->fault);
                    chaos_fault.reset();
                    fault = &*chaos;
                }
            }
            // These kinds keep the command from being applied to the state. Other faults let it
            // apply and change only what goes back or how it travels.
            const bool refuse = silent || (fault && (fault->kind == FaultKind::Nack ||
                                                     fault->kind == FaultKind::CustomReply ||
                                                     fault->kind == FaultKind::DropConnection ||
                                                     fault->kind == FaultKind::CloseCommandConnection ||
                                                     fault->kind == FaultKind::ClosePanelConnection));
            CommandReply reply;
            // Checks run in this order: silent, short block, bad frame checksum, refused, and only
            // then the block or command handler, which is the only step that can change the state.
            if (silent) {
                // A speaker that has stopped working: the command goes nowhere.
                reply.applied = false;
            } else if (short_block) {
                reply = CommandReply::Nack(kErrLength);
            } else if (!entry.checksum_ok && !is_block) {
                reply = CommandReply::Nack(kErrChecksum);
            } else if (refuse) {
                reply.applied = false;
            } else if (is_block) {
                reply = HandleFirmwareBlock(state, header->index, header->length, header->crc,
                                            message.substr(header->header_size));
            } else {
                reply = HandleCommand(state, entry.word, entry.data);
            }
            // The normal reply is built first. A fault below keeps it, reshapes it or replaces it.
            action.reply = reply.has_value ? FrameWithValue(reply.word, reply.value) : Frame(reply.word);
            if (silent) {
                action.faulted = true;
                action.kind = FaultKind::NoReply;
                action.reply.clear();
            } else if (fault) {
                action.faulted = true;
                action.kind = fault->kind;
                action.delay = fault->delay;
                action.split_at = fault->split_at;
                action.alive_count = fault->alive_count;
                action.reset = fault->reset;
                switch (fault->kind) {
                    case FaultKind::Nack:
                        action.reply =
                            fault->text.empty() ? Frame("NACK") : FrameWithValue("NACK", fault->text);
                        break;
                    case FaultKind::CustomReply:
                        action.reply = fault->text.empty() ? Frame(fault->reply_word)
                                                           : FrameWithValue(fault->reply_word, fault->text);
                        break;
                    case FaultKind::Garbage:
                        action.reply = fault->text.empty() ? std::string("\x01garbage\x02") : fault->text;
                        break;
                    case FaultKind::BadChecksum:
                        // The state change has already been applied; only the checksum of the
                        // reply is spoiled.
                        action.reply = WithWrongChecksum(action.reply);
                        break;
                    case FaultKind::TruncatedReply: {
                        std::size_t keep = fault->split_at;
                        // Example: a 20-byte reply with split_at 0, or with split_at of 20 or
                        // more, is cut to 10 bytes.
                        if (keep == 0 || keep >= action.reply.size())
                            keep = action.reply.size() / 2;
                        action.reply.resize(keep);
                        break;
                    }
                    case FaultKind::NoReply:
                    case FaultKind::DropConnection:
                    case FaultKind::CloseCommandConnection:
                    case FaultKind::ClosePanelConnection:
                        action.reply.clear();
                        break;
                    default:
                        break;
                }
            }
            entry.reply = action.reply;
            // The log records what actually goes on the wire, so an AliveFlood entry shows its
            // ALIVE frames ahead of the reply.
            if (action.faulted && action.kind == FaultKind::AliveFlood) {
                std::string alive;
                for (int i = 0; i < action.alive_count; ++i)
                    alive += Frame("ALIVE");
                entry.reply = alive + action.reply;
            }
        }
        log.push_back(entry);
        // Once the log passes command_log_limit, the oldest entries are dropped first.
        while (log.size() > config.command_log_limit)
            log.pop_front();
        ++generation;
    }
    changed.notify_all();
    if (options.log_commands) {
        // Block payloads are logged as a byte count rather than raw bytes.
        const std::string shown = is_block ? message.substr(0, header->header_size) + "<" +
                                                 std::to_string(header->length) + " bytes>"
                                           : message;
        Log("received " + Printable(shown) + (entry.reply.empty() ? "" : " -> " + Printable(entry.reply)));
    }
    if (!entry.checksum_ok)
        Log("bad " + std::string(is_block ? "CRC" : "checksum") + ": " + entry.word);
    return action;
}

bool SpeakerCore::Action::Answers() const {
    // Without a fault, only a non-empty reply counts. With a fault, every kind except NoReply
    // counts, so latency also delays closes and drops.
    if (!faulted)
        return !reply.empty();
    return kind != FaultKind::NoReply;
}

// ---------------------------------------------------------------------------------------------
// Chaos

void SpeakerCore::ScheduleEnding(std::chrono::milliseconds after, std::function<void()> end) {
    // Each ending gets an id so its timer can find it after others were added or removed. If
    // EndChaos or CancelChaos already took it, the handler finds nothing and does nothing.
    const auto id = ++next_ending;
    auto timer = std::make_shared<asio::steady_timer>(io, after);
    endings.push_back({id, timer, std::move(end)});
    timer->async_wait([self = shared_from_this(), id](const boost::system::error_code& ec) {
        if (ec || self->stopped)
            return;
        auto it = std::find_if(self->endings.begin(), self->endings.end(),
                               [id](const ChaosEnding& e) { return e.id == id; });
        if (it == self->endings.end())
            return;
        // The function is moved out and erased before it runs, because it may schedule a new
        // ending (Reappear does), and that would invalidate the iterator.
        auto end_fault = std::move(it->end);
        self->endings.erase(it);
        end_fault();
    });
}

void SpeakerCore::EndChaos() {
    // The list is taken out before anything runs, so an ending that schedules a new one (a failed
    // Reappear) adds to the fresh list rather than to this loop.
    auto pending = std::move(endings);
    endings.clear();
    // Timers are cancelled before the ends run, so none of them fires as well.
    for (auto& e : pending)
        e.timer->cancel();
    for (auto& e : pending)
        e.end();
    {
        std::lock_guard lock(mutex);
        chaos_fault.reset();
    }
    Changed();
}

void SpeakerCore::CancelChaos() {
    // Drops pending endings without running them, so whatever chaos set stays as it is.
    for (auto& e : endings)
        e.timer->cancel();
    endings.clear();
}

void SpeakerCore::SetReadingPaused(bool paused) {
    // Stored so that connections accepted later start paused as well.
    reading_paused = paused;
    for (auto& weak : connections) {
        if (auto c = weak.lock())
            c->SetReadingPaused(paused);
    }
}

void SpeakerCore::Reappear() {
    std::string error;
    if (!Relisten(error)) {
        // Whatever holds the port now may let go of it; a speaker never stays away for good.
        Log("cannot listen again (" + error + "); trying again");
        // The retry goes through ScheduleEnding, so EndChaos and CancelChaos reach it like any
        // other ending.
        ScheduleEnding(std::chrono::milliseconds(500), [this] { Reappear(); });
        return;
    }
    vanished = false;
    Log("back: listening again and answering discovery");
    Changed();
}

void SpeakerCore::ApplyChaos(const ChaosEvent& e) {
    if (stopped)
        return;
    // While the speaker is gone, events are skipped rather than queued.
    if (vanished) {
        Log("chaos: " + ChaosKindName(e.kind) + " left out: the speaker has vanished");
        return;
    }
    // Installs a one-shot fault for the very next command of any word, replacing any chaos fault
    // still waiting. Its counters start at zero.
    const auto next_command = [this](Fault fault) {
        std::lock_guard lock(mutex);
        chaos_fault = FaultSlot{std::move(fault), 0, 0};
    };
    // Sets the state flag under the lock, wakes waiters and sends the matching notice to the
    // panel.
    const auto report = [this](const char* word, bool on) {
        {
            std::lock_guard lock(mutex);
            (std::string_view(word) == "HXN_AMPFAULT" ? state.amp_fault : state.limiter_engaged) = on;
        }
        Changed();
        Send(FrameWithValue(word, on ? "ON" : "OFF"));
    };
    switch (e.kind) {
        case ChaosKind::Silent:
            // While silent, Handle answers nothing and matches no fault, until the ending clears
            // the flag.
            silent = true;
            ScheduleEnding(e.duration, [this] { silent = false; });
            break;
        case ChaosKind::Nack:
            next_command(Fault::NackTo("", "ERROR"));
            break;
        case ChaosKind::BadChecksum:
            next_command(Fault::BadChecksumTo(""));
            break;
        case ChaosKind::LateUnderTimeout:
        case ChaosKind::LateOverTimeout:
            next_command(Fault::LateReplyTo("", e.duration));
            break;
        case ChaosKind::Garbage:
            next_command(Fault::GarbageTo("", ChaosGarbage(e)));
            break;
        case ChaosKind::TruncatedReply:
            next_command(Fault::TruncatedReplyTo("", e.size));
            break;
        case ChaosKind::HugeFrame:
            // Carried as a Garbage fault, so the command is still applied, and the oversized frame
            // goes out in place of its reply.
            next_command(Fault::GarbageTo("", HugeFrame(e.size)));
            break;
        case ChaosKind::CloseCommandConnection:
        case ChaosKind::ResetCommandConnection:
            next_command(Fault::CloseCommandConnectionOn("", e.kind == ChaosKind::ResetCommandConnection));
            break;
        case ChaosKind::ClosePanelConnection:
        case ChaosKind::ResetPanelConnection:
            next_command(Fault::ClosePanelConnectionOn("", e.kind == ChaosKind::ResetPanelConnection));
            break;
        case ChaosKind::StopReading:
            SetReadingPaused(true);
            ScheduleEnding(e.duration, [this] { SetReadingPaused(false); });
            break;
        case ChaosKind::AliveFlood: {
            // The previous flood setting is restored at the end: a flood that was already running
            // keeps going at its old interval, and otherwise the flood stops.
            const bool was_flooding = flooding;
            const auto interval_before = flood_interval;
            StartFlood(e.interval);
            ScheduleEnding(e.duration, [this, was_flooding, interval_before] {
                if (was_flooding)
                    flood_interval = interval_before;
                else
                    StopFlood();
            });
            break;
        }
        case ChaosKind::AmpFault:
        case ChaosKind::Limiter: {
            const char* word = e.kind == ChaosKind::AmpFault ? "HXN_AMPFAULT" : "HXN_LIMITERENG";
            report(word, true);
            // The ending sends the OFF notice for the same word.
            ScheduleEnding(e.duration, [report, word] { report(word, false); });
            break;
        }
        case ChaosKind::AnnounceTwice:
            // Without an earlier announcement there is no panel to announce to, so the event is
            // skipped.
            if (!last_panel) {
                Log("chaos: announce twice left out: not announced to a panel yet");
                break;
            }
            Announce(last_panel->first, last_panel->second,
                     [self = shared_from_this()](const std::string& error) {
                         if (!error.empty())
                             self->Log("announcing again failed: " + error);
                     });
            break;
        case ChaosKind::Vanish: {
            // Vanishing closes the listener and every connection. Later chaos events are skipped
            // until Reappear is listening again.
            vanished = true;
            boost::system::error_code ignored;
            acceptor.close(ignored);
            CloseAll();
            Log("vanished");
            Changed();
            ScheduleEnding(e.duration, [this] { Reappear(); });
            break;
        }
    }
}

}  // namespace vn2emu
