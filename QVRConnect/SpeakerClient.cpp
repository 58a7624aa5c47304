#include "QVRConnect/SpeakerClient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/crc.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>

#include "QVRConnect/ConnectWithDeadline.h"
#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FatalNetworkErrorEvent.h"
#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/SpeakerWire.h"
#include "QVRConnect/Utf8.h"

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

// What waiting for the speaker's connection came to.
enum class Readiness { Data, Deadline, Woken };

// Waits until `fd` has data (or an end or error to report), until `wake_fd` (when not -1) is
// written, or until the deadline passes. A shutdown from another thread ends the wait too.
Readiness WaitForData(int fd, int wake_fd, steady_clock::time_point deadline) {
    if (fd < 0)
        return Readiness::Data;
    for (;;) {
        int timeout = -1;
        if (deadline != steady_clock::time_point::max()) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count() + 1;
            if (left <= 0)
                return Readiness::Deadline;
            timeout = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout);
        if (r > 0) {
            if (p[0].revents != 0)
                return Readiness::Data;
            return Readiness::Woken;
        }
        if (r < 0 && errno != EINTR)
            return Readiness::Data;  // the read that follows reports the error
        if (r == 0 && deadline != steady_clock::time_point::max() && steady_clock::now() >= deadline)
            return Readiness::Deadline;
    }
}

std::vector<std::string> Fields(const std::string& reply) {
    return SplitString(reply, ';');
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
        const unsigned char bytes[4] = {static_cast<unsigned char>(w >> 24),
                                        static_cast<unsigned char>(w >> 16),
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
                             WindowLink events)
    : SpeakerClient(std::move(socket), ip, announced_port, std::move(events), Timeouts{}) {}

SpeakerClient::SpeakerClient(std::shared_ptr<Socket> socket, const std::string& ip, int announced_port,
                             WindowLink events, const Timeouts& t)
    : timeouts(t),
      window_events(std::move(events)),
      ip_address(ip),
      port(announced_port),
      client(LibraryIoContext()),
      speaker_socket(std::move(socket)),
      speaker_fd(speaker_socket->is_open() ? static_cast<int>(speaker_socket->native_handle()) : -1),
      peer_address(RemoteAddressOf(*speaker_socket)),
      log_prefix("(" + peer_address + ", this: 0x" +
                 qvr::FormatPointer(static_cast<const ISpeakerClient*>(this)) + ", sock: 0x" +
                 qvr::FormatPointer(speaker_socket.get()) + ") "),
      speaker_open(speaker_socket->is_open()) {}

std::shared_ptr<SpeakerClient::Socket> SpeakerClient::TakeConnection(std::shared_ptr<Socket> accepted) {
    if (!accepted || !accepted->is_open())
        return accepted;
    boost::system::error_code ec;
    const auto protocol = accepted->local_endpoint(ec).protocol();
    if (ec)
        return accepted;
    const auto fd = accepted->release(ec);
    if (ec)
        return accepted;
    auto moved = std::make_shared<Socket>(LibraryIoContext());
    moved->assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        throw boost::system::system_error(ec, "assign");
    }
    return moved;
}

SpeakerClient::~SpeakerClient() {
    NotifyClientGone();
    wxASSERT_MSG(SubscriberCount() == 0, "SubscriberCount() == 0");
    // Whatever the client's own threads wait for, they stop waiting now: a keep-alive for
    // its reply, any writer for a speaker that reads nothing, the reader for its read.
    closing = true;
    StopKeepAlive(true);
    WakeWaiters();
    EndCommandConnection();
    StopThread();
    if (alive_thread.joinable())
        alive_thread.join();
    CloseCommandConnection();
    if (wake_fd >= 0)
        ::close(wake_fd);
}

