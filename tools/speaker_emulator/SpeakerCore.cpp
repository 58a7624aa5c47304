#include "tools/speaker_emulator/SpeakerCore.h"

#include <array>
#include <future>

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
    struct Outgoing {
        std::string bytes;
        std::function<void(bool)> done;
    };
    tcp::socket socket;
    std::deque<Outgoing> queue;
    bool writing = false;
    std::array<char, 512> buffer{};
};

// One command connection from the panel: reassembles its stream into messages and answers
// them one at a time, so a delayed answer holds back the next one as a real speaker would.
class CommandConnection : public std::enable_shared_from_this<CommandConnection> {
public:
    CommandConnection(std::shared_ptr<SpeakerCore> core, tcp::socket socket)
        : core(std::move(core)),
          socket(std::move(socket)),
          idle(this->socket.get_executor()),
          hold(this->socket.get_executor()) {}

    void Start() { Read(); }

    void Close() {
        boost::system::error_code ignored;
        socket.close(ignored);
        idle.cancel();
        hold.cancel();
    }

private:
    void Read() {
        socket.async_read_some(asio::buffer(buffer),
                               [self = shared_from_this()](auto ec, std::size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(const boost::system::error_code& ec, std::size_t n) {
        if (ec) {
            if (!closed) {
                closed = true;
                Close();
                core->OnCommandConnectionClosed();
            }
            return;
        }
        splitter.Append(std::string_view(buffer.data(), n));
        Drain();
        if (!splitter.Empty())
            ArmIdle();
        Process();
        Read();
    }

    void Drain() {
        while (auto message = splitter.Next())
            pending.push_back(std::move(*message));
        if (auto junk = splitter.TakeDiscarded(); !junk.empty()) {
            core->Log("discarded " + std::to_string(junk.size()) + " bytes before \"QVR\"");
            std::lock_guard lock(core->mutex);
            core->discarded += junk;
        }
    }

    void ArmIdle() {
        idle.expires_after(core->config.partial_frame_timeout);
        idle.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec || self->closed)
                return;
            if (auto message = self->splitter.Flush()) {
                self->core->Log("partial message handled after waiting: " + *message);
                self->pending.push_back(std::move(*message));
            }
            self->Drain();
            self->Process();
        });
    }

    void Process() {
        while (!busy && !closed && !pending.empty()) {
            std::string message = std::move(pending.front());
            pending.pop_front();
            auto action = core->Handle(message);
            if (!action.faulted) {
                if (!action.reply.empty())
                    core->Send(action.reply);
                continue;
            }
            switch (action.kind) {
                case FaultKind::NoReply:
                    break;
                case FaultKind::Nack:
                case FaultKind::CustomReply:
                case FaultKind::Garbage:
                    core->Send(action.reply);
                    break;
                case FaultKind::AliveFlood:
                    for (int i = 0; i < action.alive_count; ++i)
                        core->Send(Frame("ALIVE"));
                    core->Send(action.reply);
                    break;
                case FaultKind::LateReply:
                    Hold(action.delay, [reply = action.reply](SpeakerCore& c) { c.Send(reply); });
                    break;
                case FaultKind::SplitReply: {
                    std::size_t cut = action.split_at;
                    if (cut == 0 || cut >= action.reply.size())
                        cut = action.reply.size() / 2;
                    core->Send(action.reply.substr(0, cut));
                    Hold(action.delay, [rest = action.reply.substr(cut)](SpeakerCore& c) { c.Send(rest); });
                    break;
                }
                case FaultKind::DropConnection:
                    core->Log("dropping the connections in the middle of a request");
                    core->CloseAll();
                    return;
            }
        }
    }

    // Sends the rest of an answer later; nothing else is answered meanwhile.
    void Hold(std::chrono::milliseconds delay, std::function<void(SpeakerCore&)> then) {
        busy = true;
        hold.expires_after(delay);
        hold.async_wait(
            [self = shared_from_this(), then = std::move(then)](const boost::system::error_code& ec) {
                self->busy = false;
                if (ec || self->closed)
                    return;
                then(*self->core);
                self->Process();
            });
    }

    std::shared_ptr<SpeakerCore> core;
    tcp::socket socket;
    asio::steady_timer idle;
    asio::steady_timer hold;
    std::array<char, 4096> buffer{};
    FrameSplitter splitter;
    std::deque<std::string> pending;
    bool busy = false;
    bool closed = false;
};

SpeakerCore::SpeakerCore(asio::io_context& io_context, SpeakerConfig cfg, EmulatorOptions opts)
    : config(std::move(cfg)),
      options(std::move(opts)),
      io(io_context),
      state(config.state),
      acceptor(io_context),
      flood_timer(io_context) {}

void SpeakerCore::Log(const std::string& line) const {
    if (options.log)
        options.log("speaker " + address + ":" + std::to_string(port) + ": " + line);
}

void SpeakerCore::Changed() {
    {
        std::lock_guard lock(mutex);
        ++generation;
    }
    changed.notify_all();
}

