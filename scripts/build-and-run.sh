#!/usr/bin/env bash
# Installs what is missing, builds the panel and starts it. It compiles the way CI does (the
# preset "release" of CMakePresets.json is CI's "ci" without the tests and benchmarks), so
# what builds in CI builds here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build build/release --target orvane
exec build/release/app/orvane "$@"
