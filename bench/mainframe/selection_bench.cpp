// Selecting a speaker: the time from the selection in the speaker list (the key that moves it,
// as a click does) until every control shows the speaker's own values - the list's highlight,
// the preset box usable with its presets and the one it plays, mute and solo usable, the EQ
// editor on its preset - with the speaker answering each request 1 ms and 300 ms late. Beside
// it, in the same run, one request's round trip to the same speaker at the same latency (its
// AES/EBU mode, which the panel never keeps): the selection is printed as a ratio to it, with
// the requests the speaker received meanwhile. The reads are made one after the other, in the
// order the window asks them: the aim is no more than one round trip beyond one per request (at
// 1 ms the window's own work shows).
//
// Before each selection another speaker (answering in 1 ms) is selected and shown, untimed.
// The window is the program's own under the display the benchmark is given (run it under
// xvfb-run); the GUI thread moves into a network namespace of its own that holds only loopback
// (root needed), where the speakers are emulated on loopback addresses of their own by an
// emulator started from it (vn2::speaker_emulator, so that their requests can be counted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "bench_window.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using Clock = std::chrono::steady_clock;

VN2MainFrame* frame = nullptr;
vn2emu::EmulatedSpeaker* home = nullptr;    // selected before each timed selection
vn2emu::EmulatedSpeaker* target = nullptr;  // selected, timed

struct Figures {
    double select_ms = 0;
    double round_trip_ms = 0;
    double requests = 0;  // per selection
};
std::map<int, Figures> figures;  // by latency, ms

ISpeakerClient* ClientAt(const std::string& address) {
    for (ISpeakerClient* client : frame->GetClients())
        if (client->GetIPAddress() == address)
            return client;
    return nullptr;
}

int IndexOf(ISpeakerClient* client) {
    const auto& clients = frame->GetClients();
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (clients[i] == client)
            return static_cast<int>(i);
    return -1;
}

// The selection moved to `client`'s entry, as the arrow keys move it.
void Select(ISpeakerClient* client) {
    frame->speaker_list->SetSelection(IndexOf(client));
    wxCommandEvent moved(wxEVT_LISTBOX, frame->speaker_list->GetId());
    moved.SetEventObject(frame->speaker_list);
    moved.SetInt(IndexOf(client));
    frame->speaker_list->GetEventHandler()->ProcessEvent(moved);
}

// Whether every control shows `client`, whose presets are called "<presets> 1" to "<presets> 8".
bool Shows(ISpeakerClient* client, const std::string& presets) {
    wxComboBox* box = frame->eq_preset_box;
    return frame->GetActiveClient() == client && frame->speaker_list->GetSelection() == IndexOf(client) &&
           box->IsEnabled() && box->GetCount() == 8 && box->GetString(7).utf8_string() == presets + " 8" &&
           box->GetSelection() != wxNOT_FOUND && frame->mute_box->IsEnabled() &&
           frame->solo_box->IsEnabled() && frame->eq_window->GetCurrentSpeaker() == client &&
           frame->eq_window->IsEditable();
}

void BM_SelectUntilShown(benchmark::State& state) {
    const int latency = static_cast<int>(state.range(0));
    ISpeakerClient* from = ClientAt(home->Address());
    ISpeakerClient* to = ClientAt(target->Address());
    if (!frame || !from || !to) {
        state.SkipWithError("the speakers are not listed");
        return;
    }
    target->SetLatency(std::chrono::milliseconds(latency));
    double total_ms = 0;
    std::size_t requests = 0;
    for (auto _ : state) {
        Select(from);
        if (!vn2bench::PumpUntil([&] { return Shows(from, "Home"); }, 60000)) {
            state.SkipWithError("the other speaker was not shown");
            return;
        }
        vn2bench::PumpFor(50);  // its reads beside the window over
        const std::size_t before = target->CommandCount();
        const auto start = Clock::now();
        Select(to);
        if (!vn2bench::PumpUntil([&] { return Shows(to, "Target"); }, 120000)) {
            state.SkipWithError("the speaker was not shown within 2 minutes");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        requests += target->CommandCount() - before;
        state.SetIterationTime(ms / 1e3);
        total_ms += ms;
    }
    const double n = static_cast<double>(state.iterations());
    figures[latency].select_ms = total_ms / n;
    figures[latency].requests = static_cast<double>(requests) / n;
    state.counters["requests"] = static_cast<double>(requests) / n;
}

// One request and its answer, from the GUI thread: the unit of the selection's figure.
void BM_OneRequest(benchmark::State& state) {
    const int latency = static_cast<int>(state.range(0));
    ISpeakerClient* to = ClientAt(target->Address());
    if (!to) {
        state.SkipWithError("the speaker is not listed");
        return;
    }
    target->SetLatency(std::chrono::milliseconds(latency));
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        to->DoGetAESEBUMode();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1e3);
        total_ms += ms;
    }
    figures[latency].round_trip_ms = total_ms / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_OneRequest)->Arg(1)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectUntilShown)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRequest)->Arg(300)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectUntilShown)->Arg(300)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!vn2bench::StartWindowBench("selection_bench", argv[0]))
        return 1;
    int rc = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        std::string why;
        if (!vn2bench::EnterLoopbackNamespace(why)) {
            std::fprintf(stderr, "selection_bench: %s\n", why.c_str());
            rc = 1;
        } else {
            // Started here: its thread is in the namespace.
            auto emulator = std::make_unique<vn2emu::SpeakerEmulator>();
            const auto speaker = [&](const std::string& address, const std::string& name,
                                     const std::string& presets) {
                vn2emu::SpeakerConfig config;
                config.address = address;
                config.latency = std::chrono::milliseconds(1);
                config.state.name = name;
                for (int p = 1; p <= vn2emu::kPresetCount; ++p)
                    config.state.PresetName('U', p) = presets + " " + std::to_string(p);
                return &emulator->AddSpeaker(config);
            };
            home = speaker("127.0.1.1", "Home", "Home");
            target = speaker("127.0.1.2", "Target", "Target");
            emulator->StartDiscovery("127.255.255.255", 38000);
            frame = vn2bench::OpenWindow();
            vn2bench::PumpFor(500);  // the first idle event keeps the loopback address
            frame->BroadcastDiscover(false);
            if (!vn2bench::PumpUntil([] { return ClientAt(home->Address()) && ClientAt(target->Address()); },
                                     20000)) {
                std::fprintf(stderr, "selection_bench: the speakers did not answer the discovery\n");
                rc = 1;
            } else {
                benchmark::Initialize(&argc, argv);
                if (benchmark::ReportUnrecognizedArguments(argc, argv))
                    return 1;
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
            frame->ShutDown();
            vn2bench::PumpUntil([] { return wxTopLevelWindows.empty(); }, 10000);
            frame = nullptr;
            emulator.reset();
        }
    }
    for (const auto& [latency, f] : figures)
        if (f.select_ms > 0 && f.round_trip_ms > 0)
            std::printf(
                "selection at %d ms latency: shown %.1f ms after the selection = %.2f round trips of one "
                "request (%.1f ms); the speaker was asked %.1f requests meanwhile (aim: within one round "
                "trip of "
                "as many round trips as requests: the reads go one after the other, in the window's order)\n",
                latency, f.select_ms, f.select_ms / f.round_trip_ms, f.round_trip_ms, f.requests);
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(std::getenv("HOME"), ec);  // the run's own (StartWindowBench)
    return rc;
}
