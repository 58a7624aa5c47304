#!/usr/bin/env bash
# Tries the panel without hardware: SPEAKERS emulated VN2 speakers (default 8) and the panel,
# both on this machine, the panel with settings of its own; Discover lists the speakers.
#
#   scripts/demo.sh [SPEAKERS]
#
# - Installs and builds what is missing (Release, in build/release, as build-and-run.sh does).
# - The speakers (vn2-speaker-emulator) each take a loopback address of their own (127.0.1.1,
#   127.0.1.2, ...) and listen for the discovery broadcast on 127.255.255.255 only.
# - The panel runs with HOME in a temporary folder whose settings give it the address
#   127.0.0.1 (net mask 255.0.0.0) and no discovery at start (as in every test): Discover
#   broadcasts to 127.255.255.255, the speakers connect back to 127.0.0.1, and nothing leaves
#   loopback.
# - Each speaker's ID follows from its address (127.0.1.N has "demo-127.0.1-N"), so a
#   configuration saved in one demonstration finds its speakers in the next.
# - It uses the display it is given (DISPLAY). Closing the panel ends the speakers, and so does
#   any other end of this script; the temporary folder goes with them.
# - VN2_DEMO_BUILD=FOLDER takes the panel and the emulator from a build folder where both are
#   built already (nothing is installed or built).
set -euo pipefail
cd "$(dirname "$0")/.."

speakers=${1:-8}
if ! [[ "$speakers" =~ ^[0-9]+$ ]] || ((speakers < 1 || speakers > 254)); then
  echo "usage: scripts/demo.sh [SPEAKERS]   (1 to 254 emulated speakers, default 8)" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "demo.sh: no display (DISPLAY is empty); on a virtual one: xvfb-run -a scripts/demo.sh" >&2
  exit 2
fi

build=${VN2_DEMO_BUILD:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN2_BUILD_TESTS=OFF -DVN2_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release --target orvane vn2-speaker-emulator
  build=build/release
fi
panel=$build/app/orvane
emulator_program=$build/tools/speaker_emulator/vn2-speaker-emulator
for program in "$panel" "$emulator_program"; do
  if [ ! -x "$program" ]; then
    echo "demo.sh: $program is not built" >&2
    exit 2
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/vn2-demo.XXXXXX")
emulator=""
finish() {
  if [ -n "$emulator" ]; then
    kill -TERM "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The panel's settings file (wxFileConfig, "VN2" in HOME): the address 127.0.0.1, no discovery
# at start, and start with a new configuration.
cat >"$home/.VN2" <<'EOF'
discover_on_start=0
load_last_config=0
ip_addr=127.0.0.1
EOF

# The emulator appends "-N" to the ID of speaker N when there are several; a single speaker
# gets the same ID as the first of several.
first_address=127.0.1.1
id_base="demo-${first_address%.*}"
if ((speakers == 1)); then
  ids=(--id "$id_base-1")
else
  ids=(--id "$id_base")
fi
env HOME="$home" "$emulator_program" --count "$speakers" --name "Demo" "${ids[@]}" \
  --address "$first_address" --address-per-speaker --discovery 127.255.255.255 >"$home/speakers.log" 2>&1 &
emulator=$!
# The speakers listen before the panel starts, so that the first Discover finds them all.
for _ in $(seq 100); do
  grep -q '^discovery ' "$home/speakers.log" && break
  kill -0 "$emulator" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^discovery ' "$home/speakers.log"; then
  echo "demo.sh: the emulated speakers did not start:" >&2
  cat "$home/speakers.log" >&2
  exit 1
fi
# "speaker N ADDR:PORT id ID", one line per speaker.
grep '^speaker ' "$home/speakers.log" | sed 's/^/demo.sh: /'
echo "demo.sh: $speakers emulated speakers at 127.0.1.1 to 127.0.1.$speakers; press Discover in the panel (at 127.0.0.1) to list them."
echo "demo.sh: close the panel to end the demonstration."

set +e
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" "$panel"
status=$?
set -e
exit "$status"
