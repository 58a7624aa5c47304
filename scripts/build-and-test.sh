#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole tree (Release with debug info) and all tests; GUI and end-to-end tests run
#     under a virtual X server;
#  2. the speaker-connection tests and the fuzz corpora of every parser once more under
#     AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the speaker-client tests (threads, sockets, timers) and the main window's scene pushes
#     to several emulated speakers at once under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

run_built() {  # run_built BUILD_DIR ENV... -- TARGET...: each test program directly, own HOME
  local dir=$1; shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done; shift
  local t exe
  for t in "$@"; do
    exe=$(find "$dir" -type f -executable -name "$t" | head -n1)
    mkdir -p "$dir/test-home/$t"
    echo "== $t"
    "${run_prefix[@]}" env HOME="$PWD/$dir/test-home/$t" "${env[@]}" "$exe" --gtest_brief=1
  done
}
run_prefix=()

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$jobs"
(cd build/ci && xvfb-run -a -s "-screen 0 1920x1200x24" \
   ctest --output-on-failure -j "$jobs" --timeout 600)

# The speaker-connection tests and every parser of outside input (the fuzz corpora replayed)
# once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVN2_SANITIZE="address;undefined" \
  -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
asan_tests=(qvr_framing_test qvr_speaker_interface_test qvr_speaker_client_test qvr_thread_to_window_test)
mapfile -t replays < <(ninja -C build/asan -t targets all | grep -E '^[A-Za-z0-9_]+_replay: ' | grep -v '^cmake_' | cut -d: -f1 | sort -u)
cmake --build build/asan -j "$jobs" --target "${asan_tests[@]}" "${replays[@]}"
run_built build/asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 -- \
  "${asan_tests[@]}" "${replays[@]}"

# Where threads meet: the speaker-client tests (reader, requesters, the announcement server's
# I/O thread, the GUI thread's timers), work handed from worker threads to windows that may
# be gone (ThreadToWindow) and the main window pushing scenes to several emulated
# speakers at once (one task per speaker while the GUI thread waits). The window's tests run
# under a virtual X server; wx, GTK and GLib are not built with the sanitizer, so reports
# inside them alone are suppressed (scripts/tsan-gui.supp), never reports in our code.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN2_SANITIZE=thread \
  -DVN2_BUILD_GUI=ON -DVN2_BUILD_BENCH=OFF
tsan_tests=(qvr_speaker_interface_test qvr_speaker_client_test qvr_thread_to_window_test)
tsan_gui_tests=(mainframe_scene_push_e2e_test mainframe_e2e_test)
cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}" "${tsan_gui_tests[@]}"
run_built build/tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" -- "${tsan_tests[@]}"
run_prefix=(xvfb-run -a -s "-screen 0 1920x1200x24")
run_built build/tsan \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-gui.supp" -- \
  "${tsan_gui_tests[@]}"
run_prefix=()
