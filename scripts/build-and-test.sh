#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole tree (Release with debug info) and all tests; GUI and end-to-end tests run
#     under a virtual X server;
#  2. the headless libraries once more under AddressSanitizer and UndefinedBehaviorSanitizer,
#     with their unit tests and the fuzz corpora replayed;
#  3. the speaker-client tests (threads, sockets, timers) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$jobs"
(cd build/ci && xvfb-run -a -s "-screen 0 1920x1200x24" \
   ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVN2_SANITIZE="address;undefined" \
  -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -L unit --timeout 600)

# Only the speaker-client tests: they are where threads meet (reader, requesters, the
# announcement server's I/O thread, the GUI thread's timers).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN2_SANITIZE=thread \
  -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
tsan_tests=(qvr_speaker_interface_test qvr_speaker_client_test)
cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
  mkdir -p "build/tsan/test-home/$t"
  HOME="$PWD/build/tsan/test-home/$t" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "build/tsan/tests/qvr/$t"
done
