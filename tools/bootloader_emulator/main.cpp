// bootloader_emulator: an STM32 system bootloader on a pseudo-terminal, for trying the
// TOVEK programmer without a speaker.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "pty_emulator.h"

namespace {

// Set by the signal handler and polled by main's loop; volatile sig_atomic_t makes a write from a
// handler well defined.
volatile std::sig_atomic_t stop_requested = 0;
void OnSignal(int) {
    stop_requested = 1;
}

// Printed for --help and after every error in the arguments.
const char* kUsage =
    "Usage: bootloader_emulator [options]\n"
    "Emulates the STM32 system bootloader (USART protocol) behind a pseudo-terminal and\n"
    "prints the device to open. Runs until interrupted (Ctrl+C).\n"
    "\n"
    "Options:\n"
    "  --help                 this text\n"
    "  --paced                pace bytes at the real link speed (11 bits at 115200 baud)\n"
    "  --flash-size BYTES     flash size from 0x08000000 (default 1048576)\n"
    "  --fill BYTE            flash contents before the first erase (default 0xFF)\n"
    "  --silent               answer nothing\n"
    "  --nack CODE[:STAGE]    NACK the command CODE at its reply STAGE (0, 1 or 2)\n"
    "  --stray BYTE           send BYTE right after every reset\n"
    "  --stuck ADDR[:MASK]    bits MASK (default 0x01) of the flash byte at ADDR read 1\n"
    "  --read-protected       start with readout protection on\n"
    "  --no-flash-size        tell nothing of the flash size (its register cannot be read)\n"
    "  --erase-time MS        a mass erase takes MS milliseconds before its ACK\n"
    "  --byte-gap MS          send each byte of a reply MS milliseconds after the one before\n"
    "  --flood BYTE[:AFTER]   stream BYTE without end once AFTER records are written\n"
    "  --stop-reading AFTER   read nothing more once AFTER records are written\n"
    "  --unplug AFTER         hang the line up once AFTER records are written\n"
    "  --link PATH            also make PATH a symbolic link to the device\n"
    "Numbers may be decimal or 0x-prefixed hexadecimal.\n";

// Base 0 accepts decimal and 0x-prefixed hexadecimal. The whole text must parse, so "12k" fails,
// and errno catches values too large for unsigned long.
std::optional<unsigned long> Number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0')
        return std::nullopt;
    return v;
}

// Status 2 for errors in the arguments; failures while running return 1 instead.
int Fail(const std::string& what) {
    std::cerr << "bootloader_emulator: " << what << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bootemu::Config config;
    bootemu::LinkTiming timing;
    bootemu::LineFaults line_faults;
    std::string link_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it; returns null when the option is the last
        // argument.
        auto value = [&](void) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--paced") {
            timing.paced = true;
        } else if (arg == "--silent") {
            config.faults.silent = true;
        } else if (arg == "--read-protected") {
            config.faults.read_protected = true;
        } else if (arg == "--no-flash-size") {
            config.flash_size_register.reset();
        } else if (arg == "--erase-time" || arg == "--byte-gap" || arg == "--stop-reading" ||
                   arg == "--unplug") {
            const char* v = value();
            const auto n = v ? Number(v) : std::nullopt;
            // Times and counts are capped at 1000000, so the int and millisecond conversions below
            // always keep the value.
            if (!n || *n > 1000000)
                return Fail("missing or bad number after " + arg);
            if (arg == "--erase-time")
                line_faults.erase_time = std::chrono::milliseconds(*n);
            else if (arg == "--byte-gap")
                timing.byte_gap = std::chrono::milliseconds(*n);
            else if (arg == "--stop-reading")
                line_faults.stop_reading_after_writes = static_cast<int>(*n);
            else
                line_faults.unplug_after_writes = static_cast<int>(*n);
        } else if (arg == "--flash-size" || arg == "--fill" || arg == "--stray") {
            const char* v = value();
            const auto n = v ? Number(v) : std::nullopt;
            if (!n)
                return Fail("missing or bad number after " + arg);
            if (arg == "--flash-size")
                config.flash_size = static_cast<std::uint32_t>(*n);
            else if (arg == "--fill")
                config.initial_fill = static_cast<std::uint8_t>(*n);
            else
                config.faults.stray_byte_after_reset = static_cast<std::uint8_t>(*n);
        } else if (arg == "--nack" || arg == "--stuck" || arg == "--flood") {
            const char* v = value();
            if (!v)
                return Fail("missing value after " + arg);
            std::string text = v;
            std::string second;
            // Splits at the first colon: "0x31:2" gives 0x31 and 2. A trailing colon with nothing
            // after it counts as no second value.
            if (auto colon = text.find(':'); colon != std::string::npos) {
                second = text.substr(colon + 1);
                text.resize(colon);
            }
            const auto first = Number(text.c_str());
            unsigned long extra = 0;
            const bool has_extra = !second.empty();
            if (has_extra) {
                const auto parsed = Number(second.c_str());
                if (!parsed)
                    return Fail("bad value after " + arg);
                extra = *parsed;
            }
            if (!first)
                return Fail("bad value after " + arg);
            if (arg == "--flood") {
                // The flood byte must fit in one byte; without AFTER, flood_after_writes is 0.
                if (*first > 0xFF || extra > 1000000)
                    return Fail("bad value after " + arg);
                line_faults.flood_byte = static_cast<std::uint8_t>(*first);
                line_faults.flood_after_writes = static_cast<int>(extra);
            } else if (arg == "--nack") {
                config.faults.nack_command = static_cast<std::uint8_t>(*first);
                // Without a stage, the command's first reply (stage 0) is refused.
                config.faults.nack_stage = has_extra ? static_cast<int>(extra) : 0;
            } else {
                config.faults.stuck_address = static_cast<std::uint32_t>(*first);
                // Without a mask, the default of 0x01 from Faults stays, still read as 1.
                if (has_extra)
                    config.faults.stuck_mask = static_cast<std::uint8_t>(extra);
            }
        } else if (arg == "--link") {
            const char* v = value();
            if (!v)
                return Fail("missing path after --link");
            link_path = v;
        } else {
            return Fail("unknown option " + arg);
        }
    }

    // Installed before the emulator starts, so an interrupt while it runs ends the wait loop, not
    // the process, and the link is removed below.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        bootemu::PtyEmulator emulator(config, timing, line_faults);
        if (!link_path.empty()) {
            // Removes anything already at the path, since symlink fails if the name exists.
            std::remove(link_path.c_str());
            if (::symlink(emulator.DevicePath().c_str(), link_path.c_str()) != 0)
                return Fail("cannot create " + link_path + ": " + std::strerror(errno));
        }
        // std::endl flushes, so a process reading this output gets the device path at once.
        std::cout << emulator.DevicePath() << std::endl;
        while (!stop_requested)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!link_path.empty())
            std::remove(link_path.c_str());
    } catch (const std::exception& e) {
        // Any std::exception from the try block, the emulator's construction included, ends the
        // program with status 1.
        std::cerr << "bootloader_emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
