#pragma once
// Replacing a file so that a reader, a crash or a pulled drive sees either the old file or the
// whole new one: the bytes go to a hidden temporary file in the target's folder, are flushed,
// and the temporary is renamed over the target, after which the folder is flushed too. Until
// the rename the old file is untouched; on any failure the temporary is removed. No
// wxWidgets here.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// What went wrong, with the target's path and the system's reason in the message.
class AtomicFileError : public std::runtime_error {
public:
    AtomicFileError(const std::string& what, int error) : std::runtime_error(what), error(error) {}
    // The errno value behind the failure (0 when the system gave none).
    int Errno() const { return error; }

private:
    int error;
};

// A replacement of one file in progress. Write what the file should hold, then Commit; a
// replacement that is destroyed uncommitted leaves the target as it was and no temporary
// behind. A symbolic link as target is followed, also one whose file does not exist yet: the
// file it points to is written, the link stays. The new file keeps the permissions of the one it replaces (a
// new one gets the usual 0666 less the umask). The temporary's name starts with a dot, so listings that leave
// out hidden files never show it; it holds the target's name, cut where the whole would exceed the
// longest name the folder takes. Throws AtomicFileError.
class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes to the new contents.
    void Write(std::string_view bytes);
    // Appends what can be read from an open file descriptor until its end.
    void CopyFrom(int source_fd);
    // Flushes what was written so far to the drive (a long copy flushes as it goes, so that
    // neither its end nor a stop waits for all of it at once).
    void Flush();
    // Flushes, renames over the target and flushes the folder. After a failure before the
    // rename the target is untouched; a folder that cannot be flushed after it is reported
    // too (the new file is in place then, but may not survive a pulled drive).
    void Commit();

    // The file being replaced (after following a symbolic link).
    const std::filesystem::path& Target() const { return target; }
    // The temporary holding the new contents until Commit.
    const std::filesystem::path& TemporaryPath() const { return temporary; }

private:
    [[noreturn]] void Fail(const std::string& reason, int error);
    void Discard();

    std::filesystem::path target;
    std::filesystem::path temporary;
    int fd = -1;
    bool committed = false;
};

// The file a replacement of `target` writes: the file at the end of a chain of symbolic links,
// also when it does not exist yet (a dangling link); `target` itself when it is no link. Throws
// AtomicFileError for a link that cannot be read or a loop.
std::filesystem::path ReplacedFile(const std::filesystem::path& target);

// Replaces the file at `target` with `bytes` in one step (see AtomicFile).
void ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporaries that replacements of `target` left behind when their process ended
// between writing and renaming (a crash, a power cut): regular files beside the target, and
// beside the file a symbolic link as target ends at, named as AtomicFile names them. Only for a
// file that nothing else is replacing meanwhile (a program that knows it runs alone). Returns
// how many it removed; what cannot be removed stays, silently.
std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& target);
// The same for every target in `folder` whose file name `which` accepts (a drive's root, where
// any firmware copy may have been cut short).
std::size_t RemoveLeftoverTemporariesIn(const std::filesystem::path& folder,
                                        const std::function<bool(const std::string& target_name)>& which);
