#pragma once
// The networked VN2 speaker. Two TCP connections per speaker: the one the speaker opened to
// the panel's announcement port (everything the speaker sends arrives there; only the
// reader thread reads it, with blocking reads, so no other thread has to run for a reply to
// arrive), and the command connection the panel opens to the speaker's announced address and
// port (every command and every "ACK" of the panel goes out there; every write has the
// request time-out as its deadline). The keep-alive runs on a thread of the client's own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <wx/event.h>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/ThreadToWindow.h"

// Argument of the firmware completion command.
enum class ProgramFirmware : int { PGM = 0, NPGM = 1 };

// The block CRC of a firmware download: CRC-32/MPEG-2 fed with each 32-bit little-endian
// word most significant bit first.
std::uint32_t FirmwareCrc32(const std::uint32_t* words, std::size_t count);
// The same over the first 4 * floor(n / 4) bytes of a block.
std::uint32_t FirmwareBlockCrc(const char* bytes, std::size_t n);

// Nothing binds or queues to the wxEvtHandler base: the keep-alive runs on a thread of its own.
class SpeakerClient : public ISpeakerClient, public wxEvtHandler {
public:
    using Socket = boost::asio::ip::tcp::socket;

    // Waits of the client; the defaults are the protocol's. Tests shorten them.
    struct Timeouts {
        std::chrono::milliseconds request{3000};          // one command, written and answered;
                                                          // also every write's deadline
        std::chrono::milliseconds firmware_block{10000};  // one firmware block's reply
        std::chrono::milliseconds alive{3000};            // keep-alive period
        // The most reports a speaker sends of its own accord ("ALIVE", "HXN_AMPFAULT",
        // "HXN_LIMITERENG") in a second, far more than any speaker sends: one that sends more
        // in two seconds one after the other is cut off (Flooded). 0: no limit.
        std::size_t reports_per_second = 2000;
    };

    // Runs on the announcement server thread. `speaker_socket` is the accepted connection
    // on which the speaker announced itself (shared with the server's handler); `ip_address`
    // and `port` are what it announced; every SpeakerInitiatedEvent of this client goes to the
    // window at the end of `window_events` (the main window), queued by the reader or by
    // whichever thread found the connection lost. Starts nothing.
    SpeakerClient(std::shared_ptr<Socket> speaker_socket, const std::string& ip_address, int port,
                  WindowLink window_events);
    SpeakerClient(std::shared_ptr<Socket> speaker_socket, const std::string& ip_address, int port,
                  WindowLink window_events, const Timeouts& timeouts);
    ~SpeakerClient() override;
    // The waits this client keeps: the protocol's, unless it was made with others.
    const Timeouts& GetTimeouts() const { return timeouts; }

    // The speaker's connection, as accepted on some I/O context, moved onto the speaker
    // library's own context, which no thread runs. The client reads it with plain system
    // calls on its own threads: a reactor that still watched it would wake its thread for
    // every message the speaker sends. Gives the socket back unchanged when it is closed or
    // cannot be moved. Call it on the thread that runs the accepting context, with no
    // operation of that socket pending.
    static std::shared_ptr<Socket> TakeConnection(std::shared_ptr<Socket> accepted);

    // Opens the command connection (the connect waits CommandConnectDeadline at most) and
    // starts the reader. Once, on the thread of the speaker's handshake; the client is not
    // used for requests before it has returned. Network failures are
    // boost::system::system_error.
    void HandleSpeakerAvail();
    // Any thread. A connect under way in HandleSpeakerAvail gives up within a tenth of a
    // second, and one not begun yet fails: the window has let go of the speaker.
    void CancelConnect();
    void StartThread();
    // Closes the speaker's connection and joins the reader.
    void StopThread();

    // One request: frames the command, writes it, waits for "ACK" or "NACK" and returns the
    // whole reply. Any thread. A time-out, a write error or a dead connection marks the
    // client lost (reported once) and throws; so the request time-out bounds the whole of it,
    // once the speaker has answered the requests of other threads written before it (it
    // answers in turn: the time it spends on theirs is not counted against this one).
    // A lost client is not asked again: its requests fail at once, and so do those that
    // were waiting when it was lost.
    std::string SendSpeakerMessageAndWait(const std::string& command, const std::string& data);

    // Writes without a pending request. Each write waits at most the request time-out for
    // the speaker to take it; past that, or on a write error, the client is lost and the
    // write throws. False (and nothing written) when the command connection is closed.
    // Not for a thread that is inside a request of this client.
    void WriteMessage(const std::string& frame, std::string* out = nullptr);
    bool WriteBytes(const std::string& bytes);
    void SendAck(const std::string& data);
    void SendMessageNoWait(const std::string& command, const std::string& data, std::string* out = nullptr);

