#!/usr/bin/env bash
# Peak resident memory of tavo compressing and extracting a large input
# (default 1 GiB: the corpus joined and repeated), through files and
# through pipes, measured with GNU time.  Usage: bench/peak_memory.sh
# [path/to/tavo] [size in MiB].
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tavo=${1:-$here/../build/tavo}
mib=${2:-1024}
corpus=$here/../corpus
[ -x "$tavo" ] || { echo "peak_memory.sh: no tavo at $tavo" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "peak_memory.sh: GNU time is missing (bench/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The loop ends when head has enough and the next cat meets the closed pipe.
input() { { while cat "$corpus"/*/*; do :; done | head -c $((mib * 1024 * 1024)); } 2>/dev/null || true; }
peak() { /usr/bin/time -f '%M' -o "$work/kib" "$@" > "$work/stdout"; cat "$work/kib"; }

input > "$work/in"
# One thread first (the default is one per processor).
c_file=$(peak "$tavo" -q -T 1 -k -o "$work/in.tvc" "$work/in")
d_file=$(peak "$tavo" -q -T 1 -d -k -o "$work/out" "$work/in.tvc")
cmp -s "$work/in" "$work/out" || { echo "peak_memory.sh: round trip differs" >&2; exit 1; }
c_pipe=$(input | peak "$tavo" -q -T 1 -c)
cmp -s "$work/in.tvc" "$work/stdout" || { echo "peak_memory.sh: the piped stream differs" >&2; exit 1; }
d_pipe=$(peak "$tavo" -q -T 1 -d -c < "$work/in.tvc")
cmp -s "$work/in" "$work/stdout" || { echo "peak_memory.sh: the piped round trip differs" >&2; exit 1; }
# One stream on 8 threads: the same bytes, in memory bounded by the threads.
c_file8=$(peak "$tavo" -q -T 8 -c "$work/in")
cmp -s "$work/in.tvc" "$work/stdout" || { echo "peak_memory.sh: the stream of -T 8 differs" >&2; exit 1; }
c_pipe8=$(input | peak "$tavo" -q -T 8 -c)
cmp -s "$work/in.tvc" "$work/stdout" || { echo "peak_memory.sh: the piped stream of -T 8 differs" >&2; exit 1; }
d_file8=$(peak "$tavo" -q -T 8 -d -c "$work/in.tvc")
cmp -s "$work/in" "$work/stdout" || { echo "peak_memory.sh: the data of -d -T 8 differs" >&2; exit 1; }
d_pipe8=$(peak "$tavo" -q -T 8 -d -c < "$work/in.tvc")
cmp -s "$work/in" "$work/stdout" || { echo "peak_memory.sh: the piped data of -d -T 8 differs" >&2; exit 1; }

printf '%-28s %10s\n' "tavo, $mib MiB input" "peak RSS"
printf '%-28s %7d KiB\n' "compress, files" "$c_file" "extract, files" "$d_file" \
       "compress, pipes" "$c_pipe" "extract, pipes" "$d_pipe" \
       "compress -T 8, file" "$c_file8" "compress -T 8, pipes" "$c_pipe8" \
       "extract -T 8, file" "$d_file8" "extract -T 8, pipes" "$d_pipe8"
