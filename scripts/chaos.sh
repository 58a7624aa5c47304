#!/usr/bin/env bash
# scripts/chaos.sh SECONDS SPEAKERS SEED [INTERVAL_MS]
#
# The chaos run of the e2e test (tests/e2e/chaos_run.h), for as long and with as many
# speakers as asked: the real panel in a network namespace of its own, on an X display of its
# own, and SPEAKERS emulated speakers misbehaving on a schedule drawn from SEED in a second
# namespace (INTERVAL_MS: mean time between two faults over all speakers, default 1500).
# Nothing leaves the two namespaces. The same seed gives the same faults.
#
# Builds what is missing (build/ci, as CI builds it), then prints the figures: the longest time
# the GUI thread was away from its event loop, memory and descriptors at the second half's
# start and end, crashes, the exit status after SIGTERM, and the speakers that heard
# "DISCONNECT" against those present. Exits 0 when every rule held, 1 when one broke.
# The logs stay in the folder it names. Needs root (network namespaces), Xvfb, xdotool and
# ImageMagick. On any exit the namespaces, the panel, the speakers and the X server go.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "Usage: $0 SECONDS SPEAKERS SEED [INTERVAL_MS]" >&2
  exit 2
fi
if [ "$(id -u)" != 0 ]; then
  echo "$0: needs root for its network namespaces" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
build=build/ci
jobs=${VN2_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset ci
fi
cmake --build "$build" -j "$jobs" --target vn2-chaos-run orvane vn2-speaker-emulator

. scripts/namespaced-runner.sh
run_namespaced_runner "$build/tests/e2e/vn2-chaos-run" "$@"
