#include "cli/bench_mode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <new>

#include "cli/byte_streams.h"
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

bool BenchFile(const Options &o, const std::string &path, WorkAreas &areas, unsigned givenThreads) {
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
    // Literals take at most 14 bits each, plus header and end marker: room
    // for twice the input means no run grows the vector while timed.
    std::vector<uint8_t> packed, unpacked;
    packed.reserve(2 * input.size() + 64);
    unpacked.reserve(input.size() + 64);

    auto compressInto = [&](std::vector<uint8_t> *out, unsigned threadCount) {
        out->clear();
        MemorySource source(input.data(), input.size());
        MemorySink sink(out);
        if (threadCount > 1)
            return CompressStreamThreaded(source, sink, o.literalMode, o.dictionarySize, false, threadCount);
        return CompressStream(source, sink, areas, o.literalMode, o.dictionarySize, false);
    };
    auto compress = [&] { return compressInto(&packed, threads); };
    auto extract = [&] {
        unpacked.clear();
        MemorySource source(packed.data(), packed.size());
        MemorySink sink(&unpacked);
        return ExtractStreams(source, sink, areas);
    };
    StreamResult packedResult = compress();
    StreamResult unpackedResult = extract();
    if (packedResult.outcome != StreamOutcome::OK || unpackedResult.outcome != StreamOutcome::OK ||
        unpacked != input) {
        ReportFailure(path, "round trip failed: the extracted data differ from the input");
        return false;
    }
    if (threads > 1) {
        // The threads must give the one-thread stream, byte for byte.
        std::vector<uint8_t> single;
        single.reserve(packed.capacity());
        if (compressInto(&single, 1).outcome != StreamOutcome::OK || single != packed) {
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
                input.size(), packed.size(), 100.0 * static_cast<double>(packed.size()) / static_cast<double>(input.size()),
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
    WorkAreasPtr areas = NewWorkAreas();
    if (!areas) {
        ReportNoMemory(nullptr);
        return 1;
    }
    bool allGood = true;
    for (const std::string &path : o.inputs) {
        // Memory for a file and its copies may run out (a large input, a
        // limit on the process): that file fails, the others are measured.
        try {
            if (!BenchFile(o, path, *areas, threads)) allGood = false;
        } catch (const std::bad_alloc &) {
            ReportFailure(path, "not enough memory to hold it and its copies");
            allGood = false;
        }
    }
    return allGood ? 0 : 1;
}

}  // namespace tavo_cli
