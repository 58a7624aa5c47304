#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string SystemReason(int error) {
    return std::generic_category().message(error);
}

using Kind = RegularFileError::Kind;

[[noreturn]] void Refuse(unsigned mode) {
    throw RegularFileError(Kind::NotRegular, "it is " + NonRegularFileKind(mode) + ", not a regular file");
}

[[noreturn]] void Fail(Kind kind, int error) {
    throw RegularFileError(kind, SystemReason(error), error);
}

}  // namespace

std::string NonRegularFileKind(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO (named pipe)";
        case S_IFCHR:
        case S_IFBLK:
            return "a device";
        case S_IFSOCK:
            return "a socket";
        default:
            return "not a file";
    }
}

std::string ByteBoundText(std::uintmax_t bytes) {
    constexpr std::uintmax_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes >= gib && bytes % gib == 0)
        return std::to_string(bytes / gib) + " GiB";
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

RegularFile::RegularFile(const std::string& path, std::uintmax_t max_bytes) {
    // Looked at before it is opened: opening a FIFO, a terminal or a serial port can wait or
    // act (a serial port's open raises its modem lines).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        Fail(Kind::CannotOpen, errno);
    if (!S_ISREG(info.st_mode))
        Refuse(info.st_mode);
    // The path may have been replaced since: the open does not wait, and what it opened is
    // what counts.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail(Kind::CannotOpen, errno);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(Kind::CannotOpen, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        Refuse(info.st_mode);
    }
    size = static_cast<std::uintmax_t>(info.st_size);
    if (size > max_bytes) {
        ::close(fd);
        throw RegularFileError(Kind::TooLarge, "it is larger than " + ByteBoundText(max_bytes), 0, size);
    }
}

RegularFile::~RegularFile() {
    if (fd >= 0)
        ::close(fd);
}

std::size_t RegularFile::Read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        Fail(Kind::ReadFailed, errno);
    }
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
        if (n < 0)
            Fail(Kind::ReadFailed, errno);
        if (n == 0) {
            if (have == bytes.size())
                return bytes;
            throw RegularFileError(Kind::Changed, "it became shorter while it was read", 0, have);
        }
        if (have == bytes.size())
            throw RegularFileError(Kind::Changed, "it grew while it was read", 0,
                                   have + static_cast<std::size_t>(n));
        have += static_cast<std::size_t>(n);
    }
}

std::string ReadRegularFile(const std::string& path, std::uintmax_t max_bytes) {
    return RegularFile(path, max_bytes).ReadAll();
}

RegularFileStream::RegularFileStream(const std::string& path, std::uintmax_t max_bytes)
    : std::istream(nullptr), file(path, max_bytes), buffer(file) {
    rdbuf(&buffer);
    // A read that fails must not look like the end of the file to the reader: the
    // RegularFileError leaves the reading call.
    exceptions(std::ios::badbit);
}

RegularFileStream::~RegularFileStream() = default;

RegularFileStream::Buffer::int_type RegularFileStream::Buffer::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    std::size_t n = 0;
    try {
        n = file.Read(data, sizeof data);
    } catch (const RegularFileError& e) {
        // The stream turns this into badbit; the reader tells the reason.
        error = e.what();
        throw;
    }
    if (n == 0)
        return traits_type::eof();
    setg(data, data, data + n);
    return traits_type::to_int_type(*gptr());
}
