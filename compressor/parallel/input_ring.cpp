#include "compressor/parallel/input_ring.h"

#include <cassert>
#include <new>

#include "common/memory_helpers.h"
#include "compressor/parallel/parallel_scheduler.h"
#include "format/stream_format.h"

namespace tavo {

namespace {

// The chunks below the lowest one that a parse to come or a continuation
// still reads are let go.
void DropChunks(ParallelJob *job) {
    const uint32_t claimed = job->claimed.load();
    uint64_t lowest = claimed > 0 ? claimed - 1 : 0;  // the next parse's history
    for (uint32_t k = job->settledBelow.load(); k < claimed; k++) {
        const Segment *segment = SegmentAt(job, k);
        const uint32_t state = segment->state.load(std::memory_order_acquire);
        uint64_t needed;
        if (state == UNPARSED) needed = k > 0 ? k - 1 : 0;
        else if (state == RUNNING) needed = segment->readPosition.load() / job->chunkSize;
        else continue;
        if (needed < lowest) lowest = needed;
    }
    if (lowest > job->droppedChunks.load()) job->droppedChunks.store(lowest);
}

// The chunk the owner fills, allocated the first time its ring slot is
// used, so that a short input costs one chunk, not the whole ring.
uint8_t *FillingChunk(ParallelJob *job) {
    uint8_t **slot = &job->ring[job->loadedChunks.load() % job->ringChunks];
    if (!*slot) *slot = static_cast<uint8_t *>(Allocate(job->memory, static_cast<size_t>(job->chunkSize)));
    return *slot;
}

}  // namespace

bool MakeKnown(ParallelJob *job, uint64_t count) {
    const uint32_t known = job->known.load();
    if (count <= known) return true;
    // Segment numbers are 32 bits: 1 PiB of input at the chosen size.
    if (count > UINT32_MAX) {
        Fail(job, ParallelStatus::TOO_MANY_SEGMENTS);
        return false;
    }
    for (uint32_t k = known; k < count; k++) {
        if (k / SEGMENT_PAGE_SIZE == job->madePages) {
            if (job->madePages - job->freedPages.load() >= SEGMENT_PAGES) {
                Fail(job, ParallelStatus::TOO_MANY_SEGMENTS);
                return false;
            }
            void *memory = Allocate(job->memory, SEGMENT_PAGE_SIZE * sizeof(Segment));
            if (!memory) {
                Fail(job, ParallelStatus::NO_MEMORY);
                return false;
            }
            auto *records = static_cast<Segment *>(memory);
            for (uint32_t i = 0; i < SEGMENT_PAGE_SIZE; i++) new (&records[i]) Segment{};
            job->pages[job->madePages % SEGMENT_PAGES] = records;
            job->madePages++;
        }
        Segment *segment = SegmentAt(job, k);
        segment->start = k == 0 ? 0 : k * job->chunkSize - MAX_MATCH_LENGTH;
    }
    job->known.store(static_cast<uint32_t>(count), std::memory_order_release);
    return true;
}

size_t FeedParallelInput(ParallelJob *job, const uint8_t *bytes, size_t count) {
    assert(!job->inputEnded.load());
    size_t taken = 0;
    while (taken < count && !Failed(job)) {
        const uint64_t c = job->loadedChunks.load();
        if (job->chunkFill == 0) {
            const uint32_t generation = BeginLooking(job);
            DropChunks(job);
            EndLooking(job, generation);
            if (c - job->droppedChunks.load() >= job->ringChunks) break;
        }
        uint8_t *chunk = FillingChunk(job);
        if (!chunk) {
            Fail(job, ParallelStatus::NO_MEMORY);
            break;
        }
        const uint64_t room = job->chunkSize - job->chunkFill;
        const size_t n = count - taken < room ? count - taken : static_cast<size_t>(room);
        CopyBytes(chunk + job->chunkFill, bytes + taken, n);
        taken += n;
        job->chunkFill += n;
        if (job->chunkFill < job->chunkSize) break;
        // The chunk is published before the segment after it is made
        // known: a known next segment lets this chunk's segment be parsed
        // at once, and its parse must find the chunk loaded.
        job->chunkFill = 0;
        job->loadedChunks.store(c + 1, std::memory_order_release);
        // The next segment starts at the chunk's end.
        if (!MakeKnown(job, c + 2)) break;
    }
    return taken;
}

void EndParallelInput(ParallelJob *job) {
    const uint64_t c = job->loadedChunks.load();
    // A last chunk with no bytes needs no memory; one with bytes has it.
    job->inputSize = c * job->chunkSize + job->chunkFill;
    job->chunkFill = 0;
    job->loadedChunks.store(c + 1, std::memory_order_release);
    job->knownFinal.store(true, std::memory_order_release);
    job->inputEnded.store(true, std::memory_order_release);
}

bool ParallelInputEnded(const ParallelJob *job) { return job->inputEnded.load(); }

uint64_t ParallelChunksLoaded(const ParallelJob *job) { return job->loadedChunks.load(); }

bool ParallelJobHasSegments(const ParallelJob *job) { return job->known.load() > 1; }

const uint8_t *InputAt(const ParallelJob *job, uint64_t position, size_t *available, bool *ended) {
    const uint64_t c = position / job->chunkSize;
    *ended = false;
    if (job->inputEnded.load(std::memory_order_acquire) && position >= job->inputSize) {
        *ended = true;
        return nullptr;
    }
    if (c >= job->loadedChunks.load(std::memory_order_acquire)) return nullptr;
    const uint64_t chunkEnd = job->inputEnded.load(std::memory_order_acquire) && job->inputSize < (c + 1) * job->chunkSize
                                  ? job->inputSize
                                  : (c + 1) * job->chunkSize;
    *available = static_cast<size_t>(chunkEnd - position);
    return job->ring[c % job->ringChunks] + (position - c * job->chunkSize);
}

}  // namespace tavo
