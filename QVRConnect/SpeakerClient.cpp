#include "QVRConnect/SpeakerClient.h"

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/crc.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/socket.h>

#include <wx/log.h>

#include "QVRConnect/ConnectWithDeadline.h"
#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"

wxDEFINE_EVENT(EVT_SPEAKER_REPLY, wxThreadEvent);

using boost::asio::ip::tcp;
using namespace std::chrono;

namespace {

// Every command connection and the resolver live on this context. Nothing runs it: all
// operations on it are synchronous. Never destroyed, so late clients still find it.
boost::asio::io_context& LibraryIoContext() {
    static auto* context = new boost::asio::io_context;
    return *context;
}

// What the speaker sent made no sense; the reader ends on it.
class FatalNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void NetworkCheck(bool condition, const std::string& text) {
    if (!condition)
        throw FatalNetworkError("Fatal network error " + text);
}

std::string RemoteAddressOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec)
        return "unknown";
    auto address = endpoint.address();
    // A dual-stack listener shows an IPv4 speaker as ::ffff:a.b.c.d.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

std::vector<std::string> Fields(const std::string& reply) { return SplitString(reply, ';'); }

// Leading decimal integer as the standard text-to-int conversion reads it (blanks, a sign,
// digits up to the first other character), without the C locale.
int ParseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec == std::errc::invalid_argument)
        throw std::invalid_argument("stoi");
    if (ec == std::errc::result_out_of_range)
        throw std::out_of_range("stoi");
    (void)ptr;
    return value;
}

// A decimal number as the standard text-to-double conversion reads it, without the locale.
double ParseLeadingDouble(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec == std::errc::invalid_argument)
        throw std::invalid_argument("stod");
    if (ec == std::errc::result_out_of_range)
        throw std::out_of_range("stod");
    (void)ptr;
    return value;
}

std::string FormatFixed2(double value) {
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (ec != std::errc())
        throw std::out_of_range("The value " + std::to_string(value) + " cannot be sent.");
    return std::string(buffer, ptr);
}

// User text travels unescaped inside a frame: refuse what would end a field, start a new
// message or cut the text.
void CheckWireText(const std::string& text, bool refuse_comma, const std::string& what) {
    if (text.find(';') != std::string::npos || text.find("QVR") != std::string::npos ||
        text.find('\0') != std::string::npos || (refuse_comma && text.find(',') != std::string::npos))
        throw SpeakerTextError(what + " must not contain \";\"" + (refuse_comma ? ", \",\"" : "") +
                               ", \"QVR\" or NUL characters.");
}

std::string PresetData(PresetType type, int preset) {
    return std::string(PresetTypeLetter(type)) + "," + std::to_string(preset);
}

// Keeps a request's record in the pending queue for as long as the request runs. However the
// request leaves (reply, time-out, write error, any exception), its record leaves the queue
// with it, so the reader never writes into a stack frame that has gone. Made and destroyed
// with the client's message mutex held.
template <typename Record>
class PendingRequest {
public:
    PendingRequest(std::deque<Record*>& queue, Record* record) : queue(queue), record(record) {
        queue.push_back(record);
    }
    ~PendingRequest() {
        const auto it = std::find(queue.begin(), queue.end(), record);
        if (it != queue.end())
            queue.erase(it);
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

private:
    std::deque<Record*>& queue;
    Record* record;
};

}  // namespace

std::uint32_t FirmwareCrc32(const std::uint32_t* words, std::size_t count) {
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t w = words[i];
        const unsigned char bytes[4] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                        static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
        crc.process_bytes(bytes, 4);
    }
    return crc.checksum();
}

std::uint32_t FirmwareBlockCrc(const char* bytes, std::size_t n) {
    std::vector<std::uint32_t> words(n / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes + 4 * i);
        words[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                   std::uint32_t(b[3]) << 24;
    }
    return FirmwareCrc32(words.data(), words.size());
}

bool ReplyIsOn(const std::string& reply) {
    const auto fields = Fields(reply);
    return fields.size() > 2 && fields[2] == "ON";
}

