#!/usr/bin/env bash
# test_x_server.sh WIDTHxHEIGHT
# Becomes the virtual X server of a test display (exec: a caller's $! is the server). It writes
# its display number to file descriptor 3 once it accepts clients (-displayfd), so nothing polls
# or sleeps; it lets in only the clients holding the cookie in XAUTHORITY (new_xauthority.sh);
# it never resets when its last client leaves (-noreset: a test may end the program it started
# and start it again, and a program connecting during a reset is refused, "Unable to initialize
# GTK+"); it has no GLX (nothing the tests start draws through OpenGL, and the server starts
# in half the time without it); and it repeats no key (-r): a simulated key goes down and up in
# two requests, and a test program held up between them for longer than the repeat delay
# (660 ms; a busy machine) typed the key twice ("SStudio" for "Studio").
# PrivateDisplay (private_display.cpp) starts the same server from C++.
set -eu
if [ -z "${XAUTHORITY:-}" ] || ! [[ "${1:-}" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "usage: XAUTHORITY=FILE test_x_server.sh WIDTHxHEIGHT 3>DISPLAY_NUMBER_FILE" >&2
  exit 2
fi
exec Xvfb -displayfd 3 -auth "$XAUTHORITY" -noreset -screen 0 "${1}x24" -nolisten tcp -extension GLX -r
