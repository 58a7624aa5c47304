/*
 * Checks a drive root on a worker thread: it reads the file system's name, looks for firmware or
 * EQ files only on FAT32, and hands the outcome to the done callback on that thread. The stop flag
 * and the end marker live in a State shared with the thread, so they outlive the DriveCheck object
 * if the thread does. A process-wide counter holds how many checks have started and not yet
 * finished. Destruction sets the stop flag and passes the thread to ThreadEnd's JoinOrLeave with
 * kDriveCheckStopWait.
 */
#include "app/delivery/DriveCheck.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>

#include "QVRConnect/DebugLog.h"
#include "app/delivery/ThreadEnd.h"
#include "app/delivery/fstype.h"

namespace fs = std::filesystem;

struct DriveCheck::State {
    std::atomic<bool> stop{false};
    ThreadEnd end;
};

namespace {

// Raised before the thread starts, lowered by the thread after its callback returns, or at once
// when the thread cannot start.
std::atomic<std::size_t> running_checks{0};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

DriveCheckOutcome Stopped() {
    DriveCheckOutcome outcome;
    outcome.stopped = true;
    return outcome;
}

// A drive that is refused for its file system is not listed.
DriveCheckOutcome RunCheck(const std::string& root, const DriveCheck::State& state) {
    DriveCheckOutcome outcome;
    outcome.file_system = GetFileSystemName(root);
    // Stop is seen only between steps: a slow file system query still runs to its end, and its
    // result is then dropped.
    if (state.stop)
        return Stopped();
    if (outcome.file_system == "FAT32")
        outcome.has_firmware_or_eq_files = HasFirmwareOrEQFiles(root);
    if (state.stop)
        return Stopped();
    return outcome;
}

}  // namespace

bool IsFirmwareOrEQFileName(const std::string& name) {
    if (name.empty() || name[0] == '.')
        return false;
    const std::string lower = Lower(name);
    // Needs at least one character before ".oveq"; "vn2v.bin" at 8 characters is the shortest
    // firmware name.
    if (lower.size() > 5 && lower.ends_with(".oveq"))
        return true;
    return lower.size() >= 8 && lower.starts_with("vn2v") && lower.ends_with(".bin");
}

bool HasFirmwareOrEQFiles(const std::string& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A failure to open or advance the listing ends it with false; an entry whose status fails is
    // treated as not a regular file, and symlinks are not followed.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (it->symlink_status(status_ec).type() == fs::file_type::regular &&
            IsFirmwareOrEQFileName(it->path().filename().string()))
            return true;
    }
    return false;
}

std::size_t DriveChecksRunning() {
    return running_checks.load();
}

DriveCheck::DriveCheck(std::string root, Done done) : state(std::make_shared<State>()) {
    ++running_checks;
    try {
        worker = std::thread([state = state, root = std::move(root), done = std::move(done)] {
            DriveCheckOutcome outcome;
            try {
                outcome = RunCheck(root, *state);
            } catch (const std::exception& e) {
                // A drive that cannot be looked at is one whose file system is not known.
                QVR_LOG_DEBUG(std::string("Checking the drive failed: ") + e.what());
                // A stop asked for before the failure still reports the run as stopped.
                outcome = state->stop ? Stopped() : DriveCheckOutcome{};
            }
            if (done) {
                try {
                    done(outcome);
                } catch (...) {
                    // The window's link only posts; nothing to do about a failure here.
                }
            }
            --running_checks;
            state->end.Mark();
        });
    } catch (...) {
        --running_checks;
        throw;
    }
}

DriveCheck::~DriveCheck() {
    Stop();
    state->end.JoinOrLeave(worker, kDriveCheckStopWait,
                           "The drive does not answer; its check is left to end on its own");
}

void DriveCheck::Stop() {
    state->stop = true;
}

bool DriveCheck::Ended(std::chrono::milliseconds wait) const {
    return state->end.WaitFor(wait);
}
