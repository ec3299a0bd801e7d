#!/usr/bin/env bash
# wrenfld's close in the network world (wf-world plays
# sim/scenarios/network-world.scenario), from SIGTERM to exit, once the
# start-up enumeration has ended, in three cases:
#  - idle;
#  - adapters gone: the world's wf-adapter-sim ended 4 s before SIGTERM;
#  - stopped primary: a `wf-printers --watch` started first is the broker's
#    primary, and is SIGSTOPped just before SIGTERM (SIGCONT once wrenfld
#    has ended).
# Then the min / median / max of each case over the runs. wrenfld runs
# offscreen in fresh directories; its rows and status bar are read from its
# UI snapshot.
#
#   bench/closing.sh [runs] [bin directory]    (defaults: 3, build/default/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=$(cd "${2:-build/default/bin}" && pwd)
for program in wrenfld wf-world wf-printers; do
  [ -x "$bin/$program" ] || { echo "closing.sh: no $bin/$program; build it first" >&2; exit 2; }
done
export WRENFIELD_SCENARIO=$PWD/sim/scenarios/network-world.scenario

. bench/wrenfld_run.sh

# A fresh world; `world` its process.
start_world() {
  w=$(mktemp -d)
  mkdir -m 700 -p "$w/run" "$w/root"
  export WRENFIELD_RUNTIME_DIR=$w/run WRENFIELD_ROOT=$w/root
  mkfifo "$w/in"
  "$bin/wf-world" "$WRENFIELD_SCENARIO" <"$w/in" >"$w/world.out" &
  world=$!
  exec 7>"$w/in"
  until grep -q '^ready' "$w/world.out" 2>/dev/null; do sleep 0.02; done
}

end_world() {
  echo quit >&7
  exec 7>&-
  wait "$world" || true
  rm -rf "$w"
}

# Starts wrenfld and returns once its start-up enumeration has ended.
start_app() {
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$w/snap "$bin/wrenfld" >"$w/wrenfld.out" 2>&1 &
  app=$!
  local deadline=$((SECONDS + 180))
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  until [ "$(prompt "$w/snap")" = "Ready" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
}

idle=() gone=() paused=()
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$runs"); do
  start_world
  start_app
  stop_app
  idle+=("$stopped")
  end_world

  start_world
  start_app
  adapters=$(pgrep -P "$world" -x wf-adapter-sim)
  kill -TERM "$adapters"
  sleep 4
  stop_app
  gone+=("$stopped")
  end_world

  start_world
  "$bin/wf-printers" --watch 3000 >"$w/watch.out" 2>&1 &
  watcher=$!
  until grep -q '^watching alerts' "$w/watch.out" 2>/dev/null; do sleep 0.05; done
  start_app
  kill -STOP "$watcher"
  stop_app
  kill -CONT "$watcher"
  kill -TERM "$watcher"
  wait "$watcher" || true
  paused+=("$stopped")
  end_world
  printf 'SIGTERM to exit: idle %.2f s  adapters gone %.2f s  stopped primary %.2f s\n' \
    "${idle[-1]}" "${gone[-1]}" "${paused[-1]}"
done
printf 'min / median / max of %d runs: idle %s s, adapters gone %s s, stopped primary %s s\n' \
  "$runs" "$(spread "${idle[@]}")" "$(spread "${gone[@]}")" "$(spread "${paused[@]}")"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
