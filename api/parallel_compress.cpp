#include "api/parallel_compress.h"

#include <atomic>
#include <new>

#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "common/memory_helpers.h"
#include "compressor/block_driver.h"
#include "compressor/engine_compress.h"
#include "compressor/segment_join.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// A continuation meets the next segment's parse within a few tokens on all
// but runs and periods; a log of this many tokens covers at least as many
// input bytes of the segment, past which the continuation stops looking in
// it and goes on to the segment after.
constexpr uint32_t TOKEN_LOG_CAPACITY = 1u << 15;

// Segments per thread in a wave: enough that segments of slow and fast
// content even out between the threads before the wave's end.
constexpr uint32_t SEGMENTS_PER_THREAD = 16;

// Chosen segment sizes: at least enough that a worker's start (the index of
// one dictionary of history) and its continuation are small against its
// work, at most what keeps a wave's memory to a few MiB per thread.
constexpr size_t MIN_CHOSEN_SEGMENT = 64 * 1024;
constexpr size_t MAX_CHOSEN_SEGMENT = 256 * 1024;

struct GrowingBytes {
    uint8_t *data;
    size_t size;
    size_t capacity;
};

bool AppendBytes(GrowingBytes *bytes, const uint8_t *source, size_t count) {
    if (bytes->size + count > bytes->capacity) {
        size_t capacity = bytes->capacity ? bytes->capacity : 16384;
        while (capacity < bytes->size + count) capacity *= 2;
        auto *grown = static_cast<uint8_t *>(PlatformAllocateZeroed(capacity));
        if (!grown) return false;
        if (bytes->size) CopyBytes(grown, bytes->data, bytes->size);
        PlatformFree(bytes->data);
        bytes->data = grown;
        bytes->capacity = capacity;
    }
    CopyBytes(bytes->data + bytes->size, source, count);
    bytes->size += count;
    return true;
}

void FreeBytes(GrowingBytes *bytes) {
    PlatformFree(bytes->data);
    *bytes = GrowingBytes{};
}

enum Continuation : uint32_t {
    UNPARSED,  // not parsed yet
    RUNNING,   // parsed; its continuation has not met a later parse yet
    JOINED,    // meets segment `next` at bit nextBit of that one's string
    TO_END,    // its string runs to the end of the stream
};

inline bool Settled(uint32_t state) { return state == JOINED || state == TO_END; }

struct Segment {
    uint64_t firstBlock;
    uint64_t start;  // input position of its parse's first token
    uint64_t end;    // the next segment's start, or NO_STOP_POSITION
    CompressorWorkArea *work;
    uint16_t *log;
    uint32_t logCount;
    GrowingBytes bits;
    uint64_t readPosition;  // the next input byte its engine takes
    bool engineDone;
    // Set once the parse is done, with the log complete (release).
    std::atomic<uint32_t> state;
    // Held by the thread that continues it.
    std::atomic<bool> busy;
    // RUNNING: the later segment whose parse the continuation waits for
    // (count: none, it runs to the end).
    std::atomic<uint32_t> waitFor;
    uint32_t cursorSegment;  // the later segment whose log is walked, 0 before the first
    TokenBoundaryCursor cursor;
    uint64_t exitBit;  // settled: the bits of its string used
    uint32_t next;
    uint64_t nextBit;
};

// Where the stream stands in dst: the segment whose bits come next, from
// which bit of its string, and how many bits are in dst.
struct Assembly {
    uint8_t *dst;
    size_t capacity;
    uint32_t current;
    uint64_t entryBit;
    uint64_t bits;
    bool complete;
    uint32_t settledBelow;  // every segment below this one is settled
    uint32_t logsFreedBelow;
};

struct Job {
    const uint8_t *src;
    size_t srcSize;
    int32_t literalMode;
    int32_t dictionarySize;
    Segment *segments;
    uint32_t count;
    uint32_t window;  // segments parsed ahead of the stream's current one
    std::atomic<uint32_t> claimed;  // segments below this are parsed or being parsed
    std::atomic<uint32_t> front;    // the stream's current segment
    std::atomic<uint32_t> settledBelow;
    std::atomic<bool> assembling;
    std::atomic<bool> complete;
    std::atomic<int32_t> failure;  // TAVO_OK, TAVO_NO_MEMORY or TAVO_DST_TOO_SMALL
    Assembly out;  // touched only by the thread that holds `assembling`
};

