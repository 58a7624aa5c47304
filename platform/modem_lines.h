#pragma once
// The DTR and RTS lines of an open serial port. The bootloader start sequence drives them
// one at a time; tests put a recorder in place of the port.
#include <functional>

enum class ModemLine { dtr, rts };

class IModemLines {
public:
    virtual ~IModemLines() = default;
    // Asserts or releases one line. False when the system refused (a pseudo-terminal has no
    // modem lines); callers that only pulse the lines may ignore it.
    virtual bool Set(ModemLine line, bool asserted) = 0;
};

// The lines of an open tty, through ioctl TIOCMBIS (assert) and TIOCMBIC (release) so that
// the other lines keep their state. The ioctl itself can be replaced to record the calls.
class TtyModemLines : public IModemLines {
public:
    using IoctlFn = std::function<int(int fd, unsigned long request, int* bits)>;
    explicit TtyModemLines(int fd, IoctlFn ioctl_fn = {});
    bool Set(ModemLine line, bool asserted) override;

private:
    int fd;
    IoctlFn ioctl_fn;
};
