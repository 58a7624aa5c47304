#pragma once
// One firmware programming run of a TOVEK speaker: read the HEX file, start the bootloader,
// learn the size of its flash, remove the write protection, erase, write every record and read
// every record back. The run reports only through a sink; the TOVEK window's sink queues its FWPgm events, so
// the window's programming thread is no more than
//     pgm_thread = std::thread([link, port, path] { WindowSink sink(link); ProgramSpeaker(sink, port, path);
//     });
// with port and path as UTF-8 texts, and the window joins the thread on the done event.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TOVEKConnect/intel_hex.h"
#include "TOVEKConnect/sp.h"

// The result codes of a run (FWPgm::DoneEvent's result).
enum ProgramResult : int {
    kProgramSuccess = 0,
    kProgramFileNotOpened = 2,
    kProgramVerifyFailed = 3,
    kProgramError = 4,
    // Asked to stop before anything was erased: the speaker keeps its firmware.
    kProgramStopped = 5,
    // Asked to stop once the erase had begun: every record was written, none read back.
    kProgramUnverified = 6,
};

inline constexpr const char* kProgramStatusLoading = "Loading firmware file";
inline constexpr const char* kProgramStatusConnecting = "Connecting to speaker";
inline constexpr const char* kProgramStatusErasing = "Erasing memory";
inline constexpr const char* kProgramStatusProgramming = "Programming";
inline constexpr const char* kProgramStatusVerifying = "Verifying";
inline constexpr const char* kProgramStatusComplete = "Complete";
inline constexpr const char* kProgramStatusVerifyFailed = "Verification failed.";
inline constexpr const char* kProgramStatusError = "Error";
inline constexpr const char* kProgramStatusStopped = "Stopped";
inline constexpr const char* kProgramStatusUnverified = "Written, not verified";

inline constexpr const char* kProgramMessageSuccess = "Programming successful!";
inline constexpr const char* kProgramMessageNoFile = "Unable to open file ";  // + path + " (why)"
inline constexpr const char* kProgramMessageVerifyFailed = "Unable to verify programming. Please retry.";
inline constexpr const char* kProgramMessageError = "Programming error: ";  // + what()
inline constexpr const char* kProgramMessageStopped =
    "Programming was stopped before anything was erased: the program is ending.";
inline constexpr const char* kProgramMessageUnverified =
    "The firmware was written but not verified: the program is ending.";
inline constexpr const char* kProgramOutsideFlash =
    "The specified file holds data outside the speaker's flash memory";  // + " (line ..., ...)."

// A firmware file is read only up to this size: the largest flash of the family (2 MiB) in HEX
// records of 8 bytes takes about 7 MiB. A larger file (a wrong one of gigabytes) is refused
// before a byte of it is read.
inline constexpr std::uint64_t kProgramMaxFileBytes = 32ull * 1024 * 1024;
// The main flash of the STM32 family, where every firmware image lies.
inline constexpr std::uint32_t kFlashBase = 0x08000000u;

// Where the run's reports go. Called on the programming thread, in the order of the run;
// the window's implementation only queues events. Done comes exactly once, last.
class IProgrammingSink {
public:
    virtual ~IProgrammingSink() = default;
    virtual void QueueStatus(const std::string& text) = 0;
    // count = number of records; index -1 starts a pass, otherwise the record just handled;
    // index == count closes the writing pass.
    virtual void QueueProgress(int index, int count) = 0;
    virtual void QueueDone(int result, const std::string& message) = 0;
};

struct ProgrammingOptions {
    SpTimings timings;
    std::chrono::milliseconds pause{100};  // each of the sequence's own three pauses
    // Opens the port by the name the window lists; the real serial port unless replaced.
    std::function<std::unique_ptr<ISerialLink>(const std::string&)> open_port = &SP::Open;
    SP::DebugLog log;
    // The main flash region: the only one a firmware file may write. Checked before the port
    // opens; once the bootloader has told the size of the speaker's flash, that is checked too.
    std::uint32_t flash_begin = kFlashBase;
    std::uint64_t flash_end = 0x10000000u;
    std::uint64_t max_file_bytes = kProgramMaxFileBytes;
    // Set by the window when the program ends. Before the erase the run stops at once (a pause,
    // a wait for the bootloader's answer to SYNC, between two exchanges); once the erase has
    // begun it writes every record (each exchange under its deadline) and leaves out only the
    // reading back. Null: never stopped.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// The flash a speaker has: [begin, end).
struct FlashRange {
    std::uint32_t begin = kFlashBase;
    std::uint64_t end = 0x10000000u;
};

// Refuses (std::runtime_error: kProgramOutsideFlash, the first such record's line, its address
// and the flash's bounds) a record that reaches outside [begin, end), so that a file can never
// write option bytes, system memory or RAM, nor flash the speaker does not have.
void CheckRecordsInFlash(const std::vector<HexRecord>& records, std::uint32_t begin, std::uint64_t end);

// Where the microcontroller of a product ID (Get ID) keeps the size of its flash in KiB, as
// two bytes, low byte first; none for a product we do not know.
std::optional<std::uint32_t> FlashSizeRegister(std::uint16_t product_id);
// The speaker's flash as its bootloader tells it (Get ID, then the size register through Read
// Memory); `fallback` when it tells nothing (an unknown product, a refused read, a size of 0).
// A time-out or a port that went away fails as usual.
FlashRange SpeakerFlash(SP& sp, const FlashRange& fallback, const SP::DebugLog& log = {});

// Reads every record back; false at the first record that differs. Progress (-1, n) first,
// then (i, n) after each record that matched. While `stop` is set it ends between two records
// with RunStopped (reading changes nothing on the speaker).
bool VerifyProgramming(IProgrammingSink& sink, SP& sp, const std::vector<HexRecord>& records,
                       const std::atomic<bool>* stop = nullptr);

// The whole run. Never throws; every outcome ends in exactly one QueueDone.
void ProgramSpeaker(IProgrammingSink& sink, const std::string& port_name, const std::string& file_path,
                    const ProgrammingOptions& options = {});
