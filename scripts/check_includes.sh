#!/usr/bin/env bash
# Compiles each source of a unity build's batches on its own, syntax only.
# A file that uses what only another file of its batch includes builds in
# the batch, but not in a build without batches (the default and tsan
# presets). Run after the build, which makes the generated sources.
# Usage: check_includes.sh [build directory, default build/sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
cd "${1:-build/sanitize}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Each batch's compile command without its outputs, once per source the
# batch includes.
ninja -t commands | grep -E ' -c [^ ]+/Unity/unity_[0-9]+_cxx\.cxx$' | sort -u |
  while IFS= read -r command; do
    batch=${command##* -c }
    flags=$(sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c [^ ]+$//' <<<"$command")
    sed -n 's/^#include "\(.*\)"$/\1/p' "$batch" | while IFS= read -r source; do
      printf '%s -fsyntax-only %s\n' "$flags" "$source"
    done
  done | sort -u >compile-alone.commands
echo "compiling $(wc -l <compile-alone.commands) sources alone, $jobs at a time"
if ! xargs -d '\n' -n 1 -P "$jobs" sh -c 'eval "$1"' compile-alone <compile-alone.commands; then
  echo "a source above does not compile on its own: it lacks an include" >&2
  exit 1
fi
