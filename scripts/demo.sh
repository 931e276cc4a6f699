#!/usr/bin/env bash
# The main job: build the library and the tool, then compress and extract
# every file of the shared corpus with tavo, check each round trip, and print
# sizes, ratios and speeds.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tavo TavoCompress >/dev/null
tavo=build/tavo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-28s %10s %10s %7s\n' file bytes compressed ratio
total_in=0 total_out=0
for f in "$corpus"/*/*; do
  [ -f "$f" ] || continue
  case "$f" in *.md|*SHA256SUMS) continue ;; esac
  name=$(basename "$f")
  "$tavo" -q -c "$f" > "$work/$name.tvc"
  "$tavo" -q -d -c "$work/$name.tvc" > "$work/$name"
  cmp -s "$f" "$work/$name" || { echo "round trip failed: $f" >&2; exit 1; }
  in=$(stat -c %s "$f") out=$(stat -c %s "$work/$name.tvc")
  total_in=$((total_in + in)) total_out=$((total_out + out))
  awk -v n="$name" -v i="$in" -v o="$out" 'BEGIN { printf "%-28s %10d %10d %6.1f%%\n", n, i, o, 100 * o / i }'
  rm -f "$work/$name" "$work/$name.tvc"
done
awk -v i="$total_in" -v o="$total_out" 'BEGIN { printf "%-28s %10d %10d %6.1f%%\n", "all files", i, o, 100 * o / i }'
echo
echo "Speeds (in memory, median of several runs):"
"$tavo" -b "$corpus"/large/* "$corpus"/canterbury/alice29.txt
