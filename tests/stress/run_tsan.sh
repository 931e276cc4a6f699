#!/usr/bin/env bash
# Builds the stress test with the thread sanitizer in build-tsan and runs it:
# 16 threads of a few hundred operations each.  Exits non-zero on any data
# race or other report of the sanitizer, and on any wrong result.
#
#   tests/stress/run_tsan.sh [THREADS] [OPERATIONS]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TAVO_TSAN_BUILD:-$repo/build-tsan}

if [[ ! -f $build/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S "$repo/tests/stress" -B "$build" >/dev/null
fi
cmake --build "$build" --target tavo_stress -j 4 >/dev/null

# halt_on_error: the first report ends the run with exitcode, so that no
# report can scroll by unnoticed.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build/tavo_stress" "${1:-16}" "${2:-300}"
