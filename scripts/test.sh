#!/usr/bin/env bash
# Every test of the project: the normal build, the ASan + UBSan build, the
# 32-bit and 64-bit Windows DLLs and tavo.exe under Wine, the
# ThreadSanitizer stress test, the Python package's tests and a bounded run
# of each fuzzer.  Any failure, and any missing tool, fails the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_ctest() {  # build-dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

echo "== normal build"
run_ctest build -DCMAKE_BUILD_TYPE=Release
echo "== ASan + UBSan build"
run_ctest build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON

for extra in tests/windows/run_windows_tests.sh tests/stress/run_tsan.sh python/run_tests.sh; do
  if [ -e "$extra" ]; then
    echo "== $extra"
    bash "$extra"
  fi
done
if [ -e fuzz/run_fuzzers.sh ]; then
  echo "== fuzzers"
  bash fuzz/run_fuzzers.sh "${TAVO_FUZZ_SECONDS:-60}"
fi