SpeakerClient::SpeakerClient(std::shared_ptr<Socket> socket, const std::string& ip, int announced_port,
                             wxEvtHandler* sink)
    : SpeakerClient(std::move(socket), ip, announced_port, sink, Timeouts{}) {}

SpeakerClient::SpeakerClient(std::shared_ptr<Socket> socket, const std::string& ip, int announced_port,
                             wxEvtHandler* sink, const Timeouts& t)
    : timeouts(t),
      alive_timer(this),
      event_sink(sink),
      ip_address(ip),
      port(announced_port),
      client(LibraryIoContext()),
      speaker_socket(std::move(socket)),
      speaker_fd(speaker_socket->is_open() ? static_cast<int>(speaker_socket->native_handle()) : -1),
      peer_address(RemoteAddressOf(*speaker_socket)),
      speaker_open(speaker_socket->is_open()) {
    Bind(wxEVT_TIMER, &SpeakerClient::OnAliveTimer, this, alive_timer.GetId());
    Bind(EVT_SPEAKER_REPLY, &SpeakerClient::OnSpeakerReply, this);
}

SpeakerClient::~SpeakerClient() {
    NotifyClientGone();
    wxASSERT_MSG(SubscriberCount() == 0, "SubscriberCount() == 0");
    alive_timer.Stop();
    StopThread();
    CloseCommandConnection();
}

void SpeakerClient::HandleSpeakerAvail() {
    {
        std::lock_guard lock(write_mutex);
        wxASSERT_MSG(!client.is_open(), "!client.is_open()");
        // The announced address must be the one the speaker spoke from: a peer cannot send
        // the panel's commands elsewhere. Both are numeric; no name is looked up.
        boost::system::error_code ec;
        const auto announced = boost::asio::ip::make_address(ip_address, ec);
        if (ec)
            throw std::runtime_error("The speaker announced an invalid address \"" + ip_address + "\".");
        if (peer_address != "unknown" && announced != boost::asio::ip::make_address(peer_address, ec))
            throw std::runtime_error("The speaker at " + peer_address + " announced the address " + ip_address + ".");
        tcp::resolver resolver(LibraryIoContext());
        const auto endpoints = resolver.resolve(ip_address, std::to_string(port),
                                                tcp::resolver::numeric_host | tcp::resolver::numeric_service);
        // A speaker that drops the handshake must not hold the GUI thread for minutes.
        ConnectWithDeadline(client, endpoints, CommandConnectDeadline);
        client.set_option(tcp::no_delay(true));
        command_fd = static_cast<int>(client.native_handle());
    }
    StartThread();
}

void SpeakerClient::StartThread() {
    wxASSERT_MSG(!msg_thread.joinable(), "!msg_thread.joinable()");
    std::unique_lock lock(thread_mutex);
    thread_started = false;
    const auto start = steady_clock::now();
    msg_thread = std::thread(&SpeakerClient::msg_thread_fn, this);
    QVR_LOG_DEBUG("Waiting on message thread to start");
    // The reader signals first thing; the deadline only guards against a stalled system.
    if (!thread_condition.wait_for(lock, seconds(30), [this] { return thread_started; }))
        throw std::runtime_error("The message thread did not start.");
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    QVR_LOG_DEBUG("Done waiting on message thread , " + std::to_string(ms) + " ms.");
    LogMessage("Message thread for 0x" + qvr::FormatPointer(static_cast<ISpeakerClient*>(this)) + " started in " +
                   std::to_string(ms) + " ms.",
               "N/A");
}

void SpeakerClient::StopThread() {
    if (speaker_open)
        CloseSpeakerConnection(true);
    closed_by_panel = true;
    if (!msg_thread.joinable())
        return;
    // The reader may be writing an acknowledgement to a speaker that reads nothing: end
    // that connection's sending side too, so the write returns.
    const int fd = command_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_WR);
    msg_thread.join();
}

