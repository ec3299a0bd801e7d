#!/usr/bin/env bash
# wrenfld's start-up and shutdown, on two worlds:
#  - the demo's six local printers (wf-printer-sim plays
#    sim/scenarios/demo.scenario): the time from start to its window's
#    first snapshot, to its first row, to all six rows, to the window shown
#    to the user (the snapshot no longer says it hidden: until the splash
#    has gone the window and its rows are there but hidden behind it), and
#    from SIGTERM to exit;
#  - the network world (wf-world plays sim/scenarios/network-world.scenario):
#    to the first row, to all rows (the last row added before the status bar
#    reads "Ready" after the start-up enumeration), Refresh All Printers
#    pressed through post_command until the status bar reads "Ready" again,
#    SIGTERM to exit then, and SIGTERM to exit in another start, sent at its
#    first row while the start-up enumeration still runs; at the end the
#    min/median/max of both exits over the runs and the ratio of their
#    medians (during the walk ÷ idle: shutdown does not wait for a walk, so
#    near 1).
# wrenfld runs offscreen in fresh directories; rows and the status bar are
# read from its UI snapshot, written when the window goes idle, so a row
# counts a moment after it was added. Each run is a fresh start (no primary
# left over). With STARTUP_ROWS set to a directory, the network world's rows
# (after the start-up enumeration and after Refresh) are written there, one
# file per run, to compare two builds.
#
#   bench/startup.sh [runs] [bin directory]    (defaults: 3, build/default/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=$(cd "${2:-build/default/bin}" && pwd)
# post_command is the benchmark's own, taken from this tree's build when the
# programs measured are another's.
post=$bin/post_command
[ -x "$post" ] || post=$PWD/build/default/bin/post_command
scenarios=$PWD/sim/scenarios
for program in wrenfld wf-printer-sim wf-world; do
  [ -x "$bin/$program" ] || { echo "startup.sh: no $bin/$program; build it first" >&2; exit 2; }
done
[ -x "$post" ] || { echo "startup.sh: no post_command; build it first" >&2; exit 2; }

. bench/wrenfld_run.sh
# 1 once a window of the snapshot shows (is no longer hidden), else 0.
window_shown() { awk -F'\t' '$1 == "window" && $5 != "state=hidden" { s = 1 } END { print s + 0 }' "$1" 2>/dev/null || echo 0; }
# The rows' texts without their selection.
row_texts() { awk -F'\t' -v OFS='\t' '$1 == "row" { $4 = ""; print }' "$1"; }

fresh_dirs() {
  w=$(mktemp -d)
  mkdir -m 700 -p "$w/run" "$w/root"
  export WRENFIELD_RUNTIME_DIR=$w/run WRENFIELD_ROOT=$w/root
}

start_app() {
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$w/snap "$bin/wrenfld" >"$w/wrenfld.out" 2>&1 &
  app=$!
}

demo_run() {
  local sim tw t1 t2 ts deadline shown exit
  fresh_dirs
  unset WRENFIELD_SCENARIO  # the spooler's stand-in would read its ports from it
  mkfifo "$w/in"
  (cd "$scenarios" && exec "$bin/wf-printer-sim" demo.scenario <"$w/in" >"$w/sim.out") &
  sim=$!
  exec 7>"$w/in"
  until grep -q ready "$w/sim.out" 2>/dev/null; do sleep 0.02; done

  t0=$(now)
  start_app
  deadline=$((SECONDS + 60))
  until [ -s "$w/snap" ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  tw=$(now)
  t1= t2= ts=
  # Each noted when first seen: the window may show before or after its rows.
  until { [ -n "$t2" ] && [ -n "$ts" ]; } || [ $SECONDS -ge $deadline ]; do
    [ -z "$t1" ] && [ "$(rows "$w/snap")" -ge 1 ] && t1=$(now)
    [ -z "$t2" ] && [ "$(rows "$w/snap")" -ge 6 ] && t2=$(now)
    [ -z "$ts" ] && [ "$(window_shown "$w/snap")" -eq 1 ] && ts=$(now)
    sleep 0.005
  done
  : "${t1:=$(now)}" "${t2:=$(now)}" "${ts:=$(now)}"
  shown=$(rows "$w/snap")
  stop_app
  exit=$stopped
  echo quit >&7
  exec 7>&-
  wait "$sim" || true
  printf 'demo:    window %.2f s  first row %.2f s  all rows %.2f s (%d rows)  shown to the user %.2f s  SIGTERM to exit %.2f s\n' \
    "$(since "$t0" "$tw")" "$(since "$t0" "$t1")" "$(since "$t0" "$t2")" "$shown" "$(since "$t0" "$ts")" "$exit"
  rm -rf "$w"
}

# Waits until the status bar reads something else than "Ready", then until
# it reads "Ready" again; meanwhile notes when the row count last changed.
await_enumeration() {
  local deadline=$((SECONDS + 120))
  until [ "$(prompt "$w/snap")" != "Ready" ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  follow_rows_until_ready "$deadline"
}

network_run() {
  local run=$1 world t1 t2 t4 t5 deadline shown refreshed exit walking
  fresh_dirs
  export WRENFIELD_SCENARIO=$scenarios/network-world.scenario
  mkfifo "$w/in"
  "$bin/wf-world" "$WRENFIELD_SCENARIO" <"$w/in" >"$w/world.out" &
  world=$!
  exec 7>"$w/in"
  until grep -q '^ready' "$w/world.out" 2>/dev/null; do sleep 0.02; done

  t0=$(now)
  start_app
  deadline=$((SECONDS + 60))
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  t1=$(now)
  await_enumeration
  t2=$t_rows
  shown=$(rows "$w/snap")
  [ -n "${STARTUP_ROWS:-}" ] && row_texts "$w/snap" >"$STARTUP_ROWS/start-$run.txt"

  t4=$(now)
  "$post" 32819  # Refresh All Printers
  await_enumeration
  t5=$(now)
  refreshed=$(rows "$w/snap")
  [ -n "${STARTUP_ROWS:-}" ] && row_texts "$w/snap" >"$STARTUP_ROWS/refresh-$run.txt"
  stop_app
  exit=$stopped

  # Again, ended while the start-up enumeration still runs.
  rm -f "$w/snap"
  start_app
  deadline=$((SECONDS + 60))
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  stop_app
  walking=$stopped

  echo quit >&7
  exec 7>&-
  wait "$world" || true
  printf 'network: first row %.2f s  all rows %.2f s (%d shown)  Refresh %.2f s (%d shown)  SIGTERM to exit %.2f s, during the start-up enumeration %.2f s\n' \
    "$(since "$t0" "$t1")" "$(since "$t0" "$t2")" "$shown" "$(since "$t4" "$t5")" "$refreshed" "$exit" "$walking"
  idle_exits+=("$exit")
  walk_exits+=("$walking")
  rm -rf "$w"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$runs"); do demo_run; done
idle_exits=()
walk_exits=()
for run in $(seq "$runs"); do network_run "$run"; done
printf 'network: SIGTERM to exit, min / median / max of %d runs: idle %s s, during the start-up enumeration %s s; during ÷ idle (medians) %.2f\n' \
  "$runs" "$(spread "${idle_exits[@]}")" "$(spread "${walk_exits[@]}")" \
  "$(echo "$(median "${walk_exits[@]}") / $(median "${idle_exits[@]}")" | bc -l)"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
