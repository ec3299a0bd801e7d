#!/usr/bin/env bash
# Compiles the sources of a unity build's batches on their own, syntax only.
# A file that uses what only another file of its batch includes builds in
# the batch, but not in a build without batches (the default and tsan
# presets). Run after the build, which makes the generated sources.
# Usage: check_includes.sh [build directory, default build/sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
cd "${1:-build/sanitize}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Each batch's compile command without its outputs, once for each source
# the batch includes but the first, which the batch compiled as if alone.
ninja -t commands | grep -E ' -c [^ ]+/Unity/unity_[0-9]+_cxx\.cxx$' | sort -u | awk '{
    batch = $NF
    flags = $0
    sub(/ -MD -MT [^ ]+ -MF [^ ]+/, "", flags)
    sub(/ -o [^ ]+ -c [^ ]+$/, "", flags)
    sources = 0
    while ((getline line < batch) > 0)
      if (line ~ /^#include ".+"$/ && sources++ > 0) print flags " -fsyntax-only " substr(line, 11, length(line) - 11)
    close(batch)
  }' | sort -u >compile-alone.commands
echo "compiling $(wc -l <compile-alone.commands) sources of the unity batches alone, $jobs at a time"
if ! xargs -d '\n' -n 1 -P "$jobs" sh -c 'eval "$1"' compile-alone <compile-alone.commands; then
  echo "a source above does not compile on its own: it lacks an include" >&2
  exit 1
fi