void SpeakerClient::HandleSpeakerAvail() {
    {
        // Nothing writes yet; the lock only orders this connect before every later write.
        std::lock_guard lock(write_mutex);
        wxASSERT_MSG(!client.is_open(), "!client.is_open()");
        // The announced address must be the one the speaker spoke from: a peer cannot send
        // the panel's commands elsewhere. Both are numeric; no name is looked up.
        boost::system::error_code ec;
        const auto announced = boost::asio::ip::make_address(ip_address, ec);
        if (ec)
            throw std::runtime_error("The speaker announced an invalid address \"" + ip_address + "\".");
        if (peer_address != "unknown" && announced != boost::asio::ip::make_address(peer_address, ec))
            throw std::runtime_error("The speaker at " + peer_address + " announced the address " +
                                     ip_address + ".");
        tcp::resolver resolver(LibraryIoContext());
        const auto endpoints = resolver.resolve(ip_address, std::to_string(port),
                                                tcp::resolver::numeric_host | tcp::resolver::numeric_service);
        // A speaker that drops the handshake must not hold the GUI thread for minutes.
        ConnectWithDeadline(client, endpoints, CommandConnectDeadline);
        client.set_option(tcp::no_delay(true));
        command_fd = static_cast<int>(client.native_handle());
        command_open = true;
    }
    StartThread();
}

