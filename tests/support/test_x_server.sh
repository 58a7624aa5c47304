#!/usr/bin/env bash
# test_x_server.sh WIDTHxHEIGHT[xDEPTH]
# Runs the virtual X server of a test display (Xvfb, depth 24 unless given) and stays its parent:
# TERM, INT or HUP ends both, and the server dies with this script however it ends (a test killed
# outright leaves no server behind), so a caller's $! stands for the server. Once the server
# accepts clients, and is the server every client reaches at its number, the number is written
# to file descriptor 3: nothing polls or sleeps.
#
# The number is the display's own, whatever else runs on the machine:
#  - The server holds the number's lock file (/tmp/.X<N>-lock, naming this script's process), as
#    a server started with a number does: whatever picks a free number by the lock files (Xvfb :N,
#    xvfb-run, a desktop) leaves it alone. Xvfb writes none when it tells its number (-displayfd
#    implies -nolock), and left to itself picks the lowest number whose socket it can bind in its
#    own network namespace: a server started in another namespace, or by the lock files, took :0
#    from a test's server and replaced its socket file, so a panel in a network namespace, which
#    reaches a display only through that file, reached a server not its own, or none once that
#    one had ended ("Unable to initialize GTK+").
#  - A number is left alone when its lock file or its socket file exists, or a socket of its name
#    listens in this network namespace (the start fails there, and the next number is tried),
#    whatever holds it: a server without a lock file (-nolock, -displayfd), one in another network
#    namespace, a real one. :0 is left to a desktop; a number that a server killed outright left
#    behind stays unused until /tmp is emptied.
#  - Once the server says it accepts clients, both its sockets are checked to be its own: the
#    socket file /tmp/.X11-unix/X<N> is the one it bound, and the abstract socket of that name in
#    this network namespace is its. Else it ends and the next free number is tried (a server that
#    picks its number by its socket alone may take one between the look at its files and the
#    start; up to 20 starts are tried).
#
# The server lets in only the clients holding the cookie in XAUTHORITY (new_xauthority.sh); it
# never resets when its last client leaves (-noreset: a test may end the program it started and
# start it again, and a program connecting during a reset is refused, "Unable to initialize
# GTK+"); it has no GLX (nothing the tests start draws through OpenGL, and the server starts in
# half the time without it); and it repeats no key (-r): a simulated key goes down and up in two
# requests, and a test program held up between them for longer than the repeat delay (660 ms; a
# busy machine) typed the key twice ("SStudio" for "Studio").
# PrivateDisplay (private_display.cpp) starts its servers through this script too.
set -eu
if [ -z "${XAUTHORITY:-}" ] || ! [[ "${1:-}" =~ ^[0-9]+x[0-9]+(x[0-9]+)?$ ]]; then
  echo "usage: XAUTHORITY=FILE test_x_server.sh WIDTHxHEIGHT[xDEPTH] 3>DISPLAY_NUMBER_FILE" >&2
  exit 2
fi
screen=$1
[[ $screen =~ x.*x ]] || screen+=x24
for program in Xvfb ss setpriv; do
  if ! command -v "$program" >/dev/null; then
    echo "test_x_server.sh: $program is not installed (scripts/install-deps.sh)" >&2
    exit 1
  fi
done

# The lock file is made whole beside the others and linked to its name: the link fails when the
# name exists, and nothing ever reads a lock file half written. (Few programs run here: each costs
# a test display's start time on a busy machine.)
made=/tmp/.vn2-x-server-$$-lock
ready=/tmp/.vn2-x-server-$$-ready
printf -v held '%10d' $$
echo "$held" >"$made"
server=""
lock=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
  # The lock goes only while it is still this script's.
  local content=""
  [ -z "$lock" ] || { content=$(<"$lock"); } 2>/dev/null || true
  [ "$content" != "$held" ] || rm -f "$lock"
  lock=""
}
finish() {
  local status=$?
  trap - EXIT TERM INT HUP
  stop_server
  [ -z "$made" ] || rm -f "$made" "$ready"
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Whether no server holds or may take display `n` by its files. (One that listens here without
# them makes the start fail: its abstract socket cannot be bound twice in one network namespace.)
free() {
  local n=$1
  ! [ -e "/tmp/.X$n-lock" ] && ! [ -L "/tmp/.X$n-lock" ] && ! [ -e "/tmp/.X11-unix/X$n" ] &&
    ! [ -L "/tmp/.X11-unix/X$n" ]
}

# Whether both sockets named for display `n` that a client reaches are the server's own: the
# abstract one listening here, and the one listening at the socket file that is there now.
reached() {
  local n=$1 file_inode abstract_ok=0 file_ok=0 netid state queued backlog name rest inode
  file_inode=$(stat -c %i "/tmp/.X11-unix/X$n" 2>/dev/null) || return 1
  while read -r netid state queued backlog name rest; do
    [[ $rest == *"pid=$server,"* ]] || continue
    if [ "$name" = "@/tmp/.X11-unix/X$n" ]; then
      abstract_ok=1
    elif [ "$name" = "/tmp/.X11-unix/X$n" ]; then
      inode=${rest##*ino:}
      [ "${inode%% *}" = "$file_inode" ] && file_ok=1
    fi
  done <<<"$(ss -xlpHe)"
  ((abstract_ok && file_ok))
}

# Starts the server on display `n` (its lock taken); succeeds once it accepts clients there.
start() {
  local n=$1 said=""
  setpriv --pdeathsig KILL Xvfb ":$n" -displayfd 4 -auth "$XAUTHORITY" -noreset -screen 0 "$screen" \
    -nolisten tcp -extension GLX -r 4>"$ready" 3>&- &
  server=$!
  read -r said <"$ready" || true
  [ "$said" = "$n" ] && reached "$n"
}

mkfifo "$ready"
number=""
failed=0
for ((n = 1; n < 2000 && failed < 20; n++)); do
  free "$n" || continue
  ln "$made" "/tmp/.X$n-lock" 2>/dev/null || continue
  lock=/tmp/.X$n-lock
  if start "$n"; then
    number=$n
    break
  fi
  echo "test_x_server.sh: the server on :$n did not start as its own; trying another number" >&2
  stop_server
  failed=$((failed + 1))
done
rm -f "$made" "$ready"
made=""
if [ -z "$number" ]; then
  echo "test_x_server.sh: no display number could be taken" >&2
  exit 1
fi
echo "$number" >&3
exec 3>&-
wait "$server"