// Runs the engine until it stops or ends.  False when out of memory.
bool Pump(Job *job, Segment *segment) {
    CompressorWorkArea *work = segment->work;
    for (;;) {
        switch (AdvanceCompression(work)) {
            case CompressorNeed::INPUT: {
                const uint32_t wanted = CompressionInputWanted(work);
                const size_t available = job->srcSize - segment->readPosition;
                const uint32_t count = available < wanted ? static_cast<uint32_t>(available) : wanted;
                CopyBytes(CompressionInputAt(work), job->src + segment->readPosition, count);
                segment->readPosition += count;
                DeliverCompressionInput(work, count);
                break;
            }
            case CompressorNeed::OUTPUT:
                if (!AppendBytes(&segment->bits, CompressionOutputPiece(work), CompressionOutputSize(work)))
                    return false;
                TakeCompressionOutput(work);
                break;
            case CompressorNeed::STOPPED:
                return true;
            case CompressorNeed::DONE:
                segment->engineDone = true;
                return true;
        }
    }
}

bool Parse(Job *job, uint32_t index) {
    Segment *segment = &job->segments[index];
    segment->work = static_cast<CompressorWorkArea *>(PlatformAllocateZeroed(sizeof(CompressorWorkArea)));
    if (!segment->work) return false;
    CompressorWorkArea *work = segment->work;
    SetUpCompressor(work, job->literalMode, job->dictionarySize);
    if (index > 0) {
        const uint64_t blockInput = segment->firstBlock * COMPRESS_BLOCK_SIZE;
        BeginSegment(work, job->src + blockInput - SegmentHistorySize(work->dictionarySize), segment->firstBlock);
        segment->readPosition = blockInput;
        segment->log = static_cast<uint16_t *>(PlatformAllocateZeroed(TOKEN_LOG_CAPACITY * sizeof(uint16_t)));
        if (!segment->log) return false;
        SetTokenLog(work, segment->log, TOKEN_LOG_CAPACITY);
    }
    SetCompressionStop(work, segment->end);
    if (!Pump(job, segment)) return false;
    segment->logCount = TokenLogCount(work);
    SetTokenLog(work, nullptr, 0);
    segment->waitFor.store(index + 1 < job->count ? index + 1 : job->count);
    segment->state.store(RUNNING, std::memory_order_release);
    return true;
}

bool IsParsed(const Job *job, uint32_t index) {
    return job->segments[index].state.load(std::memory_order_acquire) != UNPARSED;
}

// Whether the continuation can go on: the parse it waits for is done.
bool CanContinue(const Job *job, const Segment *segment) {
    const uint32_t wanted = segment->waitFor.load();
    return wanted >= job->count || IsParsed(job, wanted);
}

void StartCursor(Job *job, Segment *segment, uint32_t later) {
    const Segment &other = job->segments[later];
    segment->cursorSegment = later;
    segment->cursor = StartTokenBoundaries(other.log, other.logCount, other.start, 0);
}

void Settle(Segment *segment, uint32_t state) {
    PlatformFree(segment->work);
    segment->work = nullptr;
    segment->state.store(state, std::memory_order_release);
}

// Goes on with a segment's parse until one of its token boundaries is one
// of a later parse's, the stream ends, or it needs a parse not done yet
// (waitFor then names it).  False when out of memory.
bool Continue(Job *job, uint32_t index) {
    Segment *segment = &job->segments[index];
    CompressorWorkArea *work = segment->work;
    for (;;) {
        if (segment->engineDone) {
            segment->exitBit = CompressionBitCount(work);
            Settle(segment, TO_END);
            return true;
        }
        if (segment->cursorSegment == 0) {
            // The first later parse to look in is the next one's.
            if (!CanContinue(job, segment)) return true;
            if (index + 1 < job->count) {
                StartCursor(job, segment, index + 1);
            } else {
                SetCompressionStop(work, NO_STOP_POSITION);
                if (!Pump(job, segment)) return false;
            }
            continue;
        }
        const uint64_t position = CompressionPosition(work);
        if (!SeekTokenBoundary(&segment->cursor, position)) {
            // That parse's log ends before here: try the one after.
            const uint32_t later = segment->cursorSegment + 1;
            segment->waitFor.store(later < job->count ? later : job->count);
            if (later >= job->count) {
                SetCompressionStop(work, NO_STOP_POSITION);
                if (!Pump(job, segment)) return false;
                continue;
            }
            if (!IsParsed(job, later)) return true;
            StartCursor(job, segment, later);
            continue;
        }
        if (segment->cursor.position == position) {
            segment->next = segment->cursorSegment;
            segment->nextBit = segment->cursor.bit;
            segment->exitBit = CompressionBitCount(work);
            if (!AppendBytes(&segment->bits, CompressionPendingOutput(work), CompressionPendingSize(work)))
                return false;
            Settle(segment, JOINED);
            return true;
        }
        SetCompressionStop(work, segment->cursor.position);
        if (!Pump(job, segment)) return false;
    }
}

