/*
 * Implements the emulator's public side: the Fault factories, EmulatedSpeaker, which reads a
 * SpeakerCore's shared fields under its mutex and hands socket work to the network thread, and
 * SpeakerEmulator, which owns the io_context, the one thread that runs it, the speaker list, UDP
 * discovery and the chaos schedule. Calls from test threads either lock `core->mutex` briefly or
 * wait on the network thread through RunOnIo; AnnounceTo and AnnounceRepeatedly use Post instead.
 * Network-thread code copies the core pointers out of the speaker list under `Impl::mutex` before
 * acting on them, so that lock is never held while a speaker works. Stop shuts every speaker and
 * chaos on the network thread, then ends and joins that thread, and only then drops the sockets
 * and timers it used.
 */
#include "tools/speaker_emulator/SpeakerEmulator.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "tools/speaker_emulator/EmulatorWire.h"
#include "tools/speaker_emulator/SpeakerCore.h"

namespace vn2emu {

namespace asio = boost::asio;
using udp = asio::ip::udp;
// Every socket bound with it hears each broadcast, so emulator processes can share a port.
using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// ---------------------------------------------------------------------------------------------
// Fault

namespace {
// Sets the three fields every fault shares; each public factory below then fills only the fields
// its kind reads.
Fault MakeFault(FaultKind kind, std::string command, int count) {
    Fault f;
    f.kind = kind;
    f.command = std::move(command);
    f.count = count;
    return f;
}
}  // namespace

Fault Fault::NoReplyTo(std::string command, int count) {
    return MakeFault(FaultKind::NoReply, std::move(command), count);
}

Fault Fault::LateReplyTo(std::string command, std::chrono::milliseconds delay, int count) {
    auto f = MakeFault(FaultKind::LateReply, std::move(command), count);
    f.delay = delay;
    return f;
}

Fault Fault::NackTo(std::string command, std::string error, int count) {
    auto f = MakeFault(FaultKind::Nack, std::move(command), count);
    f.text = std::move(error);
    return f;
}

Fault Fault::ReplyTo(std::string command, std::string word, std::string value, int count) {
    auto f = MakeFault(FaultKind::CustomReply, std::move(command), count);
    f.reply_word = std::move(word);
    f.text = std::move(value);
    return f;
}

Fault Fault::GarbageTo(std::string command, std::string bytes, int count) {
    auto f = MakeFault(FaultKind::Garbage, std::move(command), count);
    f.text = std::move(bytes);
    return f;
}

// A split reply carries both a split point and a delay, which Handle can pass on through
// Action::split_at and Action::delay.
Fault Fault::SplitReplyTo(std::string command, std::size_t at, std::chrono::milliseconds delay, int count) {
    auto f = MakeFault(FaultKind::SplitReply, std::move(command), count);
    f.split_at = at;
    f.delay = delay;
    return f;
}

Fault Fault::DropConnectionOn(std::string command, int count) {
    return MakeFault(FaultKind::DropConnection, std::move(command), count);
}

Fault Fault::AliveFloodBefore(std::string command, int alive_frames, int count) {
    auto f = MakeFault(FaultKind::AliveFlood, std::move(command), count);
    f.alive_count = alive_frames;
    return f;
}

Fault Fault::BadChecksumTo(std::string command, int count) {
    return MakeFault(FaultKind::BadChecksum, std::move(command), count);
}

// `split_at` is reused here as the number of bytes of the reply that are kept.
Fault Fault::TruncatedReplyTo(std::string command, std::size_t keep, int count) {
    auto f = MakeFault(FaultKind::TruncatedReply, std::move(command), count);
    f.split_at = keep;
    return f;
}

// `reset` picks a reset (RST, no linger) over an orderly close, as in CloseAll.
Fault Fault::CloseCommandConnectionOn(std::string command, bool reset, int count) {
    auto f = MakeFault(FaultKind::CloseCommandConnection, std::move(command), count);
    f.reset = reset;
    return f;
}

Fault Fault::ClosePanelConnectionOn(std::string command, bool reset, int count) {
    auto f = MakeFault(FaultKind::ClosePanelConnection, std::move(command), count);
    f.reset = reset;
    return f;
}

// ---------------------------------------------------------------------------------------------
// EmulatedSpeaker

EmulatedSpeaker::EmulatedSpeaker(std::shared_ptr<SpeakerCore> c) : core(std::move(c)) {}
// Destroying the handle drops only this reference to the core; handlers queued with `c = core`
// keep it alive until they have run.
EmulatedSpeaker::~EmulatedSpeaker() = default;

// Address and port are read without the mutex because they belong to the group of fields that are
// fixed once the speaker is built.
std::string EmulatedSpeaker::Address() const {
    return core->address;
}
std::uint16_t EmulatedSpeaker::CommandPort() const {
    return core->port;
}
std::string EmulatedSpeaker::AnnouncedEndpoint() const {
    return core->address + "," + std::to_string(core->port);
}

SpeakerState EmulatedSpeaker::State() const {
    std::lock_guard lock(core->mutex);
    return core->state;
}

// Changed is called only after the lock is released, so a woken waiter finds the new state already
// in place.
void EmulatedSpeaker::SetState(const SpeakerState& state) {
    {
        std::lock_guard lock(core->mutex);
        core->state = state;
    }
    core->Changed();
}

// `change` runs while `core->mutex` is held; std::mutex is not recursive, so calling this
// speaker's own accessors from inside `change` would deadlock.
void EmulatedSpeaker::UpdateState(const std::function<void(SpeakerState&)>& change) {
    {
        std::lock_guard lock(core->mutex);
        change(core->state);
    }
    core->Changed();
}

// Returns a copy, so the caller can keep it while the network thread goes on appending to the log.
std::vector<ReceivedCommand> EmulatedSpeaker::Commands() const {
    std::lock_guard lock(core->mutex);
    return {core->log.begin(), core->log.end()};
}

std::vector<ReceivedCommand> EmulatedSpeaker::Commands(const std::string& word) const {
    std::lock_guard lock(core->mutex);
    std::vector<ReceivedCommand> out;
    for (const auto& c : core->log) {
        if (c.word == word)
            out.push_back(c);
    }
    return out;
}

std::size_t EmulatedSpeaker::CommandCount() const {
    std::lock_guard lock(core->mutex);
    return core->total_commands;
}

// Counts come from `word_counts`, which ClearCommands leaves alone, so this number can exceed
// Commands(word).size() after a clear.
std::size_t EmulatedSpeaker::CommandCount(const std::string& word) const {
    std::lock_guard lock(core->mutex);
    const auto it = core->word_counts.find(word);
    return it == core->word_counts.end() ? 0 : it->second;
}

// Clears only the log; total_commands and word_counts keep counting.
void EmulatedSpeaker::ClearCommands() {
    std::lock_guard lock(core->mutex);
    core->log.clear();
}

std::size_t EmulatedSpeaker::AcksReceived() const {
    std::lock_guard lock(core->mutex);
    return core->acks;
}

std::string EmulatedSpeaker::DiscardedBytes() const {
    std::lock_guard lock(core->mutex);
    return core->discarded;
}

std::size_t EmulatedSpeaker::IncompleteBytes() const {
    std::lock_guard lock(core->mutex);
    return core->incomplete;
}

// A new slot starts with `seen` and `acted` at zero.
void EmulatedSpeaker::AddFault(const Fault& fault) {
    std::lock_guard lock(core->mutex);
    core->faults.push_back({fault, 0, 0});
}

void EmulatedSpeaker::ClearFaults() {
    std::lock_guard lock(core->mutex);
    core->faults.clear();
}

// The promise is shared so the network-thread callback can still set it after this call has given
// up; an empty error string means the announcement succeeded.
void EmulatedSpeaker::AnnounceTo(const std::string& panel_address, std::uint16_t panel_port) {
    if (core->stopped)
        throw EmulatorError("The emulator has stopped");
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    core->Post([c = core, panel_address, panel_port, result] {
        c->Announce(panel_address, panel_port,
                    [result](const std::string& error) { result->set_value(error); });
    });
    // The announcement has its own time-out on the network thread; this is only a backstop.
    if (future.wait_for(core->options.announce_timeout + std::chrono::seconds(2)) !=
        std::future_status::ready) {
        throw EmulatorError("Announcing to the panel timed out");
    }
    if (auto error = future.get(); !error.empty())
        throw EmulatorError(error);
}

// announcements_left is set before the post, so AnnouncementsLeft shows `times` at once; this call
// does not wait for the first announcement.
void EmulatedSpeaker::AnnounceRepeatedly(const std::string& panel_address, std::uint16_t panel_port,
                                         int times, std::chrono::milliseconds interval) {
    if (core->stopped)
        throw EmulatorError("The emulator has stopped");
    {
        std::lock_guard lock(core->mutex);
        core->announcements_left = times;
    }
    core->Post([c = core, panel_address, panel_port, interval] {
        c->AnnounceAgain(panel_address, panel_port, interval);
    });
}

// Unlike the announcements, this waits until HoldSilent has run on the network thread.
void EmulatedSpeaker::HoldSilentConnections(const std::string& panel_address, std::uint16_t panel_port,
                                            int count) {
    if (core->stopped)
        throw EmulatorError("The emulator has stopped");
    core->RunOnIo(
        [c = core, panel_address, panel_port, count] { c->HoldSilent(panel_address, panel_port, count); });
}

void EmulatedSpeaker::StopSilentConnections() {
    core->RunOnIo([c = core] { c->StopSilent(); });
}

std::size_t EmulatedSpeaker::SilentConnectionsMade() const {
    std::lock_guard lock(core->mutex);
    return core->silent_made;
}

std::size_t EmulatedSpeaker::AnnouncementsMade() const {
    std::lock_guard lock(core->mutex);
    return core->announcements;
}

int EmulatedSpeaker::AnnouncementsLeft() const {
    std::lock_guard lock(core->mutex);
    return core->announcements_left;
}

bool EmulatedSpeaker::IsAnnounced() const {
    std::lock_guard lock(core->mutex);
    return core->announced;
}

bool EmulatedSpeaker::HasCommandConnection() const {
    std::lock_guard lock(core->mutex);
    return core->command_connections > 0;
}

std::size_t EmulatedSpeaker::CommandConnectionsAccepted() const {
    std::lock_guard lock(core->mutex);
    return core->accepted;
}

// An orderly close, since CloseAll defaults `reset` to false.
void EmulatedSpeaker::DropConnections() {
    core->RunOnIo([c = core] { c->CloseAll(); });
}

// All `count` frames are queued in one trip to the network thread; a count of zero or less sends
// nothing.
void EmulatedSpeaker::SendAlive(int count) {
    core->RunOnIo([c = core, count] {
        for (int i = 0; i < count; ++i)
            c->Send(Frame("ALIVE"));
    });
}

// The state changes first, under the lock, so State() shows the fault whether or not the
// notification reaches a panel.
void EmulatedSpeaker::SendAmpFault(bool on) {
    UpdateState([on](SpeakerState& s) { s.amp_fault = on; });
    core->RunOnIo([c = core, on] { c->Send(FrameWithValue("HXN_AMPFAULT", on ? "ON" : "OFF")); });
}

void EmulatedSpeaker::SendLimiterEngaged(bool on) {
    UpdateState([on](SpeakerState& s) { s.limiter_engaged = on; });
    core->RunOnIo([c = core, on] { c->Send(FrameWithValue("HXN_LIMITERENG", on ? "ON" : "OFF")); });
}

void EmulatedSpeaker::SendDisconnect() {
    core->RunOnIo([c = core] { c->Send(Frame("DISCONNECT")); });
}

void EmulatedSpeaker::SendRaw(const std::string& bytes) {
    core->RunOnIo([c = core, bytes] { c->Send(bytes); });
}

void EmulatedSpeaker::StartAliveFlood(std::chrono::milliseconds interval) {
    core->RunOnIo([c = core, interval] { c->StartFlood(interval); });
}

void EmulatedSpeaker::StopAliveFlood() {
    core->RunOnIo([c = core] { c->StopFlood(); });
}

void EmulatedSpeaker::StartNotificationFlood(std::chrono::milliseconds interval, int burst) {
    core->RunOnIo([c = core, interval, burst] { c->StartNoticeFlood(interval, burst); });
}

void EmulatedSpeaker::StopNotificationFlood() {
    core->RunOnIo([c = core] { c->StopNoticeFlood(); });
}

std::size_t EmulatedSpeaker::NotificationsSent() const {
    std::lock_guard lock(core->mutex);
    return core->notices_sent;
}

// Negative latencies become zero, e.g. -5 ms is stored as 0.
void EmulatedSpeaker::SetLatency(std::chrono::milliseconds latency) {
    core->latency_ms = std::max<std::chrono::milliseconds::rep>(latency.count(), 0);
}

std::chrono::milliseconds EmulatedSpeaker::Latency() const {
    return core->Latency();
}

void EmulatedSpeaker::ApplyChaos(const ChaosEvent& event) {
    core->RunOnIo([c = core, event] { c->ApplyChaos(event); });
}

void EmulatedSpeaker::EndChaos() {
    core->RunOnIo([c = core] { c->EndChaos(); });
}

// `vanished` is atomic, so it is read without the mutex.
bool EmulatedSpeaker::IsVanished() const {
    return core->vanished;
}

// The generation is read before the condition runs, so a change made between the check and the
// wait leaves the generation different and the wait returns at once instead of sleeping through
// it.
bool EmulatedSpeaker::WaitUntil(const std::function<bool(const EmulatedSpeaker&)>& condition,
                                std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(core->mutex);
            seen = core->generation;
        }
        // The condition may call this speaker's accessors, so it runs without the lock.
        if (condition(*this))
            return true;
        std::unique_lock lock(core->mutex);
        // Changes made outside the emulator's knowledge (the condition may watch something
        // else as well) are caught by waking now and then.
        const auto step = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        // Returns early only when Changed has moved the generation past the value seen before the
        // check.
        core->changed.wait_until(lock, step, [&] { return core->generation != seen; });
        if (std::chrono::steady_clock::now() >= end) {
            lock.unlock();
            return condition(*this);
        }
    }
}

