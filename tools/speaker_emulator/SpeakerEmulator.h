#pragma once
// An emulated VN2 speaker (or many in one process): a real network peer for the panel's
// speaker client. It answers the discovery broadcast, announces itself to the panel, accepts
// the panel's command connection, keeps every setting of a speaker, answers every command on
// its own connection to the panel, receives firmware, and misbehaves on request.
//
// Threads: each SpeakerEmulator runs one network thread. Every call below may be made from any
// thread except that network thread (so not from an EmulatorOptions::log callback); the
// speaker's state, command log and faults are guarded by a per-speaker mutex. Waits (a reply
// latency, a late reply, the end of a chaos fault) are timers on that thread, never sleeps, so
// one speaker's wait holds up none of the others.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/speaker_emulator/ChaosSchedule.h"
#include "tools/speaker_emulator/SpeakerState.h"

namespace vn2emu {

// Failures of the emulator's own calls (a bind that fails, an announcement that cannot
// connect, a panel address that is not allowed).
class EmulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One message the speaker received on its command connection, in arrival order.
struct ReceivedCommand {
    std::string word;          // "SPKSOLO_GET", "ACK", "FWDATA", ... (empty when unreadable)
    std::string data;          // the data text; for "FWDATA" the header items "index,length,crc"
    std::string raw;           // the whole message as received (a block with its raw bytes)
    bool checksum_ok = false;  // the frame's checksum; for "FWDATA" the block CRC
    std::string reply;         // the bytes the speaker sent back for it (empty: nothing sent)
    std::chrono::steady_clock::time_point when{};
};

// Misbehaviour on purpose, applied to received commands that match.
enum class FaultKind {
    NoReply,                 // apply the command, send nothing
    LateReply,               // apply, send the reply after `delay`
    Nack,                    // refuse: "QVR;NACK;<text>;cs" (no value field when text is empty)
    CustomReply,             // refuse: send Frame(reply_word, text) - e.g. an "ACK" carrying a value
    Garbage,                 // apply, send `text` raw instead of the reply
    SplitReply,              // apply, send the reply in two writes `delay` apart, cut at `split_at`
    DropConnection,          // close both connections instead of answering; nothing applied
    AliveFlood,              // apply, send `alive_count` "ALIVE" frames, then the reply
    BadChecksum,             // apply, send the reply with its checksum off by one
    TruncatedReply,          // apply, send only the first `split_at` bytes of the reply (0: half)
    CloseCommandConnection,  // close the panel's command connection instead of answering
    ClosePanelConnection,    // close its own connection to the panel instead of answering
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    std::string command;  // command word to match ("FWDATA" for blocks); empty: any command
    int skip = 0;         // let this many matching commands through first
    int count = 1;        // then act on this many (-1: on every one)
    std::chrono::milliseconds delay{50};
    std::string text;                // Nack: error text; CustomReply: value; Garbage: raw bytes
    std::string reply_word = "ACK";  // CustomReply
    std::size_t split_at = 0;        // SplitReply: byte where the reply is cut (0: the middle)
    int alive_count = 10;            // AliveFlood
    // DropConnection, CloseCommandConnection, ClosePanelConnection: end the connection with a
    // reset (RST, no linger) instead of an orderly close.
    bool reset = false;

