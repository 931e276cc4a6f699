// Per-thread records: fresh state, threads in parallel, calls nested inside
// callbacks.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>
#include <thread>
#include <vector>

#include <tavo/compress_api.h>
#include "api/thread_state.h"
#include "support/stream_builder.h"
#include "support/stream_harness.h"
#include "support/temp_file.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;
using tavo_test::TempFile;

bool AllZero(const void *data, size_t size) {
    auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; i++)
        if (bytes[i]) return false;
    return true;
}

TEST(ThreadState, FreshRecordIsZeroButForRemainingBytes) {
    std::thread([] {
        EXPECT_EQ(tavo::CurrentThreadState(), nullptr);
        tavo::ThreadStateLease lease;
        tavo::ThreadState *state = lease.state();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->status, 0);
        EXPECT_EQ(state->sourceFile, nullptr);
        EXPECT_EQ(state->destinationFile, nullptr);
        EXPECT_EQ(state->totalBytes, 0);
        EXPECT_EQ(state->remainingBytes, -1);
        EXPECT_EQ(state->progress, nullptr);
        EXPECT_TRUE(AllZero(&state->engineArea, sizeof state->engineArea));
        EXPECT_EQ(tavo::CurrentThreadState(), state);
    }).join();
}

TEST(ThreadState, VersionNeedsNoRecord) {
    std::thread([] {
        int32_t major = -1, minor = -1;
        GetCompressorVersion(&major, &minor);
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 0);
        EXPECT_EQ(tavo::CurrentThreadState(), nullptr);
    }).join();
}

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>((seed >> 16) % 7 + 'a');
    }
    return out;
}

Bytes StreamOnANewThread(const Bytes &input) {
    Bytes stream;
    std::thread([&] {
        Pipe pipe(input);
        EXPECT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
        stream = pipe.sink.data;
    }).join();
    return stream;
}

Bytes Prefix(const Bytes &bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// The last matches of a stream are sought past the end of its input and then
// cut to it, so the bytes there choose among equal matches.  Compressing a
// longer input just before, on the same thread and with nothing in between,
// leaves its bytes there; the stream must still be the one a fresh thread
// writes.
TEST(ThreadState, CompressionRightAfterALongerOneIsUnchanged) {
    using tavo_test::BytesOf;
    // Inputs where the fault shows: bytes left over past the end of the
    // second input make one of its last matches longer at another offset.
    const Bytes binary = BytesOf("bbbbbbbbbabaaaabaaaaabaaabbababbabaababbaabbbababbabababbbaabb");
    const Bytes letters = BytesOf(
        "aacddbebacaedbbdaecadbeadbaeecabedddbeaaaeabbccacadcceaeadeecbeebbeeccddadcacaddccedeedbadeedccdedd"
        "dbdeededcdeceebdadaed");
    struct Row {
        const char *what;
        Bytes first, second;
    } rows[] = {
        {"two letters, the start of the first", binary, Prefix(binary, 49)},
        {"five letters, the start of the first", letters, Prefix(letters, 35)},
    };
    for (const Row &row : rows) {
        const Bytes expected = StreamOnANewThread(row.second);
        std::thread([&] {
            Pipe first(row.first);
            ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &first), RESULT_OK);
            Pipe second(row.second);
            ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &second), RESULT_OK);
            EXPECT_EQ(second.sink.data, expected) << row.what;
        }).join();
    }
}

// Each thread extracts its own stream in small deliveries, so that the
// threads' operations interleave; every one must see only its own data.
TEST(ThreadState, ThreadsExtractAtOnceEachWithItsOwnResult) {
    constexpr int kThreads = 8;
    std::vector<Bytes> inputs, outputs(kThreads);
    std::vector<int32_t> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) inputs.push_back(Pattern(20000 + 1000 * t, t));
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            Bytes stream = StreamBuilder(static_cast<uint8_t>(t % 2), static_cast<uint8_t>(4 + t % 3)).Literals(inputs[t]).End().Bytes();
            if (t == kThreads - 1) stream.pop_back();  // one of them fails
            for (int round = 0; round < 20; round++) {
                Pipe pipe(stream, {5, 3, 17});
                results[t] = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
                outputs[t] = pipe.sink.data;
                if (results[t] != (t == kThreads - 1 ? RESULT_CORRUPT : RESULT_OK)) return;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads - 1; t++) {
        EXPECT_EQ(results[t], RESULT_OK) << "thread " << t;
        EXPECT_EQ(outputs[t], inputs[t]) << "thread " << t;
    }
    EXPECT_EQ(results[kThreads - 1], RESULT_CORRUPT);
}

// A working operation called from a callback of a running one gets a record
// of its own, so the outer operation goes on undisturbed.
struct NestingPipe : Pipe {
    using Pipe::Pipe;
    int depth = 0;
    int32_t innerResult = -1;
    Bytes innerOutput;

    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        auto *self = static_cast<NestingPipe *>(p);
        Pipe::Write(b, c, p);
        if (self->depth > 0) {
            NestingPipe inner(StreamBuilder().Literals(Pattern(9000, 99)).End().Bytes(), {7});
            inner.depth = self->depth - 1;
            self->innerResult = PipeExtract(Pipe::Read, NestingPipe::Write, &inner);
            self->innerOutput = inner.sink.data;
        }
    }
};

