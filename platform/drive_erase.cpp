/*
 * Empties folders on a drive, lists their visible entries and deletes a drive root's cleanup
 * files. EraseFolder opens the folder without following links and refuses the system root.
 * EraseContents then walks it through open descriptors, staying on the folder's device, and
 * appends every failure to one error list. Entries whose names start with a dot, and FAT entries
 * with the hidden attribute, are neither listed nor removed.
 */
#include "platform/drive_erase.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/removable_drives.h"

namespace {

// Owns one descriptor and closes it on scope exit, so every early return in the walk leaves none
// open. A negative value stands for a failed open.
class Fd {
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

// Linux lists FAT's hidden entries like any other; the driver tells the attribute. Asked of
// plain files and folders only (opening anything else may have side effects).
bool FatHiddenAt(int dir_fd, const char* name) {
    // When the open or the ioctl fails, the entry counts as not hidden.
    Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    __u32 attributes = 0;
    return ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & ATTR_HIDDEN) != 0;
}

// The visible names of an open folder in the folder's own order.
std::vector<std::string> ReadVisibleEntries(int dir_fd, std::size_t limit, const std::string& skip) {
    std::vector<std::string> names;
    // fdopendir hands the descriptor to closedir, so a duplicate is used and dir_fd stays open.
    // The duplicate shares the file offset, hence the rewinddir below.
    const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    // EraseContents passes the largest size_t, so it gets every entry.
    while (names.size() < limit) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        // The dot test also drops "." and "..". `skip` leaves out one exact name.
        if (name.empty() || name[0] == '.' || name == skip)
            continue;
        struct stat st {};
        // A failed fstatat keeps the entry in the list.
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && FatHiddenAt(dir_fd, entry->d_name))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

int OpenFolderNoFollow(int at_fd, const char* name) {
    return ::openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties an open folder of `device`; `folder` is its name with a trailing separator, for
// the log. Returns false when anything visible stayed.
bool EraseContents(int dir_fd, const std::string& folder, dev_t device, std::vector<std::string>& errors) {
    bool ok = true;
    // Hidden entries are never listed, so they stay. A folder that still holds them then fails its
    // removal below.
    for (const std::string& name : ReadVisibleEntries(dir_fd, static_cast<std::size_t>(-1), std::string())) {
        const std::string full = folder + name;
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone meanwhile
            errors.push_back("Could not remove file \"" + full + "\"");
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Files, and symbolic links as links: the target is never touched.
            if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
                const int error = errno;
                errors.push_back("Could not remove file \"" + full + "\"");
                errors.push_back("can't remove file '" + full + "' (error " + std::to_string(error) + ": " +
                                 std::strerror(error) + ")");
                ok = false;
            }
            continue;
        }
        const std::string sub_folder = full + "/";
        // The folder is reopened without following links and checked again with fstat. An entry
        // swapped for a link after the fstatat above is therefore not entered.
        Fd sub(OpenFolderNoFollow(dir_fd, name.c_str()));
        struct stat sub_st {};
        if (!sub.valid() || ::fstat(sub.get(), &sub_st) != 0 || !S_ISDIR(sub_st.st_mode)) {
            errors.push_back("Could not remove directory " + sub_folder);
            ok = false;
            continue;
        }
        if (sub_st.st_dev != device) {
            // Another file system mounted inside the drive is not the drive's to erase.
            errors.push_back("Could not remove directory " + sub_folder);
            ok = false;
            continue;
        }
        // The walk descends through the open descriptor rather than a path. The folder's removal
        // is still tried after a partial failure, and it fails while anything is left inside.
        if (!EraseContents(sub.get(), sub_folder, device, errors))
            ok = false;
        if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) {
            errors.push_back("Could not remove directory " + sub_folder);
            ok = false;
        }
    }
    return ok;
}

// A mount point's parent lies on another device. At a file system's root, ".." is the folder
// itself, so a matching inode also counts.
bool IsMountPoint(const std::string& path, const struct stat& st) {
    struct stat parent {};
    if (::stat((path + "/..").c_str(), &parent) != 0)
        return true;  // cannot tell: treat as one, so it is never removed
    return parent.st_dev != st.st_dev || parent.st_ino == st.st_ino;
}

}  // namespace

std::optional<std::vector<std::string>> ListVisibleEntries(const std::string& folder, std::size_t limit,
                                                           const std::string& skip) {
    Fd fd(folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return ReadVisibleEntries(fd.get(), limit, skip);
}

FolderErase EraseFolder(const std::string& path, bool remove_folder) {
    FolderErase result;
    std::vector<std::string>& errors = result.errors;
    // O_NOFOLLOW means a path that is itself a symbolic link gets no descriptor and is reported as
    // not existing.
    Fd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        errors.push_back(path + " does not exist.  Could not remove directory.");
        return result;
    }
    // `path` is not empty here, because an empty path gave no descriptor above.
    const std::string folder = path.back() == '/' ? path : path + "/";
    struct stat root {};
    if (::stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino) {
        errors.push_back("Could not remove directory " + folder);
        return result;
    }
    const bool contents_ok = EraseContents(fd.get(), folder, st.st_dev, errors);
    if (remove_folder) {
        // The folder itself goes only when it is no mount point. Its failure leaves `complete`
        // false even when all contents went.
        if (IsMountPoint(path, st) || ::rmdir(path.c_str()) != 0) {
            errors.push_back("Could not remove directory " + folder);
            return result;
        }
    }
    result.complete = contents_ok;
    return result;
}

// False when the root could not be listed. True for a listed root with no files.
bool RootCleanup::Complete() const {
    if (!listed)
        return false;
    for (const RootCleanupOutcome& outcome : outcomes)
        if (!outcome.deleted)
            return false;
    return true;
}

RootCleanup RemoveRootCleanupFiles(const std::string& root) {
    RootCleanup result;
    if (root.empty()) {
        result.error = "no drive";
        return result;
    }
    const RootCleanupFiles found = ListRootCleanupFiles(root);
    result.listed = found.listed;
    result.error = found.error;
    if (!found.listed)
        return result;
    for (const auto& file : found.files) {
        RootCleanupOutcome outcome;
        outcome.file = file;
        std::error_code ec;
        // remove returns false, with no error, for a file that is already gone. That case gets the
        // reason "it is gone" below.
        outcome.deleted = std::filesystem::remove(file, ec) && !ec;
        if (!outcome.deleted)
            outcome.reason = ec ? ec.message() : std::string("it is gone");
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}