    // Short forms; `command` empty matches any command.
    static Fault NoReplyTo(std::string command, int count = 1);
    static Fault LateReplyTo(std::string command, std::chrono::milliseconds delay, int count = 1);
    static Fault NackTo(std::string command, std::string error = {}, int count = 1);
    static Fault ReplyTo(std::string command, std::string word, std::string value, int count = 1);
    static Fault GarbageTo(std::string command, std::string bytes, int count = 1);
    static Fault SplitReplyTo(std::string command, std::size_t at = 0,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(50), int count = 1);
    static Fault DropConnectionOn(std::string command, int count = 1);
    static Fault AliveFloodBefore(std::string command, int alive_frames, int count = 1);
    static Fault BadChecksumTo(std::string command, int count = 1);
    static Fault TruncatedReplyTo(std::string command, std::size_t keep, int count = 1);
    static Fault CloseCommandConnectionOn(std::string command, bool reset = false, int count = 1);
    static Fault ClosePanelConnectionOn(std::string command, bool reset = false, int count = 1);
    // Lets the first `n` matching commands through before acting.
    Fault& Skipping(int n) {
        skip = n;
        return *this;
    }
};

struct SpeakerConfig {
    std::string address = "127.0.0.1";  // the speaker's own address: command listener and
                                        // local end of its connection to the panel
    std::uint16_t command_port = 0;     // 0: any free port
    SpeakerState state;                 // initial settings
    bool discoverable = true;           // answers "CONTAVAIL" of a discovery listener
    // Bytes sent in place of the framed "SPKAVAIL" announcement (to test the panel's server).
    std::optional<std::string> announcement;
    // A message that has not completed after this long is handled as it stands.
    std::chrono::milliseconds partial_frame_timeout{100};
    std::size_t command_log_limit = 20000;  // oldest entries dropped beyond this
    // The speaker's own processing time, waited before every reply it sends (replies stay in
    // order: the next command is taken up after the reply to this one).
    std::chrono::milliseconds latency{0};
    // A command port that never completes a TCP handshake, as behind a firewall that lets
    // nothing back: the listener never accepts and its queue is kept full with connections of
    // the speaker's own, so the system drops the panel's SYN and the panel's connect waits
    // for its deadline.
    bool stall_command_handshakes = false;
};

struct EmulatorOptions {
    // By default a speaker only connects to a panel on a loopback address; discovery tests in
    // network namespaces of their own set this.
    bool allow_remote_panels = false;
    // Receives one line per notable event (connections, announcements, bad frames).
    std::function<void(const std::string&)> log;
    bool log_commands = false;  // also one line per received message
    // How long AnnounceTo waits for the connection and the write.
    std::chrono::milliseconds announce_timeout{3000};
};

// Chaos mode: the emulator's speakers misbehave on a schedule drawn from `seed`
// (see ChaosSchedule.h), one fault at a time per speaker, each fault ending by itself.
struct ChaosOptions {
    std::uint64_t seed = 0;
    std::chrono::milliseconds mean_interval{1500};  // between two faults, across all speakers
    int misbehaving = 0;  // only the first this many speakers misbehave; 0: all of them
    // Receives one line per fault (DescribeChaosEvent) when it is carried out; empty: the
    // emulator's log.
    std::function<void(const std::string&)> report;
};

class SpeakerCore;
class SpeakerEmulator;

// One emulated speaker, owned by its SpeakerEmulator.
class EmulatedSpeaker {
public:
    EmulatedSpeaker(const EmulatedSpeaker&) = delete;
    EmulatedSpeaker& operator=(const EmulatedSpeaker&) = delete;
    ~EmulatedSpeaker();

    // The address and the bound command port (the pair it announces).
    std::string Address() const;
    std::uint16_t CommandPort() const;
    // The announcement data text, "address,port" (a speaker bound to 0.0.0.0 announces the
    // local address of its connection to the panel instead).
    std::string AnnouncedEndpoint() const;

    // --- settings ---
    SpeakerState State() const;
    void SetState(const SpeakerState& state);
    void UpdateState(const std::function<void(SpeakerState&)>& change);

    // --- what it received ---
    std::vector<ReceivedCommand> Commands() const;  // oldest first
    std::vector<ReceivedCommand> Commands(const std::string& word) const;
    std::size_t CommandCount() const;  // every message ever received, log limit aside
    // Messages ever received with this word ("DISCONNECT", ...), log limit aside.
    std::size_t CommandCount(const std::string& word) const;
    void ClearCommands();
    std::size_t AcksReceived() const;    // "ACK" frames from the panel
    std::string DiscardedBytes() const;  // bytes that came before any "QVR"
    // Bytes read of a message that has begun and not yet completed (on the newest command
    // connection): a test that sends a frame in pieces waits for each to be read.
    std::size_t IncompleteBytes() const;

    // --- misbehaviour ---
    void AddFault(const Fault& fault);
    void ClearFaults();