TEST(ThreadState, NestedCallsGetTheirOwnRecords) {
    const Bytes outer = Pattern(12000, 5);
    for (int depth : {1, 3}) {
        NestingPipe pipe(StreamBuilder(1, 4).Literals(outer).End().Bytes(), {11});
        pipe.depth = depth;
        ASSERT_EQ(PipeExtract(Pipe::Read, NestingPipe::Write, &pipe), RESULT_OK);
        EXPECT_EQ(pipe.sink.data, outer);
        EXPECT_EQ(pipe.innerResult, RESULT_OK);
        EXPECT_EQ(pipe.innerOutput, Pattern(9000, 99));
    }
}

// File operations nested inside callbacks, several levels deep: each level
// reads and writes through the record of the operation running innermost,
// so a level that found another's record would read that one's source and
// write to that one's destination.
using FileOperation = int32_t(TAVO_CALL *)(TavoHandle, TavoHandle, uint32_t, ProgressCallback);

Bytes Noise(size_t n, uint32_t x) {
    Bytes out(n);
    for (auto &b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

Bytes PipeStreamOf(const Bytes &data) {
    Pipe pipe(data);
    EXPECT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    return pipe.sink.data;
}

// One file operation of a chain, with its own files and the bytes it must
// write.
struct NestedLevel {
    FileOperation operation;
    Bytes expected;
    std::unique_ptr<TempFile> in, out;
    int32_t result = -1;
    int reports = 0;

    NestedLevel(FileOperation op, uint32_t seed) : operation(op) {
        // Large enough for a second progress report on either operation.
        const Bytes data = Noise(9000, seed);
        const Bytes stream = PipeStreamOf(data);
        in = std::make_unique<TempFile>(op == Compress ? data : stream);
        out = std::make_unique<TempFile>();
        expected = op == Compress ? stream : data;
    }
};

thread_local std::vector<NestedLevel> *chain;
thread_local size_t levelsRunning;

int32_t TAVO_CALL ProgressThatNests(int32_t, int32_t, int32_t);

void RunLevel(size_t i) {
    NestedLevel &level = (*chain)[i];
    levelsRunning = i + 1;
    level.result = level.operation(level.in->Open(O_RDONLY), level.out->Open(O_WRONLY), TAVO_SIZE_ALL,
                                   ProgressThatNests);
    levelsRunning = i;
}

// The innermost running level starts the next one at its second report, in
// the middle of its own work.
int32_t TAVO_CALL ProgressThatNests(int32_t, int32_t, int32_t) {
    NestedLevel &level = (*chain)[levelsRunning - 1];
    if (++level.reports == 2 && levelsRunning < chain->size()) RunLevel(levelsRunning);
    return 1;
}

enum class StartFrom { PROGRESS, READ, WRITE };

// An outer pipe operation that starts the chain from its second read or its
// first write.
struct ChainStartingPipe : Pipe {
    using Pipe::Pipe;
    StartFrom from;

    static uint32_t TAVO_CALL Read(void *b, int32_t *c, void *p) {
        auto *self = static_cast<ChainStartingPipe *>(p);
        uint32_t n = Pipe::Read(b, c, p);
        if (self->from == StartFrom::READ && self->source.calls == 2) RunLevel(0);
        return n;
    }
    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        auto *self = static_cast<ChainStartingPipe *>(p);
        Pipe::Write(b, c, p);
        if (self->from == StartFrom::WRITE && self->sink.writes.size() == 1) RunLevel(0);
    }
};

TEST(ThreadState, FileOperationsNestedDeeplyEachUseTheirOwnRecord) {
    using PipeOperation = int32_t(TAVO_CALL *)(ReadCallback, WriteCallback, void *);
    struct Row {
        const char *what;
        StartFrom from;
        PipeOperation outer;  // null: the first level is the outer operation
        std::vector<FileOperation> levels;
    } rows[] = {
        {"2 below Compress's progress", StartFrom::PROGRESS, nullptr, {Compress, Extract, Compress}},
        {"3 below Extract's progress", StartFrom::PROGRESS, nullptr, {Extract, Compress, Extract, Compress}},
        {"2 below PipeCompress's read", StartFrom::READ, PipeCompress, {Compress, Extract}},
        {"3 below PipeExtract's read", StartFrom::READ, PipeExtract, {Extract, Compress, Extract}},
        {"2 below PipeExtract's write", StartFrom::WRITE, PipeExtract, {Compress, Compress}},
        {"3 below PipeCompress's write", StartFrom::WRITE, PipeCompress, {Extract, Extract, Compress}},
    };
    for (const Row &row : rows) {
        std::vector<NestedLevel> levels;
        for (size_t i = 0; i < row.levels.size(); i++) levels.emplace_back(row.levels[i], 100 + uint32_t(i));
        chain = &levels;
        levelsRunning = 0;
        const Bytes outerData = Noise(9000, 7);
        const Bytes outerStream = PipeStreamOf(outerData);
        if (row.outer) {
            const bool compressing = row.outer == PipeCompress;
            ChainStartingPipe pipe(compressing ? outerData : outerStream);
            pipe.from = row.from;
            EXPECT_EQ(row.outer(ChainStartingPipe::Read, ChainStartingPipe::Write, &pipe), RESULT_OK) << row.what;
            EXPECT_TRUE(pipe.sink.data == (compressing ? outerStream : outerData)) << row.what;
        } else {
            RunLevel(0);
        }
        for (size_t i = 0; i < levels.size(); i++) {
            EXPECT_EQ(levels[i].result, RESULT_OK) << row.what << ", level " << i;
            EXPECT_TRUE(levels[i].out->Content() == levels[i].expected) << row.what << ", level " << i;
        }
        chain = nullptr;
    }
}

}  // namespace
