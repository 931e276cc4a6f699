#include "bench/bench_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace bench {

namespace {

// One sample must last this long for the clock's resolution and the call
// overhead to vanish from it.
constexpr double MIN_SAMPLE_SECONDS = 0.002;

// Runs `run` and returns the median seconds per run; `first` is the time of
// the run already made.
template <typename Run>
double MedianSeconds(Run run, double first, const Timing &timing) {
    std::vector<double> perRun;
    if (first >= timing.budgetSeconds) perRun.push_back(first);
    const long batch = first >= MIN_SAMPLE_SECONDS ? 1 : static_cast<long>(std::ceil(MIN_SAMPLE_SECONDS / std::max(first, 1e-9)));
    double spent = 0;
    while (static_cast<int>(perRun.size()) < timing.samples) {
        if (perRun.size() >= 3 && spent >= timing.budgetSeconds) break;
        double t0 = Now();
        for (long i = 0; i < batch; i++) run();
        double t = Now() - t0;
        spent += t;
        perRun.push_back(t / static_cast<double>(batch));
    }
    return Median(perRun);
}

}  // namespace

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> &values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Result Measure(Codec &codec, const Input &input, const Timing &timing) {
    Result result;
    result.input = input.name;
    result.group = input.group;
    result.codec = codec.Name();
    const size_t n = input.data.size();
    result.size = n;

    const size_t capacity = codec.CompressBound(n);
    std::unique_ptr<uint8_t[]> packed(new uint8_t[capacity]);
    // One spare byte, so that an empty input still has a buffer.
    std::unique_ptr<uint8_t[]> unpacked(new uint8_t[n + 1]);
    const uint8_t *in = input.data.data();

    double t0 = Now();
    size_t packedSize = codec.Compress(in, n, packed.get(), capacity);
    double firstCompress = Now() - t0;
    if (packedSize == 0 && n != 0) return result;
    t0 = Now();
    bool ok = codec.Extract(packed.get(), packedSize, unpacked.get(), n);
    double firstExtract = Now() - t0;
    if (!ok || (n != 0 && std::memcmp(unpacked.get(), in, n) != 0)) return result;
    result.ok = true;
    result.compressedSize = packedSize;

    double compress = MedianSeconds([&] { codec.Compress(in, n, packed.get(), capacity); }, firstCompress, timing);
    double extract = MedianSeconds([&] { codec.Extract(packed.get(), packedSize, unpacked.get(), n); },
                                   firstExtract, timing);
    result.compressMBps = compress > 0 ? static_cast<double>(n) / compress / 1e6 : 0;
    result.extractMBps = extract > 0 ? static_cast<double>(n) / extract / 1e6 : 0;
    return result;
}

}  // namespace bench