void SpeakerCore::Listen() {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(config.address, ec);
    if (ec)
        throw EmulatorError("Invalid speaker address \"" + config.address + "\"");
    const tcp::endpoint endpoint(ip, config.command_port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        throw EmulatorError("Cannot listen on " + config.address + ":" + std::to_string(config.command_port) +
                            ": " + ec.message());
    }
    address = config.address;
    port = acceptor.local_endpoint().port();
}

void SpeakerCore::Post(std::function<void()> fn) {
    if (stopped)
        return;
    asio::post(io, std::move(fn));
}

void RunOnIoThread(asio::io_context& io, const std::function<void()>& fn, std::chrono::milliseconds deadline) {
    if (io.get_executor().running_in_this_thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(io, [fn, done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (future.wait_for(deadline) != std::future_status::ready) {
        throw EmulatorError("The emulator's network thread did not answer in time");
    }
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
            if (ec) {
                if (ec != asio::error::operation_aborted)
                    self->Log("accept failed: " + ec.message());
                return;
            }
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto connection = std::make_shared<CommandConnection>(self, std::move(socket));
            self->connections.push_back(connection);
            {
                std::lock_guard lock(self->mutex);
                ++self->command_connections;
                ++self->accepted;
            }
            self->Changed();
            self->Log("command connection accepted");
            connection->Start();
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
            if (self->link)
                self->stale_links.push_back(self->link);
            self->link = new_link;
            {
                std::lock_guard lock(self->mutex);
                self->announced = true;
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
            self->Send(announcement, [done](bool ok) { done(ok ? "" : "Cannot send the announcement"); });
        });
}

void SpeakerCore::Send(std::string bytes, std::function<void(bool)> done) {
    if (!link || !link->socket.is_open()) {
        Log("not connected to a panel; dropped " + std::to_string(bytes.size()) + " bytes");
        if (done)
            done(false);
        return;
    }
    link->queue.push_back({std::move(bytes), std::move(done)});
    if (!link->writing)
        WriteNext(link);
}

void SpeakerCore::WriteNext(const std::shared_ptr<PanelLink>& l) {
    if (l->queue.empty()) {
        l->writing = false;
        return;
    }
    l->writing = true;
    asio::async_write(l->socket, asio::buffer(l->queue.front().bytes),
                      [self = shared_from_this(), l](const boost::system::error_code& ec, std::size_t) {
                          auto item = std::move(l->queue.front());
                          l->queue.pop_front();
                          if (item.done)
                              item.done(!ec);
                          if (ec) {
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

void SpeakerCore::CloseLinks() {
    auto all = stale_links;
    if (link)
        all.push_back(link);
    for (auto& l : all)
        OnLinkClosed(l);
}

void SpeakerCore::CloseAll() {
    CloseLinks();
    for (auto& weak : connections) {
        if (auto c = weak.lock())
            c->Close();
    }
    connections.clear();
}

void SpeakerCore::StartFlood(std::chrono::milliseconds interval) {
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
    if (link)
        Send(Frame("ALIVE"));
    flood_timer.expires_after(flood_interval);
    flood_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec)
            self->FloodTick();
    });
}

const Fault* SpeakerCore::MatchFault(const std::string& word, FaultSlot** slot_out) {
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
        entry.data = message.substr(kBlockPrefix.size(), header->header_size - kBlockPrefix.size() - 1);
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
        if (is_ack) {
            // The panel's answer to something the speaker said; nothing goes back.
            if (entry.checksum_ok)
                ++acks;
        } else {
            FaultSlot* slot = nullptr;
            const Fault* fault = MatchFault(entry.word, &slot);
            const bool refuse =
                fault && (fault->kind == FaultKind::Nack || fault->kind == FaultKind::CustomReply ||
                          fault->kind == FaultKind::DropConnection);
            CommandReply reply;
            if (short_block) {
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
            action.reply = reply.has_value ? FrameWithValue(reply.word, reply.value) : Frame(reply.word);
            if (fault) {
                action.faulted = true;
                action.kind = fault->kind;
                action.delay = fault->delay;
                action.split_at = fault->split_at;
                action.alive_count = fault->alive_count;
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
                    case FaultKind::NoReply:
                    case FaultKind::DropConnection:
                        action.reply.clear();
                        break;
                    default:
                        break;
                }
            }
            entry.reply = action.reply;
            if (action.faulted && action.kind == FaultKind::AliveFlood) {
                std::string alive;
                for (int i = 0; i < action.alive_count; ++i)
                    alive += Frame("ALIVE");
                entry.reply = alive + action.reply;
            }
        }
        log.push_back(entry);
        while (log.size() > config.command_log_limit)
            log.pop_front();
        ++generation;
    }
    changed.notify_all();
    if (options.log_commands) {
        const std::string shown = is_block ? message.substr(0, header->header_size) + "<" +
                                                 std::to_string(header->length) + " bytes>"
                                           : message;
        Log("received " + Printable(shown) + (entry.reply.empty() ? "" : " -> " + Printable(entry.reply)));
    }
    if (!entry.checksum_ok)
        Log("bad " + std::string(is_block ? "CRC" : "checksum") + ": " + entry.word);
    return action;
}

}  // namespace vn2emu