// Appends the settled part of the stream to dst and frees what no later
// step reads: the bits of settled segments the stream has passed, and the
// logs of segments that no continuation before them can still reach.
void Assemble(Job *job) {
    Assembly *out = &job->out;
    while (!out->complete) {
        Segment *segment = &job->segments[out->current];
        const uint32_t state = segment->state.load(std::memory_order_acquire);
        if (!Settled(state)) break;
        const uint64_t count = segment->exitBit - out->entryBit;
        const uint64_t endBytes = (out->bits + count + 7) / 8;
        if (endBytes > out->capacity) {
            job->failure.store(TAVO_DST_TOO_SMALL);
            return;
        }
        // Bits above the stream's last one are 0 in dst, as AppendBitString
        // wants them.
        const uint64_t zeroFrom = (out->bits + 7) / 8;
        FillBytes(out->dst + zeroFrom, 0, endBytes - zeroFrom);
        AppendBitString(out->dst, out->bits, segment->bits.data, out->entryBit, count);
        out->bits += count;
        if (state == TO_END) {
            out->complete = true;
        } else {
            out->entryBit = segment->nextBit;
            out->current = segment->next;
        }
    }
    const uint32_t claimed = job->claimed.load();
    while (out->settledBelow < claimed && Settled(job->segments[out->settledBelow].state.load(std::memory_order_acquire)))
        out->settledBelow++;
    for (; out->logsFreedBelow <= out->settledBelow && out->logsFreedBelow < job->count; out->logsFreedBelow++) {
        Segment *segment = &job->segments[out->logsFreedBelow];
        PlatformFree(segment->log);
        segment->log = nullptr;
        const bool passed = out->logsFreedBelow < out->current || out->complete;
        if (passed && Settled(segment->state.load(std::memory_order_acquire))) FreeBytes(&segment->bits);
    }
    job->settledBelow.store(out->settledBelow);
    job->front.store(out->current);
    if (out->complete) job->complete.store(true);
}

void TryAssemble(Job *job) {
    bool expected = false;
    if (!job->assembling.compare_exchange_strong(expected, true)) return;
    Assemble(job);
    job->assembling.store(false);
}

// Claims a parse: the next one, while it lies inside the window ahead of
// the stream's current segment or a continuation waits for it.
bool ClaimParse(Job *job, uint32_t *index, bool anyWindow) {
    uint32_t next = job->claimed.load();
    if (next >= job->count) return false;
    if (!anyWindow && next >= job->front.load() + job->window) return false;
    if (!job->claimed.compare_exchange_strong(next, next + 1)) return false;
    *index = next;
    return true;
}

void RunWorker(void *argument) {
    auto *job = static_cast<Job *>(argument);
    while (!job->complete.load() && job->failure.load() == TAVO_OK) {
        TryAssemble(job);
        // Continuations first: they settle the stream and free memory.
        bool worked = false, waitedOnUnclaimed = false;
        const uint32_t claimed = job->claimed.load();
        for (uint32_t k = job->settledBelow.load(); k < claimed; k++) {
            Segment *segment = &job->segments[k];
            if (segment->state.load(std::memory_order_acquire) != RUNNING || segment->busy.load()) continue;
            if (!CanContinue(job, segment)) {
                if (segment->waitFor.load() >= job->claimed.load()) waitedOnUnclaimed = true;
                continue;
            }
            bool expected = false;
            if (!segment->busy.compare_exchange_strong(expected, true)) continue;
            // Another thread may have settled it between the two tests.
            const bool ok = segment->state.load(std::memory_order_acquire) != RUNNING || Continue(job, k);
            segment->busy.store(false);
            if (!ok) job->failure.store(TAVO_NO_MEMORY);
            worked = true;
            break;
        }
        if (worked) continue;
        uint32_t index;
        if (ClaimParse(job, &index, waitedOnUnclaimed)) {
            if (!Parse(job, index)) job->failure.store(TAVO_NO_MEMORY);
            continue;
        }
        PlatformYield();
    }
}

int32_t CompressSegments(Job *job, uint32_t threads, size_t *dstSize) {
    PlatformThread *started[TAVO_MAX_THREADS];
    uint32_t helpers = 0;
    for (uint32_t t = 0; t + 1 < threads; t++) {
        if (PlatformStartThread(&started[helpers], RunWorker, job)) helpers++;
    }
    RunWorker(job);
    for (uint32_t t = 0; t < helpers; t++) PlatformJoinThread(started[t]);
    const int32_t failure = job->failure.load();
    if (failure != TAVO_OK) return failure;
    *dstSize = static_cast<size_t>((job->out.bits + 7) / 8);
    return TAVO_OK;
}

