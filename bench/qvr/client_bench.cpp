// Requests per second of SpeakerClient::SendSpeakerMessageAndWait against the emulated speaker,
// beside a raw TCP ping-pong of the same message sizes; and firmware blocks per second of a
// download beside a raw stop-and-wait exchange of 1 KiB blocks. Each pair runs in the same
// process, on loopback, one after the other; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <wx/init.h>
#include <wx/log.h>
#include <boost/asio.hpp>

#include "QVRConnect/SpeakerClient.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

using boost::asio::ip::tcp;

namespace {

// The raw benchmarks send this exact request and expect this exact reply; the reply size passed to
// Exchange must not exceed Exchange's 64-byte buffer, and kReply's 14 bytes fit.
const std::string kRequest = "QVR;SPKSOLOMUTE_GET;217";
const std::string kReply = "QVR;ACK;OFF;25";
// The download rate counts kBlocksPerDownload blocks of kBlock bytes per download, so the file
// written for it is 64 × 1024 = 65536 bytes.
constexpr std::size_t kBlock = 1024;
constexpr int kBlocksPerDownload = 64;

// Each benchmark stores its rate here for later benchmarks and main to read; a rate left at zero
// means that benchmark did not run, and every ratio that needs it is skipped.
double raw_requests_per_s = 0, client_requests_per_s = 0, emulator_requests_per_s = 0;
double raw_blocks_per_s = 0, client_blocks_per_s = 0;

// A peer that answers every `request_size` bytes it reads with `reply`.
class RawPeer {
public:
    // Binding to port 0 lets the system pick a free port. The accept runs on its own thread while
    // this thread connects, and the join makes sure `server` is connected before its options are
    // set and the answering thread starts. no_delay on both ends stops small frames from being
    // held back by Nagle's algorithm.
    RawPeer(std::size_t request_size, std::string reply)
        : acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0}), client(io) {
        std::thread accept_thread([&] { acceptor.accept(server); });
        client.connect(acceptor.local_endpoint());
        accept_thread.join();
        client.set_option(tcp::no_delay(true));
        server.set_option(tcp::no_delay(true));
        // asio::read returns only once all request_size bytes have arrived, so one reply goes out
        // per whole request. The loop ends on the first error, such as end of file.
        thread = std::thread([this, request_size, reply = std::move(reply)] {
            std::vector<char> buffer(request_size);
            boost::system::error_code ec;
            while (!ec) {
                boost::asio::read(server, boost::asio::buffer(buffer), ec);
                if (!ec)
                    boost::asio::write(server, boost::asio::buffer(reply), ec);
            }
        });
    }
    // Shutting down and closing the client end makes the answering thread's pending read fail,
    // which ends its loop; without that, the join would block forever.
    ~RawPeer() {
        boost::system::error_code ec;
        client.shutdown(tcp::socket::shutdown_both, ec);
        client.close(ec);
        thread.join();
    }
    // One blocking round trip. The throwing overloads are used, so a broken connection raises an
    // exception out of the benchmark.
    void Exchange(const std::string& request, std::size_t reply_size) {
        boost::asio::write(client, boost::asio::buffer(request));
        std::array<char, 64> buffer;
        boost::asio::read(client, boost::asio::buffer(buffer.data(), reply_size));
    }

private:
    boost::asio::io_context io;
    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket server{io};
    std::thread thread;
};

// A SpeakerClient wired to an emulated speaker the way the announcement server wires one.
class EmulatedPair {
public:
    // The emulated speaker connects to this acceptor to announce itself, so accept blocks until it
    // does. The first read_some takes the announcement off the socket before the client shares it.
    // Members are built in declaration order, so server_io must stay declared before the work
    // guard and the acceptor.
    EmulatedPair() : acceptor(server_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        speaker = &emulator.AddSpeaker();
        speaker->AnnounceTo("127.0.0.1", acceptor.local_endpoint().port());
        auto socket = std::make_shared<tcp::socket>(server_io);
        acceptor.accept(*socket);
        char buffer[1024];
        socket->read_some(boost::asio::buffer(buffer));  // the announcement
        io_thread = std::thread([this] { server_io.run(); });
        client =
            std::make_unique<SpeakerClient>(socket, speaker->Address(), speaker->CommandPort(), WindowLink());
        client->HandleSpeakerAvail();
    }
    // The client goes first, while server_io is still running. Releasing the work guard and
    // stopping the context then lets run() return, so the join can finish.
    ~EmulatedPair() {
        client.reset();
        work.reset();
        server_io.stop();
        io_thread.join();
    }
    boost::asio::io_context server_io;
    // Without this guard, run() on io_thread would return as soon as it had no queued work.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        boost::asio::make_work_guard(server_io)};
    tcp::acceptor acceptor;
    std::thread io_thread;
    vn2emu::SpeakerEmulator emulator;
    vn2emu::EmulatedSpeaker* speaker = nullptr;
    std::unique_ptr<SpeakerClient> client;
};

// The peer is set up before the clock starts, so the connection is not counted. The rate is
// iterations over total wall time; for example, 50000 exchanges in 2.0 s give 25000/s.
void BM_RawPingPong(benchmark::State& state) {
    RawPeer peer(kRequest.size(), kReply);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        peer.Exchange(kRequest, kReply.size());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raw_requests_per_s = static_cast<double>(state.iterations()) / s;
    state.counters["requests/s"] = raw_requests_per_s;
}