void SpeakerClient::CloseSpeakerConnection(bool by_panel) {
    if (by_panel)
        closed_by_panel = true;
    speaker_open = false;
    // shutdown() on the descriptor is the one operation that may meet a blocked read from
    // another thread: it wakes the read and touches no state of the socket object.
    if (speaker_fd >= 0)
        ::shutdown(speaker_fd, SHUT_RDWR);
    // No reply can come any more: a request waiting for one (a firmware block behind the
    // panel's "DISCONNECT") fails now instead of at its time-out. Taking the mutex first
    // keeps a waiter from missing the wake between its check and its wait.
    { std::lock_guard lock(message_mutex); }
    reply_condition.notify_all();
}

void SpeakerClient::CloseCommandConnection() {
    std::lock_guard lock(write_mutex);
    if (client.is_open()) {
        command_fd = -1;
        boost::system::error_code ec;
        client.shutdown(tcp::socket::shutdown_both, ec);
        client.close(ec);
    }
}

void SpeakerClient::ReportLost() {
    if (MarkLost() && event_sink)
        wxQueueEvent(event_sink, new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::Lost));
}

void SpeakerClient::LogMessage(const MessageLogEntry& entry) {
    AppendMessageLogWith([&] {
        std::string text = FormatLogTimestamp(system_clock::now());
        text += ": (";
        text += peer_address;
        text += ", this: 0x";
        text += qvr::FormatPointer(static_cast<const ISpeakerClient*>(this));
        text += ", sock: 0x";
        text += qvr::FormatPointer(speaker_socket.get());
        text += ") ";
        text += entry.message;
        return MessageLogEntry{std::move(text), entry.response};
    });
}

void SpeakerClient::LogMessage(const std::string& message, const std::string& response) {
    LogMessage(MessageLogEntry{message, response});
}

// ---------------------------------------------------------------------------------------
// Reader thread

void SpeakerClient::msg_thread_fn() {
    {
        std::lock_guard lock(thread_mutex);
        thread_started = true;
    }
    thread_condition.notify_all();

    bool fatal = false;
    try {
        ReadLoop();
    } catch (const FatalNetworkError& e) {
        fatal = true;
        QVR_LOG_DEBUG(std::string("Shutting down message thread, msg ") + e.what());
        // A reader thread never shows a window: the error goes through the log, which the
        // GUI thread shows, and the main window learns of the speaker through Lost.
        wxLogError("%s", wxString::FromUTF8(e.what()));
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Shutting down message thread, msg ") + e.what());
    } catch (...) {
        QVR_LOG_DEBUG("Shutting down message thread, unknown exception");
    }

    const bool ours = closed_by_panel || disconnect_pending || disconnect_received;
    if (speaker_open)
        CloseSpeakerConnection(false);  // nothing reads it any more
    if (fatal || !ours)
        ReportLost();
}

void SpeakerClient::ReadLoop() {
    std::array<char, 1024> buffer;
    for (;;) {
        buffer.fill(0);
        LogMessage("Thread waiting on read...", "N/A");
        if (!speaker_open) {
            QVR_LOG_DEBUG("Server closed or shutdown if true (0)...exiting thread.");
            return;
        }
        boost::system::error_code ec;
        const std::size_t n = speaker_socket->read_some(boost::asio::buffer(buffer), ec);
        // The chunk is what the read delivered, by its byte count: a NUL inside is data.
        const std::string chunk(buffer.data(), n);
        LogMessage("Thread: Message received.", chunk);
        if (ec || !speaker_open) {
            QVR_LOG_DEBUG(std::string("Server closed or shutdown if true (") + (ec ? "1" : "0") +
                          ")...exiting thread.");
            return;
        }
        for (const auto& message : SplitMessages(chunk))
            HandleMessage(message);
    }
}

