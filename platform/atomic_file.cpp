#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

const std::string kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryUniquePart = 6;  // mkostemp's XXXXXX

// The longest name the target's folder takes, in bytes.
std::size_t NameLimit(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// "." + the target's name + ".tmp-", the name cut (at a character's start) so that the
// temporary's whole name stays within what the folder takes: a name the file system takes is
// never refused for its temporary's sake.
std::string TemporaryPrefix(const fs::path& target) {
    std::string name = target.filename().string();
    const std::size_t added = 1 + kTemporaryMark.size() + kTemporaryUniquePart;
    const std::size_t limit = NameLimit(target);
    if (name.size() + added > limit) {
        std::size_t keep = limit > added ? limit - added : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    return "." + name + kTemporaryMark;
}

bool IsTemporaryOf(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTemporaryUniquePart || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::size_t RemoveTemporariesIn(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = TemporaryPrefix(target);
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& found = it->path();
        std::error_code type_ec;
        if (!IsTemporaryOf(found.filename().string(), prefix) ||
            !fs::is_regular_file(fs::symlink_status(found, type_ec)))
            continue;
        std::error_code remove_ec;
        if (fs::remove(found, remove_ec))
            ++removed;
    }
    return removed;
}

}  // namespace

// A relative link is read from the folder that holds it. The kernel's own limit on a chain is
// kept, so a loop fails here rather than later.
fs::path ReplacedFile(const fs::path& path) {
    constexpr int max_links = 40;
    fs::path at = path;
    for (int followed = 0; followed <= max_links; ++followed) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec))
            return at;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec)
            throw AtomicFileError(
                "Unable to replace " + path.string() + ": the link cannot be read (" + ec.message() + ")",
                ec.value());
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    throw AtomicFileError("Unable to replace " + path.string() + ": " + ErrnoText(ELOOP), ELOOP);
}

AtomicFile::AtomicFile(const fs::path& requested) : target(ReplacedFile(requested)) {
    if (target.filename().empty())
        Fail("not a file name", EISDIR);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (folder / (TemporaryPrefix(target) + std::string(kTemporaryUniquePart, 'X'))).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        Fail("no temporary file could be created", errno);
    temporary = name;
    // mkostemp makes the file private; give it what the file it replaces had, or what a new
    // file would get.
    struct stat old_stat {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old_stat) == 0) {
        mode = old_stat.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // File systems without permissions (FAT) refuse or ignore this; the contents matter more.
    (void)::fchmod(fd, mode);
}

AtomicFile::~AtomicFile() {
    if (!committed)
        Discard();
}

void AtomicFile::Discard() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

void AtomicFile::Fail(const std::string& reason, int error) {
    Discard();
    std::string text = "Unable to replace " + target.string() + ": " + reason;
    if (error != 0)
        text += " (" + ErrnoText(error) + ")";
    throw AtomicFileError(text, error);
}

void AtomicFile::Write(std::string_view bytes) {
    if (fd < 0)
        Fail("the file is no longer open", EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("the new contents could not be written", n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFile::CopyFrom(int source_fd) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(source_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("the source could not be read", errno);
        if (n == 0)
            return;
        Write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

void AtomicFile::Flush() {
    if (fd < 0)
        Fail("the file is no longer open", EBADF);
    if (::fdatasync(fd) != 0)
        Fail("the new contents could not be flushed", errno);
}

void AtomicFile::Commit() {
    if (committed || fd < 0)
        Fail("the file is no longer open", EBADF);
    if (::fsync(fd) != 0)
        Fail("the new contents could not be flushed", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        Fail("the new contents could not be flushed", errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        Fail("the new file could not take the old one's place", errno);
    committed = true;
    temporary.clear();
    // The rename lives in the folder: flush it, or a drive pulled now may not show it. Some
    // file systems cannot flush a folder (EINVAL); their rename is as durable as it gets.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return;
    const int synced = ::fsync(folder_fd);
    const int error = errno;
    ::close(folder_fd);
    if (synced != 0 && error != EINVAL)
        throw AtomicFileError("Unable to replace " + target.string() + ": the folder could not be flushed (" +
                                  ErrnoText(error) + ")",
                              error);
}

void ReplaceFileAtomically(const fs::path& target, std::string_view bytes) {
    AtomicFile file(target);
    file.Write(bytes);
    file.Commit();
}

std::size_t RemoveLeftoverTemporaries(const fs::path& target) {
    std::size_t removed = RemoveTemporariesIn(target);
    // Through a link the temporaries are made beside the file it ends at.
    try {
        const fs::path resolved = ReplacedFile(target);
        if (resolved != target)
            removed += RemoveTemporariesIn(resolved);
    } catch (const AtomicFileError&) {
        // A link that cannot be followed has no temporaries beside its file.
    }
    return removed;
}

std::size_t RemoveLeftoverTemporariesIn(const fs::path& folder,
                                        const std::function<bool(const std::string& target_name)>& which) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t mark = name.rfind(kTemporaryMark);
        if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2)
            continue;
        const std::string target = name.substr(1, mark - 1);
        std::error_code type_ec;
        if (!IsTemporaryOf(name, TemporaryPrefix(folder / target)) || !which(target) ||
            !fs::is_regular_file(fs::symlink_status(it->path(), type_ec)))
            continue;
        std::error_code remove_ec;
        if (fs::remove(it->path(), remove_ec))
            ++removed;
    }
    return removed;
}
