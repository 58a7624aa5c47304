/*
 * Drives DTR or RTS one at a time through an ioctl function, which is the system ioctl when the
 * constructor gets none.
 */
#include "platform/modem_lines.h"

#include <sys/ioctl.h>

TtyModemLines::TtyModemLines(int fd, IoctlFn ioctl_fn) : fd(fd), ioctl_fn(std::move(ioctl_fn)) {
    if (!this->ioctl_fn)
        this->ioctl_fn = [](int f, unsigned long request, int* bits) { return ::ioctl(f, request, bits); };
}

bool TtyModemLines::Set(ModemLine line, bool asserted) {
    int bits = line == ModemLine::dtr ? TIOCM_DTR : TIOCM_RTS;
    return ioctl_fn(fd, asserted ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}
