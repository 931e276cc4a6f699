#!/usr/bin/env bash
# Builds the fuzzers and runs each of them for SECONDS (default 60), all at
# the same time.  Exits non-zero when any of them finds a crash, a failed
# check, a leak, a timeout or runs out of memory; the input that did it is
# kept in BUILD/fuzz-artifacts and the log in BUILD/fuzz-logs.
#
#   fuzz/run_fuzzers.sh [SECONDS]
#
# Environment: TAVO_FUZZ_BUILD (build folder, default build-fuzz in the
# repository), TAVO_CORPUS (the test corpus, default the repository's
# corpus/), TAVO_FUZZ_WORKERS (processes per fuzzer, default 1), TAVO_FUZZERS (which ones, default all of them).  The corpora that the
# fuzzers grow are kept in BUILD/fuzz-corpus and reused by the next run.
set -euo pipefail

seconds=${1:-60}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVO_FUZZ_BUILD:-$repo/build-fuzz}
corpus_source=${TAVO_CORPUS:-$repo/corpus}
workers=${TAVO_FUZZ_WORKERS:-1}
fuzzers=${TAVO_FUZZERS:-"fuzz_extract fuzz_round_trip fuzz_fast_path fuzz_stream_compress fuzz_stream_extract fuzz_parallel_compress fuzz_file_read fuzz_file_round_trip fuzz_parallel_extract"}

# The longest input each fuzzer is given.  The extractor's inputs are
# streams (a few kilobytes cover several refills of its 2048-byte block; the
# fast-path check hands each stream out a byte at a time, so it gets less);
# the round trip's and the push-mode compressor's are data, where a little
# more than one 4096-byte block reaches a final block after a full one and
# every byte costs a compression.  The parallel compressor repeats its data
# up to 16 times, so a few kilobytes already give many segments.
max_len() {
    case $1 in
    fuzz_round_trip | fuzz_stream_compress | fuzz_file_round_trip) echo 4700 ;;
    fuzz_parallel_compress) echo 12000 ;;
    fuzz_fast_path | fuzz_stream_extract) echo 4096 ;;
    *) echo 8192 ;;
    esac
}
# Seeds: the round trips and the push-mode compressor take data, the others
# take streams, the file reader checked files.
seed_set() {
    case $1 in
    fuzz_round_trip | fuzz_stream_compress | fuzz_parallel_compress | fuzz_file_round_trip) echo fuzz_round_trip ;;
    fuzz_file_read | fuzz_parallel_extract) echo fuzz_file_read ;;
    *) echo fuzz_extract ;;
    esac
}

# Inputs that once failed, in fuzz/regressions.
regressions() {
    case $1 in
    fuzz_round_trip | fuzz_stream_compress | fuzz_parallel_compress | fuzz_file_round_trip) ;;
    *) echo "$repo/fuzz/regressions/streams" ;;
    esac
}

if [[ ! -f $build/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DTAVO_FUZZ=ON -DTAVO_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target tavo_fuzzers -j 4 >/dev/null

rm -rf "$build/fuzz-seeds"
"$build/fuzz/make_fuzz_seeds" "$build/fuzz-seeds" "$corpus_source"
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"

pids=()
names=()
for fuzzer in $fuzzers; do
    mkdir -p "$build/fuzz-corpus/$fuzzer"
    for ((w = 0; w < workers; w++)); do
        log=$build/fuzz-logs/$fuzzer.$w.log
        "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len="$(max_len "$fuzzer")" -print_final_stats=1 \
            -artifact_prefix="$build/fuzz-artifacts/$fuzzer-" \
            "$build/fuzz-corpus/$fuzzer" "$build/fuzz-seeds/$(seed_set "$fuzzer")" \
            $(regressions "$fuzzer") >"$log" 2>&1 &
        pids+=($!)
        names+=("$fuzzer.$w")
    done
done

failed=0
for i in "${!pids[@]}"; do
    log=$build/fuzz-logs/${names[$i]}.log
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
        echo "${names[$i]}: ok, ${runs:-?} executions, ${done_line:-no coverage line}"
    else
        failed=1
        echo "${names[$i]}: FAILED (log $log)"
        grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" | head -20 || true
    fi
done
exit $failed