// The lambda captures `word` and `count` by reference, which holds because WaitUntil finishes
// before this call returns.
bool EmulatedSpeaker::WaitForCommand(const std::string& word, std::chrono::milliseconds deadline,
                                     std::size_t count) const {
    return WaitUntil([&](const EmulatedSpeaker& s) { return s.Commands(word).size() >= count; }, deadline);
}

bool EmulatedSpeaker::WaitForCommandConnection(std::chrono::milliseconds deadline) const {
    return WaitUntil([](const EmulatedSpeaker& s) { return s.HasCommandConnection(); }, deadline);
}

// ---------------------------------------------------------------------------------------------
// SpeakerEmulator

struct SpeakerEmulator::Impl {
    // The work guard keeps io.run from returning while no handlers are queued, so the thread stays
    // up until Stop resets it.
    explicit Impl(EmulatorOptions o) : options(std::move(o)), work(asio::make_work_guard(io)) {}

    // Declared first so that it goes last: pending handlers still hold speakers.
    asio::io_context io;
    EmulatorOptions options;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    mutable std::mutex mutex;  // guards `speakers`
    std::vector<std::unique_ptr<EmulatedSpeaker>> speakers;
    // Replaced by StartDiscovery and closed by StopDiscovery and Stop.
    std::unique_ptr<udp::socket> discovery;  // network thread only
    // One buffer serves every receive, which holds because ReceiveDiscovery starts the next
    // receive only after the previous datagram has been handled.
    std::array<char, 2048> datagram{};
    // Filled in by each receive with the datagram's source.
    udp::endpoint sender;
    // Set only at the end of Stop, after every core has been marked stopped.
    std::atomic<bool> stopped{false};

