#include "api/parallel_compress.h"

#include <atomic>
#include <cassert>
#include <new>

#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "api/thread_state.h"
#include "common/memory_helpers.h"
#include "compressor/compressor_engine.h"
#include "compressor/compression_loop.h"
#include "compressor/segment_join.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// A continuation meets the next segment's parse within a few tokens on all
// but runs and periods; a log of this many tokens covers at least as many
// input bytes of the segment, past which the continuation stops looking in
// it and goes on to the segment after.
constexpr uint32_t TOKEN_LOG_CAPACITY = 1u << 15;

// Segments parsed ahead of the stream's settled part, per thread: enough
// that segments of slow and fast content even out between the threads.
// A one-shot call has its input in memory anyway; a stream keeps fewer.
constexpr uint32_t BUFFER_SEGMENTS_PER_THREAD = 16;
constexpr uint32_t STREAM_SEGMENTS_PER_THREAD = 3;
// Input chunks kept besides the window's: the continuations run a little
// past their segments, and the next parse needs the chunk before its own.
constexpr uint32_t SPARE_CHUNKS = 3;

// Chosen segment sizes: at least enough that a worker's start (the index of
// one dictionary of history) and its continuation are small against its
// work, at most what keeps the memory to a few MiB per thread.
constexpr size_t MIN_CHOSEN_SEGMENT = 64 * 1024;
constexpr size_t MAX_CHOSEN_SEGMENT = 256 * 1024;
// Segments of at least two blocks start at whole multiples of their size
// from the first on: the first block a segment may start at is the second
// (the third with the 4096-byte dictionary, which is block 2).
constexpr uint64_t MIN_SEGMENT_BLOCKS = 2;

// Segment records in pages that never move, found through a table of
// pages: 4096 pages of 1024 records, at least 8 GiB of input at the
// smallest segments.
constexpr uint32_t SEGMENT_PAGE_SIZE = 1024;
constexpr uint32_t SEGMENT_PAGES = 4096;

// The stream goes out in pieces of about this size.
constexpr size_t OUTPUT_FLUSH_SIZE = 64 * 1024;

struct GrowingBytes {
    uint8_t *data;
    size_t size;
    size_t capacity;
};

bool Reserve(GrowingBytes *bytes, size_t wanted) {
    if (wanted <= bytes->capacity) return true;
    size_t capacity = bytes->capacity ? bytes->capacity : 16384;
    while (capacity < wanted) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(PlatformAllocateZeroed(capacity));
    if (!grown) return false;
    if (bytes->size) CopyBytes(grown, bytes->data, bytes->size);
    PlatformFree(bytes->data);
    bytes->data = grown;
    bytes->capacity = capacity;
    return true;
}

bool AppendBytes(GrowingBytes *bytes, const uint8_t *source, size_t count) {
    if (!Reserve(bytes, bytes->size + count)) return false;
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
    DISCARDED, // the stream passed it before it settled: its engine is gone
};

inline bool Settled(uint32_t state) { return state == JOINED || state == TO_END; }

struct Segment {
    uint64_t start;  // input position of its parse's first token
    CompressorWorkArea *work;
    uint16_t *log;
    uint32_t logCount;
    // Its string from byte bitsBase on (the bytes before it are out).
    GrowingBytes bits;
    uint64_t bitsBase;
    std::atomic<uint64_t> readPosition;  // the next input byte its engine takes
    bool engineDone;
    // Set once the parse is done, with the log complete (release).
    std::atomic<uint32_t> state;
    // Held by the thread that continues it, or that takes its bits out.
    std::atomic<bool> busy;
    // The stream has passed it: no one needs its continuation.
    std::atomic<bool> cancelled;
    // RUNNING: the later segment whose parse the continuation waits for,
    // and the input chunk it waits for (0: none).
    std::atomic<uint32_t> waitFor;
    // Its continuation passed the next parse's log without meeting it: it
    // goes on only as the stream's current segment (any other is likely to
    // be passed by the one before it, as inside a long run).
    std::atomic<bool> parked;
    std::atomic<uint64_t> waitChunk;
    uint32_t cursorSegment;  // the later segment whose log is walked, 0 before the first
    TokenBoundaryCursor cursor;
    uint64_t exitBit;  // settled: its string's bits used end here
    uint32_t next;
    uint64_t nextBit;
};