void SpeakerClient::HandleMessage(const std::string& message) {
    std::string diagnostic = "Message: " + message + "\n";
    const auto fields = Fields(message);
    if (fields.size() < 2) {
        diagnostic += "Only parsed to " + std::to_string(fields.size()) + " tokens.\n";
        NetworkCheck(false, diagnostic);
    }
    const std::string& word = fields[1];

    if (word == "ACK" || word == "NACK") {
        if (word == "NACK")
            QVR_LOG_DEBUG("WARNING: Received NACK, error " + (fields.size() > 2 ? fields[2] : std::string()) + "!");
        {
            std::lock_guard lock(message_mutex);
            if (message_queue.empty()) {
                // A late answer to a request that has already given up: it belongs to no one.
                LogMessage("Thread: Received ACK or NACK with no request pending; dropped.", "Token: " + word);
                return;
            }
            MessageData* md = message_queue.front();
            md->response = message;
            LogMessage("Thread: Received ACK or NACK:", "Token: " + word + ", md ptr: " + qvr::FormatPointer(md) +
                                                            ", queue size " + std::to_string(message_queue.size()));
            md->complete = true;
            message_queue.pop_front();
        }
        // Each waiter waits for its own record: wake them all, the owner finds it complete.
        reply_condition.notify_all();
        wxQueueEvent(this, new wxThreadEvent(EVT_SPEAKER_REPLY, 0));
    } else if (word == "ALIVE") {
        LogMessage("Thread: Got ALIVE, sending ACK", "N/A");
        SendAck("");
    } else if (word == "HXN_AMPFAULT" || word == "HXN_LIMITERENG") {
        const bool amp = word == "HXN_AMPFAULT";
        LogMessage("Thread: Sending ACK", amp ? "Amp Fault" : "Limiter Engaged");
        SendAck("");
        const bool on = fields.size() > 2 && fields[2] == "ON";
        (amp ? amp_fault : limiter_engaged) = on;
        if (event_sink)
            wxQueueEvent(event_sink,
                         new SpeakerInitiatedEvent(this,
                                                   amp ? SpeakerInitiatedEvent::Message::AmpFault
                                                       : SpeakerInitiatedEvent::Message::LimiterEngaged,
                                                   on));
    } else if (word == "DISCONNECT") {
        QVR_LOG_DEBUG("Disconnect");
        disconnect_received = true;
        SendAck("");
        CloseSpeakerConnection(false);
        if (event_sink)
            wxQueueEvent(event_sink, new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::Disconnect));
    } else {
        diagnostic += "Message not processed. Tokens:\n";
        for (const auto& f : fields)
            diagnostic += f + "\n";
        NetworkCheck(false, diagnostic);
    }
}

// ---------------------------------------------------------------------------------------
// Writing and requests

bool SpeakerClient::WriteBytes(const std::string& bytes) {
    std::lock_guard lock(write_mutex);
    if (!client.is_open()) {
        LogMessage("*** Attempted to send data on closed client! ***", "N/A");
        return false;
    }
    boost::asio::write(client, boost::asio::buffer(bytes));
    return true;
}

void SpeakerClient::WriteMessage(const std::string& frame, std::string* out) {
    if (!WriteBytes(frame)) {
        LogMessage("*** CLIENT IS NOT OPEN!!! ***", "N/A");
        return;
    }
    if (out)
        *out = frame;
}

void SpeakerClient::SendAck(const std::string& data) { WriteMessage(FrameMessage("ACK", data)); }

void SpeakerClient::SendMessageNoWait(const std::string& command, const std::string& data, std::string* out) {
    WriteMessage(FrameMessage(command, data), out);
}

