#include "platform/exclusive_tty.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <cerrno>

void LockTtyExclusive(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw std::system_error(errno, std::generic_category(), "lock");
    // A pseudo-terminal or a tty driver without the mark still has the lock above.
    (void)::ioctl(fd, TIOCEXCL);
}

void UnlockTtyExclusive(int fd) noexcept {
    (void)::ioctl(fd, TIOCNXCL);
    (void)::flock(fd, LOCK_UN);
}