// Where the stream stands: the segment whose bits come next, from which bit
// of its string; the bits not written out yet.
struct Assembly {
    uint32_t current;
    uint64_t entryBit;
    GrowingBytes pending;  // whole bytes, then pendingBits % 8 bits of the last one; size ceil(pendingBits / 8)
    uint64_t pendingBits;
    bool complete;
    uint32_t settledBelow;  // every segment below this one is settled or discarded
    uint32_t logsFreedBelow;
    uint32_t discardedBelow;  // segments below this one hold no bits and no engine
    uint32_t crossedBelow;    // the same, for those between the current one and its cursor
};

struct Job {
    int32_t literalMode;
    int32_t dictionarySize;
    uint64_t chunkSize;  // one segment's input
    uint32_t window;     // segments parsed ahead of the stream's current one

    ParallelRead read;
    ParallelWrite write;
    void *param;

    // Input chunk c (bytes c * chunkSize on) is ring[c % ringChunks] while
    // droppedChunks <= c < loadedChunks.
    uint8_t **ring;
    uint32_t ringChunks;
    std::atomic<uint64_t> loadedChunks;
    std::atomic<uint64_t> droppedChunks;
    std::atomic<bool> inputEnded;
    uint64_t inputSize;  // once inputEnded

    Segment **pages;
    // Segment k starts at input byte k * chunkSize (the first at 0); it
    // exists once the input reaches there.
    std::atomic<uint32_t> known;
    std::atomic<bool> knownFinal;  // no segment beyond those known

    std::atomic<uint32_t> claimed;  // segments below this are parsed or being parsed
    std::atomic<uint32_t> front;    // the stream's current segment
    // The later segment whose log the current segment's continuation walks:
    // the segments between the two are passed.
    std::atomic<uint32_t> frontCursor;
    std::atomic<uint32_t> settledBelow;
    std::atomic<bool> reading;
    std::atomic<bool> assembling;
    std::atomic<bool> complete;
    std::atomic<int32_t> failure;
    Assembly out;  // touched only by the thread that holds `assembling`
};

Segment *SegmentAt(const Job *job, uint32_t k) { return &job->pages[k / SEGMENT_PAGE_SIZE][k % SEGMENT_PAGE_SIZE]; }

void Fail(Job *job, int32_t result) {
    int32_t expected = TAVO_OK;
    job->failure.compare_exchange_strong(expected, result);
}

// ---------------------------------------------------------------- input

// Makes segments up to `count` known (their pages first).
bool MakeKnown(Job *job, uint32_t count) {
    const uint32_t known = job->known.load();
    if (count <= known) return true;
    if (count > SEGMENT_PAGE_SIZE * SEGMENT_PAGES) return false;
    for (uint32_t k = known; k < count; k++) {
        Segment **page = &job->pages[k / SEGMENT_PAGE_SIZE];
        if (!*page) {
            void *memory = PlatformAllocateZeroed(SEGMENT_PAGE_SIZE * sizeof(Segment));
            if (!memory) return false;
            auto *records = static_cast<Segment *>(memory);
            for (uint32_t i = 0; i < SEGMENT_PAGE_SIZE; i++) new (&records[i]) Segment{};
            *page = records;
        }
        Segment *segment = SegmentAt(job, k);
        segment->start = k == 0 ? 0 : k * job->chunkSize - MAX_MATCH_LENGTH;
    }
    job->known.store(count, std::memory_order_release);
    return true;
}

