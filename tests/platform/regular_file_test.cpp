// Opening a file the user named as input: only a regular file, nothing that waits, a bound on
// the size; and the stream over it, which never takes a failed read for the end.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/regular_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Kind = RegularFileError::Kind;

// Opens path with a bound of 1024 bytes and returns the exception's message, storing its Kind when
// kind is given. "(opened)" means the constructor did not throw.
std::string ErrorOf(const std::string& path, std::optional<Kind>* kind = nullptr) {
    try {
        RegularFile file(path, 1024);
    } catch (const RegularFileError& e) {
        if (kind)
            *kind = e.What();
        return e.what();
    }
    return "(opened)";
}

TEST(RegularFile, TakesOnlyARegularFileAndNeverWaits) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "image.hex", "0123456789");
    vn2test::WriteFile(dir / "big.bin", std::string(1025, 'x'));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: an open would wait
    fs::create_directory(dir / "folder");
    // A link to the FIFO must be refused as the FIFO itself, without following it into an open
    // that would wait.
    fs::create_symlink(dir / "image.hex", dir / "link.hex");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    // Binds a Unix socket so that a socket exists in the folder. The path must be strictly shorter
    // than sun_path to leave room for the terminating zero that the zeroed address supplies.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    sock_path.copy(address.sun_path, sock_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Row {
        fs::path path;
        std::string outcome;
        std::optional<Kind> kind;
    };
    // big.bin holds 1025 bytes against the bound of 1024, one byte too many, so it is TooLarge. A
    // missing file is CannotOpen and carries the system's message.
    const Row rows[] = {
        {dir / "image.hex", "(opened)", {}},
        {dir / "link.hex", "(opened)", {}},  // a link to a regular file is that file
        {dir / "big.bin", "it is larger than 1 KiB", Kind::TooLarge},
        {dir / "fifo", "it is a FIFO (named pipe), not a regular file", Kind::NotRegular},
        {dir / "link-to-fifo", "it is a FIFO (named pipe), not a regular file", Kind::NotRegular},
        {dir / "folder", "it is a folder, not a regular file", Kind::NotRegular},
        {dir / "sock", "it is a socket, not a regular file", Kind::NotRegular},
        {"/dev/null", "it is a device, not a regular file", Kind::NotRegular},
        {dir / "missing", "No such file or directory", Kind::CannotOpen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        const auto start = std::chrono::steady_clock::now();
        std::optional<Kind> kind;
        EXPECT_EQ(ErrorOf(row.path.string(), &kind), row.outcome);
        EXPECT_EQ(kind, row.kind);
        // Each row must finish within two seconds, so an open of the FIFO that waited for a writer
        // would show here as a failure.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    ::close(sock);
}

TEST(RegularFile, ReadsWhatItHoldsAndItsSize) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "a.bin", "abcdef");
    // A bound of 6 for a 6-byte file is accepted, so a size equal to the bound passes.
    RegularFile file((dir / "a.bin").string(), 6);
    EXPECT_EQ(file.Size(), 6u);
    char buffer[16] = {};
    // Read returns the count actually read: 4 of the 6 bytes, then the 2 left although 12 were
    // asked for, then 0 at the end.
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(file.Read(buffer + 4, 12), 2u);
    EXPECT_EQ(file.Read(buffer, 12), 0u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST(RegularFile, ReadsAWholeFileOnceAndNoticesAChange) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "fw.bin", "0123456789");
    const std::string whole = ReadRegularFile((dir / "fw.bin").string(), 10);
    EXPECT_EQ(whole, "0123456789");
    // The string is sized to the file rather than grown in steps, so its capacity stays within 64
    // bytes of its size.
    EXPECT_LT(whole.capacity(), whole.size() + 64) << "held more than its size";
    vn2test::WriteFile(dir / "empty.bin", "");
    EXPECT_EQ(ReadRegularFile((dir / "empty.bin").string(), 10), "");
    try {
        // A bound of 9 for a 10-byte file throws TooLarge, and the error carries the size found,
        // 10.
        ReadRegularFile((dir / "fw.bin").string(), 9);
        ADD_FAILURE() << "a file larger than the bound was read";
    } catch (const RegularFileError& e) {
        EXPECT_EQ(e.What(), Kind::TooLarge);
        EXPECT_EQ(e.Size(), 10u);
    }
    // The file is opened at 10 bytes and then shrunk to 4 or grown to 12; ReadAll must throw
    // Changed either way. The size goes back to 10 for the next round.
    for (const std::size_t new_size : {std::size_t{4}, std::size_t{12}}) {
        RegularFile file((dir / "fw.bin").string(), 1024);
        fs::resize_file(dir / "fw.bin", new_size);
        try {
            file.ReadAll();
            ADD_FAILURE() << "a file that changed its size was taken";
        } catch (const RegularFileError& e) {
            EXPECT_EQ(e.What(), Kind::Changed) << e.what();
        }
        fs::resize_file(dir / "fw.bin", 10);
    }
}

TEST(RegularFileStream, ReadsLinesLikeAnyStream) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "t.hex", "one\ntwo\n");
    RegularFileStream in((dir / "t.hex").string(), 1024);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(std::getline(in, line));
    // The end stops getline without setting bad, as it would on any stream.
    EXPECT_FALSE(in.bad());
}

// A unit is used only for an exact multiple: 2048 is 2 KiB, while 0xFFFFFFFF, one below 4 GiB, and
// 300 stay in bytes.
TEST(ByteBoundText, NamesTheBoundInItsUnit) {
    EXPECT_EQ(ByteBoundText(16ull * 1024 * 1024), "16 MiB");
    EXPECT_EQ(ByteBoundText(4ull * 1024 * 1024 * 1024), "4 GiB");
    EXPECT_EQ(ByteBoundText(0xFFFFFFFFull), "4294967295 bytes");
    EXPECT_EQ(ByteBoundText(2048), "2 KiB");
    EXPECT_EQ(ByteBoundText(300), "300 bytes");
}

}  // namespace
