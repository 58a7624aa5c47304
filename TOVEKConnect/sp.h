#pragma once
// Host side of the STM32 system bootloader's USART protocol, as the TOVEK speaker's
// microcontroller speaks it behind its USB serial bridge. Every operation blocks until its
// reply or a failure; only the synchronisation is retried.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TOVEKConnect/serial_link.h"

struct BootloaderInfo {
    std::uint8_t version = 0;
    std::vector<std::uint8_t> commands;
};

// Time-outs and pauses of the link; the defaults are the bootloader's, tests shorten them.
struct SpTimings {
    std::chrono::microseconds reply_timeout{1'000'000};
    std::chrono::microseconds long_timeout{5'000'000};
    // For a whole frame to leave: the longest frame (258 bytes) takes 25 ms at 115200 baud,
    // the rest is room for a bridge that is slow to take it.
    std::chrono::microseconds write_timeout{1'000'000};
    std::chrono::milliseconds sync_pause{100};  // between SYNC and reading its reply
    std::chrono::milliseconds dtr_pulse{100};   // DTR released while entering the bootloader
    int sync_attempts = 11;
};

inline constexpr const char* kSpEraseFailed = "Unable to erase flash memory prior to programming.";
inline constexpr const char* kSpWriteInitFailed = "Unable to initiate write command.";
inline constexpr const char* kSpWriteAddressFailed = "Unable to write flash memory: the address was refused.";
inline constexpr const char* kSpWriteDataFailed = "Unable to write flash memory: the data was refused.";
inline constexpr const char* kSpSyncFailed =
    "The speaker's bootloader did not acknowledge the synchronisation.";
inline constexpr const char* kSpBadLength = "A bootloader transfer must hold 1 to 256 bytes.";
// A Get or Get ID reply that the bootloader began with ACK but did not finish as announced:
// fewer bytes than its count byte said came in time, or its last byte was not ACK.
inline constexpr const char* kSpGetReplyCut =
    "The bootloader's reply to Get ended before the length it announced.";
inline constexpr const char* kSpGetReplyUnclosed = "The bootloader's reply to Get did not end with ACK.";
inline constexpr const char* kSpGetIdReplyCut =
    "The bootloader's reply to Get ID ended before the length it announced.";
inline constexpr const char* kSpGetIdReplyUnclosed = "The bootloader's reply to Get ID did not end with ACK.";
// A Get or Get ID reply whose bytes were still coming in when its deadline had passed: the
// bootloader answers, but too slowly.
inline constexpr const char* kSpGetReplyLate =
    "The bootloader's reply to Get was late: it did not come whole within the deadline.";
inline constexpr const char* kSpGetIdReplyLate =
    "The bootloader's reply to Get ID was late: it did not come whole within the deadline.";
// Bytes were waiting when a command was about to go: nothing had asked for them.
inline constexpr const char* kSpUnexpectedInput =
    "The speaker sent data it was not asked for: the port may not be the speaker's, or its line is "
    "disturbed.";
inline constexpr const char* kSpStopped = "Programming was stopped: the program is ending.";

// The bootloader answered a Read Memory frame with something other than ACK (the texts of
// Cmd_Read: "Initial command failed 31", "Address failed, 31", "got nack").
class BootloaderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run was asked to stop at a point where stopping leaves the speaker as it was.
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error(kSpStopped) {}
};

class SP {
public:
    static constexpr std::uint8_t SYNC = 0x7F;
    static constexpr std::uint8_t ACK = 0x79;
    static constexpr std::uint8_t NACK = 0x1F;

    static constexpr std::uint8_t CMD_GET = 0x00;
    static constexpr std::uint8_t CMD_GET_ID = 0x02;
    static constexpr std::uint8_t CMD_READ_MEMORY = 0x11;
    static constexpr std::uint8_t CMD_WRITE_MEMORY = 0x31;
    static constexpr std::uint8_t CMD_EXTENDED_ERASE = 0x44;
    static constexpr std::uint8_t CMD_WRITE_UNPROTECT = 0x73;
    static constexpr std::uint8_t CMD_READOUT_UNPROTECT = 0x92;

