// Pushing a scene to its speakers: one task per speaker, all at once, the way the main window
// applies a scene (SetSpeakerFromScene on each bound speaker, then waiting for every task).
// Every band of the scene differs from what the speakers hold, so each push reads 8 presets
// and writes 64 bands, the preset, the delay and the trim: 75 requests per speaker.
//
// 1, 16 and 64 speakers, each taking 1 ms to answer (a real speaker's own processing time),
// and again with no latency at all. The speakers are emulated in processes of their own
// (vn2-speaker-emulator, a few speakers each, every speaker on a loopback address of its own)
// and reach the panel through its own announcement server on a free port, so this process's
// CPU time is the panel's alone. Beside it, in the same run, a raw loopback ping-pong of the
// same message sizes against an echo process gives the CPU time one exchange costs at least.
//
// Printed at the end: the time of a push to 16 and to 64 speakers against a push to one
// (aim: 64 speakers at 1 ms within 1.25 times one speaker's time), and the panel's CPU time
// per request against the ping-pong's per exchange (aim: at most 2 times).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "app/mainframe/main_frame.h"
#include "app/mainframe/server/main_frame_server.h"
#include "emulator_processes.h"

namespace {

constexpr int kRequestsPerSpeaker = 8 + 64 + 3;
// Speakers per emulator process: each process has one network thread, which answers its
// speakers one after the other; a few per process keeps that queue short without starting
// a process per speaker.
int speakers_per_process = 16;

struct Figures {
    double ms_per_push = 0;
    double cpu_us_per_request = 0;
    double switches_per_request = 0;  // the panel's context switches, voluntary or not
};
std::map<std::pair<int, int>, Figures> figures;  // (speakers, latency ms)
double raw_cpu_us_per_exchange = 0;
double raw_us_per_exchange = 0;
std::map<std::pair<int, int>, Figures> raw_protocol;  // (speakers, latency ms)

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The window's part: takes each announced speaker and opens its command connection.
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(EVT_SPEAKER_INITIATED, [this](SpeakerInitiatedEvent& e) {
            if (e.Msg() != SpeakerInitiatedEvent::Message::SpeakerAvailable)
                return;
            ISpeakerClient* taken = e.TakeClient();
            auto* client = dynamic_cast<SpeakerClient*>(taken);
            if (!client) {
                delete taken;
                return;
            }
            client->HandleSpeakerAvail();
            clients.push_back(client);
        });
    }
    ~Sink() override {
        for (auto* c : clients)
            delete c;
    }
    std::vector<SpeakerClient*> clients;
};

class Rig {
public:
    Rig(int count, int latency_ms) : server(&sink, Options()) {
        server.InitializeServer();
        const std::string panel = "127.0.0.1:" + std::to_string(server.ServerPort());
        for (int first = 0; first < count; first += speakers_per_process) {
            const int n = std::min(speakers_per_process, count - first);
            emulators.Start({"--count", std::to_string(n), "--address", vn2bench::SpeakerAddress(first),
                             "--address-per-speaker", "--latency", std::to_string(latency_ms), "--announce",
                             panel});
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (static_cast<int>(sink.clients.size()) < count && std::chrono::steady_clock::now() < end) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int variant = 0; variant < 2; ++variant) {
            for (int p = 0; p < NumPresets; ++p)
                for (int b = 0; b < EQInfo::NumBands; ++b)
                    records[variant].Presets[static_cast<std::size_t>(p)].Bands[static_cast<std::size_t>(b)] =
                        EQInfo(EQType::PEQ, 100.0 * (b + 1) + variant * 10, 1 + variant, variant ? 3 : -3);
            records[variant].SelectedEQ = 1 + variant;
        }
    }
    ~Rig() {
        for (int i = 0; i < 10; ++i)
            wxTheApp->ProcessPendingEvents();
        for (auto* c : sink.clients)
            delete c;
        sink.clients.clear();
        server.StopServer();
        emulators.StopAll();
    }
    bool Ready(int count) const { return static_cast<int>(sink.clients.size()) == count; }

    // One push of the scene to every speaker; alternating records make every band differ.
    bool Apply() {
        const SpeakerInfo& record = records[next];
        next = 1 - next;
        // As the window does it: each task owns its copy of the record.
        std::vector<std::future<ScenePushResult>> tasks;
        for (auto* c : sink.clients)
            tasks.push_back(
                std::async(std::launch::async, [c, copy = record] { return SetSpeakerFromScene(c, copy); }));
        bool ok = true;
        for (auto& t : tasks) {
            const ScenePushResult r = t.get();
            ok &= !r.lost && r.refused.empty();
        }
        return ok;
    }

private:
    static MainFrameServer::Options Options() {
        MainFrameServer::Options o;
        o.port = 0;
        return o;
    }
    Sink sink;
    vn2bench::EmulatorProcesses emulators;
    MainFrameServer server;
    SpeakerInfo records[2];
    int next = 0;
};

