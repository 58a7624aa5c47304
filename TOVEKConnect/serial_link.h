#pragma once
// The byte link to the bootloader: the real serial port, a pseudo-terminal in tests, or a
// scripted fake. The protocol in sp.h sees only this.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/modem_lines.h"

// The one text for every reply that did not come in time.
inline constexpr const char* kSpeakerTimeoutMessage =
    "The speaker did not respond in the requested timeout period.";

inline constexpr const char* kSpeakerNotTakingMessage =
    "The speaker did not take the data sent to it in the requested timeout period.";

class SerialTimeoutError : public std::runtime_error {
public:
    SerialTimeoutError() : std::runtime_error(kSpeakerTimeoutMessage) {}
};

// A frame that could not be put on the line in time: the other end stopped reading (or the
// line is held). Part of the frame may have gone.
class SerialWriteTimeoutError : public std::runtime_error {
public:
    SerialWriteTimeoutError() : std::runtime_error(kSpeakerNotTakingMessage) {}
};

// The port itself failed (unplugged, hung up, closed): no time-out, the system's reason.
class SerialPortGoneError : public std::runtime_error {
public:
    explicit SerialPortGoneError(const std::string& reason)
        : std::runtime_error("The speaker's serial port went away (unplugged or closed): " + reason + ".") {}
};

class ISerialLink {
public:
    virtual ~ISerialLink() = default;
    // Puts the whole frame on the line in one write within `timeout`; throws
    // SerialWriteTimeoutError when the time passes first, SerialPortGoneError when the port
    // fails.
    virtual void Write(std::span<const std::uint8_t> frame, std::chrono::microseconds timeout) = 0;
    // Fills the whole buffer within `timeout`; throws SerialTimeoutError when the time passes
    // first, SerialPortGoneError when the port fails.
    virtual void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) = 0;
    // Drops bytes that arrived but were not read (a glitch byte of a reset, a late reply).
    virtual void DiscardInput() = 0;
    // How many bytes arrived that nobody has read yet.
    virtual std::size_t Pending() = 0;
    virtual IModemLines& Lines() = 0;
};