// The chunks below the lowest one that a parse to come or a continuation
// still reads are let go.
void DropChunks(Job *job) {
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

// Reads chunks while the ring has room.  The caller holds `reading`.
void ReadChunks(Job *job) {
    DropChunks(job);
    while (!job->inputEnded.load() && job->failure.load() == TAVO_OK) {
        const uint64_t c = job->loadedChunks.load();
        if (c - job->droppedChunks.load() >= job->ringChunks) return;
        uint8_t *chunk = job->ring[c % job->ringChunks];
        size_t got = 0;
        while (got < job->chunkSize) {
            const size_t n = job->read(job->param, chunk + got, static_cast<size_t>(job->chunkSize) - got);
            if (n == 0) break;
            got += n;
        }
        if (got == job->chunkSize) {
            // The chunk is published before the segment after it is made
            // known: a known next segment lets this chunk's segment be
            // parsed at once, and its parse must find the chunk loaded.
            job->loadedChunks.store(c + 1, std::memory_order_release);
            // The next segment starts at the chunk's end.
            if (!MakeKnown(job, static_cast<uint32_t>(c + 2))) {
                Fail(job, TAVO_NO_MEMORY);
                return;
            }
            continue;
        }
        job->inputSize = c * job->chunkSize + got;
        job->loadedChunks.store(c + 1, std::memory_order_release);
        job->knownFinal.store(true, std::memory_order_release);
        job->inputEnded.store(true, std::memory_order_release);
    }
}

void TryRead(Job *job) {
    bool expected = false;
    if (!job->reading.compare_exchange_strong(expected, true)) return;
    ReadChunks(job);
    job->reading.store(false);
}

// The input at `position`: its bytes up to the end of its chunk in
// *available, or null when it is not read yet (*ended: the input ends
// there).
const uint8_t *InputAt(const Job *job, uint64_t position, size_t *available, bool *ended) {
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

// ---------------------------------------------------------------- engines

enum class PumpResult { STOPPED, NEEDS_INPUT, NO_MEMORY };

// Runs the engine until it stops, ends or needs input not read yet.
PumpResult Pump(Job *job, Segment *segment) {
    CompressorWorkArea *work = segment->work;
    for (;;) {
        switch (AdvanceSegment(work)) {
            case Status::NEEDS_INPUT: {
                const uint32_t wanted = CompressionInputWanted(work);
                const uint64_t position = segment->readPosition.load();
                size_t available = 0;
                bool ended = false;
                const uint8_t *input = InputAt(job, position, &available, &ended);
                if (!input && !ended) return PumpResult::NEEDS_INPUT;
                const uint32_t count = ended ? 0 : available < wanted ? static_cast<uint32_t>(available) : wanted;
                if (count > 0) CopyBytes(CompressionInputAt(work), input, count);
                segment->readPosition.store(position + count);
                DeliverCompressionInput(work, count);
                break;
            }
            case Status::OUTPUT_READY:
                if (!AppendBytes(&segment->bits, CompressionOutputPiece(work), CompressionOutputSize(work)))
                    return PumpResult::NO_MEMORY;
                TakeCompressionOutput(work);
                break;
            case Status::SEGMENT_STOP:
                return PumpResult::STOPPED;
            case Status::DONE:
            default:
                segment->engineDone = true;
                return PumpResult::STOPPED;
        }
    }
}

// Segment `index` may be parsed: its input is read and whether a segment
// follows is known.
bool CanParse(const Job *job, uint32_t index) {
    const uint32_t known = job->known.load(std::memory_order_acquire);
    return index < known && (index + 1 < known || job->knownFinal.load(std::memory_order_acquire));
}

bool Parse(Job *job, uint32_t index) {
    Segment *segment = SegmentAt(job, index);
    segment->work = static_cast<CompressorWorkArea *>(PlatformAllocateZeroed(sizeof(CompressorWorkArea)));
    if (!segment->work) return false;
    CompressorWorkArea *work = segment->work;
    SetUpCompressor(work, job->literalMode, job->dictionarySize, WorkAreaPast::UNKNOWN);
    const uint64_t blockInput = index * job->chunkSize;
    if (index > 0) {
        // The history lies in the chunk before, which is kept for this.
        size_t available = 0;
        bool ended = false;
        const uint32_t history = SegmentHistorySize(work->dictionarySize);
        const uint8_t *before = InputAt(job, blockInput - history, &available, &ended);
        // CanParse saw this segment's input read, and DropChunks keeps the
        // chunk before while the segment is unparsed: never missing here.
        assert(before && available >= history);
        BeginSegment(work, before, blockInput / COMPRESS_BLOCK_SIZE);
        segment->log = static_cast<uint16_t *>(PlatformAllocateZeroed(TOKEN_LOG_CAPACITY * sizeof(uint16_t)));
        if (!segment->log) return false;
        SetTokenLog(work, segment->log, TOKEN_LOG_CAPACITY);
    }
    segment->readPosition.store(blockInput);
    const bool last = index + 1 >= job->known.load(std::memory_order_acquire);
    SetCompressionStop(work, last ? NO_STOP_POSITION : SegmentAt(job, index + 1)->start);
    // Its input is all read, so the parse never waits for input: only the
    // bits' buffer can fail.
    const PumpResult pumped = Pump(job, segment);
    assert(pumped != PumpResult::NEEDS_INPUT);
    if (pumped != PumpResult::STOPPED) return false;
    segment->logCount = TokenLogCount(work);
    SetTokenLog(work, nullptr, 0);
    segment->waitFor.store(index + 1);
    segment->state.store(RUNNING, std::memory_order_release);
    return true;
}

// Whether segment k's parse is there to look in, or there is no segment k.
bool LaterReady(const Job *job, uint32_t k) {
    if (k < job->known.load(std::memory_order_acquire))
        return SegmentAt(job, k)->state.load(std::memory_order_acquire) != UNPARSED;
    return job->knownFinal.load(std::memory_order_acquire);
}

bool NoSegment(const Job *job, uint32_t k) {
    return job->knownFinal.load(std::memory_order_acquire) && k >= job->known.load(std::memory_order_acquire);
}

// Whether the continuation can go on: the parse and the input it waits for
// are there.
bool CanContinue(const Job *job, uint32_t index, const Segment *segment) {
    if (segment->parked.load() && index != job->front.load()) return false;
    const uint64_t chunk = segment->waitChunk.load();
    if (chunk != 0 && chunk >= job->loadedChunks.load(std::memory_order_acquire) &&
        !job->inputEnded.load(std::memory_order_acquire))
        return false;
    return LaterReady(job, segment->waitFor.load());
}

void StartCursor(Job *job, Segment *segment, uint32_t later) {
    const Segment *other = SegmentAt(job, later);
    segment->cursorSegment = later;
    segment->cursor = StartTokenBoundaries(other->log, other->logCount, other->start, 0);
}

void Settle(Segment *segment, uint32_t state) {
    PlatformFree(segment->work);
    segment->work = nullptr;
    segment->state.store(state, std::memory_order_release);
}

// Goes on with a segment's parse until one of its token boundaries is one
// of a later parse's or the stream ends; returns earlier when it needs a
// parse or input not there yet (waitFor, waitChunk), and after each stretch
// of coding, so that its bits can be taken out.  False when out of memory.
bool Continue(Job *job, uint32_t index) {
    Segment *segment = SegmentAt(job, index);
    CompressorWorkArea *work = segment->work;
    segment->waitChunk.store(0);
    const bool isFront = index == job->front.load();
    segment->parked.store(false);
    const size_t sizeAtEntry = segment->bits.size;
    for (bool coded = false; !coded;) {
        if (segment->engineDone) {
            segment->exitBit = CompressionBitCount(work);
            Settle(segment, TO_END);
            return true;
        }
        if (segment->cursorSegment == 0 || !SeekTokenBoundary(&segment->cursor, CompressionPosition(work))) {
            // The first later parse to look in, or the one after the parse
            // whose log ends before here.
            const uint32_t later = segment->cursorSegment == 0 ? index + 1 : segment->cursorSegment + 1;
            if (later > index + 1 && !isFront) {
                segment->parked.store(true);
                return true;
            }
            segment->waitFor.store(later);
            if (isFront) job->frontCursor.store(later);
            if (!LaterReady(job, later)) return true;
            if (!NoSegment(job, later)) {
                StartCursor(job, segment, later);
                continue;
            }
            SetCompressionStop(work, NO_STOP_POSITION);
        } else if (segment->cursor.position == CompressionPosition(work)) {
            segment->next = segment->cursorSegment;
            segment->nextBit = segment->cursor.bit;
            segment->exitBit = CompressionBitCount(work);
            if (!AppendBytes(&segment->bits, CompressionPendingOutput(work), CompressionPendingSize(work)))
                return false;
            Settle(segment, JOINED);
            return true;
        } else {
            SetCompressionStop(work, segment->cursor.position);
        }
        switch (Pump(job, segment)) {
            case PumpResult::STOPPED:
                // A stream's end settles at once: its last piece holds a
                // partial byte.
                coded = !segment->engineDone && segment->bits.size >= sizeAtEntry + OUTPUT_FLUSH_SIZE;
                break;
            case PumpResult::NEEDS_INPUT:
                segment->waitChunk.store(segment->readPosition.load() / job->chunkSize);
                return true;
            case PumpResult::NO_MEMORY: return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- output

// Appends count bits of a segment's string, from bit `from` on.
bool Emit(Assembly *out, const Segment *segment, uint64_t from, uint64_t count) {
    assert(from >= segment->bitsBase * 8);
    assert(from + count <= (segment->bitsBase + segment->bits.size) * 8);
    const size_t endBytes = static_cast<size_t>((out->pendingBits + count + 7) / 8);
    if (!Reserve(&out->pending, endBytes)) return false;
    // Bits above the last one are 0, as AppendBitString wants them.
    const size_t zeroFrom = static_cast<size_t>((out->pendingBits + 7) / 8);
    if (endBytes > zeroFrom) FillBytes(out->pending.data + zeroFrom, 0, endBytes - zeroFrom);
    AppendBitString(out->pending.data, out->pendingBits, segment->bits.data, from - segment->bitsBase * 8, count);
    out->pendingBits += count;
    out->pending.size = endBytes;
    return true;
}

// Hands the whole bytes written so far to the caller (all of them at the
// end), keeping the partly filled last one.
bool Flush(Job *job, bool all) {
    Assembly *out = &job->out;
    const size_t whole = static_cast<size_t>(all ? (out->pendingBits + 7) / 8 : out->pendingBits / 8);
    if (whole == 0) return true;
    if (!job->write(job->param, out->pending.data, whole)) return false;
    const uint32_t rest = all ? 0 : static_cast<uint32_t>(out->pendingBits % 8);
    out->pending.data[0] = rest ? out->pending.data[whole] : 0;
    out->pendingBits = rest;
    out->pending.size = rest ? 1 : 0;
    return true;
}

// Writes the settled part of the stream, and what the current segment's
// continuation has coded so far; frees what no later step reads.
void Assemble(Job *job) {
    Assembly *out = &job->out;
    while (!out->complete) {
        Segment *segment = SegmentAt(job, out->current);
        const uint32_t state = segment->state.load(std::memory_order_acquire);
        if (!Settled(state)) {
            // The pieces it has handed over are part of the stream already.
            bool expected = false;
            if (state != RUNNING || !segment->busy.compare_exchange_strong(expected, true)) break;
            // Whole pieces, unless the last one (with its partial byte) is
            // in; and not if it settled between the two tests, when its
            // last bytes may be partial too (it is taken whole next time).
            const uint64_t coded = (segment->bitsBase + segment->bits.size) * 8;
            const bool still = segment->state.load(std::memory_order_acquire) == RUNNING;
            if (still && !segment->engineDone && coded > out->entryBit) {
                if (!Emit(out, segment, out->entryBit, coded - out->entryBit)) Fail(job, TAVO_NO_MEMORY);
                out->entryBit = coded;
                segment->bitsBase += segment->bits.size;
                segment->bits.size = 0;
            }
            segment->busy.store(false);
            break;
        }
        if (!Emit(out, segment, out->entryBit, segment->exitBit - out->entryBit)) {
            Fail(job, TAVO_NO_MEMORY);
            return;
        }
        if (state == TO_END) {
            out->complete = true;
        } else {
            out->entryBit = segment->nextBit;
            out->current = segment->next;
        }
    }
    if (out->pendingBits >= OUTPUT_FLUSH_SIZE * 8 || out->complete) {
        if (!Flush(job, out->complete)) {
            Fail(job, PARALLEL_WRITE_REFUSED);
            return;
        }
    }
    // Continuations that the stream has passed are of no use.
    const uint32_t claimed = job->claimed.load();
    for (uint32_t k = out->settledBelow; k < out->current && k < claimed; k++) SegmentAt(job, k)->cancelled.store(true);
    auto done = [&](uint32_t k) {
        const Segment *segment = SegmentAt(job, k);
        const uint32_t state = segment->state.load(std::memory_order_acquire);
        return Settled(state) || state == DISCARDED;
    };
    while (out->settledBelow < claimed && done(out->settledBelow)) out->settledBelow++;
    for (; out->logsFreedBelow < out->settledBelow; out->logsFreedBelow++) {
        Segment *segment = SegmentAt(job, out->logsFreedBelow);
        PlatformFree(segment->log);
        segment->log = nullptr;
    }
    // The bits of the segments the stream has passed, and the engines of
    // those it passed before they settled, once no one continues them.
    const uint32_t passed = out->complete ? claimed : out->current;
    for (; out->discardedBelow < passed; out->discardedBelow++) {
        Segment *segment = SegmentAt(job, out->discardedBelow);
        // Not while it is being parsed or continued.
        if (segment->state.load(std::memory_order_acquire) == UNPARSED) break;
        bool expected = false;
        if (!segment->busy.compare_exchange_strong(expected, true)) break;
        FreeBytes(&segment->bits);
        if (!Settled(segment->state.load(std::memory_order_acquire))) {
            PlatformFree(segment->work);
            segment->work = nullptr;
            segment->state.store(DISCARDED, std::memory_order_release);
        }
        segment->busy.store(false);
    }
    // The segments between the current one and the one whose log its
    // continuation walks are passed too: free them as they stop, with the
    // log of each once the one before it is gone.
    const uint32_t cursor = job->frontCursor.load();
    if (out->crossedBelow < out->current + 1) out->crossedBelow = out->current + 1;
    for (; out->crossedBelow < cursor && out->crossedBelow < claimed; out->crossedBelow++) {
        Segment *segment = SegmentAt(job, out->crossedBelow);
        if (segment->state.load(std::memory_order_acquire) == UNPARSED) break;
        segment->cancelled.store(true);
        bool expected = false;
        if (!segment->busy.compare_exchange_strong(expected, true)) break;
        FreeBytes(&segment->bits);
        if (!Settled(segment->state.load(std::memory_order_acquire))) {
            PlatformFree(segment->work);
            segment->work = nullptr;
            segment->state.store(DISCARDED, std::memory_order_release);
        }
        segment->busy.store(false);
        // Its log is read by the continuation of the segment before it
        // only: the current one, which has passed it, or one passed and
        // stopped before it.
        PlatformFree(segment->log);
        segment->log = nullptr;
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

// ---------------------------------------------------------------- workers

// Claims the next parse: while it lies inside the window ahead of the
// stream's current segment, or when a continuation waits for it.
bool ClaimParse(Job *job, uint32_t *index, bool anyWindow) {
    uint32_t next = job->claimed.load();
    if (!CanParse(job, next)) return false;
    const uint32_t front = job->front.load(), cursor = job->frontCursor.load();
    if (!anyWindow && next >= (cursor > front ? cursor : front) + job->window) return false;
    if (!job->claimed.compare_exchange_strong(next, next + 1)) return false;
    *index = next;
    return true;
}

void RunWorker(void *argument) {
    auto *job = static_cast<Job *>(argument);
    while (!job->complete.load() && job->failure.load() == TAVO_OK) {
        TryAssemble(job);
        TryRead(job);
        // Continuations first: they settle the stream and free memory.
        bool worked = false, waitedOnUnclaimed = false;
        const uint32_t claimed = job->claimed.load();
        for (uint32_t k = job->settledBelow.load(); k < claimed && !worked; k++) {
            Segment *segment = SegmentAt(job, k);
            if (segment->state.load(std::memory_order_acquire) != RUNNING || segment->cancelled.load() ||
                segment->busy.load())
                continue;
            if (!CanContinue(job, k, segment)) {
                // The current segment may claim the parse it waits for
                // beyond the window.
                if (k == job->front.load() && segment->waitFor.load() >= claimed) waitedOnUnclaimed = true;
                continue;
            }
            bool expected = false;
            if (!segment->busy.compare_exchange_strong(expected, true)) continue;
            // It may have settled, or been passed, between the tests.
            const bool ok = segment->state.load(std::memory_order_acquire) != RUNNING || segment->cancelled.load() ||
                            !segment->work || Continue(job, k);
            segment->busy.store(false);
            if (!ok) Fail(job, TAVO_NO_MEMORY);
            worked = true;
        }
        if (worked) continue;
        uint32_t index;
        if (ClaimParse(job, &index, waitedOnUnclaimed)) {
            if (!Parse(job, index)) Fail(job, TAVO_NO_MEMORY);
            continue;
        }
        PlatformYield();
    }
}

size_t ChosenSegmentSize(size_t inputSize, uint32_t threads) {
    size_t size = inputSize / (size_t{threads} * BUFFER_SEGMENTS_PER_THREAD);
    if (size < MIN_CHOSEN_SEGMENT) size = MIN_CHOSEN_SEGMENT;
    if (size > MAX_CHOSEN_SEGMENT) size = MAX_CHOSEN_SEGMENT;
    return size;
}

int32_t RunJob(Job *job, uint32_t threads) {
    PlatformThread *started[TAVO_MAX_THREADS];
    uint32_t helpers = 0;
    for (uint32_t t = 0; t + 1 < threads; t++) {
        if (PlatformStartThread(&started[helpers], RunWorker, job)) helpers++;
    }
    RunWorker(job);
    for (uint32_t t = 0; t < helpers; t++) PlatformJoinThread(started[t]);
    return job->failure.load();
}

void FreeJob(Job *job) {
    for (uint32_t p = 0; p < SEGMENT_PAGES && job->pages && job->pages[p]; p++) {
        Segment *page = job->pages[p];
        for (uint32_t i = 0; i < SEGMENT_PAGE_SIZE; i++) {
            PlatformFree(page[i].work);
            PlatformFree(page[i].log);
            FreeBytes(&page[i].bits);
            page[i].~Segment();
        }
        PlatformFree(page);
    }
    PlatformFree(job->pages);
    for (uint32_t c = 0; c < job->ringChunks && job->ring; c++) PlatformFree(job->ring[c]);
    PlatformFree(job->ring);
    FreeBytes(&job->out.pending);
    job->~Job();
    PlatformFree(job);
}

// A one-shot call's input and output as callbacks.
struct Buffers {
    const uint8_t *src;
    size_t srcSize;
    size_t taken;
    uint8_t *dst;
    size_t dstCapacity;
    size_t written;
    bool tooSmall;
};

size_t ReadBuffer(void *param, uint8_t *buffer, size_t capacity) {
    auto *b = static_cast<Buffers *>(param);
    const size_t n = b->srcSize - b->taken < capacity ? b->srcSize - b->taken : capacity;
    if (n > 0) CopyBytes(buffer, b->src + b->taken, n);
    b->taken += n;
    return n;
}

bool WriteBuffer(void *param, const uint8_t *bytes, size_t count) {
    auto *b = static_cast<Buffers *>(param);
    if (count > b->dstCapacity - b->written) {
        b->tooSmall = true;
        return false;
    }
    if (count > 0) CopyBytes(b->dst + b->written, bytes, count);
    b->written += count;
    return true;
}

// The driver loop's steps on the caller's buffers.
struct OneSegment {
    Buffers *buffers;

    bool Read(CompressionInput *input, uint32_t *count) {
        const size_t left = buffers->srcSize - buffers->taken;
        *count = left < input->wanted ? static_cast<uint32_t>(left) : input->wanted;
        if (*count > 0) ReadBuffer(buffers, input->At(), *count);
        return true;
    }
    bool Write(const uint8_t *piece, uint32_t size) { return WriteBuffer(buffers, piece, size); }
};

// One segment: the calling thread's engine area, so that a small input
// costs no allocation and no clearing of a fresh work area.  Whole pieces
// go straight to dst; a piece that does not fit ends the call.
int32_t CompressSequential(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                           int32_t literalMode, int32_t dictionarySize) {
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return TAVO_NO_MEMORY;
    CompressorWorkArea *work = &state->engineArea.compressor;
    SetUpCompressor(work, literalMode, dictionarySize, TakeEngineAreaForCompressor(state));
    Buffers buffers = {static_cast<const uint8_t *>(src), srcSize, 0, static_cast<uint8_t *>(dst), dstCapacity, 0, false};
    OneSegment driver{&buffers};
    if (DriveCompression(work, &driver) != Status::DONE) return TAVO_DST_TOO_SMALL;
    *dstSize = buffers.written;
    return TAVO_OK;
}

int32_t StartJob(Job **made, int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize,
                 uint32_t segmentsPerThread) {
    *made = nullptr;
    uint64_t segmentBlocks = segmentSize / COMPRESS_BLOCK_SIZE;
    if (segmentBlocks < MIN_SEGMENT_BLOCKS) segmentBlocks = MIN_SEGMENT_BLOCKS;
    static_assert(MIN_SEGMENT_BLOCKS >= 2, "segments start at the first block a segment may start at or later");
    void *memory = PlatformAllocateZeroed(sizeof(Job));
    if (!memory) return TAVO_NO_MEMORY;
    Job *job = new (memory) Job;
    job->literalMode = literalMode;
    job->dictionarySize = dictionarySize;
    job->chunkSize = segmentBlocks * COMPRESS_BLOCK_SIZE;
    job->window = threads * segmentsPerThread;
    job->ringChunks = job->window + SPARE_CHUNKS;
    job->failure.store(TAVO_OK);
    job->pages = static_cast<Segment **>(PlatformAllocateZeroed(SEGMENT_PAGES * sizeof(Segment *)));
    job->ring = static_cast<uint8_t **>(PlatformAllocateZeroed(job->ringChunks * sizeof(uint8_t *)));
    bool ok = job->pages && job->ring && MakeKnown(job, 1);
    for (uint32_t c = 0; ok && c < job->ringChunks; c++) {
        job->ring[c] = static_cast<uint8_t *>(PlatformAllocateZeroed(static_cast<size_t>(job->chunkSize)));
        ok = job->ring[c] != nullptr;
    }
    if (!ok) {
        FreeJob(job);
        return TAVO_NO_MEMORY;
    }
    *made = job;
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
    const uint64_t chunk = (segmentSize / COMPRESS_BLOCK_SIZE < MIN_SEGMENT_BLOCKS ? MIN_SEGMENT_BLOCKS
                                                                                   : segmentSize / COMPRESS_BLOCK_SIZE) *
                           COMPRESS_BLOCK_SIZE;
    // One segment: nothing to share.
    if (threads == 1 || srcSize < chunk)
        return CompressSequential(dst, dstCapacity, dstSize, src, srcSize, literalMode, dictionarySize);
    Job *job = nullptr;
    const int32_t started = StartJob(&job, literalMode, dictionarySize, threads, segmentSize, BUFFER_SEGMENTS_PER_THREAD);
    if (started != TAVO_OK) return started;
    Buffers buffers = {static_cast<const uint8_t *>(src), srcSize, 0, static_cast<uint8_t *>(dst), dstCapacity, 0, false};
    job->read = ReadBuffer;
    job->write = WriteBuffer;
    job->param = &buffers;
    int32_t result = RunJob(job, threads);
    FreeJob(job);
    if (result == PARALLEL_WRITE_REFUSED && buffers.tooSmall) result = TAVO_DST_TOO_SMALL;
    if (result == TAVO_OK) *dstSize = buffers.written;
    return result;
}

int32_t ParallelCompressStream(ParallelRead read, ParallelWrite write, void *param, int32_t literalMode,
                               int32_t dictionarySize, uint32_t threads, size_t segmentSize) {
    const int32_t check = CheckStreamParameters(literalMode, dictionarySize);
    if (check != TAVO_OK) return check;
    if (threads < 1 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    if (segmentSize == 0) segmentSize = MAX_CHOSEN_SEGMENT;
    Job *job = nullptr;
    const int32_t started = StartJob(&job, literalMode, dictionarySize, threads, segmentSize, STREAM_SEGMENTS_PER_THREAD);
    if (started != TAVO_OK) return started;
    job->read = read;
    job->write = write;
    job->param = param;
    const int32_t result = RunJob(job, threads);
    FreeJob(job);
    return result;
}

}  // namespace tavo
