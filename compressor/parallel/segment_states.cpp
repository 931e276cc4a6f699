/*
 * Carries a segment from unparsed to settled on one engine work area. Parse starts the engine at
 * the segment's block boundary, runs it to the next segment's start and publishes the token log
 * with state RUNNING. Continue lets the same engine run on, from stop to stop, until its position
 * equals a boundary in a later segment's log or the engine ends; Settle then gives the work area
 * back. CanParse and CanContinue must have said yes first, and Continue relies on its caller
 * holding the segment's busy flag.
 */
#include "compressor/parallel/segment_states.h"

#include <cassert>

#include "common/memory_helpers.h"
#include "compressor/compressor_engine.h"
#include "compressor/parallel/input_ring.h"

namespace tavo {

namespace {

// STOPPED covers both a reached stop position and the stream's end; engineDone tells the two
// apart.
enum class PumpResult { STOPPED, NEEDS_INPUT, NO_MEMORY };

// Runs the engine until it stops, ends or needs input not read yet.
PumpResult Pump(ParallelJob *job, Segment *segment) {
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
                // With 4096 bytes wanted and 1000 available, 1000 are delivered; at the input's
                // end the count is 0.
                const uint32_t count = ended ? 0 : available < wanted ? static_cast<uint32_t>(available) : wanted;
                if (count > 0) CopyBytes(CompressionInputAt(work), input, count);
                segment->readPosition.store(position + count);
                DeliverCompressionInput(work, count);
                break;
            }
            case Status::OUTPUT_READY:
                if (!AppendBytes(job->memory, &segment->bits, CompressionOutputPiece(work), CompressionOutputSize(work)))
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

// Whether segment k's parse is there to look in, or there is no segment k.
bool LaterReady(const ParallelJob *job, uint32_t k) {
    if (k < job->known.load(std::memory_order_acquire))
        return SegmentAt(job, k)->state.load(std::memory_order_acquire) != UNPARSED;
    // True here means there is nothing to wait for, not that a log exists; Continue asks NoSegment
    // before it starts a cursor.
    return job->knownFinal.load(std::memory_order_acquire);
}

bool NoSegment(const ParallelJob *job, uint32_t k) {
    return job->knownFinal.load(std::memory_order_acquire) && k >= job->known.load(std::memory_order_acquire);
}

// The cursor counts bits from 0 at the later segment's start, so its bit is an offset into that
// segment's own output.
void StartCursor(ParallelJob *job, Segment *segment, uint32_t later) {
    const Segment *other = SegmentAt(job, later);
    segment->cursorSegment = later;
    segment->cursor = StartTokenBoundaries(other->log, other->logCount, other->start, 0);
}

// The state is stored last, with release: exitBit, and next and nextBit for a join, must be set
// before the call, since a thread that sees the new state may read them.
void Settle(ParallelJob *job, Segment *segment, uint32_t state) {
    KeepSpareBlock(job->memory, &job->spareWork, segment->work);
    segment->work = nullptr;
    segment->state.store(state, std::memory_order_release);
}

}  // namespace

// With 3 segments known and the count not final, 0 and 1 may be parsed but 2 must wait: whether it
// stops at a successor's start or runs to the end is still open.
bool CanParse(const ParallelJob *job, uint32_t index) {
    const uint32_t known = job->known.load(std::memory_order_acquire);
    return index < known && (index + 1 < known || job->knownFinal.load(std::memory_order_acquire));
}

bool Parse(ParallelJob *job, uint32_t index) {
    Segment *segment = SegmentAt(job, index);
    segment->work = static_cast<CompressorWorkArea *>(TakeSpareBlock(job->memory, &job->spareWork));
    if (!segment->work) return false;
    CompressorWorkArea *work = segment->work;
    // A spare block still holds the bytes of its last use, hence UNKNOWN.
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
        // Segment 0 needs no log, because continuations look only into later segments. If this
        // fails, the work area stays with the segment until FreeParallelJob releases it.
        segment->log = static_cast<uint16_t *>(TakeSpareBlock(job->memory, &job->spareLogs));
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
    // Detached so that the continuation's tokens stay out of the log, which other threads read
    // once the state is RUNNING.
    SetTokenLog(work, nullptr, 0);
    segment->waitFor.store(index + 1);
    // Pairs with the acquire load in LaterReady: whoever sees RUNNING also sees the log and its
    // count.
    segment->state.store(RUNNING, std::memory_order_release);
    return true;
}

bool CanContinue(const ParallelJob *job, uint32_t index, const Segment *segment) {
    if (segment->parked.load() && index != job->front.load()) return false;
    // 0 means no wait. A wait for chunk 5 ends when 6 chunks are loaded or the input has ended.
    const uint64_t chunk = segment->waitChunk.load();
    if (chunk != 0 && chunk >= job->loadedChunks.load(std::memory_order_acquire) &&
        !job->inputEnded.load(std::memory_order_acquire))
        return false;
    return LaterReady(job, segment->waitFor.load());
}

bool Continue(ParallelJob *job, uint32_t index) {
    Segment *segment = SegmentAt(job, index);
    CompressorWorkArea *work = segment->work;
    segment->waitChunk.store(0);
    const bool isFront = index == job->front.load();
    segment->parked.store(false);
    const size_t sizeAtEntry = segment->bits.size;
    for (bool coded = false; !coded;) {
        if (segment->engineDone) {
            segment->exitBit = CompressionBitCount(work);
            Settle(job, segment, TO_END);
            return true;
        }
        // cursorSegment 0 means no log was opened yet, as a later segment is at least 1. The seek
        // fails when the log ends before the engine's position.
        if (segment->cursorSegment == 0 || !SeekTokenBoundary(&segment->cursor, CompressionPosition(work))) {
            // The first later parse to look in, or the one after the parse
            // whose log ends before here.
            const uint32_t later = segment->cursorSegment == 0 ? index + 1 : segment->cursorSegment + 1;
            // Only the front segment may look beyond its direct successor; another one parks here,
            // and CanContinue holds it back until it is the front.
            if (later > index + 1 && !isFront) {
                segment->parked.store(true);
                return true;
            }
            segment->waitFor.store(later);
            if (isFront) job->frontCursor.store(later);
            // cursorSegment is still unchanged, so the next call arrives at the same later segment
            // again.
            if (!LaterReady(job, later)) return true;
            if (!NoSegment(job, later)) {
                StartCursor(job, segment, later);
                continue;
            }
            SetCompressionStop(work, NO_STOP_POSITION);
        } else if (segment->cursor.position == CompressionPosition(work)) {
            // Both parses share this boundary. If the later one spent 57 bits up to it, nextBit is
            // 57 and the stream skips those bits.
            segment->next = segment->cursorSegment;
            segment->nextBit = segment->cursor.bit;
            segment->exitBit = CompressionBitCount(work);
            // The engine still holds bits short of a full piece; they must be copied before Settle
            // gives up the work area.
            if (!AppendBytes(job->memory, &segment->bits, CompressionPendingOutput(work), CompressionPendingSize(work)))
                return false;
            Settle(job, segment, JOINED);
            return true;
        } else {
            // With the engine at 1000 and log boundaries at 990 and 1004, the stop is 1004. Should
            // a token carry it to 1006, the next round seeks on from there.
            SetCompressionStop(work, segment->cursor.position);
        }
        switch (Pump(job, segment)) {
            case PumpResult::STOPPED:
                // A stream's end settles at once: its last piece holds a
                // partial byte.
                coded = !segment->engineDone && segment->bits.size >= sizeAtEntry + OUTPUT_FLUSH_SIZE;
                break;
            case PumpResult::NEEDS_INPUT:
                // With chunks of 131072 bytes, a read position of 400000 waits for chunk 3.
                segment->waitChunk.store(segment->readPosition.load() / job->chunkSize);
                return true;
            case PumpResult::NO_MEMORY: return false;
        }
    }
    return true;
}

}  // namespace tavo
