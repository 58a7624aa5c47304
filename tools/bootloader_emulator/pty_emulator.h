#pragma once
// The bootloader model behind a pseudo-terminal: the programmer opens the slave side as it
// would open the USB serial bridge. One thread serves the master side until destruction.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bootloader_model.h"

namespace bootemu {

struct LinkTiming {
    // Pace every byte as the real link would: 11 bits (start, 8 data, parity, stop) at
    // 115200 baud, in both directions. Off: bytes pass as fast as the pty moves them.
    bool paced = false;
    unsigned baud = 115200;
    unsigned bits_per_byte = 11;
    // A bootloader slow to answer: each byte of a reply goes this long after the one before it
    // (the first this long after the request came). Zero: off.
    std::chrono::milliseconds byte_gap{0};
};

// Faults of the line rather than of the bootloader; each starts once the bootloader has
// written `after_writes` records (0: at once), -1 leaves it off.
struct LineFaults {
    int flood_after_writes = -1;  // streams `flood_byte` without end, answers or not
    std::uint8_t flood_byte = 0x79;
    int stop_reading_after_writes = -1;  // never reads the line again: the host's writes pile up
    int unplug_after_writes = -1;        // the device goes: the line hangs up (reads and writes fail)
    // How long a mass erase takes before its ACK (a real one takes seconds).
    std::chrono::milliseconds erase_time{0};
};

class PtyEmulator {
public:
    // Opens the pseudo-terminal and starts serving. Throws std::system_error when the
    // system has no pseudo-terminal to give.
    explicit PtyEmulator(Config config = {}, LinkTiming timing = {}, LineFaults line_faults = {});
    ~PtyEmulator();
    PtyEmulator(const PtyEmulator&) = delete;
    PtyEmulator& operator=(const PtyEmulator&) = delete;

    // The device the programmer opens (for example "/dev/pts/7").
    const std::string& DevicePath() const { return slave_path; }

    // A reset as the bridge's DTR line would cause it (a pseudo-terminal has no modem lines).
    void Reset();
    // Runs `fn` on the model under the emulator's lock (flash contents, faults, statistics).
    void WithModel(const std::function<void(BootloaderModel&)>& fn);
    std::uint64_t BytesReceived() const { return bytes_in.load(); }
    // Whether an unplug fault has happened.
    bool Unplugged() const { return unplugged.load(); }
    // A mass erase is under way (its ACK not sent yet).
    bool Erasing() const { return erasing.load(); }
    std::uint64_t BytesSent() const { return bytes_out.load(); }
    // How long, in total, paced replies went out after their due time (the machine's
    // scheduling, not the link): a benchmark subtracts nothing but reports it.
    std::chrono::nanoseconds PacingLateness() const { return std::chrono::nanoseconds(late_ns.load()); }

private:
    void Serve();
    void Send(const std::vector<std::uint8_t>& bytes, std::chrono::steady_clock::time_point ready);
    // Whether a fault starting after `after` writes is on now.
    bool Due(int after);
    void Unplug();

    BootloaderModel model;
    LinkTiming timing;
    LineFaults line_faults;
    std::chrono::nanoseconds byte_time{0};
    std::chrono::steady_clock::time_point tx_free{};
    std::chrono::steady_clock::time_point rx_done{};
    std::mutex model_mutex;
    std::mutex send_mutex;  // the line and its pacing clock
    int master = -1;
    int slave_hold = -1;  // keeps the slave open between the host's runs (no hang-up)
    std::string slave_path;
    std::atomic<bool> stop{false};
    std::atomic<bool> unplugged{false};
    std::atomic<bool> erasing{false};
    std::atomic<std::uint64_t> bytes_in{0};
    std::atomic<std::uint64_t> bytes_out{0};
    std::atomic<std::int64_t> late_ns{0};
    std::thread server;
};

}  // namespace bootemu
