#!/usr/bin/env bash
# Installs the Debian 12 packages the panel, its tests and its tools need (only what is missing).
# scripts/install-deps.sh build: only what compiling the tree needs (CI installs the rest while
# it compiles; see scripts/build-and-test.sh).
set -euo pipefail
build_packages=(
  build-essential clang lld cmake ninja-build pkg-config git
  libwxgtk3.2-dev libboost1.81-dev libboost-json1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The tests' watch on a window's answers to the X server's pings speaks X itself.
  libxcb1-dev
)
other_packages=(
  libclang-rt-14-dev clang-format
  xvfb xauth imagemagick x11-utils xdotool openbox
  iproute2 zip unzip
  # The walk shows where a panel that stands still or does not end is, by its threads' stacks.
  gdb
  # The comma-decimal tests compile de_DE.UTF-8 with localedef from these definitions.
  locales
  # GTK draws its theme's symbolic pictures (radio bullets, check marks, arrows) from SVG:
  # without this loader of the picture library they are missing from every window.
  librsvg2-common
)
case "${1:-all}" in
  build) packages=("${build_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${other_packages[@]}") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # dpkg without a disk sync after every file it writes (some 450 packages on a fresh machine);
  # only a machine that stops in the middle of the install would need it.
  apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi
