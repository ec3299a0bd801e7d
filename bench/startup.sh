#!/usr/bin/env bash
# wrenfld's start-up and shutdown on the demo's six local printers: the time
# from start to its window's first showing, to its first row, to all six
# rows, and from SIGTERM to exit. wf-printer-sim plays sim/scenarios/demo.scenario and
# wrenfld runs offscreen in fresh directories; rows are read from its UI
# snapshot, written when the window goes idle, so a row counts a moment
# after it was added. Each run is a fresh start (no primary left over).
#
#   bench/startup.sh [runs] [bin directory]    (defaults: 3, build/default/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=$(cd "${2:-build/default/bin}" && pwd)
scenarios=$PWD/sim/scenarios
for program in wrenfld wf-printer-sim; do
  [ -x "$bin/$program" ] || { echo "startup.sh: no $bin/$program; build it first" >&2; exit 2; }
done

now() { date +%s.%N; }
since() { echo "$2 - $1" | bc; }
# Rows in the snapshot, 0 while there is none.
rows() { awk -F'\t' '$1 == "row" { n++ } END { print n + 0 }' "$1" 2>/dev/null || echo 0; }

one_run() {
  local w sim app t0 tw t1 t2 t3 deadline
  w=$(mktemp -d)
  mkdir -m 700 -p "$w/run" "$w/root"
  export WRENFIELD_RUNTIME_DIR=$w/run WRENFIELD_ROOT=$w/root
  unset WRENFIELD_SCENARIO  # the spooler's stand-in would read its ports from it
  mkfifo "$w/in"
  (cd "$scenarios" && exec "$bin/wf-printer-sim" demo.scenario <"$w/in" >"$w/sim.out") &
  sim=$!
  exec 7>"$w/in"
  until grep -q ready "$w/sim.out" 2>/dev/null; do sleep 0.02; done

  t0=$(now)
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$w/snap "$bin/wrenfld" >"$w/wrenfld.out" 2>&1 &
  app=$!
  deadline=$((SECONDS + 60))
  until [ -s "$w/snap" ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  tw=$(now)
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  t1=$(now)
  until [ "$(rows "$w/snap")" -ge 6 ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  t2=$(now)
  local shown
  shown=$(rows "$w/snap")
  kill -TERM "$app"
  wait "$app" || true
  t3=$(now)
  echo quit >&7
  exec 7>&-
  wait "$sim" || true
  printf 'window %.2f s  first row %.2f s  all rows %.2f s (%d shown)  SIGTERM to exit %.2f s\n' \
    "$(since "$t0" "$tw")" "$(since "$t0" "$t1")" "$(since "$t0" "$t2")" "$shown" "$(since "$t2" "$t3")"
  rm -rf "$w"
}

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$runs"); do one_run; done
