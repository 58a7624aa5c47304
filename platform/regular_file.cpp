#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string ReasonOf(int error) {
    return std::generic_category().message(error);
}

}  // namespace

RegularFile::RegularFile(const std::string& path_, std::uintmax_t max_size) : path(path_) {
    // Without O_NONBLOCK a FIFO's open waits for a writer; a regular file ignores the flag.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw RegularFileError(RegularFileError::Kind::CannotOpen, path + ": " + ReasonOf(error), error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw RegularFileError(RegularFileError::Kind::CannotOpen, path + ": " + ReasonOf(error), error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RegularFileError(RegularFileError::Kind::NotRegular, path + ": not a regular file");
    }
    size = static_cast<std::uintmax_t>(st.st_size);
    if (size > max_size) {
        ::close(fd);
        throw RegularFileError(
            RegularFileError::Kind::TooLarge,
            path + ": " + std::to_string(size) + " bytes, more than " + std::to_string(max_size), 0, size);
    }
}

RegularFile::~RegularFile() {
    if (fd >= 0)
        ::close(fd);
}

std::string RegularFile::ReadAll() {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    for (;;) {
        // One byte more than the size: a file that grew since it was opened is told apart.
        char extra = 0;
        char* into = have < bytes.size() ? bytes.data() + have : &extra;
        const std::size_t want = have < bytes.size() ? bytes.size() - have : 1;
        const ssize_t n = ::pread(fd, into, want, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            throw RegularFileError(RegularFileError::Kind::ReadFailed, path + ": " + ReasonOf(error), error);
        }
        if (n == 0) {
            if (have == bytes.size())
                return bytes;
            throw RegularFileError(RegularFileError::Kind::Changed,
                                   path + ": it became shorter while it was read", 0, have);
        }
        if (have == bytes.size())
            throw RegularFileError(RegularFileError::Kind::Changed, path + ": it grew while it was read", 0,
                                   have + static_cast<std::size_t>(n));
        have += static_cast<std::size_t>(n);
    }
}

std::string ReadRegularFile(const std::string& path, std::uintmax_t max_size) {
    return RegularFile(path, max_size).ReadAll();
}
