// Programming a 64 KiB image (16-byte records) against the bootloader emulator paced at the
// real link speed, beside the wire-time floor: every byte that crossed the link in this run,
// 11 bits each (start, 8 data, even parity, stop) at 115200 baud, with no pause and no turn-
// around. ratio = measured time / floor; ratio_without_pauses leaves out the fixed pauses of
// the bootloader start (DTR pulse, SYNC waits and the sequence's own waits).
//
// The emulator sits behind a pseudo-terminal, whose every hand-over costs thread wake-ups.
// The same run therefore measures that cost per exchange (see RigOverheadPerExchangeSeconds)
// and reports ratio_vs_rig = time / (floor + pauses + exchanges x rig cost): what the
// programmer itself adds beyond the link and the test rig.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "TOVEKConnect/asio_serial_link.h"

#include "../../tests/support/hex_fixture.h"
#include "TOVEKConnect/programming_sequence.h"
#include "pty_emulator.h"

namespace {

class CountingSink : public IProgrammingSink {
public:
    void QueueStatus(const std::string&) override {}
    void QueueProgress(int, int) override {}
    void QueueDone(int r, const std::string& m) override {
        result = r;
        message = m;
    }
    int result = -1;
    std::string message;
};

// Counts the frames the programmer writes: one per exchange with the bootloader.
class CountingLink : public ISerialLink {
public:
    CountingLink(std::unique_ptr<ISerialLink> inner, std::atomic<long>& writes)
        : inner(std::move(inner)), writes(writes) {}
    void Write(std::span<const std::uint8_t> frame, std::chrono::microseconds timeout) override {
        ++writes;
        inner->Write(frame, timeout);
    }
    void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) override {
        inner->ReadWithTimeout(buffer, timeout);
    }
    void DiscardInput() override { inner->DiscardInput(); }
    std::size_t Pending() override { return inner->Pending(); }
    IModemLines& Lines() override { return inner->Lines(); }

private:
    std::unique_ptr<ISerialLink> inner;
    std::atomic<long>& writes;
};

// What the rig adds to one exchange beyond its wire time: Get ID (2 bytes out, 5 back) sent
// over and over to a paced emulator through the serial layer, one write and one read each,
// minus the 7 bytes' wire time. This is the pseudo-terminal's and the scheduler's share.
double RigOverheadPerExchangeSeconds(const bootemu::LinkTiming& timing) {
    bootemu::PtyEmulator emulator({}, timing);
    AsioSerialLink link(emulator.DevicePath());
    const std::uint8_t sync = 0x7F;
    std::uint8_t ack = 0;
    link.Write({&sync, 1}, std::chrono::seconds(1));
    link.ReadWithTimeout({&ack, 1}, std::chrono::seconds(1));
    constexpr int kExchanges = 2000;
    const std::uint8_t get_id[2] = {0x02, 0xFD};
    std::uint8_t reply[5] = {};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kExchanges; ++i) {
        link.Write(get_id, std::chrono::seconds(1));
        link.ReadWithTimeout(reply, std::chrono::seconds(1));
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kExchanges;
    return each - 7.0 * timing.bits_per_byte / timing.baud;
}

std::filesystem::path WriteImage() {
    const auto path =
        std::filesystem::temp_directory_path() / ("tovek_bench_" + std::to_string(::getpid()) + ".hex");
    std::ofstream out(path, std::ios::binary);
    out << hexfix::Image(0x08000000u, hexfix::Pattern(64 * 1024, 11), 16);
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

void ProgramImage(benchmark::State& state, bool paced) {
    const auto path = WriteImage();
    bootemu::Config config;
    bootemu::LinkTiming timing;
    timing.paced = paced;
    ProgrammingOptions options;  // the real time-outs and pauses
    std::atomic<long> writes{0};
    options.open_port = [&](const std::string& name) -> std::unique_ptr<ISerialLink> {
        return std::make_unique<CountingLink>(SP::Open(name), writes);
    };
    const double rig_each_s = paced ? RigOverheadPerExchangeSeconds(timing) : 0.0;
    // DTR pulse, the sequence's three pauses and one SYNC wait per synchronisation (two).
    const double pauses_s =
        (options.timings.dtr_pulse + 3 * options.pause + 2 * options.timings.sync_pause).count() / 1000.0;
    for (auto _ : state) {
        writes = 0;
        bootemu::PtyEmulator emulator(config, timing);
        CountingSink sink;
        const auto start = std::chrono::steady_clock::now();
        ProgramSpeaker(sink, emulator.DevicePath(), path.string(), options);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sink.result != kProgramSuccess) {
            state.SkipWithError(sink.message.c_str());
            break;
        }
        const double bytes = static_cast<double>(emulator.BytesReceived() + emulator.BytesSent());
        const double floor_s = bytes * timing.bits_per_byte / timing.baud;
        state.SetIterationTime(elapsed);
        state.counters["wire_bytes"] = bytes;
        state.counters["floor_s"] = floor_s;
        state.counters["pauses_s"] = pauses_s;
        state.counters["ratio"] = elapsed / floor_s;
        state.counters["ratio_without_pauses"] = (elapsed - pauses_s) / floor_s;
        state.counters["exchanges"] = static_cast<double>(writes.load());
        if (paced) {
            const double rig_s = floor_s + pauses_s + static_cast<double>(writes.load()) * rig_each_s;
            state.counters["rig_us_per_exchange"] = rig_each_s * 1e6;
            state.counters["ratio_vs_rig"] = elapsed / rig_s;
        }
        state.counters["emulator_late_s"] = std::chrono::duration<double>(emulator.PacingLateness()).count();
    }
    std::filesystem::remove(path);
}

void BM_Program64KiBPaced(benchmark::State& state) {
    ProgramImage(state, true);
}
// The same run with the link unpaced: what the host side and the pseudo-terminal cost on
// their own (its ratio is only a share of the floor, not a speed the link could reach).
void BM_Program64KiBUnpaced(benchmark::State& state) {
    ProgramImage(state, false);
}

BENCHMARK(BM_Program64KiBPaced)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Program64KiBUnpaced)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
