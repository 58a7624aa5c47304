#!/usr/bin/env bash
# Installs what is missing, builds the panel in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN2_BUILD_TESTS=OFF -DVN2_BUILD_BENCH=OFF
cmake --build build/release --target orvane
exec build/release/app/orvane "$@"