std::string SpeakerClient::SendSpeakerMessageAndWait(const std::string& command, const std::string& data) {
    MessageData md;
    const std::string md_ptr = qvr::FormatPointer(&md);
    LogMessage("Main: Sending message " + command + ", md ptr is " + md_ptr,
               "Data is " + (data.empty() ? std::string("(None)") : data));
    try {
        std::unique_lock lock(message_mutex);
        if (!speaker_open)
            throw std::runtime_error("The speaker's connection is closed.");
        PendingRequest pending(message_queue, &md);  // leaves the queue before `lock` is released

        std::string written;
        WriteMessage(FrameMessage(command, data), &written);
        if (written.empty())
            throw std::runtime_error("The speaker's command connection is not open.");
        const std::string L = written + "   Main: " + written + " (Ptr is " + md_ptr + ")";
        LogMessage(L, "Main: About to wait, md.complete is 0");
        const bool complete = reply_condition.wait_until(lock, steady_clock::now() + timeouts.request,
                                                         [&] { return md.complete || !speaker_open; }) &&
                              md.complete;
        if (!complete && !speaker_open)
            throw std::runtime_error("The speaker's connection is closed.");
        const std::string status = complete ? "1" : "0";
        LogMessage("Main: condition wake", "Status is " + status + ", complete is " + status);
        if (!complete) {
            QVR_LOG_DEBUG("Speaker did not respond within the timeout. Aborting.");
            LogMessage(L, "None (Timeout)");
            throw std::runtime_error("Timeout occurred. See message log for the final message.");
        }
        LogMessage(L, md.response);
        return md.response;
    } catch (...) {
        ReportLost();
        throw;
    }
}

std::string SpeakerClient::SendAndRequireAck(const std::string& command, const std::string& data) {
    std::string reply = SendSpeakerMessageAndWait(command, data);
    const auto fields = Fields(reply);
    if (fields.size() < 2 || fields[1] != "ACK") {
        const std::string detail = fields.size() > 3 ? ": " + fields[2] : std::string();
        throw SpeakerRefusedError("The speaker refused " + command + detail + ".");
    }
    return reply;
}

std::string SpeakerClient::QueryValue(const std::string& command, const std::string& data) {
    const auto fields = Fields(SendAndRequireAck(command, data));
    // "QVR", the reply word, the value, the checksum: with fewer, field 3 is the checksum.
    if (fields.size() < 4)
        throw SpeakerReplyError("The speaker's reply to " + command + " holds no value.");
    return fields[2];
}

std::string SpeakerClient::QueryText(const std::string& command, const std::string& data) {
    const auto fields = Fields(SendAndRequireAck(command, data));
    // An empty text is framed without its field.
    return fields.size() < 4 ? std::string() : fields[2];
}

void SpeakerClient::SendOnOff(const std::string& command, bool on) { SendAndRequireAck(command, on ? "ON" : "OFF"); }

bool SpeakerClient::CachedOnOff(std::optional<bool> SpeakerClient::*cache, const std::string& command) {
    {
        std::lock_guard lock(cache_mutex);
        if (this->*cache)
            return *(this->*cache);
    }
    const bool on = QueryValue(command) == "ON";
    std::lock_guard lock(cache_mutex);
    this->*cache = on;
    return on;
}

// ---------------------------------------------------------------------------------------
// Keep-alive

void SpeakerClient::StartAliveTimer() { alive_timer.Start(static_cast<int>(timeouts.alive.count()), wxTIMER_CONTINUOUS); }

void SpeakerClient::StopAliveTimer() { alive_timer.Stop(); }

bool SpeakerClient::IsAliveTimerRunning() const { return alive_timer.IsRunning(); }

void SpeakerClient::OnAliveTimer(wxTimerEvent&) {
    // A firmware download keeps the speaker busy and talking; a query between two blocks
    // would only delay them.
    if (download_active)
        return;
    try {
        bool (ISpeakerClient::*query)() = &ISpeakerClient::GetStandbyEnable;
        (this->*query)();
    } catch (...) {
        QVR_LOG_DEBUG("ALIVE timer threw exception.");
    }
}

void SpeakerClient::OnSpeakerReply(wxThreadEvent&) {
    if (alive_timer.IsRunning())
        alive_timer.Start(static_cast<int>(timeouts.alive.count()), wxTIMER_CONTINUOUS);
}

// ---------------------------------------------------------------------------------------
// The command set

bool SpeakerClient::GetSolo() { return CachedOnOff(&SpeakerClient::solo_cache, "SPKSOLO_GET"); }

void SpeakerClient::SetSolo(bool on) {
    SendOnOff("SPKSOLO_SET", on);
    std::lock_guard lock(cache_mutex);
    solo_cache = on;
}

