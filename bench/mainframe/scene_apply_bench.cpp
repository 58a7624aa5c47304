// Pushing a scene to its speakers: one task per speaker, all at once, the way the main window
// applies a scene (SetSpeakerFromScene on each bound speaker, then waiting for every task).
// Every band of the scene differs from what the speakers hold, so each push reads 8 presets
// and writes 64 bands, the preset, the delay and the trim. The speakers are emulated on
// loopback and reach the panel through its own announcement server on a free port. Each
// emulated speaker gets an emulator (and so a network thread) of its own, as each real
// speaker is a device of its own: one shared emulator thread would measure the emulator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "app/main_frame.h"
#include "app/main_frame_server.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

double seconds_one = 0, seconds_sixteen = 0;

// The window's part: takes each announced speaker and opens its command connection.
class Sink : public wxEvtHandler {
public:
    Sink() {
        Bind(EVT_SPEAKER_INITIATED, [this](SpeakerInitiatedEvent& e) {
            if (e.Msg() != SpeakerInitiatedEvent::Message::SpeakerAvailable) return;
            auto* client = dynamic_cast<SpeakerClient*>(e.Client());
            if (!client) return;
            client->HandleSpeakerAvail();
            clients.push_back(client);
        });
    }
    ~Sink() override {
        for (auto* c : clients) delete c;
    }
    std::vector<SpeakerClient*> clients;
};

class Rig {
public:
    explicit Rig(int count) : server(&sink, Options()) {
        server.InitializeServer();
        for (int i = 0; i < count; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = "127.0.1." + std::to_string(i + 1);
            emulators.push_back(std::make_unique<vn2emu::SpeakerEmulator>());
            emulators.back()->AddSpeaker(config).AnnounceTo("127.0.0.1", server.ServerPort());
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
        for (int i = 0; i < 10; ++i) wxTheApp->ProcessPendingEvents();
        for (auto* c : sink.clients) delete c;
        sink.clients.clear();
        server.StopServer();
    }
    bool Ready(int count) const { return static_cast<int>(sink.clients.size()) == count; }

    // One push of the scene to every speaker; alternating records make every band differ.
    bool Apply() {
        const SpeakerInfo& record = records[next];
        next = 1 - next;
        // As the window does it: each task owns its copy of the record.
        std::vector<std::future<ScenePushResult>> tasks;
        for (auto* c : sink.clients)
            tasks.push_back(std::async(std::launch::async, [c, copy = record] { return SetSpeakerFromScene(c, copy); }));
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
    std::vector<std::unique_ptr<vn2emu::SpeakerEmulator>> emulators;
    MainFrameServer server;
    SpeakerInfo records[2];
    int next = 0;
};

void BM_ApplyScene(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Rig rig(count);
    if (!rig.Ready(count)) {
        state.SkipWithError("speakers did not connect");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::int64_t pushes = 0;
    for (auto _ : state) {
        if (!rig.Apply()) {
            state.SkipWithError("a speaker failed");
            return;
        }
        ++pushes;
    }
    const double per_push =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(pushes);
    (count == 1 ? seconds_one : seconds_sixteen) = per_push;
    state.counters["speakers"] = count;
}

}  // namespace

BENCHMARK(BM_ApplyScene)->Arg(1)->Arg(16)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    wxInitializer init;  // the clients' timers and events need a wx application
    if (!init.IsOk()) return 2;
    wxLog::SetLogLevel(wxLOG_Info);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds_one > 0 && seconds_sixteen > 0)
        std::printf("scene push: 1 speaker %.1f ms, 16 speakers %.1f ms, ratio %.2f (aim < 2)\n", seconds_one * 1e3,
                    seconds_sixteen * 1e3, seconds_sixteen / seconds_one);
    return 0;
}
