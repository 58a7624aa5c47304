#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources (.clang-format), builds everything
# and runs every test:
#  1. the whole tree (Release with debug info) and all tests, each test suite in a process of
#     its own; GUI and end-to-end suites run side by side, each process on a virtual X server
#     it holds alone;
#  2. the speaker-connection tests, the fuzz corpora of every parser and the whole-panel table of
#     message boxes once more under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the speaker-client tests (threads, sockets, timers), the main window's scene pushes to
#     several emulated speakers at once, its firmware downloads, and speakers and hosts that
#     vanish or misbehave while it waits, under ThreadSanitizer.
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
other_packages=""
on_exit() {
  local status=$?  # what the script ends with, not what the clean-up below returns
  # Nothing in the clean-up decides the status: a build group that has already ended cannot
  # be signalled, and under -e that failure would end the script with its own status.
  set +e
  stop_displays
  # An install is never cut off in the middle: it would leave dpkg's database half done.
  [ -z "$other_packages" ] || wait "$other_packages" 2>/dev/null
  local build
  for build in "${sanitizer_builds[@]}"; do
    kill -- "-$build" 2>/dev/null  # its process group: the build and its compilers
    kill -CONT -- "-$build" 2>/dev/null  # paused for the steady suites, it takes the signal now
    wait "$build" 2>/dev/null || true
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
cmake --build build/ci -j "$jobs"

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
# tests leave, at the lowest priority so that they never hold a test up. The two builds run
# side by side, so the ThreadSanitizer build goes on while the AddressSanitizer stage runs.
test_jobs=$((jobs * 2))
set -m  # each background build gets a process group of its own (see on_exit)
nice -n 19 cmake --build build/asan -j "$jobs" --target "${asan_tests[@]}" "${asan_gui_tests[@]}" "${replays[@]}" \
  >build/asan-build.log 2>&1 &
asan_build=$!
nice -n 19 cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}" "${tsan_gui_tests[@]}" \
  >build/tsan-build.log 2>&1 &
tsan_build=$!
sanitizer_builds=("$asan_build" "$tsan_build")
set +m
start_displays "$test_jobs" build/ci/displays.json
# The steady suites (build/ci/steady-suites.txt: those that measure time as a user sees it, how
# long the window stood still, how soon a program ends, how fast a reader keeps up with a flood)
# run after the others, half as many side by side as there are processors (one after the other
# on two), with the sanitizer builds paused: on a machine crowded by twice as many tests as
# processors, a panel that answers within a second on two processors of its own was seen still
# for six, and twenty flooding speakers beside the chaos run on two processors held the window
# still a little longer than they may. Their lowest priority does not keep the builds out of
# the way: beside them, twenty flooding speakers alone with the panel on two processors held the
# window still for a little longer than they may (3.5 s) all the same.
steady=$(cat build/ci/steady-suites.txt)
status=0
(cd build/ci && env -u DISPLAY \
   ctest --output-on-failure --no-tests=error -j "$test_jobs" --timeout 600 -E "$steady" \
     --resource-spec-file displays.json) || status=$?
for build in "${sanitizer_builds[@]}"; do
  kill -STOP -- "-$build" 2>/dev/null || true
done
steady_status=0
(cd build/ci && env -u DISPLAY \
   ctest --output-on-failure --no-tests=error -j "$((jobs / 2 > 1 ? jobs / 2 : 1))" --timeout 600 -R "$steady" \
     --resource-spec-file displays.json) || steady_status=$?
for build in "${sanitizer_builds[@]}"; do
  kill -CONT -- "-$build" 2>/dev/null || true
done
stop_displays
((status)) || status=$steady_status
((status == 0)) || exit "$status"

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

# What is left of the AddressSanitizer build once the tests are done.
stage asan-build
finish_build "$asan_build" build/asan-build.log

# The speaker-connection tests and every parser of outside input (the fuzz corpora replayed)
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, the whole-panel tables of
# message boxes and of the panel's ending, and the walk: a box that outlives its window, or
# returns into one that is gone, and a handler run on a window half destroyed, are uses after
# free that an ordinary build may survive by chance. The panels hold the font configuration
# until they end (scripts/lsan-gui.supp); the framework's own handler of fatal signals would
# take a crash from AddressSanitizer and report it as the program's.
# In a subshell of its own: its count of running programs leaves out the ThreadSanitizer
# build still going on in the background.
stage asan
(
  run_built build/asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 -- \
    "${asan_tests[@]}" "${replays[@]}" &
  headless=$!
  run_built build/asan ASAN_OPTIONS=detect_leaks=1:allow_user_segv_handler=0 \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-gui.supp" UBSAN_OPTIONS=print_stacktrace=1 -- \
    "${asan_gui_tests[@]}" >build/asan/window-tests.log 2>&1 &
  windows=$!
  status=0
  wait "$headless" || status=$?
  window_status=0
  wait "$windows" || window_status=$?
  cat build/asan/window-tests.log
  ((status)) || status=$window_status
  exit "$status"
)

stage tsan-build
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
# The headless programs run beside the window tests (most of either is waiting for a speaker,
# a window or a timer), each group up to $jobs at a time; the window tests' output comes first
# and the stage fails with the first failure of either.
stage tsan
(run_built build/tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" -- "${tsan_tests[@]}") \
  >build/tsan/headless-tests.log 2>&1 &
tsan_headless=$!
(
  run_prefix=(tests/support/own_display.sh)
  run_built build/tsan \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-gui.supp" -- \
    "${tsan_gui_tests[@]}"
) >build/tsan/window-tests.log 2>&1 &
tsan_windows=$!
status=0
wait "$tsan_windows" || status=$?
cat build/tsan/window-tests.log
headless_status=0
wait "$tsan_headless" || headless_status=$?
cat build/tsan/headless-tests.log
((status)) || status=$headless_status
((status == 0)) || exit "$status"
stage done
