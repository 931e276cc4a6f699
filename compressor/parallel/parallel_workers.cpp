// The step every thread runs, and the job's making and unmaking.
#include <new>

#include "compressor/compressor_engine.h"
#include "compressor/parallel/input_ring.h"
#include "compressor/parallel/output_assembly.h"
#include "compressor/parallel/parallel_job.h"
#include "compressor/parallel/parallel_scheduler.h"
#include "compressor/parallel/segment_states.h"

namespace tavo {

namespace {

// Chosen segment sizes: at least enough that a worker's start (the index of
// one dictionary of history) and its continuation are small against its
// work, at most what keeps the memory to a few MiB per thread.  An input
// of known size is cut into some 16 segments per thread, so that segments
// of slow and fast content even out between the threads.
constexpr size_t MIN_CHOSEN_SEGMENT = 64 * 1024;
constexpr size_t MAX_CHOSEN_SEGMENT = 256 * 1024;
constexpr size_t CHOSEN_SEGMENTS_PER_THREAD = 16;

// Spare work areas and logs kept: one per thread, which each settle one
// segment and then parse the next, and two for the bursts where several
// settle at once.
constexpr uint32_t SPARE_BLOCKS_BEYOND_THREADS = 2;

// Claims the next parse: while it lies inside the window ahead of the
// stream's current segment, or when a continuation waits for it.
bool ClaimParse(ParallelJob *job, uint32_t *index, bool anyWindow) {
    uint32_t next = job->claimed.load();
    if (!CanParse(job, next)) return false;
    const uint32_t front = job->front.load(), cursor = job->frontCursor.load();
    if (!anyWindow && next >= (cursor > front ? cursor : front) + job->window) return false;
    // Lost to another thread, whose step reports the parse.
    if (!job->claimed.compare_exchange_strong(next, next + 1)) return false;
    *index = next;
    return true;
}

bool Step(ParallelJob *job) {
    if (job->complete.load() || Failed(job)) return false;
    const bool assembled = TryAssemble(job);
    // Continuations first: they settle the stream and free memory.
    bool waitedOnUnclaimed = false;
    const uint32_t claimed = job->claimed.load();
    for (uint32_t k = job->settledBelow.load(); k < claimed; k++) {
        Segment *segment = SegmentAt(job, k);
        if (segment->state.load(std::memory_order_acquire) != RUNNING || segment->cancelled.load()) continue;
        if (segment->busy.load() && HeldForNow(job, segment)) continue;
        if (!CanContinue(job, k, segment)) {
            // The current segment may claim the parse it waits for
            // beyond the window.
            if (k == job->front.load() && segment->waitFor.load() >= claimed) waitedOnUnclaimed = true;
            continue;
        }
        bool expected = false;
        if (!segment->busy.compare_exchange_strong(expected, true)) {
            HeldForNow(job, segment);
            continue;
        }
        // It may have settled, or been passed, between the tests.
        const bool ok = segment->state.load(std::memory_order_acquire) != RUNNING || segment->cancelled.load() ||
                        !segment->work || Continue(job, k);
        // Its release needs no news of its own: this step reports it.
        segment->busy.store(false);
        if (!ok) Fail(job, ParallelStatus::NO_MEMORY);
        return true;
    }
    uint32_t index;
    if (ClaimParse(job, &index, waitedOnUnclaimed)) {
        if (!Parse(job, index)) Fail(job, ParallelStatus::NO_MEMORY);
        return true;
    }
    return assembled;
}

}  // namespace

bool RunParallelStep(ParallelJob *job) {
    const uint32_t generation = BeginLooking(job);
    const bool moved = Step(job);
    EndLooking(job, generation);
    // Whoever was held up by another thread reports it, so that no one
    // waits for news that came while it looked.
    return job->contended.exchange(false) || moved;
}

size_t ParallelChosenSegmentSize(size_t inputSize, uint32_t threads) {
    size_t size = inputSize / (size_t{threads} * CHOSEN_SEGMENTS_PER_THREAD);
    if (size < MIN_CHOSEN_SEGMENT) size = MIN_CHOSEN_SEGMENT;
    if (size > MAX_CHOSEN_SEGMENT) size = MAX_CHOSEN_SEGMENT;
    return size;
}

uint64_t ParallelChunkSize(size_t segmentSize) {
    uint64_t blocks = segmentSize / COMPRESS_BLOCK_SIZE;
    if (blocks < PARALLEL_MIN_SEGMENT_BLOCKS) blocks = PARALLEL_MIN_SEGMENT_BLOCKS;
    static_assert(PARALLEL_MIN_SEGMENT_BLOCKS >= 2, "segments start at the first block a segment may start at or later");
    return blocks * COMPRESS_BLOCK_SIZE;
}

uint32_t ParallelRecordPagesHeld(const ParallelJob *job) { return job->madePages - job->freedPages.load(); }

ParallelStatus ParallelJobStatus(const ParallelJob *job) { return static_cast<ParallelStatus>(job->failure.load()); }

ParallelStatus CreateParallelJob(ParallelJob **made, const ParallelSettings &settings, const ParallelMemory &memory) {
    *made = nullptr;
    void *block = Allocate(memory, sizeof(ParallelJob));
    if (!block) return ParallelStatus::NO_MEMORY;
    ParallelJob *job = new (block) ParallelJob;
    job->memory = memory;
    job->literalMode = settings.literalMode;
    job->dictionarySize = settings.dictionarySize;
    job->chunkSize = ParallelChunkSize(settings.segmentSize);
    job->window = settings.threads * settings.segmentsPerThread;
    job->ringChunks = job->window + SPARE_CHUNKS;
    job->failure.store(static_cast<int32_t>(ParallelStatus::OK));
    job->pages = static_cast<Segment **>(Allocate(memory, SEGMENT_PAGES * sizeof(Segment *)));
    job->ring = static_cast<uint8_t **>(Allocate(memory, job->ringChunks * sizeof(uint8_t *)));
    const uint32_t spares = settings.threads + SPARE_BLOCKS_BEYOND_THREADS;
    if (!job->pages || !job->ring || !MakeKnown(job, 1) ||
        !CreateSpareBlocks(memory, &job->spareWork, spares, sizeof(CompressorWorkArea)) ||
        !CreateSpareBlocks(memory, &job->spareLogs, spares, TOKEN_LOG_CAPACITY * sizeof(uint16_t))) {
        FreeParallelJob(job);
        return ParallelStatus::NO_MEMORY;
    }
    *made = job;
    return ParallelStatus::OK;
}

void FreeParallelJob(ParallelJob *job) {
    const ParallelMemory memory = job->memory;
    for (uint32_t p = job->freedPages.load(); job->pages && p < job->madePages; p++) {
        Segment *page = job->pages[p % SEGMENT_PAGES];
        for (uint32_t i = 0; i < SEGMENT_PAGE_SIZE; i++) {
            Release(memory, page[i].work);
            Release(memory, page[i].log);
            FreeBytes(memory, &page[i].bits);
            page[i].~Segment();
        }
        Release(memory, page);
    }
    Release(memory, job->pages);
    for (uint32_t c = 0; c < job->ringChunks && job->ring; c++) Release(memory, job->ring[c]);
    Release(memory, job->ring);
    FreeBytes(memory, &job->out.pending);
    FreeSpareBlocks(memory, &job->spareWork);
    FreeSpareBlocks(memory, &job->spareLogs);
    job->~ParallelJob();
    Release(memory, job);
}

}  // namespace tavo
