#pragma once
// What the firmware disk asks of a drive before it copies onto it, on a thread of its own
// beside the window: the drive's file system (the mount table, udev's record and perhaps the
// device's boot sector) and whether its root already holds firmware or EQ files (a listing of
// the stick). A stick that stalls or fails holds this thread, never the window.
//
// A check cannot be cut off in the middle of a system call; a window that no longer wants its
// answer abandons it: its destructor waits at most kDriveCheckStopWait and leaves a thread
// that has not ended by then to end on its own (it holds nothing of the window or of this
// object, and changes nothing on the drive).
//
// No wxWidgets here: the answer reaches the window through the callback, which the window
// passes on through its link (ThreadToWindow).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

struct DriveCheckOutcome {
    // Told to stop before it had its answer: nothing else here holds.
    bool stopped = false;
    // "FAT32", "NTFS", "exFAT", ..., or "" when the system gives none.
    std::string file_system;
    // The root holds a firmware or an EQ file (looked for only on a FAT32 drive).
    bool has_firmware_or_eq_files = false;
};

// How long abandoning a check waits for its thread before leaving it to end on its own.
inline constexpr std::chrono::milliseconds kDriveCheckStopWait{500};

class DriveCheck {
public:
    // Called once on the check's thread, with its answer or as stopped, as its last act.
    using Done = std::function<void(const DriveCheckOutcome&)>;

    // Starts checking the drive mounted at `root` at once.
    DriveCheck(std::string root, Done done);
    // Stop(), then waits at most kDriveCheckStopWait; see above.
    ~DriveCheck();
    DriveCheck(const DriveCheck&) = delete;
    DriveCheck& operator=(const DriveCheck&) = delete;

    // Any thread: the check asks the drive nothing more once its present question returns,
    // and ends as stopped. Does not wait.
    void Stop();
    // Whether the check's thread has ended, waiting at most `wait` for it.
    bool Ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};

// How many checks' threads have not ended yet, abandoned ones included (tests: an abandoned
// check ends once its drive answers or fails). Any thread.
std::size_t DriveChecksRunning();

// True when the folder `root` directly holds a regular file that IsFirmwareOrEQFileName
// takes; false also when it cannot be listed. Blocks while the drive answers.
bool HasFirmwareOrEQFiles(const std::string& root);

// True for a root-folder file name that a speaker would take as firmware ("VN2V*.bin") or
// EQ settings ("*.oveq"), matched without regard to case as on the FAT drive; hidden names
// (leading dot) never match.
bool IsFirmwareOrEQFileName(const std::string& name);
