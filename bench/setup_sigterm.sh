#!/usr/bin/env bash
# setup ended by SIGTERM at a random moment 0.1-3 s after its start, over
# many runs: every run must end 143 and leave no core file. Each run copies
# the built distribution directory (list line 1 "work=3000", so the
# installer works for a while once it runs) into a fresh directory and
# starts setup offscreen there with its own data root and runtime directory;
# the moments cover the checks, the copying, the installer's start and the
# conversation. Cores are looked for where the kernel writes them with the
# default pattern: the crashed process's current directory (the source
# directory, the temporary directory or the data root's drive).
#
#   bench/setup_sigterm.sh [runs] [setup-disk directory]
#
# Defaults: 200 runs, build/product/setup-disk (what scripts/demo.sh builds;
# scripts/test.sh builds build/sanitize/setup-disk). When the default is
# missing, the script builds it first with the product preset.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
if [ -z "${2:-}" ] && [ ! -f build/product/setup-disk/setupwf.lst ]; then
  cmake --preset product >/dev/null
  cmake --build --preset product --target setup-disk
fi
disk=$(cd "${2:-build/product/setup-disk}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c unlimited
pattern=$(cat /proc/sys/kernel/core_pattern)
[ "$pattern" = core ] || echo "note: core_pattern is '$pattern'; cores are counted by exit status alone" >&2

terminated=0
declare -A others=()
for ((run = 1; run <= runs; run++)); do
  root=$work/run$run
  mkdir -p "$root/data" "$root/runtime"
  chmod 700 "$root/data" "$root/runtime"
  cp -r "$disk" "$root/disk"
  sed -i '1s/.*/work=3000/' "$root/disk/setupwf.lst"
  delay=$(awk -v seed="$RANDOM$run" 'BEGIN { srand(seed); printf "%.3f", 0.1 + rand() * 2.9 }')
  (cd "$root/disk" && exec env WRENFIELD_ROOT="$root/data" WRENFIELD_RUNTIME_DIR="$root/runtime" \
     QT_QPA_PLATFORM=offscreen ./setup 2>"$root/stderr") &
  setup=$!
  sleep "$delay"
  kill -TERM "$setup" 2>/dev/null || true
  status=0
  wait "$setup" || status=$?
  # The installer it started ends once its setup is gone; wait for that, bounded.
  installer=$( (sed -n 's/^start //p' "$root/runtime/cinstall.log" 2>/dev/null || true) | head -1)
  for ((i = 0; i < 100 && ${#installer} > 0; i++)); do
    kill -0 "$installer" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$installer" ] && kill -0 "$installer" 2>/dev/null; then
    echo "run $run: the installer $installer outlived setup" >&2
    kill -KILL "$installer" 2>/dev/null || true
  fi
  cores=$(find "$root" -name 'core*' -type f | wc -l)
  if [ "$status" = 143 ] && [ "$cores" = 0 ]; then
    terminated=$((terminated + 1))
  else
    others["run $run after ${delay}s: exit $status, $cores core(s)"]=1
    cp "$root/stderr" "/tmp/setup_sigterm_run$run.stderr" 2>/dev/null || true
  fi
  rm -rf "$root"
done
echo "$terminated of $runs runs ended 143 with no core"
for line in "${!others[@]}"; do echo "$line"; done
[ "$terminated" = "$runs" ]
