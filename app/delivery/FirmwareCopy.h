#pragma once
// The copy of a firmware file onto a USB drive, on a thread of its own beside the window that
// asked for it: a file of hundreds of megabytes, or a drive that is slow or goes away, never
// holds the window. The bytes go to a hidden temporary beside the destination (AtomicFile),
// are flushed as they go and renamed into place at the end; the old firmware and EQ files of
// the root are cleared, when asked, only once the copy is whole.
//
// A copy can be stopped from any thread at any moment and removes its temporary then; nothing
// that stops it waits on the file for longer than a bound (StopWait): a copy stuck in a write
// to a drive that hangs finishes its stop on its own thread. A temporary that a copy could not
// remove (the program killed meanwhile) is removed by the next copy onto that drive.
//
// No wxWidgets here: the result reaches the window through the callback, which the window
// passes on through its link (ThreadToWindow).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct FirmwareCopyRequest {
    std::string source;       // the firmware file (UTF-8 path)
    std::string destination;  // its place in the drive's root
    std::string root;         // the drive's root folder
    // Clears the root's firmware and EQ files (CleanupRootDir) before the copy takes its place.
    bool clean_root = false;
};

struct FirmwareCopyOutcome {
    enum class Result {
        copied,
        stopped,         // told to stop; the drive is as it was
        source_failed,   // the firmware file could not be opened or read
        drive_removed,   // the drive went away during the copy
        drive_full,      // no room left on the drive
        write_failed,    // the drive refused the file (write-protected, no access, ...)
        cleanup_failed,  // old files could not be deleted; nothing was copied
    };
    Result result = Result::stopped;
    std::string reason;                      // the system's words, when it gave any
    std::vector<std::string> cleanup_lines;  // for cleanup_failed: one line per file not deleted
};

// Largest firmware file a copy takes: what one file on FAT32 can hold.
inline constexpr std::uint64_t kFirmwareCopyMaxBytes = 0xFFFFFFFFull;
// How long stopping a copy waits for its thread before leaving it to end on its own.
inline constexpr std::chrono::milliseconds kFirmwareCopyStopWait{1500};

class FirmwareCopy {
public:
    // Called once on the copy's thread when it has ended (the temporary removed or renamed).
    using Done = std::function<void(const FirmwareCopyOutcome&)>;

    // Starts the copy at once.
    FirmwareCopy(FirmwareCopyRequest request, Done done);
    // Stop(), then waits at most kFirmwareCopyStopWait; a thread that has not ended by then is
    // left to end on its own (it holds nothing of this object).
    ~FirmwareCopy();
    FirmwareCopy(const FirmwareCopy&) = delete;
    FirmwareCopy& operator=(const FirmwareCopy&) = delete;

    // Any thread: the copy stops at its next chunk and removes its temporary. Does not wait.
    void Stop();
    // Whether the copy's thread has ended, waiting at most `wait` for it.
    bool Ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
    // Bytes copied so far, of Total() (0 until the source is open).
    std::uint64_t Copied() const;
    std::uint64_t Total() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};

// Every copy of the process is told to stop; waits at most kFirmwareCopyStopWait for them all
// (their temporaries removed). For an ending that may make no toolkit call (the display gone)
// and for a window that ends while a copy may still be finishing. Any thread.
void StopFirmwareDiskCopies();

// Tests: a pause after each chunk of a copy (a slow drive), so that a copy lasts long enough
// to be watched. Zero by default.
void SetFirmwareCopyChunkPause(std::chrono::milliseconds pause);
