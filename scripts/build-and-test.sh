#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole tree (Release with debug info) and all tests; GUI and end-to-end tests run
#     under a virtual X server;
#  2. the headless libraries once more under AddressSanitizer and UndefinedBehaviorSanitizer,
#     with their unit tests and the fuzz corpora replayed.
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
