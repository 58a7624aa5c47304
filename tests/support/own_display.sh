#!/usr/bin/env bash
# own_display.sh [--window-manager] [--screen WIDTHxHEIGHT] PROGRAM ARGS...
# Runs a GUI test program on an X display no other test process uses at the same time, so
# that GUI tests run side by side without their simulated mouse and keys meeting.
# With --window-manager, openbox manages that display while the program runs: what a user's
# desktop does to a window (frames, placement, sizes GTK learns only after mapping) happens
# to the program's windows too.
#  - ctest run with a list of displays as its resources (scripts/build-and-test.sh starts one virtual
#    X server per slot) names the display this process holds in CTEST_RESOURCE_GROUP_0_DISPLAYS
#    ("id:NUMBER,slots:1");
#  - otherwise the program gets a virtual X server of its own (test_x_server.sh): on a display
#    number no other X server of the machine holds or may take, told once the server accepts
#    clients there, so nothing polls or sleeps.
# The displays are 1920x1200. With --screen the program always gets a virtual X server of its
# own with a screen of that size (a test of what fits a smaller screen); a display ctest hands
# out stays unused meanwhile, so as many test processes run side by side as without it.
# Either server lets in only clients holding its cookie (XAUTHORITY; new_xauthority.sh): the
# program, what it starts, and the window manager.
# Each run gets a home folder of its own below the given HOME: tests of one program that run
# together would otherwise share its settings files.
set -u
window_manager=""
screen=""
while :; do
  case "${1:-}" in
    --window-manager)
      window_manager=openbox
      shift
      ;;
    --screen)
      if ! [[ "${2:-}" =~ ^[0-9]+x[0-9]+$ ]]; then
        echo "own_display.sh: --screen wants WIDTHxHEIGHT, not '${2:-}'" >&2
        exit 2
      fi
      screen=$2
      shift 2
      ;;
    *) break ;;
  esac
done
# The tests draw nothing through OpenGL: without this, GTK loads the software GL driver (and
# its compiler) into every test process and every panel a test starts, which costs more
# processor time than most tests themselves. The X servers run without GLX for the same
# reason.
export GDK_GL=disable
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$@"  # listing the tests opens no window
  fi
done

work=$(mktemp -d "${HOME:-/tmp}/run.XXXXXX") || exit 1
xvfb=""
program=""
wm=""
stop_window_manager() {
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    wm=""
    # A display that serves later tests must not keep naming a manager that is gone.
    DISPLAY=":$number" xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
  fi
}
cleanup() {
  stop_window_manager
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
on_signal() {
  [ -n "$program" ] && kill -TERM "$program" 2>/dev/null && wait "$program"
  cleanup
  exit "$1"
}
trap 'on_signal 143' TERM
trap 'on_signal 130' INT

if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ] && [ -z "$screen" ]; then
  number=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}
  number=${number%%,*}
  # The display serves test after test and never resets: a key or mouse button that a failed
  # test left held down is let go before this one starts.
  DISPLAY=":$number" xdotool keyup Shift_L Shift_R Control_L Control_R Alt_L Alt_R Super_L Super_R \
    mouseup 1 mouseup 2 mouseup 3 >/dev/null 2>&1
else
  mkfifo "$work/display"
  "$(dirname "$0")/new_xauthority.sh" "$work/xauthority"
  export XAUTHORITY="$work/xauthority"
  # It outlives its last client (a test may end the program it started, by a crash or a
  # signal, and start it again); the cleanup ends it.
  "$(dirname "$0")/test_x_server.sh" "${screen:-1920x1200}" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  if ! read -r number <"$work/display"; then
    echo "own_display.sh: the X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    cleanup
    exit 1
  fi
fi
if [ -n "$window_manager" ]; then
  if ! command -v openbox >/dev/null; then
    echo "own_display.sh: openbox is not installed (scripts/install-deps.sh)" >&2
    cleanup
    exit 1
  fi
  # openbox runs its start-up command once it manages the screen; until then a new window
  # would be mapped unmanaged.
  mkfifo "$work/managing"
  DISPLAY=":$number" HOME="$work" VN2_WM_READY="$work/managing" openbox --sm-disable \
    --startup "sh -c 'echo managing >\"\$VN2_WM_READY\"'" >"$work/openbox.log" 2>&1 &
  wm=$!
  if ! read -r _ <"$work/managing"; then
    echo "own_display.sh: openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    cleanup
    exit 1
  fi
fi
DISPLAY=":$number" HOME="$work" "$@" &
program=$!
wait "$program"
rc=$?
program=""
cleanup
exit "$rc"
