#pragma once
// A SpeakerClient wired to a speaker on loopback the way the announcement server wires one:
// the emulated speaker (ClientHarness) or a raw fake that misbehaves in ways the emulator
// does not (raw_speaker.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FatalNetworkErrorEvent.h"
#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/ThreadToWindow.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

// The main window's part: receives what the clients queue.
class RecordingSink : public wxEvtHandler {
public:
    struct Initiated {
        ISpeakerClient* client;
        SpeakerInitiatedEvent::Message message;
        bool fault;
        std::string text;  // ValueBroughtIntoRange
    };
    struct Firmware {
        int stage;
        int value;
        ISpeakerClient* client;
        bool operator==(const Firmware&) const = default;
    };

    RecordingSink() {
        Bind(EVT_SPEAKER_INITIATED, [this](SpeakerInitiatedEvent& e) {
            const bool has_flag = e.Msg() == SpeakerInitiatedEvent::Message::AmpFault ||
                                  e.Msg() == SpeakerInitiatedEvent::Message::LimiterEngaged;
            // As the window takes a report: the speaker's next one queues an event again.
            if (has_flag && take_notices)
                static_cast<SpeakerClient*>(e.Client())->NoticeTaken(e.Msg());
            initiated.push_back({e.Client(), e.Msg(), has_flag && e.Fault(), e.Text()});
        });
        Bind(EVT_FIRMWARE_DOWNLOAD, [this](FirmwareDownloadEvent& e) {
            firmware.push_back({e.GetStage(), e.GetValue(), e.GetClient()});
        });
        Bind(EVT_FATAL_NETWORK_ERROR,
             [this](FatalNetworkErrorEvent& e) { fatal_errors.push_back(e.Text()); });
    }

    int Count(SpeakerInitiatedEvent::Message m) const {
        int n = 0;
        for (const auto& e : initiated)
            n += e.message == m;
        return n;
    }

    std::vector<Initiated> initiated;
    bool take_notices = true;
    std::vector<Firmware> firmware;
    std::vector<std::string> fatal_errors;  // the texts for the "Fatal network error" box
};

// The panel's side of a speaker connection, without the speaker: the test's own listener
// stands in for the announcement server and runs the accepted connections' I/O context on a
// thread of its own; the events of the client go to `sink`, its timers and queued events run
// on the test (GUI) thread while the test pumps.
class HarnessBase {
public:
    using Timeouts = SpeakerClient::Timeouts;

    HarnessBase() : acceptor(server_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        activate = std::make_unique<wxEventLoopActivator>(&loop);
        start_marker = Mark();
    }
    virtual ~HarnessBase() {
        client.reset();
        work.reset();
        server_io.stop();
        if (io_thread.joinable())
            io_thread.join();
    }
    HarnessBase(const HarnessBase&) = delete;
    HarnessBase& operator=(const HarnessBase&) = delete;

    std::uint16_t ListenerPort() const { return acceptor.local_endpoint().port(); }

    // Accepts the speaker's connection, reads its announcement once and makes the client,
    // the way the announcement server does.
    void AcceptSpeaker(const std::string& address, int command_port, Timeouts timeouts) {
        auto socket = std::make_shared<boost::asio::ip::tcp::socket>(server_io);
        acceptor.accept(*socket);
        // The server reads the announcement once, asynchronously as the panel's server does
        // (which leaves the socket in the library's internal non-blocking mode).
        char buffer[1024];
        socket->async_read_some(
            boost::asio::buffer(buffer),
            [&](const boost::system::error_code&, std::size_t n) { announcement.assign(buffer, n); });
        server_io.run_one();
        io_thread = std::thread([this] { server_io.run(); });
        client = std::make_unique<SpeakerClient>(socket, address, command_port, sink_link.Link(), timeouts);
    }

    // Handles queued events and timers on this (the GUI) thread until `done` holds.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            wxAppConsole::GetInstance()->ProcessPendingEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            loop.DispatchTimeout(5);
        }
    }
    void PumpFor(std::chrono::milliseconds span) {
        PumpUntil([] { return false; }, span);
    }

    // Appends a marker entry to the shared log and returns it; ClientLog(marker) then gives
    // only what came after it (client addresses repeat between tests, and the log is
    // bounded, so positions cannot be used).
    std::string Mark() {
        static std::atomic<int> counter{0};
        const std::string marker = "test marker " + std::to_string(++counter);
        AppendMessageLog(marker, "N/A");
        return marker;
    }

    // Protocol-log entries of this client after `marker` (default: since the harness began).
    std::vector<MessageLogEntry> ClientLog(const std::string& marker = {}) const {
        const auto log = CopyMessageLog();
        const std::string& from = marker.empty() ? start_marker : marker;
        std::size_t first = 0;
        for (std::size_t i = log.size(); i-- > 0;)
            if (log[i].message == from) {
                first = i + 1;
                break;
            }
        std::vector<MessageLogEntry> out;
        const std::string tag = "this: 0x" + qvr::FormatPointer(static_cast<ISpeakerClient*>(client.get()));
        for (std::size_t i = first; i < log.size(); ++i)
            if (log[i].message.find(tag) != std::string::npos)
                out.push_back(log[i]);
        return out;
    }

    boost::asio::io_context server_io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        boost::asio::make_work_guard(server_io)};
    boost::asio::ip::tcp::acceptor acceptor;
    std::thread io_thread;
    std::string announcement;
    std::string start_marker;
    RecordingSink sink;
    ThreadToWindow sink_link{&sink};  // what the client reports through
    wxConsoleEventLoop loop;          // timers of a wxBase program
    std::unique_ptr<wxEventLoopActivator> activate;
    std::unique_ptr<SpeakerClient> client;
};

// A SpeakerClient wired to an emulated speaker on loopback.
class ClientHarness : public HarnessBase {
public:
    explicit ClientHarness(vn2emu::SpeakerConfig config = {}, Timeouts timeouts = {},
                           std::string announced_address = {})
        : speaker(emulator.AddSpeaker(std::move(config))) {
        speaker.AnnounceTo("127.0.0.1", ListenerPort());
        AcceptSpeaker(announced_address.empty() ? speaker.Address() : announced_address,
                      speaker.CommandPort(), timeouts);
    }
    // The client goes before the speaker it talks to.
    ~ClientHarness() override { client.reset(); }

    // Opens the command connection and starts the reader, as the main window does.
    void Connect() { client->HandleSpeakerAvail(); }

    vn2emu::SpeakerEmulator emulator;
    vn2emu::EmulatedSpeaker& speaker;
};
