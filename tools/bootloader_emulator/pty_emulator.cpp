#include "pty_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace bootemu {

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps most of the way and spins the rest: the scheduler's wake-up slack would otherwise
// add tens of microseconds to every paced byte burst.
void WaitUntil(Clock::time_point t) {
    constexpr auto spin = std::chrono::microseconds(300);
    if (t - Clock::now() > spin)
        std::this_thread::sleep_until(t - spin);
    while (Clock::now() < t) {
    }
}

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyEmulator::PtyEmulator(Config config, LinkTiming timing, LineFaults line_faults)
    : model(std::move(config)), timing(timing), line_faults(line_faults) {
    byte_time = std::chrono::nanoseconds(1'000'000'000ull * timing.bits_per_byte / timing.baud);
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        ThrowErrno("posix_openpt");
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        const int e = errno;
        ::close(master);
        throw std::system_error(e, std::generic_category(), "unlockpt");
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const int e = errno;
        ::close(master);
        throw std::system_error(e, std::generic_category(), "ptsname");
    }
    slave_path = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slave_hold = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_hold < 0) {
        const int e = errno;
        ::close(master);
        throw std::system_error(e, std::generic_category(), "open slave");
    }
    termios raw{};
    ::tcgetattr(slave_hold, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_hold, TCSANOW, &raw);
    server = std::thread([this] { Serve(); });
}

PtyEmulator::~PtyEmulator() {
    stop = true;
    if (server.joinable())
        server.join();
    if (!unplugged) {
        ::close(slave_hold);
        ::close(master);
    }
}

bool PtyEmulator::Due(int after) {
    if (after < 0)
        return false;
    std::lock_guard lock(model_mutex);
    return model.Stats().writes >= after;
}

void PtyEmulator::Unplug() {
    // Closing the master hangs the line up: the host's reads and writes fail from now on.
    std::lock_guard lock(send_mutex);
    unplugged = true;
    ::close(slave_hold);
    ::close(master);
}

void PtyEmulator::Reset() {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lock(model_mutex);
        out = model.Reset();
    }
    if (!out.empty())
        Send(out, Clock::now());
}

void PtyEmulator::WithModel(const std::function<void(BootloaderModel&)>& fn) {
    std::lock_guard lock(model_mutex);
    fn(model);
}

void PtyEmulator::Send(const std::vector<std::uint8_t>& bytes, Clock::time_point ready) {
    std::lock_guard lock(send_mutex);
    if (unplugged)
        return;
    if (timing.byte_gap.count() > 0) {
        for (const std::uint8_t byte : bytes) {
            // In slices, so the emulator's end is not held up by a long reply.
            const auto due = Clock::now() + timing.byte_gap;
            while (!stop && Clock::now() < due)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
            if (stop || ::write(master, &byte, 1) != 1)
                return;
            ++bytes_out;
        }
        return;
    }
    if (timing.paced) {
        // The last byte leaves the wire this long after the line is free and the answer ready.
        tx_free = std::max(tx_free, ready) + byte_time * static_cast<long>(bytes.size());
        WaitUntil(tx_free);
        late_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - tx_free).count();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // nobody reads and the queue is full: lost, as on an unplugged line
        }
        done += static_cast<std::size_t>(n);
    }
    bytes_out += bytes.size();
}

void PtyEmulator::Serve() {
    std::uint8_t buffer[512];
    const std::vector<std::uint8_t> flood(64, line_faults.flood_byte);
    while (!stop) {
        if (Due(line_faults.unplug_after_writes)) {
            Unplug();
            return;
        }
        const bool flooding = Due(line_faults.flood_after_writes);
        if (flooding) {
            // As fast as the line takes it; a full queue drops the rest, as a wire would.
            std::lock_guard lock(send_mutex);
            const ssize_t sent = ::write(master, flood.data(), flood.size());
            if (sent > 0)
                bytes_out += static_cast<std::uint64_t>(sent);
        }
        if (Due(line_faults.stop_reading_after_writes)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, flooding ? 1 : 20);
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        bytes_in += static_cast<std::uint64_t>(n);
        Clock::time_point arrived = Clock::now();
        if (timing.paced) {
            // The bytes came at once through the pty; on the wire the last one would arrive
            // only after all of them had been clocked in.
            rx_done = std::max(rx_done, arrived) + byte_time * static_cast<long>(n);
            arrived = rx_done;
        }
        std::vector<std::uint8_t> out;
        bool erased = false;
        {
            std::lock_guard lock(model_mutex);
            const int erases_before = model.Stats().mass_erases;
            for (ssize_t i = 0; i < n; ++i) {
                auto reply = model.Feed(buffer[i]);
                out.insert(out.end(), reply.begin(), reply.end());
            }
            erased = model.Stats().mass_erases != erases_before;
        }
        if (erased && line_faults.erase_time.count() > 0) {
            // Nothing is read meanwhile, as a bootloader busy erasing reads nothing.
            erasing = true;
            std::this_thread::sleep_for(line_faults.erase_time);
            erasing = false;
        }
        if (!out.empty())
            Send(out, arrived);
    }
}

}  // namespace bootemu
