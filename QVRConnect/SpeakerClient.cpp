// The client's connections, from the announcement to the last close, and the report of a
// loss. The reads, the reading role, the writes and requests, the keep-alive, the firmware
// download and the command set are in the SpeakerClient*.cpp files beside this one.
#include "QVRConnect/SpeakerClient.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>

#include "QVRConnect/ConnectWithDeadline.h"
#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"

using boost::asio::ip::tcp;
using namespace std::chrono;

namespace {

// Every command connection and the resolver live on this context. Nothing runs it: all
// operations on it are synchronous. Never destroyed, so late clients still find it.
boost::asio::io_context& LibraryIoContext() {
    static auto* context = new boost::asio::io_context;
    return *context;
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

}  // namespace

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
    // The announced address must be the one the speaker spoke from: a peer cannot send the
    // panel's commands elsewhere. Both are numeric; no name is looked up.
    boost::system::error_code ec;
    const auto announced = boost::asio::ip::make_address(ip_address, ec);
    if (ec)
        throw std::runtime_error("The speaker announced an invalid address \"" + ip_address + "\".");
    if (peer_address != "unknown" && announced != boost::asio::ip::make_address(peer_address, ec))
        throw std::runtime_error("The speaker at " + peer_address + " announced the address " + ip_address +
                                 ".");
    // Connected apart from the client's own socket, which writers look at: a speaker whose
    // port never completes the handshake holds only the thread that connects, for the
    // deadline at most, or until the connection is given up (CancelConnect).
    Socket connected(LibraryIoContext());
    ConnectWithDeadline(connected, tcp::endpoint(announced, static_cast<unsigned short>(port)),
                        CommandConnectDeadline, &connect_cancelled);
    connected.set_option(tcp::no_delay(true));
    {
        // No writer holds the turn while the connection is put in its place.
        std::unique_lock lock(write_mutex);
        write_condition.wait(lock, [this] { return !write_busy; });
        wxASSERT_MSG(!client.is_open(), "!client.is_open()");
        if (closing || connect_cancelled)
            throw std::runtime_error("The speaker's client let go of its connection.");
        client = std::move(connected);
        command_fd = static_cast<int>(client.native_handle());
        command_open = true;
    }
    StartThread();
}

void SpeakerClient::CancelConnect() {
    connect_cancelled = true;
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
    window_events.Queue(new SpeakerInitiatedEvent(
        this, flooded ? SpeakerInitiatedEvent::Message::Flooded : SpeakerInitiatedEvent::Message::Lost));
}

void SpeakerClient::LogMessage(const MessageLogEntry& entry) {
    LogMessage(entry.message, entry.response);
}

void SpeakerClient::LogMessage(const std::string& message, const std::string& response) {
    // Each request makes seven entries, and the requests of every speaker share the log's
    // lock: only the time stamp is made under it.
    AppendStampedMessageLog({": ", log_prefix, message}, response);
}
