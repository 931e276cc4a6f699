/*
 * Measures how throughput grows with the number of threads, using in-memory pipes. MeasureScaling
 * prepares separate buffers per thread, makes one reference stream, finds how many repeats fill a
 * round, and then runs TimedRound for each thread count, which releases its threads together and
 * times them to the last end. ReadMemory and WriteMemory feed the library from a Memory cursor,
 * one per operation, so the threads share no data of this code but the start signals. The first
 * thread count is the base of the efficiencies, so it has to be 1, as ThreadCounts delivers it.
 */
#include "bench/bench_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <tavo/compress_api.h>
#include "bench/bench_measure.h"

namespace bench {

namespace {

// Read position and destination of one pipe operation, passed to both callbacks as param. It owns
// neither buffer.
struct Memory {
    const uint8_t *in;
    size_t inLeft;
    std::vector<uint8_t> *out;
};

uint32_t TAVO_CALL ReadMemory(void *buffer, int32_t *count, void *param) {
    Memory *m = static_cast<Memory *>(param);
    // Gives what is left when less than a full buffer remains: asked for 4096 with 100 left, it
    // returns 100, and 0 on the next call.
    size_t k = std::min(static_cast<size_t>(*count), m->inLeft);
    std::memcpy(buffer, m->in, k);
    m->in += k;
    m->inLeft -= k;
    return static_cast<uint32_t>(k);
}

// The output vectors are reserved in advance, so appending never
// reallocates inside a timed run.
void TAVO_CALL WriteMemory(const void *buffer, int32_t *count, void *param) {
    Memory *m = static_cast<Memory *>(param);
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    m->out->insert(m->out->end(), bytes, bytes + *count);
}

bool PipeRun(bool compress, const std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
    // clear keeps the capacity, so the reserved memory survives from one repeat to the next.
    out.clear();
    Memory m{in.data(), in.size(), &out};
    return (compress ? PipeCompress(ReadMemory, WriteMemory, &m) : PipeExtract(ReadMemory, WriteMemory, &m)) ==
           RESULT_OK;
}

// Wall seconds for `threads` threads, each running `repeats` pipe
// operations from ins[t] to outs[t], started together.
double TimedRound(int threads, int repeats, bool compress, const std::vector<std::vector<uint8_t>> &ins,
                  std::vector<std::vector<uint8_t>> &outs, bool &ok) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> ends(static_cast<size_t>(threads));
    // char and not bool: vector<bool> packs its elements into shared words, and threads writing
    // neighbouring ones would race.
    std::vector<char> good(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            const size_t i = static_cast<size_t>(t);
            ready++;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            bool all = true;
            // PipeRun stands left of && so that it still runs after a failure. The other way
            // round, a failed thread would skip its remaining work and the time would come out too
            // short.
            for (int r = 0; r < repeats; r++) all = PipeRun(compress, ins[i], outs[i]) && all;
            good[i] = all;
            ends[i] = Now();
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    // Read after all threads are waiting and before they are let go, so neither their creation nor
    // a head start enters the time.
    const double start = Now();
    go.store(true, std::memory_order_release);
    for (std::thread &th : pool) th.join();
    // ok is lowered here but never raised, so one flag can collect the outcome of many rounds.
    for (char g : good) ok = ok && g;
    return *std::max_element(ends.begin(), ends.end()) - start;
}

}  // namespace

// For 12 this gives 1, 2, 4, 8, 12, and for 8 it gives 1, 2, 4, 8 without a second 8. Values below
// 1 give a single 1.
std::vector<int> ThreadCounts(int maxThreads) {
    std::vector<int> counts;
    for (int n = 1; n < maxThreads; n *= 2) counts.push_back(n);
    counts.push_back(std::max(maxThreads, 1));
    return counts;
}

std::vector<ScalingResult> MeasureScaling(const std::vector<uint8_t> &input, const std::vector<int> &counts,
                                          int rounds) {
    const int most = *std::max_element(counts.begin(), counts.end());
    const size_t slots = static_cast<size_t>(most);
    // Every thread has its own copy of the input and its own buffers.
    std::vector<std::vector<uint8_t>> plain(slots, input), packed(slots), unpacked(slots);
    bool ok = true;
    for (size_t t = 0; t < slots; t++) {
        // Leaves an eighth and 64 bytes above the input size for data that does not shrink.
        packed[t].reserve(input.size() + input.size() / 8 + 64);
        unpacked[t].reserve(input.size());
    }
    // The untimed reference: each extract round reads copies of this stream, and each compress
    // round is compared with it. If it fails, every result is marked as failed.
    ok = PipeRun(true, plain[0], packed[0]);
    for (size_t t = 1; t < slots; t++) packed[t] = packed[0];

    std::vector<ScalingResult> results;
    std::vector<std::vector<uint8_t>> scratch(slots);
    for (size_t t = 0; t < slots; t++) scratch[t].reserve(packed[0].size());
    // Each thread repeats its operation until one round lasts about
    // ROUND_SECONDS on one thread, so that starting the threads, and the
    // moment each one is scheduled, weigh little against the work.
    constexpr double ROUND_SECONDS = 0.3;
    auto repeatsFor = [&](bool compress) {
        bool good = true;
        const double t = TimedRound(1, 1, compress, compress ? plain : packed, compress ? scratch : unpacked, good);
        // A trial of 0.04 s gives 0.3 / 0.04 = 7.5, cut to 7, plus 1: 8 repeats or 0.32 s. The
        // floor of 1e-6 keeps a time near zero from giving a huge count.
        return t >= ROUND_SECONDS ? 1 : static_cast<int>(ROUND_SECONDS / std::max(t, 1e-6)) + 1;
    };
    const int compressRepeats = repeatsFor(true), extractRepeats = repeatsFor(false);
    for (int n : counts) {
        ScalingResult r;
        r.threads = n;
        bool good = ok;
        std::vector<double> compress, extract;
        for (int i = 0; i < rounds; i++) compress.push_back(TimedRound(n, compressRepeats, true, plain, scratch, good));
        for (int i = 0; i < rounds; i++) extract.push_back(TimedRound(n, extractRepeats, false, packed, unpacked, good));
        for (size_t t = 0; t < static_cast<size_t>(n); t++) {
            // Looks at the output of the last repeat, in the first n slots; higher slots may not
            // have been written yet.
            good = good && scratch[t] == packed[t] && unpacked[t] == input;
        }
        // With 8388608 bytes, 4 threads, 8 repeats and a median of 0.32 s this is about 838.9
        // MB/s.
        r.compressMBps = static_cast<double>(input.size()) * n * compressRepeats / Median(compress) / 1e6;
        r.extractMBps = static_cast<double>(input.size()) * n * extractRepeats / Median(extract) / 1e6;
        r.ok = good;
        results.push_back(r);
    }
    // Done after the loop, from results[0]: 720 MB/s on 4 threads against 200 on one is 720 / 800
    // = 0.9.
    for (ScalingResult &r : results) {
        r.compressEfficiency = r.compressMBps / (r.threads * results[0].compressMBps);
        r.extractEfficiency = r.extractMBps / (r.threads * results[0].extractMBps);
    }
    return results;
}

}  // namespace bench
