#!/usr/bin/env bash
# new_xauthority.sh FILE
# Writes FILE as an X authority file holding one new random cookie (MIT-MAGIC-COOKIE-1) for
# any display on any host: an X server started with "-auth FILE" lets in only the clients
# whose XAUTHORITY is FILE. Every X server the tests start takes one, so that no process but
# the test's own reaches its display: a client elsewhere on the machine that believes the
# display number to be its own (its server failed to start, or lives in another /tmp, as in
# a chroot) is refused instead of drawing on the test's screen and clicking into its windows.
set -eu
umask 077
# Family "wild" (0xffff), no address, no display number, the name and 16 bytes of cookie;
# each field after the family has a two-byte big-endian length.
{
  printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'
  head -c 16 /dev/urandom
} >"$1"
