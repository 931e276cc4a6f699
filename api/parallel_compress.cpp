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

enum class Continuation : uint32_t {
    NONE,     // not parsed yet
    RUNNING,  // parsed; the continuation has not met a later parse yet
    JOINED,   // meets segment `next` at bit nextBit of its string
    TO_END,   // its string runs to the end of the stream
};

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
    Continuation state;
    uint32_t cursorSegment;  // the later segment whose log is walked
    TokenBoundaryCursor cursor;
    uint64_t exitBit;  // JOINED, TO_END: the bits of its string used
    uint32_t next;
    uint64_t nextBit;
};

struct Job {
    const uint8_t *src;
    size_t srcSize;
    int32_t literalMode;
    int32_t dictionarySize;
    Segment *segments;
    uint32_t count;
    uint32_t parsed;  // segments below this have been parsed
    // The wave's tasks: segment indices, taken in turn by the threads.
    uint32_t *tasks;
    uint32_t taskCount;
    bool continuing;  // the tasks are continuations, else parses
    std::atomic<uint32_t> nextTask;
    std::atomic<bool> failed;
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

bool Parse(Job *job, Segment *segment, bool first) {
    segment->work = static_cast<CompressorWorkArea *>(PlatformAllocateZeroed(sizeof(CompressorWorkArea)));
    if (!segment->work) return false;
    CompressorWorkArea *work = segment->work;
    SetUpCompressor(work, job->literalMode, job->dictionarySize);
    if (!first) {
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
    return true;
}

void StartCursor(Job *job, Segment *segment, uint32_t later) {
    const Segment &other = job->segments[later];
    segment->cursorSegment = later;
    segment->cursor = StartTokenBoundaries(other.log, other.logCount, other.start, 0);
}

// Goes on with the segment's parse until one of its token boundaries is
// one of a later parse's, the stream ends, or the parse reaches segments
// not parsed yet.  False when out of memory.
bool Continue(Job *job, Segment *segment) {
    CompressorWorkArea *work = segment->work;
    for (;;) {
        if (segment->engineDone) {
            segment->state = Continuation::TO_END;
            segment->exitBit = CompressionBitCount(work);
            return true;
        }
        const uint64_t position = CompressionPosition(work);
        if (!SeekTokenBoundary(&segment->cursor, position)) {
            // The later parse's log ends before here: try the one after.
            const uint32_t later = segment->cursorSegment + 1;
            if (later >= job->parsed) {
                if (later < job->count) return true;  // a later wave
                SetCompressionStop(work, NO_STOP_POSITION);
                if (!Pump(job, segment)) return false;
                continue;
            }
            StartCursor(job, segment, later);
            continue;
        }
        if (segment->cursor.position == position) {
            segment->state = Continuation::JOINED;
            segment->next = segment->cursorSegment;
            segment->nextBit = segment->cursor.bit;
            segment->exitBit = CompressionBitCount(work);
            return AppendBytes(&segment->bits, CompressionPendingOutput(work), CompressionPendingSize(work));
        }
        SetCompressionStop(work, segment->cursor.position);
        if (!Pump(job, segment)) return false;
    }
}

void RunTasks(void *argument) {
    auto *job = static_cast<Job *>(argument);
    for (;;) {
        const uint32_t task = job->nextTask.fetch_add(1);
        if (task >= job->taskCount || job->failed.load()) return;
        const uint32_t index = job->tasks[task];
        Segment *segment = &job->segments[index];
        const bool ok = job->continuing ? Continue(job, segment) : Parse(job, segment, index == 0);
        if (!ok) job->failed.store(true);
    }
}

// Runs the job's tasks on `threads` threads, the calling one among them; a
// thread the system does not start leaves its share to the others.
void RunWave(Job *job, uint32_t threads) {
    job->nextTask.store(0);
    PlatformThread *started[TAVO_MAX_THREADS];
    uint32_t count = 0;
    const uint32_t helpers = threads - 1 < job->taskCount ? threads - 1 : job->taskCount;
    for (uint32_t t = 0; t < helpers; t++) {
        if (PlatformStartThread(&started[count], RunTasks, job)) count++;
    }
    RunTasks(job);
    for (uint32_t t = 0; t < count; t++) PlatformJoinThread(started[t]);
}

void FreeEngine(Segment *segment) {
    PlatformFree(segment->work);
    segment->work = nullptr;
}

void FreeSegment(Segment *segment) {
    FreeEngine(segment);
    PlatformFree(segment->log);
    segment->log = nullptr;
    FreeBytes(&segment->bits);
}

// Where the stream stands in dst: the segment whose bits come next, from
// which bit of its string, and how many bits are in dst.
struct Assembly {
    uint8_t *dst;
    size_t capacity;
    uint32_t current;
    uint64_t entryBit;
    uint64_t bits;
    bool complete;
};

// Appends the settled part of the stream.  False when dst is too small.
bool Assemble(Job *job, Assembly *out) {
    while (!out->complete) {
        Segment *segment = &job->segments[out->current];
        if (segment->state != Continuation::JOINED && segment->state != Continuation::TO_END) return true;
        const uint64_t count = segment->exitBit - out->entryBit;
        const uint64_t endBytes = (out->bits + count + 7) / 8;
        if (endBytes > out->capacity) return false;
        // Bits above the stream's last one are 0 in dst, as AppendBitString
        // wants them.
        const uint64_t zeroFrom = (out->bits + 7) / 8;
        FillBytes(out->dst + zeroFrom, 0, endBytes - zeroFrom);
        AppendBitString(out->dst, out->bits, segment->bits.data, out->entryBit, count);
        out->bits += count;
        if (segment->state == Continuation::TO_END) {
            out->complete = true;
        } else {
            out->entryBit = segment->nextBit;
            out->current = segment->next;
        }
    }
    return true;
}

// Frees what no later step reads: the engines of settled continuations,
// the bits of segments the stream has passed, and the logs of segments
// that no continuation before them can still reach.
void FreeSettled(Job *job, const Assembly &out) {
    uint32_t unsettled = job->parsed;
    for (uint32_t k = 0; k < job->parsed; k++) {
        Segment *segment = &job->segments[k];
        if (segment->state == Continuation::JOINED || segment->state == Continuation::TO_END) FreeEngine(segment);
        else if (unsettled == job->parsed) unsettled = k;
        const bool passed = out.complete || k < out.current;
        if (passed) FreeBytes(&segment->bits);
        if (k <= unsettled) {
            PlatformFree(segment->log);
            segment->log = nullptr;
        }
    }
}

int32_t CompressSegments(Job *job, uint32_t threads, uint8_t *dst, size_t dstCapacity, size_t *dstSize) {
    const uint32_t wave = threads * SEGMENTS_PER_THREAD;
    Assembly out = {dst, dstCapacity, 0, 0, 0, false};
    while (!out.complete) {
        // Parse the next wave's segments.
        const uint32_t waveEnd = job->parsed + wave < job->count ? job->parsed + wave : job->count;
        job->taskCount = 0;
        for (uint32_t k = job->parsed; k < waveEnd; k++) job->tasks[job->taskCount++] = k;
        job->continuing = false;
        RunWave(job, threads);
        if (job->failed.load()) return TAVO_NO_MEMORY;
        for (uint32_t k = job->parsed; k < waveEnd; k++) {
            Segment *segment = &job->segments[k];
            segment->state = Continuation::RUNNING;
            if (k + 1 < job->count) StartCursor(job, segment, k + 1);
        }
        job->parsed = waveEnd;
        // Continue every parse not settled yet as far as the parsed reach.
        job->taskCount = 0;
        for (uint32_t k = 0; k < job->parsed; k++) {
            if (job->segments[k].state == Continuation::RUNNING) job->tasks[job->taskCount++] = k;
        }
        job->continuing = true;
        RunWave(job, threads);
        if (job->failed.load()) return TAVO_NO_MEMORY;
        if (!Assemble(job, &out)) return TAVO_DST_TOO_SMALL;
        FreeSettled(job, out);
    }
    *dstSize = static_cast<size_t>((out.bits + 7) / 8);
    return TAVO_OK;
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

    auto *segments = static_cast<Segment *>(PlatformAllocateZeroed(count * sizeof(Segment)));
    auto *tasks = static_cast<uint32_t *>(PlatformAllocateZeroed(count * sizeof(uint32_t)));
    if (!segments || !tasks) {
        PlatformFree(segments);
        PlatformFree(tasks);
        return TAVO_NO_MEMORY;
    }
    for (uint32_t k = 0; k < count; k++) {
        Segment &segment = segments[k];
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
        job->tasks = tasks;
        job->failed.store(false);
        result = CompressSegments(job, threads, static_cast<uint8_t *>(dst), dstCapacity, dstSize);
        if (result != TAVO_OK) *dstSize = 0;
        job->~Job();
        PlatformFree(job);
    }
    for (uint32_t k = 0; k < count; k++) FreeSegment(&segments[k]);
    PlatformFree(segments);
    PlatformFree(tasks);
    return result;
}

}  // namespace tavo