void SpeakerClient::StartThread() {
    wxASSERT_MSG(!msg_thread.joinable(), "!msg_thread.joinable()");
    std::unique_lock lock(thread_mutex);
    thread_started = false;
    const auto start = steady_clock::now();
    if (wake_fd < 0)
        wake_fd =
            ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // without it the reader is only slower to step aside
    msg_thread = std::thread(&SpeakerClient::msg_thread_fn, this);
    QVR_LOG_DEBUG("Waiting on message thread to start");
    // The reader signals first thing; the deadline only guards against a stalled system.
    if (!thread_condition.wait_for(lock, seconds(30), [this] { return thread_started; }))
        throw std::runtime_error("The message thread did not start.");
    const auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    QVR_LOG_DEBUG("Done waiting on message thread , " + std::to_string(ms) + " ms.");
    LogMessage("Message thread for 0x" + qvr::FormatPointer(static_cast<ISpeakerClient*>(this)) +
                   " started in " + std::to_string(ms) + " ms.",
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
    StopKeepAlive(true);  // nothing left to keep alive
    WakeWaiters();        // no reply comes any more
}

void SpeakerClient::EndCommandConnection() {
    command_open = false;
    const int fd = command_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void SpeakerClient::CloseCommandConnection() {
    EndCommandConnection();  // a write that holds the turn ends at once
    std::unique_lock lock(write_mutex);
    write_condition.wait(lock, [this] { return !write_busy; });  // and no other starts
    if (client.is_open()) {
        command_fd = -1;
        boost::system::error_code ec;
        client.close(ec);
    }
}

bool SpeakerClient::Gone() const {
    return closing || IsLost() || !speaker_open;
}

void SpeakerClient::ThrowIfGone() const {
    if (closing)
        throw std::runtime_error("The speaker's client is closing.");
    if (IsLost())
        throw std::runtime_error("The speaker has been lost.");
    if (!speaker_open)
        throw std::runtime_error("The speaker's connection is closed.");
}

void SpeakerClient::WakeWaiters() {
    // A waiter tests its condition under read_mutex: passing through it here means each one
    // has either seen the change already or is waiting and gets the notification.
    { std::lock_guard lock(read_mutex); }
    reply_condition.notify_all();
    reader_condition.notify_all();
    // Whoever holds the reading role may be in a read that waits for the speaker's data: a
    // request behind one that has just timed out would otherwise wait for a time-out of its own.
    WakeReaderFromItsRead();
}

void SpeakerClient::ReportLost() {
    // A speaker that said "DISCONNECT" has left, not been lost: a request that was on its way
    // when it left fails, but the window hears of it once, as a disconnect.
    if (closing || disconnect_received || !MarkLost())
        return;
    StopKeepAlive(false);
    WakeWaiters();
    // Last: the window that hears of it finds the client already quiet.
    window_events.Queue(new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::Lost));
}

void SpeakerClient::LogMessage(const MessageLogEntry& entry) {
    LogMessage(entry.message, entry.response);
}

void SpeakerClient::LogMessage(const std::string& message, const std::string& response) {
    // Each request makes seven entries, and the requests of every speaker share the log's
    // lock: only the time stamp is made under it.
    AppendStampedMessageLog({": ", log_prefix, message}, response);
}

// ---------------------------------------------------------------------------------------
// Reader thread

void SpeakerClient::msg_thread_fn() {
    {
        std::lock_guard lock(thread_mutex);
        thread_started = true;
    }
    thread_condition.notify_all();

    try {
        for (;;) {
            if (!TakeReadingRoleAsReader()) {
                QVR_LOG_DEBUG("Server closed or shutdown if true (0)...exiting thread.");
                break;
            }
            ReadResult result = ReadResult::Handled;
            try {
                result = ReadChunk(steady_clock::time_point::max(), wake_fd);
            } catch (...) {
                GiveBackReadingRole(false);
                throw;
            }
            GiveBackReadingRole(false);
            if (result == ReadResult::Ended)
                break;
        }
    } catch (const FatalNetworkError& e) {
        EndReading(true, e.what());
        return;
    } catch (const std::exception& e) {
        EndReading(false, e.what());
        return;
    } catch (...) {
        EndReading(false, "unknown exception");
        return;
    }
    EndReading(false, {});
}

void SpeakerClient::EndReading(bool fatal, const std::string& why) {
    if (fatal) {
        // The whole text, every field of whatever the speaker sent, is for the protocol log;
        // a message box gets a few lines of it.
        LogMessage("Thread: Fatal network error", why);
        // Whatever bytes the speaker sent, the box shows them readably.
        const std::string shown = CutSpeakerText(EscapeUnprintable(why));
        QVR_LOG_DEBUG("Shutting down message thread, msg " + shown);
        // A reading thread never shows a window: the main window shows the error, and learns
        // of the speaker through Lost.
        window_events.Queue(new FatalNetworkErrorEvent(this, Serial(), ip_address, shown));
    } else if (!why.empty()) {
        QVR_LOG_DEBUG("Shutting down message thread, msg " + CutSpeakerText(why));
    }
    const bool ours = closed_by_panel || disconnect_pending || disconnect_received;
    // The report goes out first: speakers lost together are reported in the order their
    // connections ended.
    if (fatal || !ours)
        ReportLost();
    if (speaker_open)
        CloseSpeakerConnection(false);  // nothing reads it any more
}

bool SpeakerClient::TakeReadingRoleAsReader() {
    std::unique_lock lock(read_mutex);
    for (;;) {
        if (!speaker_open || closing)
            return false;
        if (role_wanted == 0 && read_role == ReadRole::Nobody) {
            // A requester that gave the role back is likely to ask again at once (a scene
            // push is request after request): the reader takes it back only after a pause,
            // so that it is not woken to hand it over for every request.
            const auto back = requester_read_at + ReaderHandBackDelay;
            if (steady_clock::now() >= back) {
                read_role = ReadRole::Reader;
                return true;
            }
            reader_condition.wait_until(lock, back);
        } else {
            // Requesters read: look again after a pause, without being woken by them.
            reader_condition.wait_for(lock, ReaderHandBackDelay);
        }
    }
}

void SpeakerClient::GiveBackReadingRole(bool requester) {
    bool wanted = false;
    {
        std::lock_guard lock(read_mutex);
        read_role = ReadRole::Nobody;
        if (requester)
            requester_read_at = steady_clock::now();
        wanted = role_wanted > 0;
    }
    if (wanted)
        reply_condition.notify_all();
}

void SpeakerClient::WakeReaderFromItsRead() {
    if (wake_fd < 0)
        return;
    const std::uint64_t one = 1;
    // The descriptor is non-blocking and only counts: a full counter wakes the reader as well.
    [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
}

SpeakerClient::ReadResult SpeakerClient::ReadChunk(steady_clock::time_point deadline, int wake) {
    LogMessage("Thread waiting on read...", "N/A");
    if (!speaker_open) {
        QVR_LOG_DEBUG("Server closed or shutdown if true (0)...exiting thread.");
        return ReadResult::Ended;
    }
    // A message begun in an earlier read must be completed within the time-out.
    const auto rest_deadline = rest.empty() ? steady_clock::time_point::max() : rest_since + timeouts.request;
    const Readiness ready = WaitForData(speaker_fd, wake, std::min(deadline, rest_deadline));
    if (ready == Readiness::Woken) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wake, &count, sizeof count);
        return ReadResult::Nothing;
    }
    if (ready == Readiness::Deadline) {
        if (!rest.empty() && steady_clock::now() >= rest_deadline) {
            LogMessage("Thread: Message not completed within the time-out.", rest);
            throw std::runtime_error("The speaker's message was not completed within the time-out.");
        }
        return ReadResult::Nothing;
    }
    std::array<char, 1024> buffer;
    buffer.fill(0);
    ssize_t n = -1;
    do {
        n = ::recv(speaker_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReadResult::Nothing;
    // The chunk is what the read delivered, by its byte count: a NUL inside is data.
    const std::string chunk(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    LogMessage("Thread: Message received.", chunk);
    if (n <= 0 || !speaker_open) {
        QVR_LOG_DEBUG(std::string("Server closed or shutdown if true (") + (n <= 0 ? "1" : "0") +
                      ")...exiting thread.");
        return ReadResult::Ended;
    }
    const bool continuing = !rest.empty();
    auto received = SplitReceived(std::move(rest) + chunk);
    rest = std::move(received.rest);
    // A rest behind a completed message started in this read.
    if (!rest.empty() && (!continuing || !received.complete.empty()))
        rest_since = steady_clock::now();
    if (rest.size() > MaxFrameBytes) {
        LogMessage("Thread: Message too long.", rest);
        throw std::runtime_error("The speaker sent a message longer than " + std::to_string(MaxFrameBytes) +
                                 " bytes.");
    }
    for (const auto& message : received.complete) {
        // "DISCONNECT" closed the connection: what came after it in the same read is no longer
        // the speaker's business with the panel (it would be acknowledged on a closed link, or
        // taken for a reply by a request that may or may not have given up already).
        if (!speaker_open)
            break;
        HandleMessage(message);
    }
    return ReadResult::Handled;
}

void SpeakerClient::AwaitReply(std::unique_lock<std::mutex>& lock, const MessageData& md,
                               steady_clock::time_point deadline) {
    lock.unlock();
    const ScopeExit relock([&lock] { lock.lock(); });
    {
        std::unique_lock role(read_mutex);
        ++role_wanted;
        bool mine = false;
        while (!md.complete && !Gone() && steady_clock::now() < deadline) {
            if (read_role == ReadRole::Nobody) {
                read_role = ReadRole::Requester;
                mine = true;
                break;
            }
            // The reader thread waits for data: take it out of that wait.
            if (read_role == ReadRole::Reader)
                WakeReaderFromItsRead();
            reply_condition.wait_until(role, deadline);
        }
        --role_wanted;
        if (!mine)
            return;
    }
    // This thread reads until its own reply is in. Replies to other requests and the
    // speaker's own messages met on the way are handled as the reader thread handles them.
    ReadResult result = ReadResult::Nothing;
    try {
        while (!md.complete && !Gone() && steady_clock::now() < deadline) {
            result = ReadChunk(deadline, wake_fd);
            if (result == ReadResult::Ended)
                break;
        }
    } catch (const FatalNetworkError& e) {
        GiveBackReadingRole(true);
        EndReading(true, e.what());
        return;
    } catch (const std::exception& e) {
        GiveBackReadingRole(true);
        EndReading(false, e.what());
        return;
    }
    GiveBackReadingRole(true);
    if (result == ReadResult::Ended)
        EndReading(false, {});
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
            QVR_LOG_DEBUG("WARNING: Received NACK, error " +
                          (fields.size() > 2 ? CutSpeakerText(fields[2]) : std::string()) + "!");
        {
            std::lock_guard lock(message_mutex);
            if (message_queue.empty()) {
                // A late answer to a request that has already given up: it belongs to no one.
                LogMessage("Thread: Received ACK or NACK with no request pending; dropped.",
                           "Token: " + word);
                return;
            }
            MessageData* md = message_queue.front();
            md->response = message;
            LogMessage("Thread: Received ACK or NACK:",
                       "Token: " + word + ", md ptr: " + qvr::FormatPointer(md) + ", queue size " +
                           std::to_string(message_queue.size()));
            md->complete = true;
            message_queue.pop_front();
        }
        // Each waiter waits for its own record: wake them all, the owner finds it complete.
        // (Usually the owner read the reply itself and nobody waits.)
        { std::lock_guard role(read_mutex); }
        reply_condition.notify_all();
        PostponeKeepAlive();
    } else if (word == "ALIVE") {
        LogMessage("Thread: Got ALIVE, sending ACK", "N/A");
        SendAck("");
    } else if (word == "HXN_AMPFAULT" || word == "HXN_LIMITERENG") {
        const bool amp = word == "HXN_AMPFAULT";
        LogMessage("Thread: Sending ACK", amp ? "Amp Fault" : "Limiter Engaged");
        SendAck("");
        const bool on = ReplyIsOn(message);
        (amp ? amp_fault : limiter_engaged) = on;
        window_events.Queue(new SpeakerInitiatedEvent(
            this,
            amp ? SpeakerInitiatedEvent::Message::AmpFault : SpeakerInitiatedEvent::Message::LimiterEngaged,
            on));
    } else if (word == "DISCONNECT") {
        QVR_LOG_DEBUG("Disconnect");
        disconnect_received = true;
        SendAck("");
        CloseSpeakerConnection(false);
        window_events.Queue(new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::Disconnect));
    } else {
        diagnostic += "Message not processed. Tokens:\n";
        for (const auto& f : fields)
            diagnostic += f + "\n";
        NetworkCheck(false, diagnostic);
    }
}

// ---------------------------------------------------------------------------------------
// Writing and requests

bool SpeakerClient::TakeWriteTurn(steady_clock::time_point deadline) {
    std::unique_lock lock(write_mutex);
    if (!write_condition.wait_until(lock, deadline, [this] { return !write_busy; }))
        return false;
    write_busy = true;
    return true;
}

void SpeakerClient::GiveWriteTurn() {
    {
        std::lock_guard lock(write_mutex);
        write_busy = false;
    }
    write_condition.notify_one();
}

bool SpeakerClient::WriteFrame(std::string_view bytes, steady_clock::time_point deadline) {
    if (!TakeWriteTurn(deadline)) {
        // Another write has held the connection up to this write's own deadline.
        EndCommandConnection();
        throw std::runtime_error("The speaker did not take a message within the time-out.");
    }
    const ScopeExit turn([this] { GiveWriteTurn(); });
    if (!command_open || !client.is_open()) {
        LogMessage("*** Attempted to send data on closed client! ***", "N/A");
        return false;
    }
    // Non-blocking sends with a deadline: a speaker that stops reading fills the socket
    // buffers, and a blocking write would then hold this lock, and everyone behind it, for
    // good.
    const int fd = command_fd.load();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw boost::system::system_error(errno, boost::system::system_category(), "write");
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count() + 1;
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000))) == 0 &&
                          steady_clock::now() >= deadline)) {
            // Part of a frame may be out: nothing may follow it on this connection.
            EndCommandConnection();
            throw std::runtime_error("The speaker did not take a message within the time-out.");
        }
    }
    return true;
}

