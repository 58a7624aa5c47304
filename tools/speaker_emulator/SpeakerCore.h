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
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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
    // Opens it again on the same address and port (network thread); false when that fails.
    bool Relisten(std::string& error);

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
    // `reset`: a reset (RST, no linger) instead of an orderly close.
    void CloseAll(bool reset = false);
    void CloseLinks(bool reset = false);
    void CloseCurrentLink(bool reset);
    void StartFlood(std::chrono::milliseconds interval);
    void StopFlood();
    void StartNoticeFlood(std::chrono::milliseconds interval, int burst);
    void StopNoticeFlood();
    // Silent connections to a panel (EmulatedSpeaker::HoldSilentConnections).
    void HoldSilent(const std::string& panel_address, std::uint16_t panel_port, int count);
    void StopSilent();
    // I/O thread: the speaker takes no more connections, sends nothing more of its own accord
    // (floods, repeated announcements) and closes every connection it has.
    void Shut();
    // The next of a repeated announcement (announcements_left), and the rest after it.
    void AnnounceAgain(const std::string& panel_address, std::uint16_t panel_port,
                       std::chrono::milliseconds interval);
    void OnLinkClosed(const std::shared_ptr<PanelLink>& link);
    void WriteNext(const std::shared_ptr<PanelLink>& link);
    void WatchLink(const std::shared_ptr<PanelLink>& link);
    void OnCommandConnectionClosed();
    void Log(const std::string& line) const;

    // Chaos (network thread only).
    void ApplyChaos(const ChaosEvent& event);
    void EndChaos();     // ends every lasting fault now
    void CancelChaos();  // forgets them (a speaker being removed)
    void SetReadingPaused(bool paused);
    std::chrono::milliseconds Latency() const { return std::chrono::milliseconds(latency_ms.load()); }

    // Handles one message from the panel; `respond` is called with what to do.
    struct Action {
        FaultKind kind{};
        bool faulted = false;
        std::string reply;  // the bytes of the ordinary (or replaced) reply; empty: none
        std::chrono::milliseconds delay{0};
        std::size_t split_at = 0;
        int alive_count = 0;
        bool reset = false;
        // Anything goes out (or is closed) for it: a reply latency applies.
        bool Answers() const;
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
    std::unordered_map<std::string, std::size_t> word_counts;
    std::size_t acks = 0;
    std::string discarded;
    std::size_t incomplete = 0;  // bytes of a message begun and not yet complete
    struct FaultSlot {
        Fault fault;
        int seen = 0;
        int acted = 0;
    };
    std::vector<FaultSlot> faults;
    std::optional<FaultSlot> chaos_fault;  // a chaos fault waiting for the next command
    bool announced = false;
    std::size_t announcements = 0;  // connections to a panel made
    int announcements_left = 0;     // of a repeated announcement
    std::size_t notices_sent = 0;
    std::size_t silent_made = 0;  // silent connections to a panel made
    int command_connections = 0;
    std::size_t accepted = 0;

    std::atomic<bool> stopped{false};
    std::atomic<std::chrono::milliseconds::rep> latency_ms{0};
    std::atomic<bool> vanished{false};

    // ---- network thread only ----
    boost::asio::ip::tcp::acceptor acceptor;
    std::shared_ptr<PanelLink> link;  // where replies go: the newest
    std::vector<std::shared_ptr<PanelLink>> stale_links;
    std::vector<std::weak_ptr<CommandConnection>> connections;
    boost::asio::steady_timer flood_timer;
    bool flooding = false;
    std::chrono::milliseconds flood_interval{10};
    boost::asio::steady_timer notice_timer;
    bool notice_flooding = false;
    std::chrono::milliseconds notice_interval{10};
    int notice_burst = 10;
    bool notice_on = false;
    boost::asio::steady_timer announce_timer;
    // A stalled command port: its own connections that keep the listener's queue full.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> queue_fillers;
    bool silent = false;          // chaos: commands are logged, not applied, not answered
    bool reading_paused = false;  // chaos: command connections are not drained
    // Silent connections held open to a panel: each slot's socket, opened again once closed.
    struct SilentHold {
        boost::asio::ip::tcp::endpoint panel;
        std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets;
        std::uint64_t round = 0;  // a stop or a new hold leaves the older callbacks nothing to do
    };
    SilentHold silent_hold;
    // The panel it last announced to, for announcing twice.
    std::optional<std::pair<std::string, std::uint16_t>> last_panel;

private:
    // A lasting chaos fault's end, run by its timer or at once by EndChaos.
    struct ChaosEnding {
        std::uint64_t id = 0;
        std::shared_ptr<boost::asio::steady_timer> timer;
        std::function<void()> end;
    };
    void ScheduleEnding(std::chrono::milliseconds after, std::function<void()> end);
    void Reappear();
    std::vector<ChaosEnding> endings;
    std::uint64_t next_ending = 0;

    void FloodTick();
    void NoticeTick();
    void OpenSilent(std::size_t index, std::uint64_t round);
    // Fills the listener's queue (stall_command_handshakes); throws EmulatorError.
    void FillCommandQueue();
    const Fault* MatchFault(const std::string& word, FaultSlot** slot);
};

}  // namespace vn2emu
