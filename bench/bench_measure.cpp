/*
 * Times codecs against each other on one input and reduces the rounds to medians and ratios.
 * MeasureRounds first runs each codec once to check it and to choose batch sizes, then times the
 * codecs in interleaved rounds and takes the median per direction. RoundRatio later pairs the
 * stored rounds by index, so they must stay in the order in which they were run. The processor
 * functions use the affinity mask on Linux and fall back elsewhere.
 */
#include "bench/bench_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace bench {

namespace {

// One sample must last this long for the clock's resolution and the call
// overhead to vanish from it.
constexpr double MIN_SAMPLE_SECONDS = 0.002;

// How many runs make one sample, from the time of a first run.
long BatchOf(double first) {
    // A first run of 0.3 ms gives ceil(2 / 0.3) = 7 runs per sample. The floor of 1e-9 avoids a
    // division by zero when the clock saw no time pass, and limits a batch to about two million
    // runs.
    return first >= MIN_SAMPLE_SECONDS ? 1 : static_cast<long>(std::ceil(MIN_SAMPLE_SECONDS / std::max(first, 1e-9)));
}

// Seconds per run of a batch of runs.
template <typename Run>
double SampleSeconds(Run run, long batch) {
    double t0 = Now();
    for (long i = 0; i < batch; i++) run();
    return (Now() - t0) / static_cast<double>(batch);
}

// A codec's buffers and calibration for the rounds.
struct Subject {
    // Not owned; the caller keeps the codec alive during the measurement.
    Codec *codec;
    Result result;
    size_t capacity = 0;
    std::unique_ptr<uint8_t[]> packed;
    std::unique_ptr<uint8_t[]> unpacked;
    long compressBatch = 1, extractBatch = 1;
    double firstCompress = 0, firstExtract = 0;
};

double MBps(size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

}  // namespace

bool PinToProcessors(const std::string &cpus) {
#if defined(__linux__)
    // Each pass handles one comma-separated part: "0-3,8" sets 0 to 3, then 8. An empty list sets
    // nothing and fails at the count below.
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t at = 0;
    while (at < cpus.size()) {
        size_t comma = cpus.find(',', at);
        if (comma == std::string::npos) comma = cpus.size();
        const std::string part = cpus.substr(at, comma - at);
        char *end = nullptr;
        const long first = std::strtol(part.c_str(), &end, 10);
        long last = first;
        // strtol leaves `end` at the start when it finds no digits, as in an empty part.
        if (end == part.c_str()) return false;
        if (*end == '-') {
            const char *from = end + 1;
            last = std::strtol(from, &end, 10);
            if (end == from) return false;
        }
        // The upper limit has to be checked before CPU_SET, since the set has room only for
        // numbers below CPU_SETSIZE.
        if (*end != '\0' || first < 0 || last < first || last >= CPU_SETSIZE) return false;
        for (long cpu = first; cpu <= last; cpu++) CPU_SET(static_cast<int>(cpu), &set);
        at = comma + 1;
    }
    // Process id 0 means the calling thread, and threads inherit the mask when they are created,
    // so pin before starting any.
    return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
#else
    (void)cpus;
    return false;
#endif
}

int UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    // The standard allows 0 here when the number is unknown.
    return static_cast<int>(std::thread::hardware_concurrency());
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> &values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<Result> MeasureRounds(const std::vector<Codec *> &codecs, const Input &input, const Timing &timing) {
    const size_t n = input.data.size();
    const uint8_t *in = input.data.data();
    std::vector<Subject> subjects;
    for (Codec *codec : codecs) {
        Subject s;
        s.codec = codec;
        s.result.input = input.name;
        s.result.group = input.group;
        s.result.codec = codec->Name();
        s.result.size = n;
        s.capacity = codec->CompressBound(n);
        // Plain new leaves the bytes uninitialised; std::make_unique would zero them first.
        s.packed.reset(new uint8_t[s.capacity]);
        // One spare byte, so that an empty input still has a buffer.
        s.unpacked.reset(new uint8_t[n + 1]);

        double t0 = Now();
        const size_t packedSize = codec->Compress(in, n, s.packed.get(), s.capacity);
        s.firstCompress = Now() - t0;
        // A packed size of 0 means failure except for empty input, where extraction still decides.
        // A failed codec keeps ok false and takes no part in the rounds.
        if (packedSize != 0 || n == 0) {
            t0 = Now();
            const bool ok = codec->Extract(s.packed.get(), packedSize, s.unpacked.get(), n);
            s.firstExtract = Now() - t0;
            s.result.ok = ok && (n == 0 || std::memcmp(s.unpacked.get(), in, n) == 0);
            s.result.compressedSize = packedSize;
        }
        s.compressBatch = BatchOf(s.firstCompress);
        s.extractBatch = BatchOf(s.firstExtract);
        subjects.push_back(std::move(s));
    }

    // A first run as long as the budget is its only round: inputs that big
    // are not worth three.
    bool slow = true;
    // One working codec that is under the budget in either direction is enough to make the rounds
    // run. If no codec works, slow stays true and no figures are recorded.
    for (const Subject &s : subjects) {
        if (s.result.ok) slow = slow && s.firstCompress >= timing.budgetSeconds && s.firstExtract >= timing.budgetSeconds;
    }
    if (slow) {
        for (Subject &s : subjects) {
            if (!s.result.ok) continue;
            s.result.compressRounds.push_back(MBps(n, s.firstCompress));
            s.result.extractRounds.push_back(MBps(n, s.firstExtract));
        }
    }
    double spent = 0;
    for (int round = 0; !slow && round < timing.samples; round++) {
        // With a budget of 1 s and four codecs, rounds stop after the third once 4 s are spent,
        // both directions counted together. Fewer than three run only if timing.samples is lower.
        if (round >= 3 && spent >= timing.budgetSeconds * static_cast<double>(subjects.size())) break;
        const double t0 = Now();
        for (size_t k = 0; k < subjects.size(); k++) {
            // Three codecs run as 0, 1, 2 in the first round and 1, 2, 0 in the next, so none
            // always has the same place.
            Subject &s = subjects[(k + static_cast<size_t>(round)) % subjects.size()];
            if (!s.result.ok) continue;
            Codec &codec = *s.codec;
            // Extraction uses the size from the first run although the buffer is rewritten since,
            // so a codec must give the same output for the same input each time.
            const size_t packedSize = s.result.compressedSize;
            const double c = SampleSeconds([&] { codec.Compress(in, n, s.packed.get(), s.capacity); }, s.compressBatch);
            const double e = SampleSeconds([&] { codec.Extract(s.packed.get(), packedSize, s.unpacked.get(), n); },
                                           s.extractBatch);
            s.result.compressRounds.push_back(MBps(n, c));
            s.result.extractRounds.push_back(MBps(n, e));
        }
        spent += Now() - t0;
    }

    std::vector<Result> results;
    for (Subject &s : subjects) {
        // Median sorts what it is given, so it gets copies; sorting the originals would break the
        // pairing in RoundRatio.
        std::vector<double> c = s.result.compressRounds, e = s.result.extractRounds;
        s.result.compressMBps = Median(c);
        s.result.extractMBps = Median(e);
        results.push_back(std::move(s.result));
    }
    return results;
}

double RoundRatio(const Result &a, const Result &b, bool compress) {
    const std::vector<double> &x = compress ? a.compressRounds : a.extractRounds;
    const std::vector<double> &y = compress ? b.compressRounds : b.extractRounds;
    if (x.size() == y.size() && !x.empty()) {
        std::vector<double> ratios;
        for (size_t i = 0; i < x.size(); i++) {
            // A round where b has no speed is left out; if that empties the list, Median returns
            // 0.
            if (y[i] > 0) ratios.push_back(x[i] / y[i]);
        }
        return Median(ratios);
    }
    const double mx = compress ? a.compressMBps : a.extractMBps, my = compress ? b.compressMBps : b.extractMBps;
    return my > 0 ? mx / my : 0;
}

}  // namespace bench
