#include "cli/bench_mode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <new>

#include <tavo/stream.h>

#include "cli/console.h"
#include "cli/file_streams.h"
#include "cli/engine_runs.h"
#include "cli/input_file.h"
#include "cli/worker_pool.h"

namespace tavo_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Reads up to BENCH_MAX_INPUT bytes; *cut says that more were there.
int ReadBenchInput(const std::string &path, std::vector<uint8_t> *data, bool *cut) {
    int fd = -1;
    FileFacts facts;
    int error = OpenInput(path, false, &fd, &facts);
    if (error != 0) return error;
    FdSource source(fd, nullptr);
    std::vector<uint8_t> block(FD_BUFFER_SIZE);
    *cut = false;
    for (size_t got; (got = source.Read(block.data(), block.size())) > 0;) {
        if (data->size() + got > BENCH_MAX_INPUT) {
            data->insert(data->end(), block.begin(), block.begin() + (BENCH_MAX_INPUT - data->size()));
            *cut = true;
            break;
        }
        data->insert(data->end(), block.begin(), block.begin() + got);
    }
    CloseFile(fd);
    return source.error();
}

// Seconds that `repeat` runs of op take.
template <typename Op>
double TimeRepeated(int repeat, const Op &op) {
    auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) op();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median MB/s of BENCH_RUNS runs over `bytes` bytes per operation.
template <typename Op>
double MedianSpeed(uint64_t bytes, const Op &op) {
    double once = TimeRepeated(1, op);
    int repeat = once >= BENCH_RUN_SECONDS ? 1 : static_cast<int>(BENCH_RUN_SECONDS / std::max(once, 1e-7)) + 1;
    std::vector<double> speeds;
    for (int run = 0; run < BENCH_RUNS; ++run) {
        double seconds = TimeRepeated(repeat, op);
        speeds.push_back(static_cast<double>(bytes) * repeat / std::max(seconds, 1e-9) / 1e6);
    }
    std::sort(speeds.begin(), speeds.end());
    return speeds[speeds.size() / 2];
}

// The library's push objects, given whole buffers: each run is one call,
// with room for the largest stream, so nothing but the work is timed.
struct BenchObjects {
    tavo_compressor *compressor = nullptr;  // on the file's threads
    tavo_compressor *single = nullptr;      // on one, for the comparison
    tavo_extractor *extractor = nullptr;

    BenchObjects() = default;
    BenchObjects(const BenchObjects &) = delete;
    BenchObjects &operator=(const BenchObjects &) = delete;
    ~BenchObjects() {
        tavo_compressor_free(compressor);
        tavo_compressor_free(single);
        tavo_extractor_free(extractor);
    }

    // False when the library has no memory for them.
    bool Make(const Options &o, unsigned threads) {
        return tavo_compressor_create(&compressor, o.literalMode, o.dictionarySize) == TAVO_OK &&
               tavo_compressor_set_threads(compressor, static_cast<int32_t>(threads)) == TAVO_OK &&
               (threads == 1 || tavo_compressor_create(&single, o.literalMode, o.dictionarySize) == TAVO_OK) &&
               tavo_extractor_create(&extractor) == TAVO_OK;
    }
};

// The stream of all of input in dst, its size, or 0 on a failure (every
// stream has a header and an end marker).  The compressor keeps its thread
// count across the reset.
size_t CompressWhole(tavo_compressor *compressor, const std::vector<uint8_t> &input, uint8_t *dst, size_t room) {
    if (tavo_compressor_reset(compressor) != TAVO_OK) return 0;
    tavo_in_buffer in{input.data(), input.size(), 0};
    tavo_out_buffer out{dst, room, 0};
    return tavo_compress_stream(compressor, &out, &in, 1) == TAVO_STREAM_END ? out.pos : 0;
}

// True if the stream extracts, whole, to exactly `expected` bytes in dst,
// which has room for one more: a stream that holds more does not fit.
bool ExtractWhole(tavo_extractor *extractor, const uint8_t *stream, size_t size, uint8_t *dst, size_t expected) {
    if (tavo_extractor_reset(extractor) != TAVO_OK) return false;
    tavo_in_buffer in{stream, size, 0};
    tavo_out_buffer out{dst, expected + 1, 0};
    return tavo_extract_stream(extractor, &out, &in) == TAVO_STREAM_END && out.pos == expected;
}

