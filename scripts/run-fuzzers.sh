#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 s) on a copy
# of its corpus. New inputs that crash are left as crash-* files in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVN2_FUZZ=ON -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF
cmake --build build/fuzz
while IFS='|' read -r name corpus; do
  [ -n "$name" ] || continue
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  cp -r "$corpus"/. "$work"/
  echo "== $name ($seconds s)"
  (cd build/fuzz && "./$(find . -name "$name" -type f -executable | head -n1)" \
     -max_total_time="$seconds" "corpus-$name")
done < build/fuzz/fuzzers.txt
