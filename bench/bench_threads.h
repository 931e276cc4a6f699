// Thread scaling: N threads compress (then extract) N inputs at once
// through the library's exported pipe functions, each thread with the
// state that the library gives it.  The figure is the total uncompressed
// bytes over the wall time from the common start to the last thread's end,
// the median of a few rounds; efficiency is that figure over N times the
// one-thread figure of the same run.  Each thread repeats its operation so
// that a round lasts a few tenths of a second even on one thread.
#ifndef TAVO_BENCH_THREADS_H
#define TAVO_BENCH_THREADS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct ScalingResult {
    int threads = 0;
    double compressMBps = 0;  // all threads together
    double extractMBps = 0;
    double compressEfficiency = 0;  // compressMBps / (threads x the one-thread figure)
    double extractEfficiency = 0;
    bool ok = false;  // every thread's round trip gave its input back
};

// 1, 2, 4, ... below maxThreads, then maxThreads itself.
std::vector<int> ThreadCounts(int maxThreads);

std::vector<ScalingResult> MeasureScaling(const std::vector<uint8_t> &input, const std::vector<int> &counts,
                                          int rounds);

}  // namespace bench

#endif