bool BenchFile(const Options &o, const std::string &path, unsigned givenThreads) {
    std::vector<uint8_t> input;
    bool cut = false;
    int error = ReadBenchInput(path, &input, &cut);
    if (error != 0) {
        ReportFailure(path, DescribeErrno(error));
        return false;
    }
    // Threads beyond the input's segments would time nothing but waiting.
    const unsigned threads = UsefulStreamThreads(givenThreads, input.size());
    if (cut) ReportFailure(path, "larger than 256 MiB: its first 256 MiB are measured");
    BenchObjects objects;
    if (!objects.Make(o, threads)) throw std::bad_alloc();
    // Left uninitialised: the pages are touched by the work, not before.
    const size_t room = tavo_compress_bound(input.size());
    std::unique_ptr<uint8_t[]> packed(new uint8_t[room]), unpacked(new uint8_t[input.size() + 1]);
    size_t packedSize = 0;

    auto compress = [&] { packedSize = CompressWhole(objects.compressor, input, packed.get(), room); };
    bool extracted = false;
    auto extract = [&] {
        extracted = ExtractWhole(objects.extractor, packed.get(), packedSize, unpacked.get(), input.size());
    };
    compress();
    if (packedSize > 0) extract();
    if (packedSize == 0 || !extracted || !std::equal(input.begin(), input.end(), unpacked.get())) {
        ReportFailure(path, "round trip failed: the extracted data differ from the input");
        return false;
    }
    if (threads > 1) {
        // The threads must give the one-thread stream, byte for byte.
        std::unique_ptr<uint8_t[]> single(new uint8_t[room]);
        const size_t singleSize = CompressWhole(objects.single, input, single.get(), room);
        if (singleSize != packedSize || !std::equal(single.get(), single.get() + singleSize, packed.get())) {
            ReportFailure(path, "the stream of several threads differs from the stream of one");
            return false;
        }
    }
    if (input.empty()) {
        std::printf("%s: 0 -> 0 bytes, nothing to time\n", path.c_str());
        return true;
    }
    double compressSpeed = MedianSpeed(input.size(), compress);
    double extractSpeed = MedianSpeed(input.size(), extract);
    std::printf("%s: %zu -> %zu bytes (%.2f%%), compress %.1f MB/s, extract %.1f MB/s", path.c_str(),
                input.size(), packedSize, 100.0 * static_cast<double>(packedSize) / static_cast<double>(input.size()),
                compressSpeed, extractSpeed);
    if (threads < givenThreads)
        std::printf(", compression on %u thread%s (%u segment%s of %zu KiB)", threads, threads == 1 ? "" : "s", threads,
                    threads == 1 ? "" : "s", STREAM_SEGMENT_SIZE >> 10);
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

}  // namespace

int RunBenchmark(const Options &o) {
    const ThreadPlan plan = PlanThreads(o.threads);
    if (o.verbosity == Verbosity::VERBOSE && !CapNote(plan).empty()) ReportProblem(CapNote(plan));
    const unsigned threads = plan.threads;
    std::printf("tavo benchmark: %s literals, %d-byte dictionary, median of %d runs",
                o.literalMode == 0 ? "binary" : "ASCII", static_cast<int>(o.dictionarySize), BENCH_RUNS);
    if (threads > 1) std::printf(", compression on %u threads", threads);
    std::printf("\n");
    bool allGood = true;
    for (const std::string &path : o.inputs) {
        // Memory for a file and its copies may run out (a large input, a
        // limit on the process): that file fails, the others are measured.
        try {
            if (!BenchFile(o, path, threads)) allGood = false;
        } catch (const std::bad_alloc &) {
            ReportFailure(path, "not enough memory to hold it and its copies");
            allGood = false;
        }
    }
    return allGood ? 0 : 1;
}

}  // namespace tavo_cli
