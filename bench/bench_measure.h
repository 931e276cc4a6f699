// Timing of several codecs on one input, in rounds, in memory.
//
// On a shared machine another process can slow one stretch of a run by a
// third, so figures taken one codec after another compare moments, not
// codecs.  Here every round times each codec once in each direction, the
// codecs in a rotating order, and a ratio between two codecs is the median
// of their ratios within each round (RoundRatio): what disturbs a round
// disturbs both sides of its ratio alike.
//
// A first run of each direction warms the caches, checks that the round
// trip gives the input back, and calibrates: runs shorter than a couple of
// milliseconds are batched so that one sample is long enough for the clock.
// Then up to `samples` rounds are run, at least three unless a single run
// already takes longer than the time budget, and the median of the rounds
// gives each throughput in MB/s (10^6 bytes of uncompressed data per
// second, in both directions).
#ifndef TAVO_BENCH_MEASURE_H
#define TAVO_BENCH_MEASURE_H

#include <cstddef>
#include <string>
#include <vector>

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
    // MB/s of each round, in the order of the rounds.
    std::vector<double> compressRounds;
    std::vector<double> extractRounds;
};

// One result per codec, in the order given.
std::vector<Result> MeasureRounds(const std::vector<Codec *> &codecs, const Input &input, const Timing &timing);

// The median over the rounds of a's speed over b's in one direction, both
// from one MeasureRounds call; the ratio of their medians where the rounds
// do not pair up (results of different calls).  0 if either has no figure.
double RoundRatio(const Result &a, const Result &b, bool compress);

// Keeps this process (and the threads it starts) on the processors of a
// taskset-style list such as "3" or "0-3,8".  False for a list that names
// none, or where the system refuses.
bool PinToProcessors(const std::string &cpus);

// The number of processors this process may run on.
int UsableProcessors();

// Seconds on a monotonic clock.
double Now();

// The median of the values (which it reorders); 0 for none.
double Median(std::vector<double> &values);

}  // namespace bench

#endif
