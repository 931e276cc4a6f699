// The parallel scheduler (compressor/parallel/) driven directly, as its
// owner does: input fed as the ring takes it, the stream taken as it
// settles, steps run by the owner alone or with helper threads.  Its stream
// is the one-thread stream; its segment records are let go behind the
// stream; a refused allocation anywhere ends it with NO_MEMORY.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <tavo/stream.h>
#include "compressor/compressor_work_area.h"
#include "compressor/parallel/parallel_scheduler.h"
#include "compressor/parallel/spare_blocks.h"
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;
using tavo::ParallelJob;
using tavo::ParallelStatus;

// Counts the allocations, and those of one size apart, and refuses those
// from number `failAt` on.
struct TestMemory {
    std::atomic<uint64_t> made{0};
    uint64_t failAt = UINT64_MAX;
    size_t watchedSize = 0;
    std::atomic<uint64_t> watchedMade{0};
};

void *Allocate(void *context, size_t size) {
    auto *memory = static_cast<TestMemory *>(context);
    if (memory->made.fetch_add(1) >= memory->failAt) return nullptr;
    if (size == memory->watchedSize) memory->watchedMade.fetch_add(1);
    return std::calloc(1, size);
}

void Release(void *, void *block) { std::free(block); }

struct Driven {
    Bytes stream;
    ParallelStatus status;
    uint32_t mostPages;  // the most record pages held at once
};

// Feeds input in pieces of `piece` bytes, takes the stream through room of
// `room` bytes, and runs steps on this thread and on `helpers` others.
Driven Drive(const Bytes &input, const Header &h, uint32_t helpers, size_t segmentSize, size_t piece, size_t room,
          TestMemory *memory) {
    Driven run{{}, ParallelStatus::OK, 0};
    ParallelJob *job = nullptr;
    const tavo::ParallelSettings settings = {h.mode, h.dictionarySize, helpers + 1, segmentSize, 3};
    run.status = tavo::CreateParallelJob(&job, settings, {memory, Allocate, Release});
    if (run.status != ParallelStatus::OK) return run;
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < helpers; t++)
        pool.emplace_back([&] {
            while (!stop.load())
                if (!tavo::RunParallelStep(job)) std::this_thread::yield();
        });
    size_t fed = 0;
    std::vector<uint8_t> out(room);
    while (!tavo::ParallelJobFinished(job) && tavo::ParallelJobStatus(job) == ParallelStatus::OK) {
        if (fed < input.size()) {
            fed += tavo::FeedParallelInput(job, input.data() + fed, std::min(piece, input.size() - fed));
            if (fed == input.size()) tavo::EndParallelInput(job);
        } else if (!tavo::ParallelInputEnded(job)) {
            tavo::EndParallelInput(job);
        }
        size_t taken = 0;
        bool waiting = false;
        tavo::TakeParallelOutput(job, out.data(), out.size(), &taken, &waiting);
        run.stream.insert(run.stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(taken));
        tavo::RunParallelStep(job);
        run.mostPages = std::max(run.mostPages, tavo::ParallelRecordPagesHeld(job));
    }
    stop.store(true);
    for (std::thread &t : pool) t.join();
    run.status = tavo::ParallelJobStatus(job);
    tavo::FreeParallelJob(job);
    return run;
}

// Runs of a byte broken now and then, random stretches and text: segments
// that meet at once and segments that meet late.
Bytes Varied(size_t count) {
    Bytes bytes = PseudoRandomBytes(count, 9);
    for (size_t i = 0; i < count; i++) {
        const size_t part = i / 20000 % 3;
        if (part == 1) bytes[i] = i % 7000 ? 'a' : 'b';
        if (part == 2) bytes[i] = static_cast<uint8_t>("some words of text, "[i % 20]);
    }
    return bytes;
}

