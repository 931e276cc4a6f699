#include "api/parallel_stream_extract.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#include <tavo/stream.h>
#include "api/extract_thread_pool.h"
#include "extractor/parallel/token_start_search.h"
#include "extractor/parallel/tracked_expansion.h"
#include "extractor/parallel/tracked_resolution.h"
#include "platform/platform.h"

namespace tavo {

namespace {

constexpr uint32_t BUFFER_ENTRIES = TRACKED_HISTORY_SIZE + SEGMENT_ENTRIES + TRACKED_SPARE;
static_assert(SEGMENT_ENTRIES >= MIN_TRACKED_CAPACITY, "a segment holds the longest match");

// Chosen segment sizes.  A segment is planned to give about a third of
// its buffer at the last batch's bits per byte, so that a change of the
// data's kind seldom fills it (a full buffer ends the batch: on the corpus
// at three quarters nearly every batch ended so).  The smallest keeps a batch's work large
// against waking the threads (tens of microseconds); the largest is what
// the most bits per byte (an ASCII literal of 13 code bits and its flag)
// can give without filling the buffer.
constexpr uint64_t MIN_SEGMENT_BITS = 16 * 1024;
constexpr uint64_t MAX_SEGMENT_BITS = static_cast<uint64_t>(SEGMENT_ENTRIES * 14 * 0.35);
// The first batch's guess: about what text compresses to.
constexpr double FIRST_BITS_PER_BYTE = 3.0;
constexpr double PLANNED_FILL = 0.35;

// After a batch's last planned bit, the bits that its last token and the 8
// after it may take, rounded up to whole bytes.
constexpr uint64_t BATCH_SLACK_BITS = 64;

// Segments per thread in a batch: the threads take them as they come, so a
// slow stretch of the stream holds up one segment's worth of a thread, not
// a whole batch.
// Past MOST_SEGMENTS, one per thread: the memory grows with the count.
constexpr uint32_t SEGMENTS_PER_THREAD = 3;
constexpr uint32_t MOST_SEGMENTS = 64;
static_assert(MOST_EXTRACT_THREADS <= MOST_SEGMENTS, "a segment per thread at least");

struct SegmentWork {
    TrackedDecode decode;
    uint64_t firstBit;  // the segment's planned first bit
    bool started;       // a token start was found for it
};

}  // namespace

struct ParallelStream {
    uint32_t threads;
    uint32_t segmentCount;  // a full batch's
    ExtractThreadPool *pool;
    uint16_t *buffers[MOST_SEGMENTS];
    SegmentWork segments[MOST_SEGMENTS];
    uint8_t (*tails)[TRACKED_HISTORY_SIZE];  // each counted segment's last bytes
    size_t places[MOST_SEGMENTS];
    uint32_t counted;
    uint32_t literalMode;
    uint32_t dictionaryBits;
    uint64_t fixedSegmentBits;
    double bitsPerByte;
    // The batch's view.
    const uint8_t *view;
    size_t viewSize;
    uint64_t P;
    uint8_t *resolveTo;       // null until the batch's destination is known
    bool resolvedInStep;      // the batch was resolved while it was decoded
    uint32_t decoding;  // the segments of the batch being decoded
    BatchSideTask side;
    // The joins, in order, as the segments' decodes finish.  Under the
    // monitor: which segments are decoded, whether a thread is joining
    // (only one at a time, outside the monitor), and whether the joins
    // ended (then `counted` is final).  counted grows one by one; a
    // segment below it has its place and its history final.
    PlatformMonitor *monitor;
    bool decoded[MOST_SEGMENTS];
    bool joining;
    bool joinsEnded;
    size_t place;  // the output before the next segment to join
    // counted, and counted or MOST_SEGMENTS once the joins ended, for a
    // resolution to spin on before it sleeps: joins come every few tens
    // of microseconds.
    std::atomic<uint32_t> joinedBound;
    uint8_t history[TRACKED_HISTORY_SIZE];
    ParallelStreamStats stats;
};

namespace {

uint64_t SegmentBits(const ParallelStream *s) {
    if (s->fixedSegmentBits) return s->fixedSegmentBits < MAX_SEGMENT_BITS ? s->fixedSegmentBits : MAX_SEGMENT_BITS;
    static_assert(PLANNED_FILL * 14 * SEGMENT_ENTRIES <= MAX_SEGMENT_BITS + 1, "the planned fill of the most bits");
    const double planned = s->bitsPerByte * SEGMENT_ENTRIES * PLANNED_FILL;
    if (planned < MIN_SEGMENT_BITS) return MIN_SEGMENT_BITS;
    if (planned > MAX_SEGMENT_BITS) return MAX_SEGMENT_BITS;
    return static_cast<uint64_t>(planned);
}

void JoinDecoded(ParallelStream *s, uint32_t i);
void ResolveWhenJoined(ParallelStream *s, uint32_t i);

void DecodeSegment(ParallelStream *s, uint32_t i) {
    SegmentWork &w = s->segments[i];
    TrackedDecode &d = w.decode;
    uint16_t *entries = d.entries;
    if (i == 0) {
        for (uint32_t j = 0; j < TRACKED_HISTORY_SIZE; j++) entries[j] = s->history[j];
        d.startBit = s->P;
    } else {
        const uint64_t from =
            w.firstBit - s->P > START_SEARCH_MARGIN_BITS ? w.firstBit - START_SEARCH_MARGIN_BITS : s->P;
        w.started = FindTokenStart(s->view, s->viewSize, s->literalMode, s->dictionaryBits, from, w.firstBit,
                                   &d.startBit) &&
                    d.startBit < d.stopBit;
        if (!w.started) return;
        for (uint32_t j = 0; j < TRACKED_HISTORY_SIZE; j++) entries[j] = static_cast<uint16_t>(HISTORY_MARKER + j);
    }
    RunTrackedDecode(&d);
}

// One step's tasks: the segments' decodes first, so that every thread
// starts on one; then the side task; then, where the destination is known,
// each segment's resolution, which waits for its join.
void RunBatchTask(void *context, uint32_t task) {
    auto *s = static_cast<ParallelStream *>(context);
    const uint32_t count = s->decoding;
    if (task < count) {
        DecodeSegment(s, task);
        JoinDecoded(s, task);
        return;
    }
    if (s->side.run) {
        if (task == count) {
            s->side.run(s->side.context);
            return;
        }
        task--;
    }
    ResolveWhenJoined(s, task - count);
}

bool JoinsBefore(const ParallelStream *s, uint32_t i) {
    return s->segments[i].started && s->segments[i].decode.startBit == s->segments[i - 1].decode.endBit;
}

// Segment i from where segment i - 1 truly ended, its history known; false
// when that end is already at or past segment i's stop bit.
bool RedecodeSegment(ParallelStream *s, uint32_t i) {
    SegmentWork &w = s->segments[i];
    TrackedDecode &d = w.decode;
    d.startBit = s->segments[i - 1].decode.endBit;
    if (d.startBit >= d.stopBit) return false;
    w.started = true;
    for (uint32_t j = 0; j < TRACKED_HISTORY_SIZE; j++) d.entries[j] = s->tails[i - 1][j];
    d.produced = 0;
    RunTrackedDecode(&d);
    return true;
}

const uint8_t *HistoryOf(const ParallelStream *s, uint32_t i) { return i == 0 ? s->history : s->tails[i - 1]; }

enum class Join { GOES_ON, LAST, NONE };

// Whether segment i counts, its place and its last bytes; by the joining
// thread, once the segments before it are joined.
Join JoinSegment(ParallelStream *s, uint32_t i) {
    const TrackedDecode &d = s->segments[i].decode;
    if (i > 0 && !JoinsBefore(s, i)) {
        // Out of step past the search's margin: decoded again from the
        // true end of the segment before, whose last bytes are final by
        // now, so the batch goes on past it.
        s->stats.outOfStep++;
        if (!RedecodeSegment(s, i)) return Join::NONE;
    }
    // The engine decides where the input's last tokens are cut off.
    if (d.stop == TrackedStop::INPUT_ENDED) return Join::NONE;
    s->places[i] = s->place;
    s->place += d.produced;
    ResolveEntries(d.entries + d.produced, TRACKED_HISTORY_SIZE, HistoryOf(s, i), s->tails[i]);
    if (d.stop == TrackedStop::REACHED_STOP) return Join::GOES_ON;
    if (d.stop == TrackedStop::FULL) s->stats.fullBuffers++;
    return Join::LAST;
}

// Segment i is decoded: the joins go on as far as the decoded segments
// reach, on this thread unless another is joining already (that one sees
// segment i when it looks again under the monitor).
void JoinDecoded(ParallelStream *s, uint32_t i) {
    PlatformMonitorEnter(s->monitor);
    s->decoded[i] = true;
    if (s->joining) {
        PlatformMonitorLeave(s->monitor);
        return;
    }
    s->joining = true;
    while (!s->joinsEnded && s->decoded[s->counted]) {
        const uint32_t j = s->counted;
        PlatformMonitorLeave(s->monitor);
        const Join join = JoinSegment(s, j);
        PlatformMonitorEnter(s->monitor);
        if (join != Join::NONE) s->counted = j + 1;
        if (join != Join::GOES_ON || s->counted == s->decoding) s->joinsEnded = true;
        s->joinedBound.store(s->joinsEnded ? MOST_SEGMENTS : s->counted, std::memory_order_release);
        PlatformMonitorWakeAll(s->monitor);
    }
    s->joining = false;
    PlatformMonitorLeave(s->monitor);
}

void ResolveSegment(ParallelStream *s, uint32_t i) {
    const TrackedDecode &d = s->segments[i].decode;
    ResolveEntries(d.entries + TRACKED_HISTORY_SIZE, d.produced, HistoryOf(s, i), s->resolveTo + s->places[i]);
}

// Segment i into its place once it is joined; nothing if the batch ended
// before it.
void ResolveWhenJoined(ParallelStream *s, uint32_t i) {
    for (uint32_t k = 0; k < SPINS_BEFORE_SLEEP && s->joinedBound.load(std::memory_order_acquire) <= i; k++)
        SpinPause();
    PlatformMonitorEnter(s->monitor);
    while (s->counted <= i && !s->joinsEnded) PlatformMonitorWait(s->monitor);
    const bool counts = i < s->counted;
    PlatformMonitorLeave(s->monitor);
    if (counts) ResolveSegment(s, i);
}

void ResolveSegmentTask(void *context, uint32_t i) { ResolveSegment(static_cast<ParallelStream *>(context), i); }

}  // namespace

uint32_t ChosenExtractThreads(int32_t threads) {
    const uint32_t chosen = threads == 0 ? PlatformProcessorCount() : static_cast<uint32_t>(threads);
    return chosen > MOST_EXTRACT_THREADS ? MOST_EXTRACT_THREADS : chosen < 1 ? 1 : chosen;
}

ParallelStream *CreateParallelStream(uint32_t threads) {
    assert(threads >= 2 && threads <= MOST_EXTRACT_THREADS);
    void *memory = PlatformAllocateZeroed(sizeof(ParallelStream));
    if (!memory) return nullptr;
    auto *s = new (memory) ParallelStream;
    s->pool = CreateExtractThreadPool(threads - 1);
    s->threads = s->pool ? ExtractPoolThreads(s->pool) : 0;
    s->segmentCount = s->threads * SEGMENTS_PER_THREAD;
    if (s->segmentCount > MOST_SEGMENTS) s->segmentCount = s->threads > MOST_SEGMENTS ? s->threads : MOST_SEGMENTS;
    s->tails = s->threads >= 2 ? static_cast<uint8_t(*)[TRACKED_HISTORY_SIZE]>(
                                     PlatformAllocateZeroed(size_t{s->segmentCount} * TRACKED_HISTORY_SIZE))
                               : nullptr;
    bool ok = s->tails != nullptr && PlatformMonitorCreate(&s->monitor);
    for (uint32_t i = 0; ok && i < s->segmentCount; i++) {
        s->buffers[i] = static_cast<uint16_t *>(PlatformAllocateZeroed(size_t{BUFFER_ENTRIES} * sizeof(uint16_t)));
        ok = s->buffers[i] != nullptr;
    }
    if (!ok) {
        FreeParallelStream(s);
        return nullptr;
    }
    return s;
}

void FreeParallelStream(ParallelStream *s) {
    if (!s) return;
    FreeExtractThreadPool(s->pool);
    for (uint32_t i = 0; i < s->segmentCount; i++) PlatformFree(s->buffers[i]);
    PlatformFree(s->tails);
    if (s->monitor) PlatformMonitorFree(s->monitor);
    s->~ParallelStream();
    PlatformFree(s);
}

void BeginParallelStream(ParallelStream *s, uint32_t literalMode, uint32_t dictionaryBits, uint64_t segmentBits) {
    s->literalMode = literalMode;
    s->dictionaryBits = dictionaryBits;
    s->fixedSegmentBits = segmentBits;
    s->bitsPerByte = FIRST_BITS_PER_BYTE;
    s->counted = 0;
    std::memset(s->history, 0, sizeof s->history);
}

uint64_t ParallelBatchBits(const ParallelStream *s) { return s->segmentCount * SegmentBits(s) + BATCH_SLACK_BITS; }

size_t ParallelBatchMostBytes(const ParallelStream *s) { return size_t{s->segmentCount} * SEGMENT_ENTRIES; }

size_t ParallelBatchMostInputBytes(const ParallelStream *s) {
    // A batch from a bit inside its first byte, to its last bit's byte.
    return static_cast<size_t>((7 + s->segmentCount * MAX_SEGMENT_BITS + BATCH_SLACK_BITS + 7) / 8);
}

BatchOutcome RunParallelBatch(ParallelStream *s, const uint8_t *view, size_t size, uint64_t P, bool endGiven,
                              uint8_t *dst, BatchSideTask side) {
    BatchOutcome outcome{true, false, P, 0};
    s->counted = 0;
    s->resolveTo = nullptr;
    s->resolvedInStep = false;
    const uint64_t viewBits = uint64_t{size} * 8;
    const uint64_t S = SegmentBits(s);
    assert(P <= viewBits && (endGiven || viewBits - P >= ParallelBatchBits(s)));
    uint64_t count = s->segmentCount;
    if (endGiven) {
        const uint64_t left = viewBits - P;
        const uint64_t wanted = (left + S - 1) / S;
        if (wanted < count) count = wanted;
    }
    // One segment is the engine's to decode: it is as fast, and it decides
    // every cut or damaged end.
    if (count < 2) {
        if (side.run) side.run(side.context);
        return outcome;
    }
    s->view = view;
    s->viewSize = size;
    s->P = P;
    for (uint32_t i = 0; i < count; i++) {
        SegmentWork &w = s->segments[i];
        w.firstBit = P + i * S;
        w.started = true;
        TrackedDecode &d = w.decode;
        d.stream = view;
        d.size = size;
        d.literalMode = s->literalMode;
        d.dictionaryBits = s->dictionaryBits;
        d.startBit = w.firstBit;
        d.stopBit = P + (i + 1) * S;
        d.entries = s->buffers[i];
        d.capacity = SEGMENT_ENTRIES;
        d.produced = 0;
        s->decoded[i] = false;
    }
    s->joining = false;
    s->joinsEnded = false;
    s->joinedBound.store(0, std::memory_order_relaxed);
    s->place = 0;
    s->decoding = static_cast<uint32_t>(count);
    s->side = side;
    s->resolveTo = dst;
    const uint32_t tasks = static_cast<uint32_t>(count) * (dst ? 2 : 1) + (side.run ? 1 : 0);
    RunOnPool(s->pool, RunBatchTask, s, tasks);

    const uint32_t counted = s->counted;
    if (counted == 0) return outcome;
    s->resolvedInStep = dst != nullptr;
    s->stats.batches++;
    s->stats.segments += counted;
    const TrackedDecode &last = s->segments[counted - 1].decode;
    outcome.handOver = false;
    outcome.streamEnded = last.stop == TrackedStop::END_MARKER;
    outcome.endBit = outcome.streamEnded ? last.endBit + END_MARKER_BITS : last.endBit;
    outcome.outputBytes = s->place;
    if (s->place > 0 && !s->fixedSegmentBits)
        s->bitsPerByte = static_cast<double>(last.endBit - P) / static_cast<double>(s->place);
    return outcome;
}

void ResolveParallelBatch(ParallelStream *s, uint8_t *dst) {
    assert(!s->resolvedInStep || dst == s->resolveTo);
    if (!s->resolvedInStep) {
        s->resolveTo = dst;
        RunOnPool(s->pool, ResolveSegmentTask, s, s->counted);
    }
    if (s->counted > 0) std::memcpy(s->history, s->tails[s->counted - 1], TRACKED_HISTORY_SIZE);
    s->counted = 0;
    s->resolvedInStep = false;
}

const uint8_t *ParallelHistory(const ParallelStream *s) { return s->history; }

ParallelStreamStats ParallelStats(const ParallelStream *s) { return s->stats; }

}  // namespace tavo