void FreeSegment(Segment *segment) {
    PlatformFree(segment->work);
    segment->work = nullptr;
    PlatformFree(segment->log);
    segment->log = nullptr;
    FreeBytes(&segment->bits);
}

size_t ChosenSegmentSize(size_t srcSize, uint32_t threads) {
    size_t size = srcSize / (size_t{threads} * SEGMENTS_PER_THREAD);
    if (size < MIN_CHOSEN_SEGMENT) size = MIN_CHOSEN_SEGMENT;
    if (size > MAX_CHOSEN_SEGMENT) size = MAX_CHOSEN_SEGMENT;
    return size;
}

int32_t CompressSequential(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                           int32_t literalMode, int32_t dictionarySize) {
    tavo_compressor *compressor = nullptr;
    const int32_t created = CreateCompressor(&compressor, literalMode, dictionarySize);
    if (created != TAVO_OK) return created;
    tavo_in_buffer in = {src, srcSize, 0};
    tavo_out_buffer out = {dst, dstCapacity, 0};
    const int32_t result = tavo_compress_stream(compressor, &out, &in, 1);
    tavo_compressor_free(compressor);
    if (result != TAVO_STREAM_END) return TAVO_DST_TOO_SMALL;
    *dstSize = out.pos;
    return TAVO_OK;
}

}  // namespace

int32_t ParallelCompress(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                         int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize) {
    *dstSize = 0;
    const int32_t check = CheckStreamParameters(literalMode, dictionarySize);
    if (check != TAVO_OK) return check;
    if (threads < 1 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    if (segmentSize == 0) segmentSize = ChosenSegmentSize(srcSize, threads);
    uint64_t segmentBlocks = segmentSize / COMPRESS_BLOCK_SIZE;
    if (segmentBlocks == 0) segmentBlocks = 1;

    // Segment k > 0 starts at block k * segmentBlocks, never before the
    // first block a segment may start at, and at most at the block that
    // holds the input's end (which may be a final block of no bytes).
    const uint64_t firstAllowed = FirstSegmentBlock(static_cast<uint32_t>(dictionarySize));
    const uint64_t lastBlock = srcSize / COMPRESS_BLOCK_SIZE;
    uint64_t firstSplit = segmentBlocks;
    if (firstSplit < firstAllowed) firstSplit = (firstAllowed + segmentBlocks - 1) / segmentBlocks * segmentBlocks;
    const uint64_t splits = threads > 1 && firstSplit <= lastBlock ? (lastBlock - firstSplit) / segmentBlocks + 1 : 0;
    if (splits == 0) return CompressSequential(dst, dstCapacity, dstSize, src, srcSize, literalMode, dictionarySize);
    if (splits + 1 > UINT32_MAX / sizeof(Segment)) return TAVO_NO_MEMORY;
    const uint32_t count = static_cast<uint32_t>(splits + 1);

    void *segmentMemory = PlatformAllocateZeroed(count * sizeof(Segment));
    if (!segmentMemory) return TAVO_NO_MEMORY;
    auto *segments = static_cast<Segment *>(segmentMemory);
    for (uint32_t k = 0; k < count; k++) {
        Segment &segment = *new (&segments[k]) Segment{};
        segment.firstBlock = k == 0 ? 0 : firstSplit + (k - 1) * segmentBlocks;
        segment.start = k == 0 ? 0 : segment.firstBlock * COMPRESS_BLOCK_SIZE - MAX_MATCH_LENGTH;
    }
    for (uint32_t k = 0; k < count; k++) segments[k].end = k + 1 < count ? segments[k + 1].start : NO_STOP_POSITION;

    void *jobMemory = PlatformAllocateZeroed(sizeof(Job));
    int32_t result = TAVO_NO_MEMORY;
    if (jobMemory) {
        Job *job = new (jobMemory) Job;
        job->src = static_cast<const uint8_t *>(src);
        job->srcSize = srcSize;
        job->literalMode = literalMode;
        job->dictionarySize = dictionarySize;
        job->segments = segments;
        job->count = count;
        job->window = threads * SEGMENTS_PER_THREAD;
        job->out = Assembly{static_cast<uint8_t *>(dst), dstCapacity, 0, 0, 0, false, 0, 0};
        job->failure.store(TAVO_OK);
        result = CompressSegments(job, threads, dstSize);
        if (result != TAVO_OK) *dstSize = 0;
        job->~Job();
        PlatformFree(job);
    }
    for (uint32_t k = 0; k < count; k++) {
        FreeSegment(&segments[k]);
        segments[k].~Segment();
    }
    PlatformFree(segments);
    return result;
}

}  // namespace tavo
