// Timing of one codec on one input: the median of repeated runs in memory.
//
// A first run of each direction warms the caches, checks that the round
// trip gives the input back, and calibrates: runs shorter than a couple of
// milliseconds are batched so that one sample is long enough for the clock.
// Then up to `samples` samples are taken, at least three unless a single
// run already takes longer than the time budget, and the median per-run
// time gives the throughput in MB/s (10^6 bytes of uncompressed data per
// second, in both directions).
#ifndef TAVO_BENCH_MEASURE_H
#define TAVO_BENCH_MEASURE_H

#include <cstddef>
#include <string>

#include "bench/bench_codecs.h"
#include "bench/bench_inputs.h"

namespace bench {

struct Timing {
    int samples = 5;
    double budgetSeconds = 1.0;  // per direction, after the first run
};

struct Result {
    std::string input;
    std::string group;
    std::string codec;
    size_t size = 0;
    size_t compressedSize = 0;
    double compressMBps = 0;
    double extractMBps = 0;
    bool ok = false;  // the round trip gave the input back
};

Result Measure(Codec &codec, const Input &input, const Timing &timing);

// Seconds on a monotonic clock.
double Now();

// The median of the values (which it reorders); 0 for none.
double Median(std::vector<double> &values);

}  // namespace bench

#endif