    // Chaos mode (network thread only).
    std::unique_ptr<asio::steady_timer> chaos_timer;
    std::optional<ChaosSchedule> chaos;
    ChaosEvent chaos_next;
    // Copied when a run starts, so speakers added later are never picked and removed ones are
    // skipped by their `stopped` flag.
    std::vector<std::shared_ptr<SpeakerCore>> chaos_cores;  // by the schedule's speaker index
    std::chrono::steady_clock::time_point chaos_start;
    std::function<void(const std::string&)> chaos_report;
    std::uint64_t chaos_run = 0;  // a wait of an earlier run that fires anyway does nothing

    // The timer expires at `chaos_start + chaos_next.at`, an absolute time from the run's start,
    // so a late handler does not push back the events after it. Each firing applies one event,
    // draws the next one first, and rearms.
    void ChaosWait() {
        chaos_timer->expires_at(chaos_start + chaos_next.at);
        chaos_timer->async_wait([this, run = chaos_run](const boost::system::error_code& ec) {
            // An error (a cancel), a wait from an earlier run or a reset schedule ends the chain
            // here without rearming.
            if (ec || run != chaos_run || !chaos)
                return;
            const auto event = chaos_next;
            chaos_next = chaos->Next();
            const auto line = DescribeChaosEvent(event);
            if (chaos_report)
                chaos_report(line);
            else
                Log(line);
            // `event.speaker` indexes the cores captured when the run started; the plan's speaker
            // count was set to that same size.
            const auto& core = chaos_cores[static_cast<std::size_t>(event.speaker)];
            // An exception is logged rather than let out, so a failing event does not end the run
            // and the next wait is still armed.
            try {
                if (!core->stopped)
                    core->ApplyChaos(event);
            } catch (const std::exception& e) {
                Log(std::string("chaos: ") + e.what());
            }
            ChaosWait();
        });
    }

