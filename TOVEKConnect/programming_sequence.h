#pragma once
// One firmware programming run of a TOVEK speaker: read the HEX file, start the bootloader,
// remove the write protection, erase, write every record and read every record back. The
// run reports only through a sink; the TOVEK window's sink queues its FWPgm events, so the
// window's programming thread is no more than
//     pgm_thread = std::thread([link, port, path] { WindowSink sink(link); ProgramSpeaker(sink, port, path);
//     });
// with port and path as UTF-8 texts, and the window joins the thread on the done event.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
};

inline constexpr const char* kProgramStatusLoading = "Loading firmware file";
inline constexpr const char* kProgramStatusConnecting = "Connecting to speaker";
inline constexpr const char* kProgramStatusErasing = "Erasing memory";
inline constexpr const char* kProgramStatusProgramming = "Programming";
inline constexpr const char* kProgramStatusVerifying = "Verifying";
inline constexpr const char* kProgramStatusComplete = "Complete";
inline constexpr const char* kProgramStatusVerifyFailed = "Verification failed.";
inline constexpr const char* kProgramStatusError = "Error";

inline constexpr const char* kProgramMessageSuccess = "Programming successful!";
inline constexpr const char* kProgramMessageNoFile = "Unable to open file ";  // + path
inline constexpr const char* kProgramMessageVerifyFailed = "Unable to verify programming. Please retry.";
inline constexpr const char* kProgramMessageError = "Programming error: ";  // + what()
inline constexpr const char* kProgramOutsideFlash =
    "The specified file holds data outside the speaker's flash memory.";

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
    // The main flash: the only region a firmware file may write.
    std::uint32_t flash_begin = 0x08000000u;
    std::uint64_t flash_end = 0x10000000u;
};

// Refuses (std::runtime_error kProgramOutsideFlash) a record that reaches outside
// [begin, end), so that a file can never write option bytes, system memory or RAM.
void CheckRecordsInFlash(const std::vector<HexRecord>& records, std::uint32_t begin, std::uint64_t end);

// Reads every record back; false at the first record that differs. Progress (-1, n) first,
// then (i, n) after each record that matched.
bool VerifyProgramming(IProgrammingSink& sink, SP& sp, const std::vector<HexRecord>& records);

// The whole run. Never throws; every outcome ends in exactly one QueueDone.
void ProgramSpeaker(IProgrammingSink& sink, const std::string& port_name, const std::string& file_path,
                    const ProgrammingOptions& options = {});
