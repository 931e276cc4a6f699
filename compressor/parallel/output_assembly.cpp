#include "compressor/parallel/output_assembly.h"

#include <cassert>

#include "common/memory_helpers.h"
#include "compressor/parallel/parallel_scheduler.h"
#include "compressor/segment_join.h"

namespace tavo {

namespace {

// The whole bytes of the stream assembled so far (all of them once it is
// complete: the last one's unused bits are 0, as the stream pads).
size_t WholeBytes(const Assembly *out) {
    return static_cast<size_t>(out->complete ? (out->pendingBits + 7) / 8 : out->pendingBits / 8);
}

// Moves the bytes not taken yet to the front of the buffer.
void DropSent(Assembly *out) {
    if (out->sent == 0) return;
    const size_t keep = out->pending.size - out->sent;
    if (keep) CopyBytes(out->pending.data, out->pending.data + out->sent, keep);
    out->pending.size = keep;
    out->pendingBits -= uint64_t{out->sent} * 8;
    out->sent = 0;
}

// Appends count bits of a segment's string, from bit `from` on.
bool Emit(const ParallelMemory &memory, Assembly *out, const Segment *segment, uint64_t from, uint64_t count) {
    assert(from >= segment->bitsBase * 8);
    assert(from + count <= (segment->bitsBase + segment->bits.size) * 8);
    DropSent(out);
    const size_t endBytes = static_cast<size_t>((out->pendingBits + count + 7) / 8);
    if (!ReserveBytes(memory, &out->pending, endBytes)) return false;
    // Bits above the last one are 0, as AppendBitString wants them.
    const size_t zeroFrom = static_cast<size_t>((out->pendingBits + 7) / 8);
    if (endBytes > zeroFrom) FillBytes(out->pending.data + zeroFrom, 0, endBytes - zeroFrom);
    AppendBitString(out->pending.data, out->pendingBits, segment->bits.data, from - segment->bitsBase * 8, count);
    out->pendingBits += count;
    out->pending.size = endBytes;
    return true;
}

// Lets go of a passed segment's bits, and of its engine if it never
// settled, unless another thread holds it: false then, to try again later.
bool Discard(ParallelJob *job, Segment *segment) {
    // Held by the thread that continues it, whose step reports its end.
    bool expected = false;
    if (!segment->busy.compare_exchange_strong(expected, true)) return false;
    FreeBytes(job->memory, &segment->bits);
    if (!Settled(segment->state.load(std::memory_order_acquire))) {
        KeepSpareBlock(job->memory, &job->spareWork, segment->work);
        segment->work = nullptr;
        segment->state.store(DISCARDED, std::memory_order_release);
    }
    ReleaseSegment(job, segment);
    return true;
}

// Frees the record pages passed before, once no one who may look at them
// looks, and passes those that every position of the stream has left.
void ReclaimPages(ParallelJob *job) {
    const Assembly *out = &job->out;
    if (job->retiring) {
        if (job->lookers[job->generation.load() ^ 1].load() != 0) return;
        for (uint32_t p = job->freedPages.load(); p < job->retiredPages; p++) {
            Segment *page = job->pages[p % SEGMENT_PAGES];
            for (uint32_t i = 0; i < SEGMENT_PAGE_SIZE; i++) {
                // Passed segments hold nothing by now; freed anyway.
                Release(job->memory, page[i].work);
                Release(job->memory, page[i].log);
                FreeBytes(job->memory, &page[i].bits);
                page[i].~Segment();
            }
            Release(job->memory, page);
            job->pages[p % SEGMENT_PAGES] = nullptr;
        }
        job->freedPages.store(job->retiredPages);
        job->retiring = false;
    }
    // Everything of the stream's reads from its lowest position on (the
    // crossed segments lie above the current one); job->settledBelow, where
    // the others begin, was stored before this.
    uint32_t lowest = out->current;
    if (out->settledBelow < lowest) lowest = out->settledBelow;
    if (out->logsFreedBelow < lowest) lowest = out->logsFreedBelow;
    if (out->discardedBelow < lowest) lowest = out->discardedBelow;
    const uint32_t passedPages = lowest / SEGMENT_PAGE_SIZE;
    if (passedPages > job->retiredPages) {
        job->retiredPages = passedPages;
        job->retiring = true;
        job->generation.store(job->generation.load() ^ 1);
    }
}

// Puts the settled part of the stream, and what the current segment's
// continuation has coded so far, behind the bytes waiting to be taken, as
// long as fewer than OUTPUT_HOLD of them wait; frees what no later step
// reads.  The caller holds `assembling`.
void Assemble(ParallelJob *job) {
    Assembly *out = &job->out;
    while (!out->complete && WholeBytes(out) - out->sent < OUTPUT_HOLD) {
        Segment *segment = SegmentAt(job, out->current);
        const uint32_t state = segment->state.load(std::memory_order_acquire);
        if (!Settled(state)) {
            // The pieces it has handed over are part of the stream already.
            if (state != RUNNING) break;
            bool expected = false;
            if (!segment->busy.compare_exchange_strong(expected, true)) break;
            // Whole pieces, unless the last one (with its partial byte) is
            // in; and not if it settled between the two tests, when its
            // last bytes may be partial too (it is taken whole next time).
            const uint64_t coded = (segment->bitsBase + segment->bits.size) * 8;
            const bool still = segment->state.load(std::memory_order_acquire) == RUNNING;
            if (still && !segment->engineDone && coded > out->entryBit) {
                if (Emit(job->memory, out, segment, out->entryBit, coded - out->entryBit)) {
                    out->entryBit = coded;
                    segment->bitsBase += segment->bits.size;
                    segment->bits.size = 0;
                } else {
                    Fail(job, ParallelStatus::NO_MEMORY);
                }
            }
            ReleaseSegment(job, segment);
            break;
        }
        if (!Emit(job->memory, out, segment, out->entryBit, segment->exitBit - out->entryBit)) {
            Fail(job, ParallelStatus::NO_MEMORY);
            return;
        }
        if (state == TO_END) {
            out->complete = true;
        } else {
            out->entryBit = segment->nextBit;
            out->current = segment->next;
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
        KeepSpareBlock(job->memory, &job->spareLogs, segment->log);
        segment->log = nullptr;
    }
    // The bits of the segments the stream has passed, and the engines of
    // those it passed before they settled, once no one continues them.
    const uint32_t passed = out->complete ? claimed : out->current;
    for (; out->discardedBelow < passed; out->discardedBelow++) {
        Segment *segment = SegmentAt(job, out->discardedBelow);
        // Not while it is being parsed or continued.
        if (segment->state.load(std::memory_order_acquire) == UNPARSED) break;
        if (!Discard(job, segment)) break;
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
        if (!Discard(job, segment)) break;
        // Its log is read by the continuation of the segment before it
        // only: the current one, which has passed it, or one passed and
        // stopped before it.
        KeepSpareBlock(job->memory, &job->spareLogs, segment->log);
        segment->log = nullptr;
    }
    job->settledBelow.store(out->settledBelow);
    job->front.store(out->current);
    if (out->complete) job->complete.store(true);
    ReclaimPages(job);
}

// What tells whether Assemble moved anything.
struct AssemblyMark {
    uint32_t current, settledBelow, logsFreedBelow, discardedBelow, crossedBelow, freedPages;
    uint64_t entryBit, unsentBits;
    bool complete;
    bool operator!=(const AssemblyMark &o) const {
        return current != o.current || settledBelow != o.settledBelow || logsFreedBelow != o.logsFreedBelow ||
               discardedBelow != o.discardedBelow || crossedBelow != o.crossedBelow || entryBit != o.entryBit ||
               unsentBits != o.unsentBits || complete != o.complete || freedPages != o.freedPages;
    }
};

AssemblyMark Mark(const ParallelJob *job) {
    const Assembly *out = &job->out;
    return {out->current,         out->settledBelow, out->logsFreedBelow,
            out->discardedBelow,  out->crossedBelow, job->freedPages.load(),
            out->entryBit,        out->pendingBits - out->sent * 8, out->complete};
}

}  // namespace

bool TryAssemble(ParallelJob *job) {
    bool moved = false;
    for (;;) {
        // Asked before trying: a holder that is just done sees it and runs
        // once more for this thread, which need not wait for it.
        job->assemblyWanted.store(true);
        bool expected = false;
        if (!job->assembling.compare_exchange_strong(expected, true)) return moved;
        job->assemblyWanted.store(false);
        const AssemblyMark before = Mark(job);
        Assemble(job);
        moved = moved || Mark(job) != before;
        job->assembling.store(false);
        if (!job->assemblyWanted.load()) return moved;
    }
}

bool TakeParallelOutput(ParallelJob *job, uint8_t *dst, size_t room, size_t *taken, bool *waiting) {
    *taken = 0;
    *waiting = false;
    bool expected = false;
    if (!job->assembling.compare_exchange_strong(expected, true)) {
        // The owner must take its bytes itself: its next step reports this,
        // and it comes back.
        job->contended.store(true);
        return false;
    }
    job->assemblyWanted.store(false);
    Assembly *out = &job->out;
    const AssemblyMark before = Mark(job);
    Assemble(job);
    const size_t whole = WholeBytes(out);
    const size_t n = whole - out->sent < room ? whole - out->sent : room;
    if (n) CopyBytes(dst, out->pending.data + out->sent, n);
    out->sent += n;
    *taken = n;
    // Taking made room: the stream may go on at once.
    if (n) Assemble(job);
    *waiting = out->sent < WholeBytes(out);
    if (out->complete && out->sent == WholeBytes(out)) job->finished.store(true);
    bool moved = Mark(job) != before;
    job->assembling.store(false);
    // A thread turned away meanwhile: its news may be newer than this.
    if (job->assemblyWanted.load()) moved = TryAssemble(job) || moved;
    return job->contended.exchange(false) || moved;
}

bool ParallelJobFinished(const ParallelJob *job) { return job->finished.load(); }

}  // namespace tavo