    // chaos_run is raised before the cancel, so a wait handler already queued sees a different run
    // and does nothing. `run_endings` true ends lasting faults at once (EndChaos); false just
    // forgets them (CancelChaos), as Stop does.
    void EndChaosRun(bool run_endings) {
        ++chaos_run;
        if (chaos_timer)
            chaos_timer->cancel();
        chaos.reset();
        for (auto& c : chaos_cores) {
            if (c->stopped)
                continue;
            if (run_endings)
                c->EndChaos();
            else
                c->CancelChaos();
        }
        chaos_cores.clear();
    }

    void Log(const std::string& line) const {
        if (options.log)
            options.log(line);
    }

    // RunOnIoThread runs `fn` directly when already on the network thread, so Impl code there may
    // call this too.
    void RunOnIo(const std::function<void()>& fn) { RunOnIoThread(io, fn, std::chrono::seconds(5)); }

    // Each handled datagram rearms the receive; any error ends the loop, and operation_aborted,
    // which closing the socket produces, is not logged.
    void ReceiveDiscovery() {
        discovery->async_receive_from(asio::buffer(datagram), sender,
                                      [this](const boost::system::error_code& ec, std::size_t n) {
                                          if (ec) {
                                              if (ec != asio::error::operation_aborted) {
                                                  Log("discovery listener failed: " + ec.message());
                                              }
                                              return;
                                          }
                                          OnDatagram(std::string(datagram.data(), n), sender);
                                          ReceiveDiscovery();
                                      });
    }

