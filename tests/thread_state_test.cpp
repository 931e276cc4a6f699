// Per-thread records: fresh state, threads in parallel, calls nested inside
// callbacks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <tavo/compress_api.h>
#include "api/thread_state.h"
#include "support/stream_builder.h"
#include "support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;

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

}  // namespace
