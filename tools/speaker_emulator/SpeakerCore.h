#pragma once
// The workings behind one EmulatedSpeaker: its sockets (touched only on the emulator's network
// thread) and its state, log and faults (under `mutex`, read from any thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace vn2emu {

class CommandConnection;
struct PanelLink;

// Runs `fn` on the thread that runs `io` and waits for it (at most `deadline`); runs it at once
// when called on that thread. Rethrows what `fn` throws; throws EmulatorError on time-out.
void RunOnIoThread(boost::asio::io_context& io, const std::function<void()>& fn,
                   std::chrono::milliseconds deadline);

class SpeakerCore : public std::enable_shared_from_this<SpeakerCore> {
public:
    SpeakerCore(boost::asio::io_context& io, SpeakerConfig config, EmulatorOptions options);

    // Opens the command listener; throws EmulatorError. Called before the speaker is shared.
    void Listen();

    // Runs `fn` on the network thread and waits for it (at most `deadline`). Throws
    // EmulatorError on time-out. Does nothing once the speaker is stopped.
    void RunOnIo(const std::function<void()>& fn,
                 std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
    void Post(std::function<void()> fn);

    // Network thread only.
    void StartAccept();
    void Announce(const std::string& panel_address, std::uint16_t panel_port,
                  std::function<void(const std::string& error)> done);
    void Send(std::string bytes, std::function<void(bool ok)> done = {});
    void CloseAll();
    void CloseLinks();
    void StartFlood(std::chrono::milliseconds interval);
    void StopFlood();
    void OnLinkClosed(const std::shared_ptr<PanelLink>& link);
    void WriteNext(const std::shared_ptr<PanelLink>& link);
    void WatchLink(const std::shared_ptr<PanelLink>& link);
    void OnCommandConnectionClosed();
    void Log(const std::string& line) const;

    // Handles one message from the panel; `respond` is called with what to do.
    struct Action {
        FaultKind kind{};
        bool faulted = false;
        std::string reply;  // the bytes of the ordinary (or replaced) reply; empty: none
        std::chrono::milliseconds delay{0};
        std::size_t split_at = 0;
        int alive_count = 0;
    };
    Action Handle(const std::string& message);

    // Marks a change for waiters.
    void Changed();

    // ---- immutable after construction ----
    const SpeakerConfig config;
    const EmulatorOptions options;
    boost::asio::io_context& io;
    std::string address;
    std::uint16_t port = 0;

    // ---- guarded by `mutex` ----
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::uint64_t generation = 0;
    SpeakerState state;
    std::deque<ReceivedCommand> log;
    std::size_t total_commands = 0;
    std::size_t acks = 0;
    std::string discarded;
    struct FaultSlot {
        Fault fault;
        int seen = 0;
        int acted = 0;
    };
    std::vector<FaultSlot> faults;
    bool announced = false;
    int command_connections = 0;
    std::size_t accepted = 0;

    std::atomic<bool> stopped{false};

    // ---- network thread only ----
    boost::asio::ip::tcp::acceptor acceptor;
    std::shared_ptr<PanelLink> link;  // where replies go: the newest
    std::vector<std::shared_ptr<PanelLink>> stale_links;
    std::vector<std::weak_ptr<CommandConnection>> connections;
    boost::asio::steady_timer flood_timer;
    bool flooding = false;
    std::chrono::milliseconds flood_interval{10};

private:
    void FloodTick();
    const Fault* MatchFault(const std::string& word, FaultSlot** slot);
};

}  // namespace vn2emu