void BM_ApplyScene(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int latency_ms = static_cast<int>(state.range(1));
    Rig rig(count, latency_ms);
    if (!rig.Ready(count)) {
        state.SkipWithError("speakers did not connect");
        return;
    }
    // The first push brings every speaker to one of the two records; from then on each
    // push changes every band.
    if (!rig.Apply()) {
        state.SkipWithError("a speaker failed");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ProcessCpuSeconds();
    const long switches_start = ContextSwitches();
    std::int64_t pushes = 0;
    for (auto _ : state) {
        if (!rig.Apply()) {
            state.SkipWithError("a speaker failed");
            return;
        }
        ++pushes;
    }
    const double cpu = ProcessCpuSeconds() - cpu_start;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures& f = figures[{count, latency_ms}];
    f.ms_per_push = seconds * 1e3 / static_cast<double>(pushes);
    const auto requests = static_cast<double>(pushes * count * kRequestsPerSpeaker);
    f.cpu_us_per_request = cpu * 1e6 / requests;
    f.switches_per_request = static_cast<double>(ContextSwitches() - switches_start) / requests;
    state.counters["speakers"] = count;
    state.counters["latency_ms"] = latency_ms;
    state.counters["cpu_us/request"] = f.cpu_us_per_request;
    state.counters["switches/request"] = f.switches_per_request;
}

// The same emulated speakers driven without the speaker client: per speaker one thread that
// writes a request frame on the command connection and reads the reply on the speaker's own
// connection, 75 times, all speakers at once. It shows what the speakers, the two loopback
// connections and the scheduling of so many threads cost by themselves at that scale.
class RawProtocolRig {
public:
    RawProtocolRig(int count, int latency_ms) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 256) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        const std::string panel = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        for (int first = 0; first < count; first += speakers_per_process) {
            const int n = std::min(speakers_per_process, count - first);
            emulators.Start({"--count", std::to_string(n), "--address", vn2bench::SpeakerAddress(first),
                             "--address-per-speaker", "--latency", std::to_string(latency_ms), "--announce",
                             panel});
        }
        for (int i = 0; i < count; ++i) {
            Link link;
            link.in = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (link.in < 0)
                return;
            // "QVR;SPKAVAIL;address,port;checksum"
            char buffer[256] = {};
            const ssize_t n = read(link.in, buffer, sizeof buffer - 1);
            if (n <= 0)
                return;
            const std::string text(buffer, static_cast<std::size_t>(n));
            const auto start = text.find(';', 4) + 1;
            const auto comma = text.find(',', start);
            const std::string ip = text.substr(start, comma - start);
            const int port = std::atoi(text.c_str() + comma + 1);
            sockaddr_in speaker{};
            speaker.sin_family = AF_INET;
            speaker.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, ip.c_str(), &speaker.sin_addr);
            link.out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(link.out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(link.out, reinterpret_cast<sockaddr*>(&speaker), sizeof speaker) != 0)
                return;
            links.push_back(link);
        }
        ready = true;
    }
    ~RawProtocolRig() {
        for (const Link& l : links) {
            close(l.in);
            close(l.out);
        }
        if (listener >= 0)
            close(listener);
        emulators.StopAll();
    }
    bool Ready() const { return ready; }

    bool Exchange() {
        std::vector<std::future<bool>> tasks;
        for (const Link& l : links)
            tasks.push_back(std::async(std::launch::async, [l] {
                const std::string request = "QVR;SPKSOLOMUTE_GET;217";
                constexpr std::size_t reply_size = 14;  // "QVR;ACK;OFF;25"
                char buffer[64];
                for (int i = 0; i < kRequestsPerSpeaker; ++i) {
                    if (write(l.out, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
                        return false;
                    std::size_t got = 0;
                    while (got < reply_size) {
                        const ssize_t n = read(l.in, buffer + got, reply_size - got);
                        if (n <= 0)
                            return false;
                        got += static_cast<std::size_t>(n);
                    }
                }
                return true;
            }));
        bool ok = true;
        for (auto& t : tasks)
            ok &= t.get();
        return ok;
    }

private:
    struct Link {
        int in = -1;   // the connection the speaker opened: its replies
        int out = -1;  // the command connection
    };
    int listener = -1;
    std::vector<Link> links;
    vn2bench::EmulatorProcesses emulators;
    bool ready = false;
};

void BM_RawProtocol(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int latency_ms = static_cast<int>(state.range(1));
    RawProtocolRig rig(count, latency_ms);
    if (!rig.Ready() || !rig.Exchange()) {
        state.SkipWithError("the emulated speakers did not answer");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ProcessCpuSeconds();
    const long switches_start = ContextSwitches();
    std::int64_t rounds = 0;
    for (auto _ : state) {
        if (!rig.Exchange()) {
            state.SkipWithError("a speaker failed");
            return;
        }
        ++rounds;
    }
    const double cpu = ProcessCpuSeconds() - cpu_start;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures& f = raw_protocol[{count, latency_ms}];
    const auto requests = static_cast<double>(rounds * count * kRequestsPerSpeaker);
    f.ms_per_push = seconds * 1e3 / static_cast<double>(rounds);
    f.cpu_us_per_request = cpu * 1e6 / requests;
    f.switches_per_request = static_cast<double>(ContextSwitches() - switches_start) / requests;
    state.counters["cpu_us/request"] = f.cpu_us_per_request;
    state.counters["switches/request"] = f.switches_per_request;
}

// The least one request can cost: a frame of a request's size written on a loopback TCP
// connection, a reply of a reply's size read back, against an echo in a process of its own.
// Only this process's CPU time counts, as for the panel.
void BM_RawPingPong(benchmark::State& state) {
    const std::string request = "QVR;SPKEQPARAMS_SET;1,1,PEQ,100,-3,1;999";
    const std::string reply = "QVR;ACK;3";
    // A TCP pair over loopback: listen, connect, accept.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("listen");
        return;
    }
    const pid_t echo = fork();
    if (echo == 0) {
        // Only system calls from here on: the parent has threads.
        const int peer = accept(listener, nullptr, nullptr);
        const int one = 1;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[256];
        for (;;) {
            std::size_t got = 0;
            while (got < request.size()) {
                const ssize_t n = read(peer, buffer + got, request.size() - got);
                if (n <= 0)
                    _exit(0);
                got += static_cast<std::size_t>(n);
            }
            if (write(peer, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                _exit(0);
        }
    }
    close(listener);
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect");
        kill(echo, SIGKILL);
        waitpid(echo, nullptr, 0);
        return;
    }
    char buffer[64];
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (write(sock, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        std::size_t got = 0;
        while (got < reply.size()) {
            const ssize_t n = read(sock, buffer + got, reply.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    const double cpu = ProcessCpuSeconds() - cpu_start;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(sock);
    waitpid(echo, nullptr, 0);
    raw_cpu_us_per_exchange = cpu * 1e6 / static_cast<double>(state.iterations());
    raw_us_per_exchange = seconds * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us/exchange"] = raw_cpu_us_per_exchange;
}

}  // namespace

BENCHMARK(BM_RawPingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawProtocol)
    ->ArgNames({"speakers", "latency_ms"})
    ->Args({1, 1})
    ->Args({64, 1})
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyScene)
    ->ArgNames({"speakers", "latency_ms"})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({64, 0})
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // --speakers_per_process=N: how many emulated speakers share one emulator process.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string flag = "--speakers_per_process=";
        if (arg.rfind(flag, 0) == 0) {
            speakers_per_process = std::max(1, std::atoi(arg.c_str() + flag.size()));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    wxInitializer init;  // the clients' timers and events need a wx application
    if (!init.IsOk())
        return 2;
    wxLog::SetLogLevel(wxLOG_Info);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("emulated speakers per emulator process: %d\n", speakers_per_process);
    for (const int latency : {1, 0}) {
        const auto one = figures.find({1, latency});
        if (one == figures.end())
            continue;
        for (const int count : {1, 16, 64}) {
            const auto it = figures.find({count, latency});
            if (it == figures.end())
                continue;
            std::printf(
                "scene push, %d ms latency: %2d speakers %7.1f ms, ratio to one %.2f%s; panel CPU %.1f "
                "us/request, "
                "%.2f context switches/request\n",
                latency, count, it->second.ms_per_push, it->second.ms_per_push / one->second.ms_per_push,
                latency == 1 && count == 64 ? " (aim <= 1.25)" : "", it->second.cpu_us_per_request,
                it->second.switches_per_request);
        }
    }
    for (const auto& [key, f] : raw_protocol)
        std::printf(
            "the same requests without the speaker client, %d ms latency: %2d speakers %7.1f ms; CPU %.1f "
            "us/request, %.2f context switches/request\n",
            key.second, key.first, f.ms_per_push, f.cpu_us_per_request, f.switches_per_request);
    if (raw_cpu_us_per_exchange > 0) {
        std::printf("raw loopback ping-pong: %.1f us/exchange, CPU %.1f us/exchange\n", raw_us_per_exchange,
                    raw_cpu_us_per_exchange);
        const auto main_case = figures.find({64, 1});
        if (main_case != figures.end())
            std::printf(
                "panel CPU per request (64 speakers, 1 ms) against the ping-pong's per exchange: %.2f (aim "
                "<= 2)\n",
                main_case->second.cpu_us_per_request / raw_cpu_us_per_exchange);
        const auto raw_main = raw_protocol.find({64, 1});
        if (main_case != figures.end() && raw_main != raw_protocol.end())
            std::printf(
                "panel CPU per request (64 speakers, 1 ms) against the same requests without the client: "
                "%.2f\n",
                main_case->second.cpu_us_per_request / raw_main->second.cpu_us_per_request);
    }
    return 0;
}