    // Debug-level lines ("Dataframe successfully acked.", "Start dataframe exception, ...").
    using DebugLog =
        std::function<void(const char* file, int line, const char* function, const std::string& text)>;

    // Opens a serial port by the name the port list shows (see AsioSerialLink).
    static std::unique_ptr<ISerialLink> Open(const std::string& port_name);

    explicit SP(ISerialLink& link, SpTimings timings = {}, DebugLog log = {});

    // While `stop` is set, the synchronisation (its pauses and its waits for an answer to SYNC,
    // a command of one byte that is whole once sent) ends with RunStopped. Null: never.
    void SetStop(const std::atomic<bool>* stop_flag) { stop = stop_flag; }
    // Throws RunStopped when the stop flag is set.
    void CheckStop() const;
    // Sleeps `pause`, ending early with RunStopped when the stop flag is set.
    void Pause(std::chrono::milliseconds pause) const;

    // DTR released and RTS asserted, a pause, then DTR asserted: the bridge wiring that
    // resets the microcontroller into its bootloader. The lines' own results are not examined.
    void EnterBootloader();
    // Sends SYNC until ACK, at most `sync_attempts` times.
    void start_dataframe();
    // Every command first checks that nothing is waiting on the line: a device that sends
    // what nobody asked for (a flood) ends the operation with kSpUnexpectedInput.
    void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout);

    // Empty results when the command is refused (a first byte other than ACK). A reply
    // that was begun but is shorter than its count byte says, or whose last byte is not
    // ACK, throws std::runtime_error (kSpGetReplyCut, kSpGetReplyUnclosed and their Get ID
    // forms); one whose bytes still come after its deadline throws kSpGetReplyLate (or
    // kSpGetIdReplyLate). What is left of it on the line is dropped.
    BootloaderInfo Get();
    std::vector<std::uint8_t> GetID();
    bool ReadoutUnprotect();
    bool WriteUnprotect();
    void ExtendedErase();
    void WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint16_t count);
    // Refusals throw BootloaderRefusal.
    std::vector<std::uint8_t> Cmd_Read(std::uint32_t address, std::uint16_t count);

    // The five bytes of an address frame: the address most significant byte first, then
    // the XOR of the four.
    static std::vector<std::uint8_t> AddressFrame(std::uint32_t address);
    // count - 1, the data, then the XOR of all of them.
    static std::vector<std::uint8_t> DataFrame(const std::uint8_t* data, std::uint16_t count);

private:
    void SendCommand(std::uint8_t code);
    // A read of one byte that the stop flag may end: in slices, so a stop is seen soon.
    std::uint8_t ReadByteUnlessStopped(std::chrono::microseconds timeout);
    void Send(std::vector<std::uint8_t> frame);
    std::uint8_t ReadByte(std::chrono::microseconds timeout);
    // What a Get or Get ID reply that went wrong is told as.
    struct ReplyFaults {
        const char* cut;       // it stopped before the length it announced
        const char* late;      // it was still coming in after its deadline
        const char* unclosed;  // its last byte was not ACK
    };
    // A part of a reply already begun; a time-out drops the line's input and throws
    // `faults.late` when bytes still came within one more reply time-out, else `faults.cut`.
    void ReadReplyPart(std::span<std::uint8_t> part, const ReplyFaults& faults);
    // The closing byte of a reply already begun: ACK, or the input is dropped and
    // `faults.unclosed` thrown.
    void ReadReplyEnd(const ReplyFaults& faults);
    void Log(int line, const char* function, const std::string& text);

    ISerialLink& link;
    SpTimings timings;
    DebugLog log;
    const std::atomic<bool>* stop = nullptr;
};
