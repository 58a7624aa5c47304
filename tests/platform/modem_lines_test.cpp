/*
 * Tests two things: a terminal's modem lines, set one at a time through a function with ioctl's
 * shape that the test can replace, and the exclusive hold on a terminal. Calls made through the
 * injected function are recorded and compared with the requests expected. The hold is tried on a
 * pseudo-terminal opened by name several times over, so a second opener can be refused and a later
 * one accepted after the first lets go.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "platform/exclusive_tty.h"
#include "platform/modem_lines.h"

namespace {

// One recorded call: descriptor, request and the bit mask passed. The defaulted == lets a whole
// vector of calls be compared at once.
struct Call {
    int fd;
    unsigned long request;
    int bits;
    bool operator==(const Call&) const = default;
};

TEST(ModemLines, EachLineIsSetOrClearedAloneThroughIoctl) {
    std::vector<Call> calls;
    TtyModemLines lines(7, [&](int fd, unsigned long request, int* bits) {
        calls.push_back({fd, request, *bits});
        return 0;
    });
    // Each Set makes one call on descriptor 7: false clears the line with TIOCMBIC and true sets
    // it with TIOCMBIS. The mask names only that line, so the other lines are left as they are.
    EXPECT_TRUE(lines.Set(ModemLine::dtr, false));
    EXPECT_TRUE(lines.Set(ModemLine::rts, true));
    EXPECT_TRUE(lines.Set(ModemLine::dtr, true));
    const std::vector<Call> expected = {
        {7, TIOCMBIC, TIOCM_DTR}, {7, TIOCMBIS, TIOCM_RTS}, {7, TIOCMBIS, TIOCM_DTR}};
    EXPECT_EQ(calls, expected);
}

TEST(ModemLines, RefusalIsReportedNotThrown) {
    // A function returning -1 makes Set return false. A real pseudo-terminal, whose ioctl fails,
    // must not make Set throw either.
    TtyModemLines lines(7, [](int, unsigned long, int*) { return -1; });
    EXPECT_FALSE(lines.Set(ModemLine::rts, false));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TtyModemLines pty_lines(slave);  // a pseudo-terminal has no modem lines
    EXPECT_NO_THROW(pty_lines.Set(ModemLine::dtr, true));
    ::close(slave);
    ::close(master);
}

TEST(ExclusiveTty, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const int first = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(first, 0);
    LockTtyExclusive(first);

    const int second = ::open(name, O_RDWR | O_NOCTTY);  // privileged openers pass TIOCEXCL
    // If the mark is already set, the second open may itself fail with EBUSY; if it succeeds,
    // locking it must throw with operation_would_block.
    if (second >= 0) {
        try {
            LockTtyExclusive(second);
            ADD_FAILURE() << "second lock succeeded";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::operation_would_block) << e.what();
        }
        ::close(second);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    // Once the first holder unlocks and closes, a new open and lock succeed.
    UnlockTtyExclusive(first);
    ::close(first);
    const int third = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(third, 0) << "the exclusive mark outlived its holder";
    EXPECT_NO_THROW(LockTtyExclusive(third));
    UnlockTtyExclusive(third);
    ::close(third);
    ::close(slave);
    ::close(master);
}

}  // namespace