bool SpeakerClient::GetMute() { return CachedOnOff(&SpeakerClient::mute_cache, "SPKMUTE_GET"); }

void SpeakerClient::SetMute(bool on) {
    SendOnOff("SPKMUTE_SET", on);
    std::lock_guard lock(cache_mutex);
    mute_cache = on;
}

bool SpeakerClient::GetSoloMute() { return QueryValue("SPKSOLOMUTE_GET") == "ON"; }

void SpeakerClient::SetSoloMute(bool on) { SendOnOff("SPKSOLOMUTE_SET", on); }

bool SpeakerClient::GetDim() { return CachedOnOff(&SpeakerClient::dim_cache, "SPKDIM_GET"); }

void SpeakerClient::SetDim(bool on) {
    SendOnOff("SPKDIM_SET", on);
    std::lock_guard lock(cache_mutex);
    dim_cache = on;
}

void SpeakerClient::SetName(const std::string& new_name) {
    CheckWireText(new_name, false, "A speaker name");
    SendAndRequireAck("SPKNAME_SET", new_name);
}

int SpeakerClient::GetStandbyDelay() { return ParseLeadingInt(QueryValue("SPKSTANDBYDLY_GET")); }

void SpeakerClient::SetStandbyDelay(int minutes) { SendAndRequireAck("SPKSTANDBYDLY_SET", std::to_string(minutes)); }

bool SpeakerClient::GetStandbyEnable() { return QueryValue("SPKSTANDBYENABLE_GET") == "ON"; }

void SpeakerClient::SetStandbyEnable(bool on) { SendOnOff("SPKSTANDBYENABLE_SET", on); }

std::string SpeakerClient::GetName() { return QueryText("SPKNAME_GET"); }

AESEBUMode SpeakerClient::DoGetAESEBUMode() {
    const auto fields = Fields(SendSpeakerMessageAndWait("SPKAESEBUCFG_GET", ""));
    if (fields.size() < 3 || fields[1] != "ACK")
        throw std::runtime_error("Speaker does not support AES/EBU mode.");
    if (fields.size() < 4)
        throw SpeakerReplyError("The speaker's reply to SPKAESEBUCFG_GET holds no value.");
    QVR_LOG_DEBUG("AES EBU mode is reported as " + fields[2]);
    return AESEBUStringToMode(fields[2]);
}

void SpeakerClient::DoSetAESEBUMode(AESEBUMode mode) {
    const std::string wire = AESEBUModeToString(mode);
    SendAndRequireAck("SPKAESEBUCFG_SET", wire);
    QVR_LOG_DEBUG("Set AES/EBU mode to " + wire);
}

std::string SpeakerClient::GetIPAddress() { return ip_address; }

ISpeakerClient::FirmwareVersion SpeakerClient::GetFirmwareVersion() {
    {
        std::lock_guard lock(cache_mutex);
        if (!version_cache[0].empty())
            return version_cache;
    }
    const auto items = SplitString(QueryValue("SPKFIRMWAREVER_GET"), ',');
    FirmwareVersion version;
    if (items.size() == 5) {
        version = {items[0], items[1], items[2] + "." + items[3] + "." + items[4]};
    } else if (items.size() >= 3) {
        version = {items[0], items[1], items[2]};  // anything beyond the third is not kept
    } else {
        throw SpeakerReplyError("The speaker's firmware version \"" + (items.empty() ? std::string() : items[0]) +
                                "\" has too few items.");
    }
    std::lock_guard lock(cache_mutex);
    version_cache = version;
    return version;
}

void SpeakerClient::Disconnect(bool by_peer) {
    if (by_peer) {
        CloseCommandConnection();
        return;
    }
    disconnect_pending = true;
    try {
        SendSpeakerMessageAndWait("DISCONNECT", "");
    } catch (...) {
        disconnect_pending = false;
        throw;
    }
    if (speaker_open)
        CloseSpeakerConnection(true);
}

bool SpeakerClient::IsOnline() { return true; }