bool SpeakerClient::WriteBytes(const std::string& bytes) {
    try {
        return WriteFrame(bytes, steady_clock::now() + timeouts.request);
    } catch (...) {
        ReportLost();
        throw;
    }
}

void SpeakerClient::WriteMessage(const std::string& frame, std::string* out) {
    if (!WriteBytes(frame)) {
        LogMessage("*** CLIENT IS NOT OPEN!!! ***", "N/A");
        return;
    }
    if (out)
        *out = frame;
}

void SpeakerClient::SendAck(const std::string& data) {
    SendMessageNoWait("ACK", data);
}

void SpeakerClient::SendMessageNoWait(const std::string& command, const std::string& data, std::string* out) {
    WriteMessage(FrameMessage(command, data), out);
}

std::string SpeakerClient::SendSpeakerMessageAndWait(const std::string& command, const std::string& data) {
    MessageData md;
    const std::string md_ptr = qvr::FormatPointer(&md);
    LogMessage("Main: Sending message " + command + ", md ptr is " + md_ptr,
               "Data is " + (data.empty() ? std::string("(None)") : data));
    // One deadline for the whole request, the write included: a speaker that neither reads
    // nor answers costs its caller one time-out.
    const auto deadline = steady_clock::now() + timeouts.request;
    try {
        std::unique_lock lock(message_mutex);
        ThrowIfGone();
        PendingRequest pending(message_queue, &md);  // leaves the queue before `lock` is released

        const std::string frame = FrameMessage(command, data);
        if (!WriteFrame(frame, deadline)) {
            LogMessage("*** CLIENT IS NOT OPEN!!! ***", "N/A");
            throw std::runtime_error("The speaker's command connection is not open.");
        }
        const std::string L = frame + "   Main: " + frame + " (Ptr is " + md_ptr + ")";
        LogMessage(L, "Main: About to wait, md.complete is 0");
        AwaitReply(lock, md, deadline);
        const std::string status = md.complete ? "1" : "0";
        LogMessage("Main: condition wake", "Status is " + status + ", complete is " + status);
        if (!md.complete && Gone()) {
            LogMessage(L, "None (Speaker lost)");
            ThrowIfGone();
        }
        if (!md.complete) {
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
        // The speaker's error text may reach a message box: cut, and as UTF-8.
        const std::string detail = fields.size() > 3 ? ": " + CutSpeakerText(fields[2]) : std::string();
        throw SpeakerRefusedError("The speaker refused " + command + detail + ".");
    }
    return reply;
}

std::optional<std::string> SpeakerClient::Query(const std::string& command, const std::string& data) {
    const auto fields = Fields(SendSpeakerMessageAndWait(command, data));
    // "QVR", the reply word, the value, the checksum: with fewer, field 3 is the checksum.
    if (fields.size() >= 4)
        return SpeakerTextToUtf8(fields[2]);
    if (fields.size() < 2 || fields[1] != "ACK")
        throw SpeakerRefusedError("The speaker refused " + command + ".");
    return std::nullopt;
}

std::string SpeakerClient::QueryValue(const std::string& command, const std::string& data) {
    auto value = Query(command, data);
    if (!value)
        throw SpeakerReplyError("The speaker's reply to " + command + " holds no value.");
    return std::move(*value);
}

std::string SpeakerClient::QueryText(const std::string& command, const std::string& data) {
    return Query(command, data).value_or(std::string());
}

void SpeakerClient::SendOnOff(const std::string& command, bool on) {
    SendAndRequireAck(command, on ? "ON" : "OFF");
}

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

void SpeakerClient::StartAliveTimer() {
    std::lock_guard lock(alive_mutex);
    // A lost speaker is never polled; a client that goes starts nothing.
    if (alive_quit || IsLost() || closing)
        return;
    alive_running = true;
    alive_due = steady_clock::now() + timeouts.alive;
    if (!alive_thread.joinable())
        alive_thread = std::thread(&SpeakerClient::KeepAliveLoop, this);
    alive_condition.notify_all();
}

void SpeakerClient::StopAliveTimer() {
    StopKeepAlive(false);
}

bool SpeakerClient::IsAliveTimerRunning() const {
    std::lock_guard lock(alive_mutex);
    return alive_running;
}

void SpeakerClient::StopKeepAlive(bool for_good) {
    {
        std::lock_guard lock(alive_mutex);
        alive_running = false;
        alive_quit = alive_quit || for_good;
    }
    alive_condition.notify_all();
}

void SpeakerClient::PostponeKeepAlive() {
    std::lock_guard lock(alive_mutex);
    alive_due = steady_clock::now() + timeouts.alive;
}

void SpeakerClient::KeepAliveLoop() {
    std::unique_lock lock(alive_mutex);
    while (!alive_quit) {
        if (!alive_running) {
            alive_condition.wait(lock);
            continue;
        }
        const auto now = steady_clock::now();
        if (now < alive_due) {
            // A completed request moves the due time on; the loop then waits again.
            alive_condition.wait_until(lock, alive_due);
            continue;
        }
        alive_due = now + timeouts.alive;
        if (Gone()) {
            alive_running = false;
            continue;
        }
        // A firmware download keeps the speaker busy and talking; a query between two blocks
        // would only delay them.
        if (download_active)
            continue;
        lock.unlock();
        try {
            // The failure of a request reports the speaker lost, which also stops this loop.
            bool (ISpeakerClient::*query)() = &ISpeakerClient::GetStandbyEnable;
            (this->*query)();
        } catch (const std::exception& e) {
            QVR_LOG_DEBUG(std::string("ALIVE timer threw exception. ") + e.what());
        } catch (...) {
            QVR_LOG_DEBUG("ALIVE timer threw exception.");
        }
        lock.lock();
    }
}

// ---------------------------------------------------------------------------------------
// The command set

bool SpeakerClient::GetSolo() {
    return CachedOnOff(&SpeakerClient::solo_cache, "SPKSOLO_GET");
}

void SpeakerClient::SetSolo(bool on) {
    SendOnOff("SPKSOLO_SET", on);
    std::lock_guard lock(cache_mutex);
    solo_cache = on;
}

bool SpeakerClient::GetMute() {
    return CachedOnOff(&SpeakerClient::mute_cache, "SPKMUTE_GET");
}

void SpeakerClient::SetMute(bool on) {
    SendOnOff("SPKMUTE_SET", on);
    std::lock_guard lock(cache_mutex);
    mute_cache = on;
}

bool SpeakerClient::GetSoloMute() {
    return QueryValue("SPKSOLOMUTE_GET") == "ON";
}

void SpeakerClient::SetSoloMute(bool on) {
    SendOnOff("SPKSOLOMUTE_SET", on);
}

bool SpeakerClient::GetDim() {
    return CachedOnOff(&SpeakerClient::dim_cache, "SPKDIM_GET");
}

void SpeakerClient::SetDim(bool on) {
    SendOnOff("SPKDIM_SET", on);
    std::lock_guard lock(cache_mutex);
    dim_cache = on;
}

void SpeakerClient::SetName(const std::string& new_name) {
    CheckWireText(new_name, false, "A speaker name");
    SendAndRequireAck("SPKNAME_SET", new_name);
}

int SpeakerClient::GetStandbyDelay() {
    return ParseLeadingNumber<int>(QueryValue("SPKSTANDBYDLY_GET"));
}

void SpeakerClient::SetStandbyDelay(int minutes) {
    SendAndRequireAck("SPKSTANDBYDLY_SET", std::to_string(minutes));
}

bool SpeakerClient::GetStandbyEnable() {
    return QueryValue("SPKSTANDBYENABLE_GET") == "ON";
}

void SpeakerClient::SetStandbyEnable(bool on) {
    SendOnOff("SPKSTANDBYENABLE_SET", on);
}

std::string SpeakerClient::GetName() {
    return QueryText("SPKNAME_GET");
}

AESEBUMode SpeakerClient::DoGetAESEBUMode() {
    const auto fields = Fields(SendSpeakerMessageAndWait("SPKAESEBUCFG_GET", ""));
    if (fields.size() < 3 || fields[1] != "ACK")
        throw std::runtime_error("Speaker does not support AES/EBU mode.");
    if (fields.size() < 4)
        throw SpeakerReplyError("The speaker's reply to SPKAESEBUCFG_GET holds no value.");
    QVR_LOG_DEBUG("AES EBU mode is reported as " + CutSpeakerText(fields[2]));
    return AESEBUStringToMode(fields[2]);
}

void SpeakerClient::DoSetAESEBUMode(AESEBUMode mode) {
    const std::string wire = AESEBUModeToString(mode);
    SendAndRequireAck("SPKAESEBUCFG_SET", wire);
    QVR_LOG_DEBUG("Set AES/EBU mode to " + wire);
}

std::string SpeakerClient::GetIPAddress() {
    return ip_address;
}

ISpeakerClient::FirmwareVersion SpeakerClient::GetFirmwareVersion() {
    {
        std::lock_guard lock(cache_mutex);
        if (!version_cache.hardware.empty())
            return version_cache;
    }
    const auto items = SplitString(QueryValue("SPKFIRMWAREVER_GET"), ',');
    FirmwareVersion version;
    if (items.size() == 5) {
        version = {items[0], items[1], items[2] + "." + items[3] + "." + items[4]};
    } else if (items.size() >= 3) {
        version = {items[0], items[1], items[2]};  // anything beyond the third is not kept
    } else {
        const std::string first = items.empty() ? std::string() : CutSpeakerText(items[0]);
        throw SpeakerReplyError("The speaker's firmware version \"" + first + "\" has too few items.");
    }
    std::lock_guard lock(cache_mutex);
    version_cache = version;
    return version;
}

void SpeakerClient::Disconnect(bool by_peer) {
    if (by_peer) {
        StopKeepAlive(true);
        EndCommandConnection();
        return;
    }
    StopKeepAlive(true);  // a speaker that is leaving is not polled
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

bool SpeakerClient::IsOnline() {
    return true;
}

void SpeakerClient::SendAlive() {
    SendSpeakerMessageAndWait("ALIVE", "");
}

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
    // No observer notice: the EQ editor reports each band it sent to its window itself.
}

ISpeakerClient::CurrentPreset SpeakerClient::GetCurrentPreset() {
    const auto items = SplitString(QueryValue("SPKPRESET_GET"), ',');
    const PresetType type =
        !items.empty() && !items[0].empty() && items[0][0] == 'F' ? PresetType::F : PresetType::User;
    int preset = 0;
    if (items.size() > 1) {
        try {
            preset = ParseLeadingNumber<int>(items[1]);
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
        return fields.size() < 4 ? std::string() : SpeakerTextToUtf8(fields[2]);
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

double SpeakerClient::GetTrimLevel() {
    return ParseLeadingNumber<double>(QueryValue("SPKTRIMLEVEL_GET"));
}

void SpeakerClient::SetTrimLevel(double db) {
    SendAndRequireAck("SPKTRIMLEVEL_SET", FormatFixed2(db));
}

double SpeakerClient::GetDelay() {
    return ParseLeadingNumber<double>(QueryValue("SPKDELAY_GET"));
}

void SpeakerClient::SetDelay(double ms) {
    SendAndRequireAck("SPKDELAY_SET", FormatFixed2(ms));
}

void SpeakerClient::Locate() {
    SendAndRequireAck("SPKLOCATE", "");
}

bool SpeakerClient::IsAmpFault() {
    return amp_fault;
}

bool SpeakerClient::IsLimiterEngaged() {
    return limiter_engaged;
}

// ---------------------------------------------------------------------------------------
// Firmware

void SpeakerClient::QueueFirmwareEvent(const WindowLink& progress, int stage, int value) {
    progress.Queue(new FirmwareDownloadEvent(stage, value, this));
}

void SpeakerClient::SendFWStart(int block_count) {
    SendAndRequireAck("SPKFWSTART", std::to_string(block_count));
}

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
    try {
        std::unique_lock lock(message_mutex);
        ThrowIfGone();
        PendingRequest pending(message_queue, &md);  // leaves the queue before `lock` is released
        if (!WriteFrame(message, steady_clock::now() + timeouts.request))
            throw std::runtime_error("The speaker's command connection is not open.");
        AwaitReply(lock, md, steady_clock::now() + timeouts.firmware_block);
        if (!md.complete && Gone())
            ThrowIfGone();
        if (!md.complete) {
            QVR_LOG_DEBUG("Firmware block did not response within the timeout. Aborting.");
            LogMessage("Firmware block", "Timeout");
            throw std::runtime_error("Timeout occurred. See message log for final message.");
        }
        return md.response;
    } catch (...) {
        // A speaker silent on a block is as lost as one silent on a command.
        ReportLost();
        throw;
    }
}

void SpeakerClient::DownloadFirmware(const std::string& path, const WindowLink& progress) {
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

    download_active = true;
    const ScopeExit busy([this] { download_active = false; });

    QueueFirmwareEvent(progress, FirmwareDownloadEvent::Start, blocks);
    SendFWStart(blocks);
    int refused = -1;
    std::string refusal;
    for (int i = 0; i < blocks; ++i) {
        const std::size_t offset = block_size * static_cast<std::size_t>(i);
        const int n = static_cast<int>(std::min(block_size, image.size() - offset));
        const std::string reply = SendFWBlock(i, image.data() + offset, n);
        QVR_LOG_DEBUG("Speaker responded with " + CutSpeakerText(reply));
        const auto fields = Fields(reply);
        if (fields.size() != 3 || fields[1] != "ACK") {
            QVR_LOG_DEBUG("Speaker returned " + CutSpeakerText(reply));
            refused = i;
            refusal = reply;
            break;
        }
        QueueFirmwareEvent(progress, FirmwareDownloadEvent::BlockAccepted, i);
    }
    SendFWDownloadComplete(refused >= 0 ? ProgramFirmware::NPGM : ProgramFirmware::PGM);
    if (refused >= 0)
        throw SpeakerRefusedError("The speaker refused firmware block " + std::to_string(refused) + " of " +
                                  std::to_string(blocks) + ".");
    QueueFirmwareEvent(progress, FirmwareDownloadEvent::Finished, -1);
}