    // --- connections ---
    // Connects to the panel's announcement port and sends "SPKAVAIL" (or the configured
    // announcement); returns once it has been written. Throws EmulatorError. Announcing again
    // opens a new connection; the older one stays open but answers go to the newest.
    void AnnounceTo(const std::string& panel_address, std::uint16_t panel_port);
    // Announces itself `times` times from its one address, each as soon as the one before has
    // been written (or has failed), `interval` apart at least; returns at once. A failed
    // announcement is logged and the next one made all the same.
    void AnnounceRepeatedly(const std::string& panel_address, std::uint16_t panel_port, int times,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    // Keeps `count` connections to the panel's announcement port open that send nothing, as a
    // host does that holds the panel's waiting places: each one the panel closes (or refuses)
    // is opened again at once; returns at once. StopSilentConnections closes them all.
    void HoldSilentConnections(const std::string& panel_address, std::uint16_t panel_port, int count);
    void StopSilentConnections();
    // Silent connections to the panel made so far, ever.
    std::size_t SilentConnectionsMade() const;
    // Announcements whose connection to the panel was made, ever.
    std::size_t AnnouncementsMade() const;
    // Repeated announcements not made yet.
    int AnnouncementsLeft() const;
    bool IsAnnounced() const;           // its connection to the panel is open
    bool HasCommandConnection() const;  // the panel's command connection is open
    std::size_t CommandConnectionsAccepted() const;
    void DropConnections();  // closes both sides at once

    // --- speaker-initiated messages (on its connection to the panel) ---
    void SendAlive(int count = 1);     // each frame its own write
    void SendAmpFault(bool on);        // also stores the state
    void SendLimiterEngaged(bool on);  // also stores the state
    void SendDisconnect();
    void SendRaw(const std::string& bytes);
    void StartAliveFlood(std::chrono::milliseconds interval);
    void StopAliveFlood();
    // Every `interval`, `burst` "HXN_AMPFAULT" and as many "HXN_LIMITERENG" reports, each its
    // own write, their states turning ON and OFF by turns (the states are stored); skipped
    // while the panel has not read the earlier ones.
    void StartNotificationFlood(std::chrono::milliseconds interval, int burst = 10);
    void StopNotificationFlood();
    std::size_t NotificationsSent() const;

    // --- device timing ---
    void SetLatency(std::chrono::milliseconds latency);  // from the next command on
    std::chrono::milliseconds Latency() const;

    // --- chaos ---
    // Carries out one chaos fault now (the event's time and speaker index are not used).
    void ApplyChaos(const ChaosEvent& event);
    // Ends every lasting fault at once and drops a fault still waiting for a command.
    void EndChaos();
    bool IsVanished() const;  // closed everything and ignores discovery for now

    // --- waiting (each with a deadline; true when the condition held in time) ---
    bool WaitUntil(const std::function<bool(const EmulatedSpeaker&)>& condition,
                   std::chrono::milliseconds deadline) const;
    bool WaitForCommand(const std::string& word, std::chrono::milliseconds deadline,
                        std::size_t count = 1) const;
    bool WaitForCommandConnection(std::chrono::milliseconds deadline) const;

private:
    friend class SpeakerEmulator;
    explicit EmulatedSpeaker(std::shared_ptr<SpeakerCore> core);
    std::shared_ptr<SpeakerCore> core;
};

// A process-local group of speakers sharing one network thread.
class SpeakerEmulator {
public:
    explicit SpeakerEmulator(EmulatorOptions options = {});
    ~SpeakerEmulator();  // closes every connection and joins the network thread
    SpeakerEmulator(const SpeakerEmulator&) = delete;
    SpeakerEmulator& operator=(const SpeakerEmulator&) = delete;

    // Starts a speaker listening on its command port. Throws EmulatorError when it cannot bind.
    EmulatedSpeaker& AddSpeaker(SpeakerConfig config = {});
    void RemoveSpeaker(EmulatedSpeaker& speaker);
    std::vector<EmulatedSpeaker*> Speakers() const;

    // Listens for the discovery broadcast ("CONTAVAIL") on a UDP address and port; every
    // discoverable speaker not yet announced answers by announcing itself to the address and
    // port the broadcast names. Returns the bound port (useful with port 0).
    //  - "127.255.255.255" hears exactly what a panel at 127.0.0.1 (net mask 255.0.0.0)
    //    broadcasts, and nothing from another host: the demo on one machine.
    //  - "0.0.0.0" hears every broadcast; it needs EmulatorOptions::allow_remote_panels and
    //    belongs inside a network namespace of a test's own.
    // Several emulators (or processes) may listen on the same address and port: each hears
    // every broadcast. Without allow_remote_panels a datagram from outside loopback is ignored.
    // Throws EmulatorError.
    std::uint16_t StartDiscovery(const std::string& address, std::uint16_t port = 38000);
    void StopDiscovery();

    // Starts chaos mode over the speakers there are now (a later StartChaos starts afresh).
    void StartChaos(ChaosOptions options);
    // Stops the schedule and ends every fault at once: each speaker is well-behaved again
    // (one that had vanished listens again and answers the next discovery).
    void StopChaos();

    // Stops everything; the destructor calls it.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace vn2emu