void SpeakerClient::SendAlive() { SendSpeakerMessageAndWait("ALIVE", ""); }

ISpeakerClient::PresetBands SpeakerClient::GetSpeakerEQParameters(PresetType type, int preset) {
    PresetBands bands{};  // default bands where no complete group of four items came
    const auto items = SplitString(QueryValue("SPKEQPARAMSBULK_GET", PresetData(type, preset)), ',');
    for (std::size_t band = 0; band < bands.size() && 4 * band + 4 <= items.size(); ++band) {
        const std::size_t i = 4 * band;
        bands[band] = EQInfo(items[i] + "," + items[i + 1] + "," + items[i + 2] + "," + items[i + 3]);
    }
    return bands;
}

EQInfo SpeakerClient::GetSpeakerEQParameters(PresetType type, int preset, int band) {
    return EQInfo(QueryValue("SPKEQPARAMS_GET", PresetData(type, preset) + "," + std::to_string(band)));
}

void SpeakerClient::SetSpeakerEQParameters(int preset, int band, const EQInfo& info) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    wxASSERT_MSG(band >= 1 && band <= 8, "band >= 1 && band <= 8");
    SendAndRequireAck("SPKEQPARAMS_SET",
                      std::to_string(preset) + "," + std::to_string(band) + "," + info.ToSpeakerText());
    NotifyEQChanged(info, preset, band);
}

ISpeakerClient::CurrentPreset SpeakerClient::GetCurrentPreset() {
    const auto items = SplitString(QueryValue("SPKPRESET_GET"), ',');
    const PresetType type = !items.empty() && !items[0].empty() && items[0][0] == 'F' ? PresetType::F : PresetType::User;
    int preset = 0;
    if (items.size() > 1) {
        try {
            preset = ParseLeadingInt(items[1]);
        } catch (const std::exception&) {
            preset = 0;
        }
    }
    return {preset, type};
}

void SpeakerClient::SetCurrentPreset(PresetType type, int preset) {
    wxASSERT_MSG(type == PresetType::User, "type == PresetType::User");
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    SendAndRequireAck("SPKPRESET_SET", PresetData(type, preset));
}

std::string SpeakerClient::GetSpeakerEQName(PresetType type, int preset) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    const auto fields = Fields(SendSpeakerMessageAndWait("SPKEQNAME_GET", PresetData(type, preset)));
    if (fields.size() >= 2 && fields[1] == "ACK")
        return fields.size() < 4 ? std::string() : fields[2];
    std::string note = "GetSpeakerEQName returned " + (fields.size() > 1 ? fields[1] : std::string());
    if (fields.size() >= 3)
        note += ", error " + fields[2];
    LogMessage("", note + "\n");
    SetLogDumpFlag(true);
    return "Preset " + std::to_string(preset);
}

void SpeakerClient::SetSpeakerEQName(PresetType type, int preset, const std::string& preset_name) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    CheckWireText(preset_name, true, "A preset name");
    SendAndRequireAck("SPKEQNAME_SET", PresetData(type, preset) + "," + preset_name);
}

double SpeakerClient::GetTrimLevel() { return ParseLeadingDouble(QueryValue("SPKTRIMLEVEL_GET")); }

void SpeakerClient::SetTrimLevel(double db) { SendAndRequireAck("SPKTRIMLEVEL_SET", FormatFixed2(db)); }

double SpeakerClient::GetDelay() { return ParseLeadingDouble(QueryValue("SPKDELAY_GET")); }

void SpeakerClient::SetDelay(double ms) { SendAndRequireAck("SPKDELAY_SET", FormatFixed2(ms)); }

void SpeakerClient::Locate() { SendAndRequireAck("SPKLOCATE", ""); }

bool SpeakerClient::IsAmpFault() { return amp_fault; }

bool SpeakerClient::IsLimiterEngaged() { return limiter_engaged; }

// ---------------------------------------------------------------------------------------
// Firmware

void SpeakerClient::QueueFirmwareEvent(wxEvtHandler* sink, int stage, int value) {
    if (sink)
        sink->QueueEvent(new FirmwareDownloadEvent(stage, value, this));
}

