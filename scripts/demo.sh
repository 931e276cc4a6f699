#!/usr/bin/env bash
# The main job: build the library and the tool, then compress and extract
# every file given (folders are searched; default: the repository's corpus)
# with tavo, check each round trip, and print sizes, ratios and speeds.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# Names are shown as given; the default corpus is named from the
# repository's top, as corpus/...
[ $# -gt 0 ] || { cd "$repo"; set -- corpus; }

files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' f; do
      case "$f" in *.md|*SHA256SUMS) continue ;; esac
      files+=("$f")
    done < <(find "$arg" -type f -print0 | sort -z)
  elif [ -f "$arg" ]; then
    files+=("$arg")
  else
    echo "demo.sh: $arg: no such file or folder" >&2
    exit 1
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  echo "demo.sh: no files to compress in: $*" >&2
  exit 1
fi

cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target tavo TavoCompress >/dev/null
tavo=$repo/build/tavo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Sizes of the files that tavo writes: each is the compressed stream and its"
echo "20-byte integrity trailer (size and checksum), so the smallest inputs grow."
printf '%-40s %10s %10s %7s\n' file bytes ".tvc file" ratio
total_in=0 total_out=0
for f in "${files[@]}"; do
  "$tavo" -q -c "$f" > "$work/stream.tvc"
  "$tavo" -q -d -c "$work/stream.tvc" > "$work/back"
  cmp -s "$f" "$work/back" || { echo "round trip failed: $f" >&2; exit 1; }
  in=$(stat -c %s "$f") out=$(stat -c %s "$work/stream.tvc")
  total_in=$((total_in + in)) total_out=$((total_out + out))
  awk -v n="$f" -v i="$in" -v o="$out" 'BEGIN {
    printf "%-40s %10d %10d %7s\n", n, i, o, i ? sprintf("%.1f%%", 100 * o / i) : "-" }'
done
awk -v n="${#files[@]}" -v i="$total_in" -v o="$total_out" 'BEGIN {
  printf "%-40s %10d %10d %7s\n", "all " n " files", i, o, i ? sprintf("%.1f%%", 100 * o / i) : "-" }'
echo "ratio: .tvc file size as a percentage of the original; every round trip gave back the same bytes"
echo

# A file of a few kilobytes is compressed and extracted in microseconds: its
# speed would measure the clock, not the coder.
min_timed=65536
timed=() small=0
for f in "${files[@]}"; do
  if [ "$(stat -c %s "$f")" -ge "$min_timed" ]; then timed+=("$f"); else small=$((small + 1)); fi
done
echo "Speeds, in memory, median of several runs.  Sizes here are the bare stream,"
echo "without the 20-byte trailer (what the library itself writes, tavo --no-check)."
if [ "$small" -gt 0 ]; then
  if [ "$small" -eq 1 ]; then what="1 file under $((min_timed / 1024)) KiB is"; else what="$small files under $((min_timed / 1024)) KiB are"; fi
  echo "($what too small to time and left out.)"
fi
if [ ${#timed[@]} -gt 0 ]; then
  "$tavo" -b "${timed[@]}"
else
  echo "No file is large enough to time."
fi