// The emulator with no client in between: the frame written on a command connection, the
// reply read on the announcement connection, by one thread. It shows how much of the gap to
// the raw ping-pong is the emulated speaker's own work and its second connection.
void BM_EmulatorFloor(benchmark::State& state) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    vn2emu::SpeakerEmulator emulator;
    auto& speaker = emulator.AddSpeaker();
    speaker.AnnounceTo("127.0.0.1", acceptor.local_endpoint().port());
    tcp::socket in(io);
    acceptor.accept(in);
    char buffer[1024];
    in.read_some(boost::asio::buffer(buffer));  // the announcement
    tcp::socket out(io);
    // Requests go to the command port and replies are read from the announcement connection. Each
    // iteration reads exactly kReply.size() bytes.
    out.connect({boost::asio::ip::make_address("127.0.0.1"), speaker.CommandPort()});
    out.set_option(tcp::no_delay(true));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        boost::asio::write(out, boost::asio::buffer(kRequest));
        boost::asio::read(in, boost::asio::buffer(buffer, kReply.size()));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    emulator_requests_per_s = static_cast<double>(state.iterations()) / s;
    state.counters["requests/s"] = emulator_requests_per_s;
}

void BM_ClientRequest(benchmark::State& state) {
    EmulatedPair pair;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.client->SendSpeakerMessageAndWait("SPKSOLOMUTE_GET", ""));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client_requests_per_s = static_cast<double>(state.iterations()) / s;
    state.counters["requests/s"] = client_requests_per_s;
    // The ratios appear only if the baselines ran earlier in this process; a filter that leaves
    // them out drops these counters.
    if (raw_requests_per_s > 0)
        state.counters["ratio_to_raw"] = client_requests_per_s / raw_requests_per_s;
    if (emulator_requests_per_s > 0)
        state.counters["ratio_to_emulator"] = client_requests_per_s / emulator_requests_per_s;
}

void BM_RawStopAndWait1K(benchmark::State& state) {
    // A block message: header, 1 KiB of data; the answer a plain acknowledgement.
    const std::string block = "QVR;FWDATA;0,1024,4294967295;" + std::string(kBlock, 'x');
    // The peer reads exactly block.size() bytes per block and answers with the 9-byte "QVR;ACK;3",
    // the 9 that Exchange reads.
    RawPeer peer(block.size(), "QVR;ACK;3");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        peer.Exchange(block, 9);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raw_blocks_per_s = static_cast<double>(state.iterations()) / s;
    state.counters["blocks/s"] = raw_blocks_per_s;
}

void BM_FirmwareDownload(benchmark::State& state) {
    EmulatedPair pair;
    // The process id in the name keeps two concurrent runs from writing the same file.
    const auto path =
        std::filesystem::temp_directory_path() / ("qvr_bench_fw_" + std::to_string(::getpid()) + ".bin");
    {
        // The closing brace closes the stream, so the file is complete before the download reads
        // it. Each byte is i * 13 cut to a char; for example, i = 20 gives 260, stored as 4.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < kBlock * kBlocksPerDownload; ++i)
            out.put(static_cast<char>(i * 13));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pair.client->DownloadFirmware(path.string(), WindowLink());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(path);
    // For example, 10 downloads in 0.5 s give 10 × 64 / 0.5 = 1280 blocks/s.
    client_blocks_per_s = static_cast<double>(state.iterations()) * kBlocksPerDownload / s;
    state.counters["blocks/s"] = client_blocks_per_s;
    if (raw_blocks_per_s > 0)
        state.counters["ratio_to_raw"] = client_blocks_per_s / raw_blocks_per_s;
}

}  // namespace

// Baselines first: each client benchmark reads the rate of the one before it.
BENCHMARK(BM_RawPingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_EmulatorFloor)->MinTime(1.0)->UseRealTime();
// Each benchmark runs for at least one second of wall time, matching the steady_clock rates it
// computes.
BENCHMARK(BM_ClientRequest)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawStopAndWait1K)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FirmwareDownload)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
    wxInitializer init;  // the clients' timers and events need a wx application
    if (!init.IsOk())
        return 2;
    // Messages more verbose than info, such as debug and trace, are dropped.
    wxLog::SetLogLevel(wxLOG_Info);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each line is printed only when both of its rates were measured, so a filtered run reports
    // only the pairs it ran.
    if (raw_requests_per_s > 0 && client_requests_per_s > 0)
        std::printf("requests: %.0f/s against raw ping-pong %.0f/s, ratio %.2f (aim >= 0.5)\n",
                    client_requests_per_s, raw_requests_per_s, client_requests_per_s / raw_requests_per_s);
    if (emulator_requests_per_s > 0 && client_requests_per_s > 0)
        std::printf("requests: the emulator alone answers %.0f/s, the client reaches %.2f of that\n",
                    emulator_requests_per_s, client_requests_per_s / emulator_requests_per_s);
    if (raw_blocks_per_s > 0 && client_blocks_per_s > 0)
        std::printf(
            "firmware: %.0f blocks/s against raw stop-and-wait %.0f blocks/s, ratio %.2f (aim >= 0.5)\n",
            client_blocks_per_s, raw_blocks_per_s, client_blocks_per_s / raw_blocks_per_s);
    return 0;
}
