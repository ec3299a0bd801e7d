#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the platform
# self-check, the simulated printers on LPT1..LPT6 with wf-printers asking
# each what it is, then the network world (wf-world) and wrenfld itself
# against it. On a desktop it opens its window until the user closes it;
# without one it runs offscreen, prints each window's rows before and after a
# paper jam on a printer of each transport, saves a picture of each window
# and is ended with SIGTERM for an ordered shutdown.
# WRENFIELD_DEMO_BIN names programs already built (the tests' own): then
# nothing is installed or built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
if [ -z "${WRENFIELD_DEMO_BIN:-}" ]; then
  stage "dependencies" bash scripts/deps.sh
  stage "configure" cmake --preset product
  stage "build" cmake --build --preset product
fi

# Everything from here on, the self-check included, stays in a runtime
# directory and a data root of its own, never in the user's.
bin=${WRENFIELD_DEMO_BIN:-$PWD/build/product/bin}
work=$(mktemp -d)
export WRENFIELD_RUNTIME_DIR=$work/run WRENFIELD_ROOT=$work/data
sim_pid="" app=""
# Neither the simulators nor wrenfld end when their input does: a step that
# fails midway must stop them, or waiting for them never returns.
cleanup() {
  exec 7>&- 2>/dev/null || true
  local pid
  for pid in $app $sim_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
stage "self-check" "$bin/wf-selfcheck"

simulated_printers() {
  mkfifo "$work/sim-input"
  (cd sim/scenarios && exec "$bin/wf-printer-sim" demo.scenario <"$work/sim-input" >"$work/sim-output") &
  sim_pid=$!
  exec 7>"$work/sim-input"
  until grep -q ready "$work/sim-output" 2>/dev/null; do sleep 0.1; done
  echo "simulated printers ready on LPT1..LPT6"
  "$bin/wf-printers" --watch 5 &
  local viewer=$!
  sleep 3
  # The printers change state, then tell whoever captured their alerts.
  echo "LPT1.status = 00 02 00" >&7
  echo "LPT1.raise-status = 0x000001" >&7
  echo "LPT3.status = 00 00 40" >&7
  echo "LPT3.raise-status = 0x000100" >&7
  wait "$viewer"
}
stage "simulated printers" simulated_printers

# The network world in one command: the printers above and those of every
# transport (NetWare and IPX adapters, CorLink servers, peer computers), in a
# data root of its own where wf-world writes the settings the transports read.
network_world() {
  echo quit >&7
  exec 7>&-
  wait "$sim_pid" || true
  export WRENFIELD_ROOT=$work/root WRENFIELD_SCENARIO=$PWD/sim/scenarios/network-world.scenario
  mkdir -m 700 -p "$WRENFIELD_ROOT"
  mkfifo "$work/world-input"
  "$bin/wf-world" "$WRENFIELD_SCENARIO" <"$work/world-input" >"$work/world-output" &
  sim_pid=$!
  exec 7>"$work/world-input"
  until grep -q '^ready' "$work/world-output" 2>/dev/null; do
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      cat "$work/world-output"
      return 1
    fi
    sleep 0.1
  done
  echo "the network world is ready"
  # Each printer once, with the networks that reach it.
  "$bin/wf-printers" --all | grep -E '^(printer|  networks|.* enumeration)'
}
stage "network world" network_world

# A paper jam on a printer of each transport, raised through wf-world, and
# the cells (counted from 0) that tell each one's row apart.
export JAM_ROWS='2=LPT5:
6=PORTBAY_1_P1
7=KESTREL_7 5=000003DA44E0
7=VIREO1
2=\\PEER1\LASER'
jam_lines=(
  "printer: LPT5.alert 5 = 01 FF 01 00" "printer: LPT5.raise-status = 0x4"
  "adapter: PB.port1.printer.alert 5 = 01 FF 01 00" "adapter: PB.raise-status = 1 4"
  "adapter: KA.port1.printer.alert 5 = 01 FF 01 00" "adapter: KA.raise-status = 1 4"
  "corlink: SRV1.VIREO1.alert 5 = 01 FF 01 00" "corlink: SRV1.raise-status = VIREO1 4"
  "peer: PEER1.printer.7.alert 5 = 01 FF 01 00" "peer: PEER1.raise-status = 7 0x4"
)

# wrenfld against the running world.
printer_window() {
  # The defaults with FlashIcon: a printer's hard error flashes its window.
  "$bin/wfreg" set 'HKCU\Software\Corvane\Wrenfield\1.0\Settings' globalflags dword 0x10F4
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "wrenfld is open on the desktop; close its window to go on"
    "$bin/wrenfld"
    return
  fi
  local pictures=$work/pictures
  mkdir -p "$pictures"
  QT_QPA_PLATFORM=offscreen WRENFIELD_UI_SNAPSHOT=$work/ui.snapshot WRENFIELD_UI_PICTURES=$pictures \
    "$bin/wrenfld" &
  app=$!
  # The status pane says "Ready" once no enumeration is left: by then every
  # transport has answered and each printer a loaded family claims has a row.
  # Waiting for it (not for a fixed time) keeps a loaded machine's run whole.
  await_snapshot() {
    local tries=$1 program=$2
    for _ in $(seq "$tries"); do
      awk -F'\t' "$program" "$work/ui.snapshot" 2>/dev/null && return 0
      sleep 0.1
    done
    echo "(still waiting after $((tries / 10)) s; showing what there is)"
    return 1
  }
  await_snapshot 1800 '$1 == "pane" && $2 == 0 && $3 == "Ready" { ready = 1 } $1 == "row" { rows++ }
                       END { exit !(ready && rows > 0) }' || true
  show_windows() {
    echo "-- $1"
    awk -F'\t' '
      $1 == "window" { printf "window %s \"%s\" %s\n", $2, $3, $4 }
      $1 == "pane" && $2 == 1 { printf "  %s\n", $3 }
      $1 == "column" { name[$2] = $3 }
      $1 == "row" {
        line = "  "
        for (c = 0; c < 8; c++)
          if (c < 4 || $(5 + c) ~ /[^ ]/) line = line sprintf("%s: %s  ", name[c], $(5 + c))
        print line
      }
    ' "$work/ui.snapshot"
  }
  show_windows "the printers of every transport"
  # A printer's alerts reach the window only once its icon has captured
  # them, a moment after its row shows; a raise before that is sent to no
  # one. So the jams are raised again until each has a jammed row.
  local line jammed='BEGIN { n = split(ENVIRON["JAM_ROWS"], want, "\n") }
    $1 == "row" && $8 == "Paper Jam" {
      for (i = 1; i <= n; i++) {
        m = split(want[i], cells, " ")
        for (k = 1; k <= m; k++)
          if ($(5 + substr(cells[k], 1, index(cells[k], "=") - 1)) != substr(cells[k], index(cells[k], "=") + 1))
            break
        if (k > m) seen[i] = 1
      }
    }
    END { for (i = 1; i <= n; i++) if (!seen[i]) exit 1 }'
  for _ in $(seq 30); do
    for line in "${jam_lines[@]}"; do
      echo "$line" >&7
    done
    await_snapshot 20 "$jammed" >/dev/null && break
  done
  local all_jammed=yes
  await_snapshot 1 "$jammed" || all_jammed=no
  show_windows "a paper jam on LPT5, PORTBAY_1_P1 (NetWare), KESTREL_7 (IPX), VIREO1 (CorLink), \\\\PEER1\\LASER (peer)"
  mkdir -p build/demo
  for picture in "$pictures"/*.png; do
    # The running window may be writing a newer picture under a temporary
    # name, renamed (gone) by the time it would be copied.
    case $picture in *.tmp.png) continue ;; esac
    cp "$picture" build/demo/
    echo "picture of the window: $PWD/build/demo/$(basename "$picture")"
  done
  kill -TERM "$app"
  wait "$app"
  echo "wrenfld shut down in order (exit code $?)"
  app=""
  if [ "$all_jammed" = no ]; then
    echo "a paper jam did not show in its printer's row"
    return 1
  fi
}
stage "printer window" printer_window
echo quit >&7