    // Two loopback checks apply: one on who sent the datagram and one on the panel address it
    // names, unless remote panels are allowed.
    void OnDatagram(const std::string& text, const udp::endpoint& from) {
        if (!options.allow_remote_panels && !from.address().is_loopback()) {
            Log("discovery: ignored a datagram from " + from.address().to_string() + " (not loopback)");
            return;
        }
        const auto frame = ParseFrame(text);
        if (frame.word != "CONTAVAIL" || !frame.checksum_ok) {
            Log("discovery: ignored datagram \"" + text + "\"");
            return;
        }
        const auto items = SplitFields(frame.data, ',');
        unsigned port = 0;
        if (items.size() != 2 || items[1].empty() ||
            !std::all_of(items[1].begin(), items[1].end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            items[1].size() > 5 || (port = static_cast<unsigned>(std::stoul(items[1]))) == 0 ||
            port > 65535) {
            Log("discovery: bad panel address in \"" + text + "\"");
            return;
        }
        boost::system::error_code ec;
        const auto panel = asio::ip::make_address_v4(items[0], ec);
        if (ec || (!panel.is_loopback() && !options.allow_remote_panels)) {
            Log("discovery: refused \"" + text +
                "\": " + (ec ? "not an address" : "the panel is outside loopback"));
            return;
        }
        // The core pointers are copied out under the list lock, which is then released, so no
        // announcement runs while the speaker list is locked.
        std::vector<std::shared_ptr<SpeakerCore>> cores;
        {
            std::lock_guard lock(mutex);
            for (auto& s : speakers)
                cores.push_back(s->core);
        }
        for (auto& c : cores) {
            bool announced = false;
            {
                std::lock_guard lock(c->mutex);
                announced = c->announced;
            }
            // Only discoverable speakers that have not announced and are not vanished answer, so
            // one CONTAVAIL can reach several speakers at once.
            if (!c->config.discoverable || announced || c->vanished)
                continue;
            c->Announce(items[0], static_cast<std::uint16_t>(port), [c](const std::string& error) {
                if (!error.empty())
                    c->Log("discovery answer failed: " + error);
            });
        }
    }
};

// io.run passes on exceptions thrown by handlers; the loop then calls run again. It returns only
// when run returns normally, which happens after Stop.
SpeakerEmulator::SpeakerEmulator(EmulatorOptions options) : impl(std::make_unique<Impl>(std::move(options))) {
    impl->thread = std::thread([this] {
        for (;;) {
            try {
                impl->io.run();
                return;
            } catch (const std::exception& e) {
                // A handler that throws must not end the emulator's thread (or the test process).
                impl->Log(std::string("network thread caught: ") + e.what());
            }
        }
    });
}

SpeakerEmulator::~SpeakerEmulator() {
    Stop();
}

// An empty speaker_id gets a random UUID. Listen runs on the calling thread before the core is
// shared, and accepting is started on the network thread afterward. The returned reference stays
// valid until RemoveSpeaker, because the vector holds unique_ptrs and growing it does not move the
// speakers themselves.
EmulatedSpeaker& SpeakerEmulator::AddSpeaker(SpeakerConfig config) {
    if (impl->stopped)
        throw EmulatorError("The emulator has stopped");
    if (config.state.speaker_id.empty()) {
        config.state.speaker_id = boost::uuids::to_string(boost::uuids::random_generator()());
    }
    auto core = std::make_shared<SpeakerCore>(impl->io, std::move(config), impl->options);
    core->Listen();
    // A stalled command port is never served: its queue stays full.
    if (!core->config.stall_command_handshakes)
        impl->RunOnIo([core] { core->StartAccept(); });
    auto speaker = std::unique_ptr<EmulatedSpeaker>(new EmulatedSpeaker(core));
    std::lock_guard lock(impl->mutex);
    impl->speakers.push_back(std::move(speaker));
    return *impl->speakers.back();
}

// The core is copied first because erasing destroys `speaker`; the copy and any queued handlers
// keep the core alive. `stopped` is set even when the emulator has already stopped, and the
// caller's reference is invalid once this returns.
void SpeakerEmulator::RemoveSpeaker(EmulatedSpeaker& speaker) {
    auto core = speaker.core;
    if (!impl->stopped) {
        impl->RunOnIo([core] {
            core->CancelChaos();
            core->Shut();
        });
    }
    core->stopped = true;
    std::lock_guard lock(impl->mutex);
    std::erase_if(impl->speakers, [&](const auto& s) { return s.get() == &speaker; });
}

// The pointers stay valid only until the matching speaker is removed or the emulator is destroyed.
std::vector<EmulatedSpeaker*> SpeakerEmulator::Speakers() const {
    std::lock_guard lock(impl->mutex);
    std::vector<EmulatedSpeaker*> out;
    for (auto& s : impl->speakers)
        out.push_back(s.get());
    return out;
}

// Port 0 binds a port chosen by the system, which is the value returned. An earlier listener is
// closed before the new socket is opened, and an error thrown inside the lambda reaches the caller
// through RunOnIo.
std::uint16_t SpeakerEmulator::StartDiscovery(const std::string& address, std::uint16_t port) {
    if (impl->stopped)
        throw EmulatorError("The emulator has stopped");
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (ec)
        throw EmulatorError("Invalid discovery address \"" + address + "\"");
    if (!ip.is_loopback() && !impl->options.allow_remote_panels) {
        throw EmulatorError("Listening for discovery on " + address +
                            " would hear other hosts: only loopback addresses (127.255.255.255 hears a "
                            "panel at 127.0.0.1) unless remote panels are allowed");
    }
    std::uint16_t bound = 0;
    impl->RunOnIo([&] {
        if (impl->discovery) {
            boost::system::error_code ignored;
            impl->discovery->close(ignored);
        }
        auto socket = std::make_unique<udp::socket>(impl->io);
        boost::system::error_code e;
        socket->open(udp::v4(), e);
        // Several emulator processes may listen for the same broadcast; each gets a copy.
        if (!e)
            socket->set_option(asio::socket_base::reuse_address(true), e);
        if (!e)
            socket->set_option(reuse_port(true), e);
        if (!e)
            socket->bind(udp::endpoint(ip, port), e);
        if (e) {
            throw EmulatorError("Cannot listen for discovery on " + address + ":" + std::to_string(port) +
                                ": " + e.message());
        }
        bound = socket->local_endpoint().port();
        impl->discovery = std::move(socket);
        impl->ReceiveDiscovery();
    });
    return bound;
}

void SpeakerEmulator::StopDiscovery() {
    if (impl->stopped)
        return;
    impl->RunOnIo([this] {
        if (impl->discovery) {
            boost::system::error_code ignored;
            impl->discovery->close(ignored);
            impl->discovery.reset();
        }
    });
}

// The speakers present now make up the run. A run already going is ended with its endings run
// first, and the schedule's clock starts at the moment the plan is set up.
void SpeakerEmulator::StartChaos(ChaosOptions options) {
    if (impl->stopped)
        throw EmulatorError("The emulator has stopped");
    std::vector<std::shared_ptr<SpeakerCore>> cores;
    {
        std::lock_guard lock(impl->mutex);
        for (auto& s : impl->speakers)
            cores.push_back(s->core);
    }
    if (cores.empty())
        throw EmulatorError("Chaos mode needs a speaker");
    // The lambda captures `cores` and `options` by reference and moves out of them, which depends
    // on RunOnIo waiting for it to finish.
    impl->RunOnIo([&] {
        impl->EndChaosRun(true);
        ChaosPlan plan;
        plan.seed = options.seed;
        plan.speakers = static_cast<int>(cores.size());
        plan.misbehaving = options.misbehaving;
        plan.mean_interval = options.mean_interval;
        impl->chaos.emplace(plan);
        impl->chaos_cores = std::move(cores);
        impl->chaos_report = std::move(options.report);
        impl->chaos_start = std::chrono::steady_clock::now();
        impl->chaos_next = impl->chaos->Next();
        if (!impl->chaos_timer)
            impl->chaos_timer = std::make_unique<asio::steady_timer>(impl->io);
        impl->ChaosWait();
    });
}

void SpeakerEmulator::StopChaos() {
    if (impl->stopped)
        return;
    impl->RunOnIo([this] { impl->EndChaosRun(true); });
}

// Shuts every speaker, closes discovery and drops chaos without running its endings on the network
// thread; a failure there is logged rather than thrown, since the destructor calls this.
void SpeakerEmulator::Stop() {
    if (impl->stopped)
        return;
    std::vector<std::shared_ptr<SpeakerCore>> cores;
    {
        std::lock_guard lock(impl->mutex);
        for (auto& s : impl->speakers)
            cores.push_back(s->core);
    }
    try {
        impl->RunOnIo([&] {
            for (auto& c : cores)
                c->Shut();
            if (impl->discovery) {
                boost::system::error_code ignored;
                impl->discovery->close(ignored);
            }
            impl->EndChaosRun(false);
        });
    } catch (const std::exception& e) {
        impl->Log(std::string("stopping: ") + e.what());
    }
    // Marked stopped even if the network-thread step failed, so later EmulatedSpeaker calls that
    // check it throw instead of queueing work that will never run.
    for (auto& c : cores)
        c->stopped = true;
    impl->stopped = true;
    // Releasing the work guard and stopping the context makes io.run return, so the thread's loop
    // ends and join can finish.
    impl->work.reset();
    impl->io.stop();
    if (impl->thread.joinable())
        impl->thread.join();
    // Sockets and timers go before the I/O context they belong to.
    impl->discovery.reset();
    impl->chaos_timer.reset();
}

}  // namespace vn2emu
