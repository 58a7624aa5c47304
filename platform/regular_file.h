#pragma once
// Reading a file the user chose as a whole (a firmware image): only a regular file, opened
// without waiting, no larger than the caller's bound. A FIFO, a device or a socket never holds
// the caller, neither on opening (a FIFO without a writer) nor on reading (a terminal); a file
// larger than the bound is refused before a byte of it is read; what is read is held once, at
// its size. A regular file on a file system that stops answering (a stalled network share)
// can still hold the read: a caller that must not wait reads on a thread it can leave behind.
// No wxWidgets here.
#include <cstdint>
#include <stdexcept>
#include <string>

class RegularFileError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,  // missing, no permission, a lease held by another program (errno)
        NotRegular,  // a FIFO, a device, a socket, a folder
        TooLarge,    // more bytes than the bound
        ReadFailed,  // the system refused a read (errno)
        Changed,     // it grew or shrank while it was read
    };
    RegularFileError(Kind kind, const std::string& what, int error = 0, std::uintmax_t size = 0)
        : std::runtime_error(what), kind(kind), error(error), size(size) {}
    Kind What() const { return kind; }
    int Errno() const { return error; }
    // The file's size (TooLarge, Changed), in bytes.
    std::uintmax_t Size() const { return size; }

private:
    Kind kind;
    int error;
    std::uintmax_t size;
};

// A regular file open for reading (the descriptor closes with the object).
class RegularFile {
public:
    // Opens `path` without waiting on it and checks that it is a regular file of at most
    // `max_size` bytes. Throws RegularFileError (CannotOpen, NotRegular, TooLarge).
    RegularFile(const std::string& path, std::uintmax_t max_size);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Its size when it was opened.
    std::uintmax_t Size() const { return size; }
    int Descriptor() const { return fd; }
    // The whole file, read once into a string of its size. Throws RegularFileError
    // (ReadFailed, Changed: it no longer has the size it had when it was opened).
    std::string ReadAll();

private:
    std::string path;
    int fd = -1;
    std::uintmax_t size = 0;
};

// RegularFile(path, max_size).ReadAll().
std::string ReadRegularFile(const std::string& path, std::uintmax_t max_size);
