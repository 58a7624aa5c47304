#pragma once
// Keeping a serial port to ourselves while a flash run uses it: a second program writing to
// the bootloader in the middle of a run would corrupt the image.
#include <system_error>

// Marks the open tty `fd` exclusive (TIOCEXCL: further opens fail with EBUSY, except for
// privileged processes) and takes an advisory lock (flock) that every cooperating program,
// privileged or not, respects. Throws std::system_error ("lock" with EBUSY/EWOULDBLOCK when
// another holder has the port).
void LockTtyExclusive(int fd);

// Gives the port back for other openers; the flock goes with the last close anyway, but the
// TIOCEXCL mark stays on the tty while anyone else still holds it open.
void UnlockTtyExclusive(int fd) noexcept;