// Two-block segments over 5 MiB: 640 segments, 10 pages of records, of
// which only those the window and the stream stand on are held.
TEST(ParallelScheduler, EqualsOneThreadAndLetsRecordsGo) {
    const Bytes input = Varied(5 << 20);
    for (const Header &h : {Header{0, 4096}, Header{1, 1024}}) {
        const Bytes expected = OneThreadStream(input, h);
        for (uint32_t helpers : {0u, 3u}) {
            SCOPED_TRACE("mode " + std::to_string(h.mode) + " helpers " + std::to_string(helpers));
            TestMemory memory;
            const Driven run = Drive(input, h, helpers, 8192, 100000, 30000, &memory);
            EXPECT_EQ(run.status, ParallelStatus::OK);
            EXPECT_EQ(run.stream, expected);
            EXPECT_LE(run.mostPages, 3u);
        }
    }
}

// A segment's work area goes to a later parse once the segment settles:
// over 640 segments, one thread makes no more than its window and the
// spare slots hold.  On several threads a burst of settles that finds the
// slots full lets blocks go, to be made again later, and how often depends
// on the scheduling (6 made on one core, up to 28 on two cores under the
// sanitizers): so there the test asks only that blocks are passed on, a
// tenth of the segments at most.
TEST(ParallelScheduler, WorkAreasPassFromSegmentToSegment) {
    const Bytes input = Varied(5 << 20);
    const Header h = {0, 4096};
    const uint32_t segments = (5 << 20) / 8192;
    for (uint32_t helpers : {0u, 3u}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        TestMemory memory;
        memory.watchedSize = sizeof(tavo::CompressorWorkArea);
        ASSERT_EQ(Drive(input, h, helpers, 8192, 100000, 30000, &memory).status, ParallelStatus::OK);
        const uint32_t threads = helpers + 1, window = 3 * threads;
        EXPECT_LE(memory.watchedMade.load(), helpers == 0 ? window + 2 * threads + 2 : segments / 10);
    }
}

// Threads that take and keep blocks at once never get the same block, and
// every block kept beyond the slots goes back (the sanitizer's leak check
// sees to that too).
TEST(SpareBlocks, NoBlockIsHandedOutTwice) {
    TestMemory memory;
    const tavo::ParallelMemory lent = {&memory, Allocate, Release};
    tavo::SpareBlocks spares;
    ASSERT_TRUE(tavo::CreateSpareBlocks(lent, &spares, 3, sizeof(uint64_t)));
    std::atomic<bool> clash{false};
    std::vector<std::thread> pool;
    for (uint64_t t = 1; t <= 6; t++)
        pool.emplace_back([&, t] {
            for (int i = 0; i < 20000; i++) {
                auto *block = static_cast<std::atomic<uint64_t> *>(tavo::TakeSpareBlock(lent, &spares));
                ASSERT_NE(block, nullptr);
                block->store(t);
                std::this_thread::yield();
                if (block->load() != t) clash.store(true);
                tavo::KeepSpareBlock(lent, &spares, block);
            }
        });
    for (std::thread &t : pool) t.join();
    EXPECT_FALSE(clash.load());
    // The six threads kept their blocks last: three fill the slots, the
    // other three went back, so a fourth take allocates.
    const uint64_t made = memory.made.load();
    void *kept[4];
    for (void *&block : kept) block = tavo::TakeSpareBlock(lent, &spares);
    EXPECT_EQ(memory.made.load(), made + 1);
    for (void *block : kept) Release(nullptr, block);
    tavo::FreeSpareBlocks(lent, &spares);
}

// A refused allocation, wherever it falls, ends the job with NO_MEMORY and
// never with a wrong stream; what was allocated is freed (the sanitizer's
// leak check sees to that).
TEST(ParallelScheduler, RefusedMemoryEndsWithNoMemory) {
    const Bytes input = Varied(300000);
    const Header h = {0, 4096};
    const Bytes expected = OneThreadStream(input, h);
    TestMemory counting;
    ASSERT_EQ(Drive(input, h, 0, 8192, 5000, 3000, &counting).stream, expected);
    const uint64_t allocations = counting.made.load();
    for (uint64_t failAt = 0; failAt < allocations; failAt += 1 + failAt / 8) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        TestMemory memory;
        memory.failAt = failAt;
        const Driven run = Drive(input, h, 0, 8192, 5000, 3000, &memory);
        EXPECT_EQ(run.status, ParallelStatus::NO_MEMORY);
    }
}

}  // namespace