    // Keep-alive: every period without a completed request the client asks
    // "SPKSTANDBYENABLE_GET" and drops the answer, on a thread of its own, so a speaker that
    // does not answer never holds the caller. A failure is reported only as the Lost event.
    // Paused during a firmware download; stops for good when the client is lost,
    // disconnects or goes. Started and stopped from the GUI thread.
    void StartAliveTimer();
    void StopAliveTimer();
    bool IsAliveTimerRunning() const;

    // GUI thread, first thing when the window takes this client's "HXN_AMPFAULT" (or
    // "HXN_LIMITERENG") event: the speaker's next report of that kind queues an event again.
    // Until then the reader queues none of that kind, however many reports come: a speaker
    // that floods them holds one event of each kind in the window's queue at most, and the
    // window reads the latest state (IsAmpFault, IsLimiterEngaged) when it takes it.
    void NoticeTaken(SpeakerInitiatedEvent::Message kind);

    // Any thread: the speaker has sent far more reports of its own accord than a speaker does
    // (a tenth of Timeouts::reports_per_second in a second) within the last second. A request
    // would wait behind its flood: the window asks such a speaker nothing it can do without.
    bool Flooding() const;

    // The firmware version as the connection's one request for it (the handshake's) read it, or
    // nothing when it has not (yet); asks nothing, and never waits for that request.
    std::optional<FirmwareVersion> CachedFirmwareVersion();

    // Protocol-log entries with this client's prefix (time, speaker address, client and
    // socket addresses).
    void LogMessage(const MessageLogEntry& entry);
    void LogMessage(const std::string& message, const std::string& response);

    // Firmware commands (used by DownloadFirmware).
    void SendFWStart(int block_count);
    std::string SendFWBlock(int index, const char* bytes, int length);
    void SendFWDownloadComplete(ProgramFirmware pf);

    // ISpeakerClient
    bool GetSolo() override;
    void SetSolo(bool on) override;
    bool GetMute() override;
    void SetMute(bool on) override;
    bool GetSoloMute() override;
    void SetSoloMute(bool on) override;
    bool GetDim() override;
    void SetDim(bool on) override;
    void SetName(const std::string& name) override;
    int GetStandbyDelay() override;
    void SetStandbyDelay(int minutes) override;
    bool GetStandbyEnable() override;
    void SetStandbyEnable(bool on) override;
    std::string GetName() override;
    AESEBUMode DoGetAESEBUMode() override;
    void DoSetAESEBUMode(AESEBUMode mode) override;
    void DownloadFirmware(const std::string& path, const WindowLink& progress) override;
    void SendFirmware(const std::string& image, const WindowLink& progress) override;
    std::string GetIPAddress() override;
    FirmwareVersion GetFirmwareVersion() override;
    void Disconnect(bool by_peer) override;
    bool IsOnline() override;
    void SendAlive() override;
    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override;
    EQInfo GetSpeakerEQParameters(PresetType type, int preset, int band) override;
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override;
    CurrentPreset GetCurrentPreset() override;
    void SetCurrentPreset(PresetType type, int preset) override;
    std::string GetSpeakerEQName(PresetType type, int preset) override;
    void SetSpeakerEQName(PresetType type, int preset, const std::string& name) override;
    double GetTrimLevel() override;
    void SetTrimLevel(double db) override;
    double GetDelay() override;
    void SetDelay(double ms) override;
    void Locate() override;
    // From what the speaker answered or was set to; asks nothing.
    std::optional<bool> KnownSolo() override;
    std::optional<bool> KnownMute() override;
    std::optional<bool> KnownDim() override;
    bool IsAmpFault() override;
    bool IsLimiterEngaged() override;

private:
    // A request waiting for its reply. The speaker answers its requests in turn, so one written
    // while others still wait for their replies is answered only after them: its time-out runs
    // from the moment the speaker turns to it, that is from its write when no other request
    // waits (the write included), else from the moment the one before it left the queue
    // (answered or given up). The time spent on the requests before it, those of other
    // threads, is not its own.
    struct MessageData {
        explicit MessageData(std::chrono::milliseconds time_out) : time_out(time_out) {}
        std::atomic<bool> complete{false};  // set under message_mutex, read by its waiter
        std::string response;
        const std::chrono::milliseconds time_out;
        // Under message_mutex, once it is first in the queue; false when it had started.
        bool StartTimeOut();
        // When it times out; time_point::max() until it has started.
        std::chrono::steady_clock::time_point Due() const;

