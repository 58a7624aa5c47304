#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources (.clang-format), builds everything
# and runs every test:
#  1. the whole tree (Release with debug info) and all tests, each test suite in a process of
#     its own; GUI and end-to-end suites run side by side, each process on a virtual X server
#     it holds alone;
#  2. the speaker-connection tests, the fuzz corpora of every parser and the whole-panel tables
#     once more under AddressSanitizer and UndefinedBehaviorSanitizer, and beside them
#  3. the speaker-client tests (threads, sockets, timers), the main window's scene pushes to
#     several emulated speakers at once, its firmware downloads, and speakers and hosts that
#     vanish or misbehave while it waits, under ThreadSanitizer;
#  4. the suites that measure time as a user sees it apart from the others, those that load the
#     processors themselves (floods) last, alone on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# stage NAME: closes the previous stage with its time, so a slow CI run shows where it went.
stage_name=""
stage_start=$SECONDS
stage() {
  [ -n "$stage_name" ] && echo "== stage $stage_name: $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
}

# run_built BUILD_DIR ENV... -- TARGET...: each test program directly with its own HOME, up to
# $jobs of them at a time; their outputs are shown whole, one after the other, and the call
# fails if any of them failed. run_prefix goes before each program.
run_built() {
  local dir=$1; shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done; shift
  local t logs="$dir/test-logs" failed=0 status pids=() exes=() i
  ((${#@})) || { echo "run_built $dir: no test program named" >&2; return 1; }
  # Every program is found before any starts: one that was not built fails the call.
  for t in "$@"; do
    exes+=("$(find "$dir" -type f -executable -name "$t" | head -n1)")
    [ -n "${exes[-1]}" ] || { echo "run_built: $t was not built in $dir" >&2; return 1; }
  done
  mkdir -p "$logs"
  i=0
  for t in "$@"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    mkdir -p "$dir/test-home/$t"
    "${run_prefix[@]}" env HOME="$PWD/$dir/test-home/$t" "${env[@]}" "${exes[$i]}" --gtest_brief=1 \
      >"$logs/$t.log" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  i=0
  for t in "$@"; do
    echo "== $t"
    status=0
    wait "${pids[$i]}" || status=$?
    if ((status)); then
      ((failed)) || failed=$status  # the call ends with the first failure's status
      echo "== $t FAILED ($status)"
    fi
    cat "$logs/$t.log"
    i=$((i + 1))
  done
  return $failed
}
run_prefix=()

# start_displays COUNT FILE: COUNT virtual X servers, written to FILE as ctest's "displays"
# resource; every GUI test process holds one of them alone (tests/support/own_display.sh).
# They let in only clients holding the cookie in XAUTHORITY, which the tests inherit, and never
# reset between tests (tests/support/test_x_server.sh).
display_pids=()
start_displays() {
  local count=$1 file=$2 i number fifo ids=()
  fifo=$(mktemp -u)
  tests/support/new_xauthority.sh "$file.xauthority"
  export XAUTHORITY="$PWD/$file.xauthority"
  for ((i = 0; i < count; i++)); do
    mkfifo "$fifo"
    tests/support/test_x_server.sh 1920x1200 3>"$fifo" >/dev/null 2>&1 &
    display_pids+=($!)
    read -r number <"$fifo"
    rm -f "$fifo"
    ids+=("{\"id\": \"$number\", \"slots\": 1}")
  done
  local IFS=,
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' "${ids[*]}" >"$file"
}
stop_displays() {
  ((${#display_pids[@]})) || return 0
  kill "${display_pids[@]}" 2>/dev/null || true
  wait "${display_pids[@]}" 2>/dev/null || true  # their status is not the script's
  display_pids=()
}
sanitizer_builds=()
sanitizer_tests=()
# idle_build AFTER MARKER LOG BUILD_ARGS...: in the background, once the file AFTER exists (at
# once if AFTER is empty), `cmake --build BUILD_ARGS` in the scheduler's idle class, which runs
# only when nothing else would; its output goes to LOG, and the file MARKER marks its end,
# whatever its status. It gets a process group of its own (see on_exit) and is added to
# sanitizer_builds; idle_build_pid is its process.
idle_build() {
  local after=$1 marker=$2 log=$3
  shift 3
  rm -f "$marker"
  set -m
  (
    while [ -n "$after" ] && [ ! -e "$after" ]; do sleep 1; done
    status=0
    nice -n 19 chrt --idle 0 cmake --build "$@" || status=$?
    : >"$marker"
    exit "$status"
  ) >"$log" 2>&1 &
  idle_build_pid=$!
  set +m
  sanitizer_builds+=("$idle_build_pid")
}
other_packages=""
on_exit() {
  local status=$?  # what the script ends with, not what the clean-up below returns
  # Nothing in the clean-up decides the status: a build group that has already ended cannot
  # be signalled, and under -e that failure would end the script with its own status.
  set +e
  stop_displays
  # An install is never cut off in the middle: it would leave dpkg's database half done.
  [ -z "$other_packages" ] || wait "$other_packages" 2>/dev/null
  local job
  for job in "${sanitizer_builds[@]}" "${sanitizer_tests[@]}"; do
    kill -- "-$job" 2>/dev/null  # its process group: the build and its compilers, or the tests
    wait "$job" 2>/dev/null || true
  done
  exit "$status"
}
trap on_exit EXIT

# What compiling needs first; the rest (the formatter, X servers and the tools the tests call)
# installs while the tree compiles: dpkg unpacks one package at a time and leaves a processor
# to the compiler (on a fresh machine the install alone took about a fifth of the run).
stage install
scripts/install-deps.sh build
mkdir -p build
scripts/install-deps.sh all >build/install-deps.log 2>&1 &
other_packages=$!

stage build
# Every build is configured from CMakePresets.json, the one place that says how the tree
# compiles (in batches, with which flags); scripts/build-and-run.sh compiles the program the
# same way.
cmake --preset ci
# Everything but the benchmarks, which no stage runs: they compile later, beside the tests in
# the scheduler's idle class (below), so that the build the tests wait for is shorter.
mapfile -t parts < <(ninja -C build/ci -t targets all | grep -E '^[A-Za-z0-9_]+/all: ' | cut -d: -f1 |
  grep -vx 'bench/all')
cmake --build build/ci -j "$jobs" --target "${parts[@]}"

stage install-rest
status=0
wait "$other_packages" || status=$?
other_packages=""
cat build/install-deps.log
((status == 0)) || exit "$status"

# The whole tree stays as .clang-format lays it out (corpora are data, not code).
stage format
git ls-files '*.cpp' '*.h' | grep -v '/corpus/' | xargs clang-format --dry-run --Werror

stage configure-sanitizers
# The sanitizer builds, configured now and built while the tests run (below).
cmake --preset asan
asan_tests=(qvr_framing_test qvr_speaker_interface_test qvr_speaker_client_test qvr_thread_to_window_test)
# The window tests of the stage: the panel with its windows, pop-ups and message boxes, driven
# through each pop-up while speakers refuse or go, ended from each of them, and walked by a
# random user for a minute (each builds the program it runs).
asan_gui_tests=(appshell_box_table_test appshell_ending_table_test appshell_walk_test)
# Every corpus replay of the build: the list is read in full first (a failing ninja ends the
# script here), and a list without replays is a broken build tree, not a stage with nothing
# to do.
asan_targets=$(ninja -C build/asan -t targets all)
mapfile -t replays < <(grep -E '^[A-Za-z0-9_]+_replay: ' <<<"$asan_targets" | grep -v '^cmake_' |
  cut -d: -f1 | sort -u)
if ((${#replays[@]} == 0)); then
  echo "build/asan has no corpus replay targets: the AddressSanitizer stage would replay nothing" >&2
  exit 1
fi
cmake --preset tsan
tsan_tests=(qvr_speaker_interface_test qvr_speaker_client_test qvr_thread_to_window_test mainframe_server_test
  tovek_tests)
# Longest first (about 45, 35, 30, 20, 18, 10 and 7 s on two processors), so that the last
# ones to start end together.
tsan_gui_tests=(mainframe_vanishing_e2e_test mainframe_e2e_test mainframe_firmware_test
  mainframe_scene_push_e2e_test tovek_window_test appshell_hostile_table_test delivery_usb_gui_tests)

stage test
# Here every test can run (root, network namespaces, virtual X servers, every tool
# scripts/install-deps.sh installs): a test that skips fails (tests/support, ExitCode).
export VN2_TESTS_MUST_RUN=1
# Most of a window test's time is waiting (for the window, a speaker, a time-out): twice as
# many test processes as processors, and the sanitizer builds take the processor time the
# tests leave, in the scheduler's idle class so that they never hold a test up. They run one
# after the other, the AddressSanitizer build first: its tests start while the ThreadSanitizer
# build goes on.
test_jobs=$((jobs * 2))
# The suites that measure time as a user sees it run half as many side by side as there are
# processors (one after the other on two).
steady_jobs=$((jobs / 2 > 1 ? jobs / 2 : 1))
idle_build "" build/asan-build.done build/asan-build.log build/asan -j "$jobs" \
  --target "${asan_tests[@]}" "${asan_gui_tests[@]}" "${replays[@]}"
asan_build=$idle_build_pid
idle_build build/asan-build.done build/tsan-build.done build/tsan-build.log build/tsan -j "$jobs" \
  --target "${tsan_tests[@]}" "${tsan_gui_tests[@]}"
tsan_build=$idle_build_pid
start_displays "$test_jobs" build/ci/displays.json
# The steady suites (build/ci/steady-suites.txt: those that measure time as a user sees it, how
# long the window stood still, how soon a program ends, how fast a reader keeps up with a flood)
# run apart (below).
steady=$(cat build/ci/steady-suites.txt)
alone=$(cat build/ci/alone-suites.txt)
(cd build/ci && env -u DISPLAY \
   ctest --output-on-failure --no-tests=error -j "$test_jobs" --timeout 600 -E "$steady" \
     --resource-spec-file displays.json)
# The benchmarks after the sanitizer builds: they must compile, and nothing waits for them
# before the last stage. Not before now: a test above builds in build/ci itself (the layering).
idle_build build/tsan-build.done build/bench-build.done build/bench-build.log build/ci -j "$jobs" \
  --target bench/all
bench_build=$idle_build_pid

# The steady suites but those that need the processors wholly: on a machine crowded by twice as
# many tests as processors, a panel that answers within a second on two processors of its own
# was seen still for six. The sanitizer builds go on beside them in the scheduler's idle class
# (most of these suites' time is waiting).
stage steady
(cd build/ci && env -u DISPLAY \
   ctest --output-on-failure --no-tests=error -j "$steady_jobs" --timeout 600 \
     -R "$steady" -E "$alone" --resource-spec-file displays.json)

# finish_build PID LOG: waits for a sanitizer build; shows its log whole if it failed (and ends
# the script with its status), else its last lines.
finish_build() {
  local status=0
  wait "$1" || status=$?
  local build left=()
  for build in "${sanitizer_builds[@]}"; do
    [ "$build" = "$1" ] || left+=("$build")
  done
  sanitizer_builds=("${left[@]}")
  if ((status)); then
    cat "$2"
    exit "$status"
  fi
  tail -n 3 "$2"
}

# What is left of the AddressSanitizer build.
stage asan-build
finish_build "$asan_build" build/asan-build.log

# The speaker-connection tests and every parser of outside input (the fuzz corpora replayed)
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, the whole-panel tables of
# message boxes and of the panel's ending, and the walk: a box that outlives its window, or
# returns into one that is gone, and a handler run on a window half destroyed, are uses after
# free that an ordinary build may survive by chance. The panels hold the font configuration
# until they end (scripts/lsan-gui.supp); the framework's own handler of fatal signals would
# take a crash from AddressSanitizer and report it as the program's.
# They run while the ThreadSanitizer build goes on, and then beside its tests (most of either
# is waiting for a speaker, a window or a timer): each group below in a subshell of its own,
# whose count of running programs leaves out the others.
stage sanitizers
set -m  # each group of tests gets a process group of its own too (see on_exit)
(
  run_built build/asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 -- \
    "${asan_tests[@]}" "${replays[@]}"
) >build/asan/headless-tests.log 2>&1 &
asan_headless=$!
(
  run_built build/asan ASAN_OPTIONS=detect_leaks=1:allow_user_segv_handler=0 \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gui.supp" UBSAN_OPTIONS=print_stacktrace=1 -- \
    "${asan_gui_tests[@]}"
) >build/asan/window-tests.log 2>&1 &
asan_windows=$!
set +m
sanitizer_tests=("$asan_headless" "$asan_windows")
finish_build "$tsan_build" build/tsan-build.log

# Where threads meet: the speaker-client tests (reader, requesters, the announcement server's
# I/O thread, the GUI thread's timers), the announcement server (its thread, the waiting slots
# given back from others), work handed from worker threads to windows that may be gone
# (ThreadToWindow), the main window pushing scenes to several emulated speakers at once (one
# task per speaker while the GUI thread waits), the rows of the hostile-host table where
# threads meet most (connects on handshake threads, one address announcing itself again and
# again, a flood of reports; the table leaves its other rows out there), the main window's
# firmware downloads to emulated speakers (download threads handing their progress to the GUI
# thread) and its speakers and hosts that vanish, stay silent or flood while it waits, the TOVEK
# programming runs against the bootloader emulator's thread, stopped from another thread, with
# and without their window, and the USB firmware copy beside its dialog. The window's tests run
# under a virtual X server; wx, GTK and GLib are not built with the sanitizer, so reports
# inside them alone are suppressed (scripts/tsan-gui.supp), never reports in our code.
set -m
(run_built build/tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" -- "${tsan_tests[@]}") \
  >build/tsan/headless-tests.log 2>&1 &
tsan_headless=$!
(
  run_prefix=(tests/support/own_display.sh)
  # One more than there are processors: once their build has ended these mostly wait (for a
  # speaker, a window, a time-out), and two at a time on two processors left half of them idle.
  jobs=$((jobs + 1))
  run_built build/tsan \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-gui.supp" -- \
    "${tsan_gui_tests[@]}"
) >build/tsan/window-tests.log 2>&1 &
tsan_windows=$!
set +m
sanitizer_tests+=("$tsan_headless" "$tsan_windows")
# Each group's output whole, one after the other; the stage fails with the first failure.
groups=("$asan_windows" "$asan_headless" "$tsan_windows" "$tsan_headless")
group_logs=(build/asan/window-tests.log build/asan/headless-tests.log build/tsan/window-tests.log
  build/tsan/headless-tests.log)
status=0
for i in "${!groups[@]}"; do
  group_status=0
  wait "${groups[$i]}" || group_status=$?
  cat "${group_logs[$i]}"
  ((status)) || status=$group_status
done
((status == 0)) || exit "$status"

stage bench-build
finish_build "$bench_build" build/bench-build.log

# The suites that load the processors themselves (floods), alone on the machine: twenty flooding
# speakers beside the chaos run on two processors held the window still a little longer than
# they may, and so they did beside the sanitizer builds at the lowest priority.
stage alone
(cd build/ci && env -u DISPLAY \
   ctest --output-on-failure --no-tests=error -j "$steady_jobs" --timeout 600 \
     -R "$alone" --resource-spec-file displays.json)
stop_displays
stage done
