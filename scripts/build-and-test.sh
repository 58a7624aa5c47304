#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole tree (Release with debug info) and all tests; GUI and end-to-end tests run
#     under a virtual X server;
#  2. the speaker-connection tests and the fuzz corpora of every parser once more under
#     AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the speaker-client tests (threads, sockets, timers) under ThreadSanitizer.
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
    env HOME="$PWD/$dir/test-home/$t" "${env[@]}" "$exe" --gtest_brief=1
  done
}

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$jobs"
(cd build/ci && xvfb-run -a -s "-screen 0 1920x1200x24" \
   ctest --output-on-failure -j "$jobs" --timeout 600)

# The speaker-connection tests and every parser of outside input (the fuzz corpora replayed)
# once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVN2_SANITIZE="address;undefined" \
  -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
asan_tests=(qvr_framing_test qvr_speaker_interface_test qvr_speaker_client_test)
mapfile -t replays < <(ninja -C build/asan -t targets all | grep -E '^[A-Za-z0-9_]+_replay: ' | grep -v '^cmake_' | cut -d: -f1 | sort -u)
cmake --build build/asan -j "$jobs" --target "${asan_tests[@]}" "${replays[@]}"
run_built build/asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 -- \
  "${asan_tests[@]}" "${replays[@]}"

# Only the speaker-client tests: they are where threads meet (reader, requesters, the
# announcement server's I/O thread, the GUI thread's timers).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN2_SANITIZE=thread \
  -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
tsan_tests=(qvr_speaker_interface_test qvr_speaker_client_test)
cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
run_built build/tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" -- "${tsan_tests[@]}"
