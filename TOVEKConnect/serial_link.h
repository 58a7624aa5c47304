#pragma once
// The byte link to the bootloader: the real serial port, a pseudo-terminal in tests, or a
// scripted fake. The protocol in sp.h sees only this.
#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/modem_lines.h"

// The one text for every reply that did not come in time.
inline constexpr const char* kSpeakerTimeoutMessage =
    "The speaker did not respond in the requested timeout period.";

class SerialTimeoutError : public std::runtime_error {
public:
    SerialTimeoutError() : std::runtime_error(kSpeakerTimeoutMessage) {}
};

class ISerialLink {
public:
    virtual ~ISerialLink() = default;
    // Puts the whole frame on the line in one write; throws on a port failure.
    virtual void Write(std::span<const std::uint8_t> frame) = 0;
    // Fills the whole buffer within `timeout`; throws SerialTimeoutError when the time passes
    // first or the read fails.
    virtual void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) = 0;
    // Drops bytes that arrived but were not read (a glitch byte of a reset, a late reply).
    virtual void DiscardInput() = 0;
    virtual IModemLines& Lines() = 0;
};
