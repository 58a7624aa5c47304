/*
 * Runs each firmware copy on its own worker thread: RunCopy clears leftover temporaries from the
 * drive root, opens the source within the FAT32 size bound, writes it in chunks into an
 * AtomicFile, flushes as it goes, optionally cleans the root and then commits. Each FirmwareCopy
 * registers its shared State in a process-wide set, so StopFirmwareDiskCopies can raise every stop
 * flag and wait for all copies together. The thread holds its own reference to State, so a copy
 * left to end on its own keeps its State alive until the thread finishes.
 */
#include "app/delivery/FirmwareCopy.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "QVRConnect/DebugLog.h"
#include "app/delivery/ThreadEnd.h"
#include "app/delivery/fstype.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

// Shared between the object and its thread: the thread reads `stop` before each chunk and after
// the last flush, and Copied/Total read the counters from any thread.
struct FirmwareCopy::State {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> copied{0};
    std::atomic<std::uint64_t> total{0};
    ThreadEnd end;
};

namespace {

using Result = FirmwareCopyOutcome::Result;
using State = FirmwareCopy::State;

// With 1 MiB chunks, kFlushEvery is 8 MiB, so a steady copy flushes after every eighth full chunk.
constexpr std::size_t kChunk = 1024 * 1024;
// Flushed every so often: the last flush (and a stop in the middle) then waits for little.
constexpr std::uint64_t kFlushEvery = 8 * kChunk;

// One pause for the whole process, read anew after every chunk of every copy.
std::atomic<long long> chunk_pause_ms{0};

// Every copy running, for StopFirmwareDiskCopies. Never destroyed: a copy left to end on its
// own may still come by while the program's statics go.
struct Running {
    std::mutex mutex;
    std::set<std::shared_ptr<State>> copies;
};
Running& RunningCopies() {
    static Running* running = new Running;
    return *running;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A temporary of a file that a firmware copy or an EQ export leaves on a drive's root.
bool IsDriveFileName(const std::string& name, const std::string& destination_name) {
    const std::string lower = LowerCase(name);
    // Matches the exact destination name, or any name ending in ".bin" or ".oveq" in any case:
    // "VN2V.BIN" lowers to "vn2v.bin" and matches.
    return name == destination_name || lower.ends_with(".bin") || lower.ends_with(".oveq");
}

// What a failure to write the drive means to the user.
Result DestinationResult(int error, const std::string& root) {
    // Full-drive errors are checked first; then a device error, or a root that is no longer a
    // directory, counts as removal. EROFS on a root that is still present therefore gives
    // write_failed.
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return Result::drive_full;
    std::error_code ec;
    if (error == EIO || error == ENODEV || error == ENXIO || error == ESTALE || !fs::is_directory(root, ec))
        return Result::drive_removed;
    return Result::write_failed;
}

FirmwareCopyOutcome CopyOutcome(Result result, std::string reason = {}) {
    FirmwareCopyOutcome outcome;
    outcome.result = result;
    outcome.reason = std::move(reason);
    return outcome;
}

FirmwareCopyOutcome RunCopy(const FirmwareCopyRequest& request, State& state) {
    // What a copy cut short (the program killed mid-way) left here before.
    const std::string destination_name = fs::path(request.destination).filename().string();
    const std::size_t leftovers = RemoveLeftoverTemporariesIn(
        request.root, [&](const std::string& name) { return IsDriveFileName(name, destination_name); });
    if (leftovers > 0)
        QVR_LOG_DEBUG("Removed " + std::to_string(leftovers) + " temporary files left on " + request.root);

    std::optional<RegularFile> source;
    try {
        // A source that cannot be opened returns before any temporary exists on the drive.
        source.emplace(request.source, kFirmwareCopyMaxBytes);
    } catch (const RegularFileError& e) {
        return CopyOutcome(Result::source_failed, e.what());
    }
    // Set before the loop so progress shows against the real size; it stays 0 when the open fails.
    state.total = source->Size();
    std::optional<AtomicFile> staged;
    try {
        staged.emplace(request.destination);
        std::vector<char> buffer(kChunk);
        std::uint64_t unflushed = 0;
        for (;;) {
            // Checked once per chunk, so a stop waits for at most one read and one write.
            if (state.stop)
                return CopyOutcome(Result::stopped);  // `staged` goes and takes its temporary along
            std::size_t n = 0;
            try {
                n = source->Read(buffer.data(), buffer.size());
            } catch (const RegularFileError& e) {
                return CopyOutcome(Result::source_failed, e.what());
            }
            if (n == 0)
                break;
            staged->Write(std::string_view(buffer.data(), n));
            state.copied += n;
            unflushed += n;
            // A short read adds fewer bytes, so the flush comes after the 8 MiB mark is reached,
            // not exactly at it.
            if (unflushed >= kFlushEvery) {
                staged->Flush();
                unflushed = 0;
            }
            if (const long long pause = chunk_pause_ms.load(); pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        staged->Flush();
        // Checked again after the final flush, so a stop that arrives during it still deletes
        // nothing from the root and commits nothing.
        if (state.stop)
            return CopyOutcome(Result::stopped);
        if (request.clean_root) {
            std::vector<std::string> lines;
            // Runs before Commit, so on failure the staged file is dropped uncommitted, which is
            // why cleanup_failed means nothing was copied.
            if (!CleanupRootDir(request.root, &lines)) {
                FirmwareCopyOutcome outcome = CopyOutcome(Result::cleanup_failed);
                outcome.cleanup_lines = std::move(lines);
                return outcome;
            }
        }
        staged->Commit();
    } catch (const AtomicFileError& e) {
        QVR_LOG_DEBUG(e.what());
        return CopyOutcome(DestinationResult(e.Errno(), request.root),
                           std::generic_category().message(e.Errno()));
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(e.what());
        return CopyOutcome(Result::write_failed, e.what());
    }
    return CopyOutcome(Result::copied);
}

}  // namespace

FirmwareCopy::FirmwareCopy(FirmwareCopyRequest request, Done done) : state(std::make_shared<State>()) {
    {
        std::lock_guard lock(RunningCopies().mutex);
        RunningCopies().copies.insert(state);
    }
    try {
        // The lambda holds its own shared_ptr to State, so the State outlives this object when the
        // destructor leaves the thread behind.
        worker = std::thread([state = state, request = std::move(request), done = std::move(done)] {
            FirmwareCopyOutcome outcome;
            try {
                outcome = RunCopy(request, *state);
            } catch (const std::exception& e) {
                outcome = CopyOutcome(Result::write_failed, e.what());
            }
            {
                std::lock_guard lock(RunningCopies().mutex);
                RunningCopies().copies.erase(state);
            }
            if (done) {
                try {
                    done(outcome);
                } catch (...) {
                    // The window's link only posts; nothing to do about a failure here.
                }
            }
            // Marked last, so Ended() and the stop waits report true only after the callback has
            // returned.
            state->end.Mark();
        });
    } catch (...) {
        // If the thread cannot be created, the copy is taken out of the set so that the set holds
        // no copy that never runs.
        std::lock_guard lock(RunningCopies().mutex);
        RunningCopies().copies.erase(state);
        throw;
    }
}

FirmwareCopy::~FirmwareCopy() {
    Stop();
    state->end.JoinOrLeave(worker, kFirmwareCopyStopWait,
                           "The firmware copy is still stopping; it ends on its own");
}

void FirmwareCopy::Stop() {
    state->stop = true;
}

bool FirmwareCopy::Ended(std::chrono::milliseconds wait) const {
    return state->end.WaitFor(wait);
}

std::uint64_t FirmwareCopy::Copied() const {
    return state->copied.load();
}

std::uint64_t FirmwareCopy::Total() const {
    return state->total.load();
}

void StopFirmwareDiskCopies() {
    // The set is copied under the lock and the waiting is done without it, because ending threads
    // take the same mutex to unregister.
    std::set<std::shared_ptr<State>> copies;
    {
        std::lock_guard lock(RunningCopies().mutex);
        copies = RunningCopies().copies;
    }
    for (const auto& copy : copies)
        copy->stop = true;
    // All copies share one deadline, so the whole wait stays within kFirmwareCopyStopWait however
    // many copies run.
    const auto deadline = std::chrono::steady_clock::now() + kFirmwareCopyStopWait;
    for (const auto& copy : copies)
        if (!copy->end.WaitUntil(deadline))
            QVR_LOG_DEBUG("A firmware copy is still stopping; it ends on its own");
}

void SetFirmwareCopyChunkPause(std::chrono::milliseconds pause) {
    chunk_pause_ms = pause.count();
}
