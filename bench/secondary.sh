#!/usr/bin/env bash
# What a program pays for not being the broker's primary, on the network
# world (wf-world plays sim/scenarios/network-world.scenario): a
# `wf-printers --all` listing to its end, and wrenfld offscreen to "Ready"
# after its start-up enumeration (rows read from its UI snapshot, as
# startup.sh does), each once as the primary itself and once with a
# `wf-printers --watch` started first as the primary. Printed per run and as
# medians with the ratio secondary ÷ primary, and the printers each listed
# (a secondary must list as many). Each measurement starts a fresh world in
# fresh directories. Given several bin directories (two builds), their runs
# alternate, so both meet the same load.
#
#   bench/secondary.sh [runs] [bin directory...]    (defaults: 3, build/default/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
bins=()
for b in "${@:-build/default/bin}"; do bins+=("$(cd "$b" && pwd)"); done
scenarios=$PWD/sim/scenarios
for bin in "${bins[@]}"; do
  for program in wrenfld wf-printers wf-world; do
    [ -x "$bin/$program" ] || { echo "secondary.sh: no $bin/$program; build it first" >&2; exit 2; }
  done
done

. bench/wrenfld_run.sh
# Waits up to `2` seconds for file `1` to hold a line matching `3`.
await_line() {
  local deadline=$((SECONDS + $2))
  until grep -q "$3" "$1" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.01; done
}

world=""
watcher=""
start_world() {
  w=$(mktemp -d)
  mkdir -m 700 -p "$w/run" "$w/root"
  export WRENFIELD_RUNTIME_DIR=$w/run WRENFIELD_ROOT=$w/root
  export WRENFIELD_SCENARIO=$scenarios/network-world.scenario
  mkfifo "$w/in"
  "$bin/wf-world" "$WRENFIELD_SCENARIO" <"$w/in" >"$w/world.out" &
  world=$!
  exec 7>"$w/in"
  await_line "$w/world.out" 60 '^ready'
}
stop_world() {
  if [ -n "$watcher" ]; then
    kill -TERM "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    watcher=""
  fi
  echo quit >&7
  exec 7>&-
  wait "$world" || true
  rm -rf "$w"
}
# A wf-printers watching for long, the broker's primary once registered.
start_primary_watcher() {
  "$bin/wf-printers" --watch 3600 >"$w/watcher.out" 2>/dev/null &
  watcher=$!
  await_line "$w/watcher.out" 60 '^watching alerts'
}

# Sets `took` and `listed`: wf-printers --all to its end, and its count.
listing() {
  local t
  t=$(now)
  "$bin/wf-printers" --all >"$w/list.out" 2>/dev/null || true
  took=$(since "$t" "$(now)")
  listed=$(sed -n 's/.*enumeration: result .*, \([0-9]*\) printer(s).*/\1/p' "$w/list.out" | head -1)
}

# Sets `took` and `listed`: wrenfld from start to "Ready" after its
# start-up enumeration (the last row's time), and its rows.
wrenfld_ready() {
  local t app deadline t_rows
  t=$(now)
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$w/snap "$bin/wrenfld" >"$w/wrenfld.out" 2>&1 &
  app=$!
  deadline=$((SECONDS + 180))
  until [ "$(rows "$w/snap")" -ge 1 ] || [ $SECONDS -ge $deadline ]; do sleep 0.005; done
  follow_rows_until_ready "$deadline"
  took=$(since "$t" "$t_rows")
  listed=$(rows "$w/snap")
  kill -TERM "$app"
  wait "$app" || true
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A figures counts
measure() {  # <what: listing|wrenfld_ready> <as: primary|secondary>
  start_world
  [ "$2" = secondary ] && start_primary_watcher
  "$1"
  stop_world
  figures[$bin,$1,$2]+=" $took"
  counts[$bin,$1,$2]+=" $listed"
  printf '%s: %-13s as %-9s %6.2f s, %s printer(s)\n' "$bin" "$1" "$2" "$took" "$listed"
}

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$runs"); do
  for bin in "${bins[@]}"; do
    for what in listing wrenfld_ready; do
      for as in primary secondary; do measure "$what" "$as"; done
    done
  done
done
for bin in "${bins[@]}"; do
  for what in listing wrenfld_ready; do
    p=$(median ${figures[$bin,$what,primary]})
    s=$(median ${figures[$bin,$what,secondary]})
    printf '%s: %-13s medians: primary %.2f s, secondary %.2f s, secondary ÷ primary %.2f; printers%s as primary,%s as secondary\n' \
      "$bin" "$what" "$p" "$s" "$(echo "$s / $p" | bc -l)" "${counts[$bin,$what,primary]}" "${counts[$bin,$what,secondary]}"
  done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
