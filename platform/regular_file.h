#pragma once
// A file the user named as input (a firmware image): only a regular file is taken, and neither
// the open nor a read can wait forever. A FIFO without a writer, a terminal or another device
// would block an open or a read for as long as its other end likes (and opening a serial port
// resets what hangs on it), so such a path is refused from its status before anything opens it;
// the open itself does not wait (O_NONBLOCK), and what it opened is checked once more. A size
// bound keeps a wrong file of gigabytes from being read at all. A regular file on a file system
// that stops answering (a stalled network share, a stick pulled) can still hold a read: a caller
// that must not wait reads on a thread it can leave behind. No wxWidgets here.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>

// Why the file is not taken: its kind, and in what() words for a message after the path ("No
// such file or directory", "it is a FIFO (named pipe), not a regular file", "it is larger than
// 32 MiB").
class RegularFileError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,  // missing, no permission (errno)
        NotRegular,  // a FIFO, a device, a socket, a folder
        TooLarge,    // more bytes than the bound
        ReadFailed,  // the system refused a read (errno): a drive that went away
        Changed,     // it grew or shrank while it was read whole
    };
    RegularFileError(Kind kind, const std::string& reason, int error = 0, std::uintmax_t size = 0)
        : std::runtime_error(reason), kind(kind), error(error), size(size) {}
    Kind What() const { return kind; }
    // The errno value behind it (0 when the file was refused for what it is).
    int Errno() const { return error; }
    // The file's size (TooLarge, Changed), in bytes.
    std::uintmax_t Size() const { return size; }

private:
    Kind kind;
    int error;
    std::uintmax_t size;
};

class RegularFile {
public:
    // Opens `path` for reading. Throws RegularFileError when it cannot be opened (CannotOpen), is
    // no regular file (NotRegular) or holds more than `max_bytes` (TooLarge).
    RegularFile(const std::string& path, std::uintmax_t max_bytes);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int Descriptor() const { return fd; }
    // Its size when it was opened.
    std::uintmax_t Size() const { return size; }
    // Up to `count` bytes; 0 at the end. Throws RegularFileError (ReadFailed) when the read fails
    // (a drive that went away: EIO, ENODEV).
    std::size_t Read(void* buffer, std::size_t count);
    // The whole file, read once into a string of its size. Throws RegularFileError (ReadFailed;
    // Changed: it no longer has the size it had when it was opened).
    std::string ReadAll();

private:
    int fd = -1;
    std::uintmax_t size = 0;
};

// RegularFile(path, max_bytes).ReadAll().
std::string ReadRegularFile(const std::string& path, std::uintmax_t max_bytes);

// "what kind of file this is not": "a folder", "a FIFO (named pipe)", "a device", "a socket".
std::string NonRegularFileKind(unsigned mode);
// "16 MiB", "4 GiB", "300 bytes": a bound as a message names it.
std::string ByteBoundText(std::uintmax_t bytes);

// A regular file as an input stream, for readers of text files. A failed read throws the
// RegularFileError out of the reading call (badbit is an exception here), so that a drive that
// went away is never taken for the end of the file.
class RegularFileStream : public std::istream {
public:
    RegularFileStream(const std::string& path, std::uintmax_t max_bytes);
    ~RegularFileStream() override;
    // The reason a read failed, empty while none did.
    const std::string& ReadError() const { return buffer.error; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(RegularFile& file) : file(file) {}
        std::string error;

    protected:
        int_type underflow() override;

    private:
        RegularFile& file;
        char data[64 * 1024];
    };

    RegularFile file;
    Buffer buffer;
};