    private:
        static constexpr std::chrono::steady_clock::rep NotStarted =
            std::chrono::steady_clock::time_point::max().time_since_epoch().count();
        std::atomic<std::chrono::steady_clock::rep> due{NotStarted};
    };
    // Who reads the speaker's connection (guarded by read_mutex). The thread that waits for a
    // reply reads it itself while no other thread does, so that a reply wakes exactly the
    // thread waiting for it; the reader thread reads it only between requests, for the
    // messages the speaker sends of its own accord.
    enum class ReadRole { Nobody, Reader, Requester };
    enum class ReadResult { Handled, Nothing, Ended };
    // How long the reader thread leaves the reading to requesters after the last one.
    static constexpr std::chrono::milliseconds ReaderHandBackDelay{50};

    void msg_thread_fn();
    // One wait for data (until `deadline`, or until `wake` is written), one read and the
    // handling of every message it completes, by the holder of the reading role. Throws
    // FatalNetworkError for a message the panel cannot handle and std::runtime_error for
    // one that stays unfinished or grows too long.
    ReadResult ReadChunk(std::chrono::steady_clock::time_point deadline, int wake);
    // What the holder of the reading role does when reading has ended: the report of the
    // loss (unless the panel or the speaker ended the connection) and the connection closed.
    void EndReading(bool fatal, const std::string& why);
    // The reader thread's turn: waits while requesters read; false when the connection has
    // ended or the client goes.
    bool TakeReadingRoleAsReader();
    void GiveBackReadingRole(bool requester);
    void WakeReaderFromItsRead();
    // Waits for `md` until its time-out (MessageData::Due, which may start meanwhile) or until
    // `bound`, whichever comes first, reading the connection itself when nobody else does.
    // `lock` holds message_mutex; it is released while waiting and held again on return.
    // The panel's ending (CutShortSpeakerWaits after `cuts_before` cuts) ends the wait too,
    // unless `cuts_before` is NeverCut.
    static constexpr std::uint64_t NeverCut = ~std::uint64_t{0};
    void AwaitReply(std::unique_lock<std::mutex>& lock, const MessageData& md,
                    std::chrono::steady_clock::time_point bound, std::uint64_t cuts_before);
    void HandleMessage(const std::string& message);
    // Ends the speaker's connection in both directions; the reader's blocked read returns.
    // The socket itself stays open until the client goes, so its descriptor is never reused
    // while another thread may still name it. `by_panel`: the panel ended it, so the
    // reader's end is no loss. Wakes the requests that wait.
    void CloseSpeakerConnection(bool by_panel);
    // Ends the command connection in both directions: a write that waits returns, and no
    // later frame follows one that was cut. The socket stays open until the client goes.
    void EndCommandConnection();
    void CloseCommandConnection();
    // Writes the whole frame by `deadline` (the wait for the turn included) or throws; false
    // when the command connection is closed. Marks nothing: the caller reports the loss.
    bool WriteFrame(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    // The writer's turn on the command connection; false when the deadline passes first.
    bool TakeWriteTurn(std::chrono::steady_clock::time_point deadline);
    void GiveWriteTurn();
    // The lost, closed or going client: requests fail at once, waiting ones wake.
    bool Gone() const;
    void ThrowIfGone() const;
    void WakeWaiters();
    // Marks the client lost, stops its keep-alive, wakes every waiting request and then queues
    // the Lost event (Flooded when the speaker was cut off for its flood of reports), the first
    // time only; nothing while the client is being destroyed or after the speaker said
    // "DISCONNECT". Never called with message_mutex held.
    void ReportLost();
    // The holder of the reading role counts a report the speaker sent of its own accord; past
    // Timeouts::reports_per_second in two seconds one after the other the speaker is cut off:
    // throws, which ends the reading as a loss (Flooded).
    void CountReport();
    // A delay or trim as it enters the panel: within [lo, hi] (KeepReportedWithin). The first
    // time a value of this kind (`told_bit`) is brought into range, the window is told
    // (ValueBroughtIntoRange).
    double ReportedWithin(double number, double lo, double hi, const std::string& value,
                          const std::string& unit, unsigned told_bit);
    // One "SPKFIRMWAREVER_GET" and its reply read (GetFirmwareVersion keeps what comes).
    FirmwareVersion AskFirmwareVersion();
    void QueueFirmwareEvent(const WindowLink& progress, int stage, int value);
    void KeepAliveLoop();
    // The reader completed a request: the speaker has been heard from.
    void PostponeKeepAlive();
    void StopKeepAlive(bool for_good);
    void SendOnOff(const std::string& command, bool on);
    // The reply of a command that must be acknowledged: "NACK" raises SpeakerRefusedError.
    std::string SendAndRequireAck(const std::string& command, const std::string& data);
    // Field 3 of a query's reply, "ACK" or "NACK" alike, as UTF-8; a "NACK" without a value
    // raises SpeakerRefusedError, an "ACK" without one gives nothing. `word`, when given, learns
    // the reply word.
    std::optional<std::string> Query(const std::string& command, const std::string& data,
                                     std::string* word = nullptr);
    // Query's value; SpeakerReplyError when an "ACK" carries none.
    std::string QueryValue(const std::string& command, const std::string& data = {},
                           std::string* word = nullptr);
    // Query's value of a text query; an "ACK" without one is an empty text (an empty text is
    // framed without its field).
    std::string QueryText(const std::string& command, const std::string& data = {});
    // A number the speaker reports as `value` ("its delay"), read by ReadSpeakerNumber. A
    // "NACK" carries its error text where an "ACK" carries the value: a number there is read
    // as any value, anything else is the speaker's refusal (SpeakerRefusedError), not a value
    // it reported.
    template <typename Number>
    Number QueryNumber(const std::string& command, const std::string& value);
    bool CachedOnOff(std::optional<bool> SpeakerClient::*cache, const std::string& command);

    const Timeouts timeouts;
    const WindowLink window_events;
    const std::string ip_address;
    const int port;
    Socket client;  // the command connection; closed only by the destructor
    // One whole frame at a time on `client`: a writer takes the turn (write_busy) under
    // write_mutex, waiting with a deadline, and writes without holding the mutex. Lock
    // order: message_mutex, then write_mutex.
    std::mutex write_mutex;
    std::condition_variable write_condition;
    bool write_busy = false;
    std::atomic<int> command_fd{-1};  // to end a stuck write without the mutex
    std::atomic<bool> command_open{false};
    std::atomic<bool> closing{false};  // the destructor runs: waits end, nothing is reported
    std::atomic<bool> connect_cancelled{false};
    const std::shared_ptr<Socket> speaker_socket;
    const int speaker_fd;
    const std::string peer_address;  // remote address of `speaker_socket`, read once
    const std::string log_prefix;    // what every protocol-log entry shows after the time
    std::atomic<bool> speaker_open;
    std::atomic<bool> closed_by_panel{false};
    std::atomic<bool> disconnect_pending{false};   // our "DISCONNECT" is under way
    std::atomic<bool> disconnect_received{false};  // the speaker said "DISCONNECT"

    std::mutex cache_mutex;
    std::optional<bool> solo_cache, mute_cache, dim_cache;

    // The firmware version, asked once per connection (GetFirmwareVersion). `version_asking` is
    // held while it is asked; `version_mutex` guards what came of it (never held while asking).
    std::mutex version_asking;
    std::mutex version_mutex;
    std::optional<FirmwareVersion> version_told;
    std::exception_ptr version_failure;  // the request failed: so does every later call

    std::mutex thread_mutex;
    std::condition_variable thread_condition;
    bool thread_started = false;
    std::thread msg_thread;

    std::mutex message_mutex;
    // The requests waiting for their replies, in the order they were written: replies come in
    // that order. The first one's time-out runs (MessageData).
    std::deque<MessageData*> message_queue;

    // The reading role. Lock order: message_mutex, then read_mutex; nothing else of the
    // client is taken while read_mutex is held.
    std::mutex read_mutex;
    std::condition_variable reply_condition;   // requesters: their reply, the role, the end
    std::condition_variable reader_condition;  // the reader thread waiting for its turn
    ReadRole read_role = ReadRole::Nobody;
    int role_wanted = 0;  // requesters waiting for the role
    std::chrono::steady_clock::time_point requester_read_at{};
    int wake_fd = -1;  // eventfd that takes whoever reads (reader thread or requester) out of its wait
    // The unfinished end of the reads so far and when its first byte came: only the holder
    // of the reading role touches them.
    std::string rest;
    std::chrono::steady_clock::time_point rest_since{};

    // The reports the speaker sent of its own accord in the current second (from
    // report_second), and whether the second before had more than the limit: only the holder of
    // the reading role touches them.
    std::chrono::steady_clock::time_point report_second{};
    std::size_t reports_this_second = 0;
    bool flooded_second_before = false;
    std::atomic<bool> flooded{false};  // cut off for its flood of reports
    // When the speaker last sent a report beyond a tenth of the limit in its second
    // (steady_clock, milliseconds since its epoch; 0: never).
    std::atomic<long long> flooding_at{0};
    // The kinds of value (a bit each) whose bringing into range the window has been told of.
    std::atomic<unsigned> range_told{0};

    std::atomic<bool> amp_fault{false};
    std::atomic<bool> limiter_engaged{false};
    // An event of that kind is queued and the window has not taken it yet.
    std::atomic<bool> amp_notice_queued{false};
    std::atomic<bool> limiter_notice_queued{false};
    std::atomic<bool> download_active{false};

    // Keep-alive. alive_mutex is taken with no other lock of the client held.
    mutable std::mutex alive_mutex;
    std::condition_variable alive_condition;
    bool alive_running = false;
    bool alive_quit = false;
    std::chrono::steady_clock::time_point alive_due;
    std::thread alive_thread;
};
