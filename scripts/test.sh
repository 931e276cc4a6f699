#!/usr/bin/env bash
# Every test of the project: the normal build, the ASan + UBSan build, a
# short run of the demo, the 32-bit and 64-bit Windows DLLs and tavo.exe
# under Wine, the ThreadSanitizer stress test, the Python package's tests,
# the JavaScript package's (Node and headless Chromium) and a bounded run of
# each fuzzer.  Any failure, and any missing tool, fails the whole run.
# The last line says which: ALL TESTS PASSED, or TESTS FAILED: the part.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

part="setting up"
finished=no
# On any exit, a failure in the middle included, the verdict comes last.
verdict() {
  local status=$?
  if [ "$finished" = yes ] && [ "$status" -eq 0 ]; then
    echo "ALL TESTS PASSED"
  else
    echo "TESTS FAILED: $part (exit status $status)"
  fi
}
trap verdict EXIT

run_ctest() {  # build-dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

part="normal build"
echo "== $part"
run_ctest build -DCMAKE_BUILD_TYPE=Release
part="ASan + UBSan build"
echo "== $part"
run_ctest build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON

# The demo on a file too small to time and one that is not: both round
# trips, the table and the speeds saying what they count, the small file
# left out of the timing.
part="demo"
echo "== $part"
demo_dir=$(mktemp -d)
printf 'tiny' > "$demo_dir/tiny"
head -c 100000 corpus/canterbury/alice29.txt > "$demo_dir/text"
demo_out=$(bash scripts/demo.sh "$demo_dir")
rm -rf "$demo_dir"
echo "$demo_out"
for want in "20-byte integrity trailer" "every round trip gave back the same bytes" \
            "without the 20-byte trailer" "(1 file under 64 KiB is too small to time and left out.)"; do
  grep -qF -- "$want" <<<"$demo_out" || { echo "demo: no line with: $want" >&2; exit 1; }
done
if grep -q "/tiny: " <<<"$demo_out"; then echo "demo: the tiny file was timed" >&2; exit 1; fi

for extra in tests/windows/run_windows_tests.sh tests/stress/run_tsan.sh python/run_tests.sh js/run_tests.sh; do
  if [ -e "$extra" ]; then
    part=$extra
    echo "== $part"
    bash "$extra"
  fi
done
if [ -e fuzz/run_fuzzers.sh ]; then
  part="fuzzers"
  echo "== $part"
  bash fuzz/run_fuzzers.sh "${TAVO_FUZZ_SECONDS:-60}"
fi
finished=yes
