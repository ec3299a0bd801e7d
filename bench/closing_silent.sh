#!/usr/bin/env bash
# wrenfld's close on the network world (wf-world plays
# sim/scenarios/network-world.scenario), idle and with simulators silent:
# wrenfld, the broker's primary, is started offscreen and left until its
# start-up walk has ended (the status bar reads "Ready" again) and its
# printers' alerts are armed; then the simulators named are stopped
# (SIGSTOP, as a network that no longer answers) and wrenfld is sent
# SIGTERM; the figure is the time from SIGTERM to its exit. Cases: idle,
# each simulator alone, each pair, and all four together. A close pays the
# shutdown's paced steps (about 5 s) plus whatever it waits for the silent
# ones.
#
#   bench/closing_silent.sh [runs] [bin directory]    (defaults: 1, build/default/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
bin=$(cd "${2:-build/default/bin}" && pwd)
for program in wrenfld wf-world wf-printer-sim wf-adapter-sim wf-corlink-sim wf-peer-sim; do
  [ -x "$bin/$program" ] || { echo "closing_silent.sh: no $bin/$program; build it first" >&2; exit 2; }
done
scenario=$PWD/sim/scenarios/network-world.scenario

. bench/wrenfld_run.sh

# One close with the simulators named in "$@" silent; sets `closed`.
close_with_silent() {
  local w world app deadline pids=() sim
  w=$(mktemp -d)
  mkdir -m 700 -p "$w/run" "$w/root"
  export WRENFIELD_RUNTIME_DIR=$w/run WRENFIELD_ROOT=$w/root WRENFIELD_SCENARIO=$scenario
  mkfifo "$w/in"
  "$bin/wf-world" "$scenario" <"$w/in" >"$w/world.out" &
  world=$!
  exec 7>"$w/in"
  until grep -q '^ready' "$w/world.out" 2>/dev/null; do sleep 0.02; done
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$w/snap "$bin/wrenfld" >"$w/wrenfld.out" 2>&1 &
  app=$!
  deadline=$((SECONDS + 120))
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  until [ "$(prompt "$w/snap")" = "Ready" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  # The windows arm their printers' alerts once shown.
  sleep 5
  for sim in "$@"; do
    pids+=($(pgrep -P "$world" -x "$sim"))
  done
  [ ${#pids[@]} -gt 0 ] && kill -STOP "${pids[@]}"
  stop_app
  closed=$stopped
  [ ${#pids[@]} -gt 0 ] && kill -CONT "${pids[@]}"
  echo quit >&7
  exec 7>&-
  wait "$world" || true
  rm -rf "$w"
}

sims=(wf-printer-sim wf-adapter-sim wf-corlink-sim wf-peer-sim)
cases=("")
for a in "${sims[@]}"; do cases+=("$a"); done
for ((i = 0; i < ${#sims[@]}; i++)); do
  for ((j = i + 1; j < ${#sims[@]}; j++)); do cases+=("${sims[i]} ${sims[j]}"); done
done
cases+=("${sims[*]}")

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
idle=
for c in "${cases[@]}"; do
  times=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    close_with_silent $c
    times+=("$closed")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  [ -z "$c" ] && idle=$median
  printf '%-57s SIGTERM to exit %6.2f s (median of %d)  over idle %+6.2f s\n' "${c:-idle}" "$median" "$runs" \
    "$(echo "$median - $idle" | bc)"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
