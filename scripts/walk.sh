#!/usr/bin/env bash
# scripts/walk.sh SECONDS SEED [SPEAKERS [CHAOS_MS]]
# scripts/walk.sh --replay FOLDER
#
# The walk of the e2e test (tests/shell/walk_run.h) for as long as asked: the whole panel, in a
# network namespace of its own under openbox on a 1280x800 screen of its own, worked by a random
# user drawn from SEED (clicks, drags, typed text and keys over every window it shows) against
# SPEAKERS emulated speakers (default 3) that refuse, go silent, vanish and come back on a
# schedule drawn from the same SEED (a fault every CHAOS_MS milliseconds on average, default
# 3000; 0: speakers that never misbehave), and now and then answer every command up to 1.5 s
# late for a while; now and then ended by its close button, SIGTERM,
# SIGINT, SIGHUP or the end of its X server and started again in the same home folder, each end
# held to what the window showed before it (the recovery or saved file, loaded again). Nothing
# leaves the two namespaces.
#
# Builds what is missing (build/ci, as CI builds it; VN2_BUILD=build/asan for the
# AddressSanitizer tree), then prints a line per start and the figures. Exits 0 when every
# ending was asked for and clean and the window never left an X ping unanswered longer than
# 3.5 s, 1 at the first start that did: then it prints the failing
# start's last actions and what followed them, and keeps every start's log in the folder it
# names; --replay FOLDER runs that walk again, each start carrying out the actions of its log.
# Needs root (network namespaces), Xvfb and openbox. On any exit the namespaces, the panel,
# the speakers and the X server go.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "Usage: $0 SECONDS SEED [SPEAKERS [CHAOS_MS]]" >&2
  echo "       $0 --replay FOLDER" >&2
  exit 2
fi
if [ "$(id -u)" != 0 ]; then
  echo "$0: needs root for its network namespaces" >&2
  exit 2
fi
args=("$@")
if [ "$1" = --replay ]; then
  args=(--replay "$(realpath "$2")")
fi
cd "$(dirname "$0")/.."
build=${VN2_BUILD:-build/ci}
jobs=${VN2_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  case "$build" in
    build/asan) cmake --preset asan ;;
    *) cmake --preset ci ;;
  esac
fi
cmake --build "$build" -j "$jobs" --target vn2-panel-walk orvane_walk_panel

if [ "$build" = build/asan ]; then
  # As the AddressSanitizer stage of CI runs the panels (scripts/build-and-test.sh).
  export ASAN_OPTIONS=detect_leaks=1:allow_user_segv_handler=0
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gui.supp"
  export UBSAN_OPTIONS=print_stacktrace=1
fi

. scripts/namespaced-runner.sh
run_namespaced_runner "$build/tests/shell/vn2-panel-walk" "${args[@]}"
