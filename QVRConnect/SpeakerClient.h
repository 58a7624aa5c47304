#pragma once
// The networked VN2 speaker. Two TCP connections per speaker: the one the speaker opened to
// the panel's announcement port (everything the speaker sends arrives there; only the
// reader thread reads it, with blocking reads, so no other thread has to run for a reply to
// arrive), and the command connection the panel opens to the speaker's announced address and
// port (every command and every "ACK" of the panel goes out there, with blocking writes).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <wx/event.h>
#include <wx/timer.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/SpeakerErrors.h"

// Argument of the firmware completion command.
enum class ProgramFirmware : int { PGM = 0, NPGM = 1 };

// The block CRC of a firmware download: CRC-32/MPEG-2 fed with each 32-bit little-endian
// word most significant bit first.
std::uint32_t FirmwareCrc32(const std::uint32_t* words, std::size_t count);
// The same over the first 4 * floor(n / 4) bytes of a block.
std::uint32_t FirmwareBlockCrc(const char* bytes, std::size_t n);

// True when field 3 of the reply is exactly "ON".
bool ReplyIsOn(const std::string& reply);

// Fired after every completed request, to the client itself (restarts the keep-alive).
wxDECLARE_EVENT(EVT_SPEAKER_REPLY, wxThreadEvent);

class SpeakerClient : public ISpeakerClient, public wxEvtHandler {
public:
    using Socket = boost::asio::ip::tcp::socket;

    // Waits of the client; the defaults are the protocol's. Tests shorten them.
    struct Timeouts {
        std::chrono::milliseconds request{3000};          // one command's "ACK"/"NACK"
        std::chrono::milliseconds firmware_block{10000};  // one firmware block's reply
        std::chrono::milliseconds alive{3000};            // keep-alive period
    };

    // Runs on the announcement server thread. `speaker_socket` is the accepted connection
    // on which the speaker announced itself (shared with the server's handler); `ip_address`
    // and `port` are what it announced; `event_sink` (the main window) receives every
    // SpeakerInitiatedEvent of this client. Starts nothing.
    SpeakerClient(std::shared_ptr<Socket> speaker_socket, const std::string& ip_address, int port,
                  wxEvtHandler* event_sink);
    SpeakerClient(std::shared_ptr<Socket> speaker_socket, const std::string& ip_address, int port,
                  wxEvtHandler* event_sink, const Timeouts& timeouts);
    ~SpeakerClient() override;

    // Opens the command connection and starts the reader (GUI thread, once). Network
    // failures are boost::system::system_error.
    void HandleSpeakerAvail();
    void StartThread();
    // Closes the speaker's connection and joins the reader.
    void StopThread();

    // One request: frames the command, writes it, waits for "ACK" or "NACK" and returns the
    // whole reply. Any thread. A time-out, a write error or a dead connection marks the
    // client lost (reported once) and throws.
    std::string SendSpeakerMessageAndWait(const std::string& command, const std::string& data);

    void WriteMessage(const std::string& frame, std::string* out = nullptr);
    bool WriteBytes(const std::string& bytes);
    void SendAck(const std::string& data);
    void SendMessageNoWait(const std::string& command, const std::string& data, std::string* out = nullptr);

    // Keep-alive (GUI thread): every period without a completed request the client asks
    // "SPKSTANDBYENABLE_GET" and drops the answer.
    void StartAliveTimer();
    void StopAliveTimer();
    bool IsAliveTimerRunning() const;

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
    void DownloadFirmware(const std::string& path, wxEvtHandler* sink) override;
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
    bool IsAmpFault() override;
    bool IsLimiterEngaged() override;

private:
    struct MessageData {
        bool complete = false;
        std::string response;
    };
    void msg_thread_fn();
    void ReadLoop();
    void HandleMessage(const std::string& message);
    // Ends the speaker's connection in both directions; the reader's blocked read returns.
    // The socket itself stays open until the client goes, so its descriptor is never reused
    // while another thread may still name it. `by_panel`: the panel ended it, so the
    // reader's end is no loss.
    void CloseSpeakerConnection(bool by_panel);
    void CloseCommandConnection();
    // Marks the client lost and queues the Lost event, the first time only.
    void ReportLost();
    void QueueFirmwareEvent(wxEvtHandler* sink, int stage, int value);
    void OnAliveTimer(wxTimerEvent& event);
    void OnSpeakerReply(wxThreadEvent& event);
    void SendOnOff(const std::string& command, bool on);
    // The reply of a command that must be acknowledged: "NACK" raises SpeakerRefusedError.
    std::string SendAndRequireAck(const std::string& command, const std::string& data);
    // Field 3 of a query's reply, "ACK" or "NACK" alike, as UTF-8; a "NACK" without a value
    // raises SpeakerRefusedError, an "ACK" without one gives nothing.
    std::optional<std::string> Query(const std::string& command, const std::string& data);
    // Query's value; SpeakerReplyError when an "ACK" carries none.
    std::string QueryValue(const std::string& command, const std::string& data = {});
    // Query's value of a text query; an "ACK" without one is an empty text (an empty text is
    // framed without its field).
    std::string QueryText(const std::string& command, const std::string& data = {});
    bool CachedOnOff(std::optional<bool> SpeakerClient::*cache, const std::string& command);

    const Timeouts timeouts;
    wxTimer alive_timer;
    wxEvtHandler* const event_sink;
    const std::string ip_address;
    const int port;
    Socket client;  // the command connection
    std::mutex write_mutex;  // one whole frame at a time on `client`; guards its open state
    std::atomic<int> command_fd{-1};  // to unblock a stuck write without the mutex
    const std::shared_ptr<Socket> speaker_socket;
    const int speaker_fd;
    const std::string peer_address;  // remote address of `speaker_socket`, read once
    std::atomic<bool> speaker_open;
    std::atomic<bool> closed_by_panel{false};
    std::atomic<bool> disconnect_pending{false};   // our "DISCONNECT" is under way
    std::atomic<bool> disconnect_received{false};  // the speaker said "DISCONNECT"

    std::mutex cache_mutex;
    std::optional<bool> solo_cache, mute_cache, dim_cache;
    FirmwareVersion version_cache;

    std::mutex thread_mutex;
    std::condition_variable thread_condition;
    bool thread_started = false;
    std::thread msg_thread;

    std::mutex message_mutex;
    std::condition_variable reply_condition;
    std::deque<MessageData*> message_queue;

    std::atomic<bool> amp_fault{false};
    std::atomic<bool> limiter_engaged{false};
    std::atomic<bool> download_active{false};
};
