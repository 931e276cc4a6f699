// -b: ratio and speeds of the FILEs, measured in memory, as the benchmark
// modes of zstd and lz4 do.  Each file is read whole, compressed and
// extracted once to check the round trip, then each direction is timed in
// BENCH_RUNS runs of enough repetitions to last BENCH_RUN_SECONDS, and the
// median run gives the speed, which keeps one disturbed run from moving it.
#ifndef TAVO_CLI_BENCH_MODE_H
#define TAVO_CLI_BENCH_MODE_H

#include <cstddef>

#include "cli/cli_options.h"

namespace tavo_cli {

constexpr int BENCH_RUNS = 5;
// Each file is held in memory with its stream and its extracted copy, about
// three times its size: the first 256 MiB of a larger (or endless) input are
// measured, with a note saying so.
constexpr size_t BENCH_MAX_INPUT = size_t(256) << 20;
constexpr double BENCH_RUN_SECONDS = 0.1;

// The exit status: 0, or 1 if a file could not be read or did not come back
// unchanged.
int RunBenchmark(const Options &options);

}  // namespace tavo_cli

#endif
