#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that every source compiles on its own,
# and runs every test. CMAKE_BUILD_PARALLEL_LEVEL bounds the compilers run at
# once, CTEST_PARALLEL_LEVEL the tests (by default as many as the machine has
# cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
stage "dependencies" bash scripts/deps.sh
stage "configure" cmake --preset sanitize
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
stage "build" cmake --build --preset sanitize
stage "each source alone" bash scripts/check_includes.sh build/sanitize
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage "tests" ctest --preset sanitize --timeout 300