void SpeakerClient::SendFWStart(int block_count) { SendAndRequireAck("SPKFWSTART", std::to_string(block_count)); }

void SpeakerClient::SendFWDownloadComplete(ProgramFirmware pf) {
    wxASSERT_MSG(pf == ProgramFirmware::NPGM || pf == ProgramFirmware::PGM,
                 "pf == ProgramFirmware::NPGM || pf == ProgramFirmware::PGM");
    if (pf == ProgramFirmware::PGM) {
        try {
            SendAndRequireAck("SPKFWCOMPLETE", "PGM");
        } catch (const SpeakerRefusedError&) {
            throw SpeakerRefusedError("The speaker refused to program the firmware.");
        }
    } else {
        SendSpeakerMessageAndWait("SPKFWCOMPLETE", "NPGM");
    }
}

std::string SpeakerClient::SendFWBlock(int index, const char* bytes, int length) {
    const auto crc = FirmwareBlockCrc(bytes, static_cast<std::size_t>(length));
    std::string message = "QVR;FWDATA;" + std::to_string(index) + "," + std::to_string(length) + "," +
                          std::to_string(crc) + ";";
    message.append(bytes, static_cast<std::size_t>(length));

    MessageData md;
    std::unique_lock lock(message_mutex);
    if (!speaker_open)
        throw std::runtime_error("The speaker's connection is closed.");
    PendingRequest pending(message_queue, &md);  // leaves the queue before `lock` is released
    if (!WriteBytes(message))
        throw std::runtime_error("The speaker's command connection is not open.");
    reply_condition.wait_until(lock, steady_clock::now() + timeouts.firmware_block,
                               [&] { return md.complete || !speaker_open; });
    if (!md.complete && !speaker_open)
        throw std::runtime_error("The speaker's connection is closed.");
    if (!md.complete) {
        QVR_LOG_DEBUG("Firmware block did not response within the timeout. Aborting.");
        LogMessage("Firmware block", "Timeout");
        throw std::runtime_error("Timeout occurred. See message log for final message.");
    }
    return md.response;
}

void SpeakerClient::DownloadFirmware(const std::string& path, wxEvtHandler* sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Unable to open the firmware file " + path + ".");
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("Unable to read the firmware file " + path + ".");
    // A speaker told to program nothing would erase its firmware for an empty image.
    if (image.empty())
        throw std::runtime_error("The firmware file " + path + " is empty.");
    constexpr std::size_t block_size = 1024;
    const std::size_t count = (image.size() + block_size - 1) / block_size;
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("The firmware file " + path + " is too large.");
    const int blocks = static_cast<int>(count);

    struct Busy {
        std::atomic<bool>& flag;
        explicit Busy(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(download_active);

    QueueFirmwareEvent(sink, FirmwareDownloadEvent::Start, blocks);
    SendFWStart(blocks);
    int refused = -1;
    std::string refusal;
    for (int i = 0; i < blocks; ++i) {
        const std::size_t offset = block_size * static_cast<std::size_t>(i);
        const int n = static_cast<int>(std::min(block_size, image.size() - offset));
        const std::string reply = SendFWBlock(i, image.data() + offset, n);
        QVR_LOG_DEBUG("Speaker responded with " + reply);
        const auto fields = Fields(reply);
        if (fields.size() != 3 || fields[1] != "ACK") {
            QVR_LOG_DEBUG("Speaker returned " + reply);
            refused = i;
            refusal = reply;
            break;
        }
        QueueFirmwareEvent(sink, FirmwareDownloadEvent::BlockAccepted, i);
    }
    SendFWDownloadComplete(refused >= 0 ? ProgramFirmware::NPGM : ProgramFirmware::PGM);
    if (refused >= 0)
        throw SpeakerRefusedError("The speaker refused firmware block " + std::to_string(refused) + " of " +
                                  std::to_string(blocks) + ".");
    QueueFirmwareEvent(sink, FirmwareDownloadEvent::Finished, -1);
}
