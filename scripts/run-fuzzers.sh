#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (only they and the libraries they link) and runs each
# for a while on a copy of its corpus, several at once.
#
#   scripts/run-fuzzers.sh [seconds] [--merge] [NAME...]
#
#   seconds   how long each target runs (default 60)
#   --merge   afterwards add to each corpus in the tree the inputs that reach new code
#             (libFuzzer's -merge=1 keeps a minimal set), so that they replay as unit tests
#   NAME...   only these targets (default: all of them)
#   FUZZ_JOBS how many targets run at once (default: the number of cores)
#
# A target that stops before its time is up (a crash, a sanitizer report, a leak, a slow input
# or too much memory) leaves its log, the input and a minimised copy of it in
# build/fuzz/runs/NAME; the other targets still run to their end, and the script then fails.
# A job that ends for any other reason says so, with the command that failed.
set -Eeuo pipefail
cd "$(dirname "$0")/.."

seconds=60
merge=0
only=()
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    '') echo "usage: $0 [seconds] [--merge] [NAME...]" >&2; exit 2 ;;
    *[!0-9]*) only+=("$arg") ;;
    *) seconds=$arg ;;
  esac
done
jobs=${FUZZ_JOBS:-$(nproc)}

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVN2_FUZZ=ON -DVN2_BUILD_GUI=OFF -DVN2_BUILD_BENCH=OFF >/dev/null
mapfile -t all_entries < <(grep -v '^$' build/fuzz/fuzzers.txt)
entries=()
for e in "${all_entries[@]}"; do
  if ((${#only[@]} == 0)) || [[ " ${only[*]} " == *" ${e%%|*} "* ]]; then
    entries+=("$e")
  fi
done
for name in "${only[@]}"; do
  if ! grep -q "^$name|" build/fuzz/fuzzers.txt; then
    echo "$0: no fuzz target $name" >&2
    exit 2
  fi
done
targets=()
for e in "${entries[@]}"; do targets+=("${e%%|*}"); done
cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"

# Each program's path, found once before any job starts: the jobs delete and make their run
# folders under build/fuzz/runs while the others run, so none of them may search the tree.
declare -A programs
for name in "${targets[@]}"; do
  programs[$name]=$(find build/fuzz -path build/fuzz/runs -prune -o -name "$name" -type f -executable -print |
    head -n1)
  if [ -z "${programs[$name]}" ]; then
    echo "$0: the fuzz target $name was not built" >&2
    exit 1
  fi
done

# run_one NAME CORPUS: one target for `seconds` on build/fuzz/runs/NAME/corpus. Runs as a job
# of its own; whatever ends it early is reported.
run_one() {
  local name=$1 corpus=$2
  trap 'echo "== $name: FAILED, the job stopped at line $LINENO: \"$BASH_COMMAND\" returned $?" >&2' ERR
  local run=build/fuzz/runs/$name
  local exe=${programs[$name]}
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp -r "$corpus"/. "$run/corpus"/
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1; then
    local units
    units=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$run/log" | grep -o '[0-9]*$' || true)
    echo "== $name: ran ${seconds} s, ${units:-an unknown number of} inputs"
    if ((merge)); then
      "$exe" -merge=1 "$corpus" "$run/corpus" >"$run/merge.log" 2>&1 ||
        echo "== $name: merging into $corpus failed, see $run/merge.log"
    fi
    return 0
  fi
  local found
  found=$(find "$run" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | head -n1)
  local done_inputs
  done_inputs=$(grep -o '^#[0-9]*' "$run/log" | tail -n1 | tr -d '#' || true)
  echo "== $name: FAILED${done_inputs:+ after $done_inputs inputs}, see $run/log"
  if [ -n "$found" ]; then
    "$exe" -minimize_crash=1 -max_total_time=60 -timeout=10 -exact_artifact_path="$run/minimised" \
      "$found" >"$run/minimise.log" 2>&1 || true
    [ -s "$run/minimised" ] || cp "$found" "$run/minimised"
    echo "   input: $found, minimised: $run/minimised (add it to $corpus once mended)"
  fi
  exit 1  # the job's own shell: a failed return would be reported once more by the trap
}

failed=0
running=0
for e in "${entries[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "${e%%|*}" "${e#*|}" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
if ((failed)); then
  echo "Some fuzz targets stopped early (see above)." >&2
  exit 1
fi
echo "Every fuzz target ran ${seconds} s without a finding."
