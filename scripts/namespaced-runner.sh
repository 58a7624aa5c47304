# Sourced by scripts/chaos.sh and scripts/walk.sh: run_namespaced_runner PROGRAM ARGS... runs a
# test runner that makes network namespaces, X servers and panels of its own, and exits with its
# status. On any exit of the script (its end, Ctrl+C, SIGTERM, a hang-up) the runner is ended
# first: its children (panels, speakers, X servers) die with it and its namespaces live only
# through its descriptors; names of namespaces it was still setting up are deleted.
run_namespaced_runner() {
  runner=
  trap namespaced_runner_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  "$@" &
  runner=$!
  local status=0
  wait "$runner" || status=$?
  runner=
  exit "$status"
}

namespaced_runner_cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
    kill -TERM "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  if [ -n "$runner" ] && [ -d /run/netns ]; then
    for ns in /run/netns/vn2t-"$runner"-*; do
      [ -e "$ns" ] && ip netns delete "$(basename "$ns")" 2>/dev/null || true
    done
  fi
  exit "$status"
}
