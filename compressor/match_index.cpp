#include "compressor/match_index.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo {

namespace {

// A link after the slide: NO_OFFSET stays, offsets below the block size
// fall out.  As signed 16-bit numbers every offset is positive and
// NO_OFFSET is -1, so both give a negative difference, which the maximum
// with -1 turns into NO_OFFSET: two vector operations per 8 links.
static_assert(COMPRESS_WINDOW_SIZE <= 0x7FFF && static_cast<int16_t>(NO_OFFSET) == -1, "offsets are positive");
inline uint16_t Slid(uint16_t link) {
    const int32_t moved = static_cast<int16_t>(link) - static_cast<int32_t>(COMPRESS_BLOCK_SIZE);
    return static_cast<uint16_t>(moved > -1 ? moved : -1);
}

// to[i] = Slid(from[i]) for i < count, 8 links at a time where the
// machine has 16-byte vectors.  `to` is `from` itself or lies at least 8
// links before it.
void SlideRange(uint16_t *to, const uint16_t *from, uint32_t count) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i block = _mm_set1_epi16(static_cast<int16_t>(COMPRESS_BLOCK_SIZE));
    const __m128i none = _mm_set1_epi16(-1);
    for (; i + 8 <= count; i += 8) {
        const __m128i links = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_max_epi16(_mm_sub_epi16(links, block), none));
    }
#endif
    for (; i < count; i++) to[i] = Slid(from[i]);
}

// Empties every head that holds no window offset, before its age could
// bring it back into the window (HEAD_SWEEP_SLIDES).
void SweepHeads(const MatchIndex *index, uint16_t *heads, uint32_t count) {
    // In 16-bit lanes, without branches, so that it runs in vectors.
    const uint16_t base = static_cast<uint16_t>(index->headBase);
    const uint16_t empty = HeadOf(index, NO_OFFSET);
    for (uint32_t h = 0; h < count; h++) {
        const uint16_t offset = static_cast<uint16_t>(heads[h] - base);
        heads[h] = offset < COMPRESS_WINDOW_SIZE ? heads[h] : empty;
    }
}

void SlideLinks(uint16_t *links) { SlideRange(links, links + COMPRESS_BLOCK_SIZE, SLID_OFFSETS); }

// The quad links hold offset + 1, or 0 for none: a slide subtracts the
// block size, saturating at 0, from both 16-bit halves alike, and those
// that held an offset below the block size or none become 0.
inline uint16_t SlidAbove(uint16_t link) {
    return static_cast<uint16_t>(link > COMPRESS_BLOCK_SIZE ? link - COMPRESS_BLOCK_SIZE : 0);
}

void SlideQuadLinks(uint32_t *links) {
    uint32_t i = 0;
    const uint32_t *from = links + COMPRESS_BLOCK_SIZE;
#if defined(__SSE2__)
    const __m128i block = _mm_set1_epi16(static_cast<int16_t>(COMPRESS_BLOCK_SIZE));
    for (; i + 4 <= SLID_OFFSETS; i += 4) {
        const __m128i moved = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(links + i), _mm_subs_epu16(moved, block));
    }
#endif
    for (; i < SLID_OFFSETS; i++)
        links[i] = SlidAbove(static_cast<uint16_t>(QuadPreviousAbove(from[i]))) |
                   uint32_t{SlidAbove(static_cast<uint16_t>(QuadSkipAbove(from[i])))} << 16;
}

// Whether the bytes q - 1 .. q + 3 are all the same, given the 8 bytes
// from q - 1 on.
inline bool RunAround(uint64_t around) { return ((around ^ (around >> 8)) & 0xFFFFFFFFu) == 0; }

// The first offset from q on (q < end, RunAround at q) that is not, or end:
// the bytes from q - 1 on equal window[q - 1] up to that offset + 2.
inline uint32_t RunLinkEnd(const uint8_t *window, uint32_t q, uint32_t end) {
    const uint64_t run = uint64_t{window[q - 1]} * 0x0101010101010101ull;
    uint32_t n = q + 4;  // window[q - 1 .. q + 3] are known
    for (;;) {
        const uint64_t difference = LoadLittleEndian64(window + n) ^ run;
        if (difference != 0) {
            n += static_cast<uint32_t>(__builtin_ctzll(difference)) >> 3;
            break;
        }
        n += COMPARE_WORD_SIZE;
        if (n >= end + 3) break;
    }
    // window[n] is the first other byte (or n is past end + 2): offsets
    // up to n - 3 have their 4 bytes and the one before them in the run.
    return n - 3 < end ? n - 3 : end;
}

}  // namespace

void ResetMatchIndex(MatchIndex *index) {
    index->indexedEnd = 0;
    index->floor = 0;
    // NO_OFFSET is the empty head with headBase 0.
    index->headBase = 0;
    index->slidesSinceSweep = 0;
    for (uint32_t h = 0; h < SHORT_HASH_COUNT; h++) index->tripleLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadFarthest[h] = NO_OFFSET;
}

void RenewMatchIndex(MatchIndex *index) {
    assert(index->indexedEnd <= COMPRESS_WINDOW_SIZE && index->slidesSinceSweep <= RENEWED_AGE_LIMIT);
    const uint32_t slides = (index->indexedEnd + COMPRESS_BLOCK_SIZE - 1) / COMPRESS_BLOCK_SIZE;
    if (index->slidesSinceSweep + slides > RENEWED_AGE_LIMIT) {
        ResetMatchIndex(index);
        return;
    }
    index->indexedEnd = 0;
    index->floor = 0;
    index->headBase = (index->headBase + slides * COMPRESS_BLOCK_SIZE) & 0xFFFF;
    index->slidesSinceSweep += slides;
}

void ExtendMatchIndex(MatchIndex *index, const uint8_t *window, uint32_t floor, uint32_t end) {
    assert(end <= COMPRESS_WINDOW_SIZE);
    index->floor = floor;
    // Every array at a fixed distance from one pointer, restricted so
    // that no store makes the compiler read again: one register for all.
    MatchIndex *__restrict ix = index;
    const uint32_t start = index->indexedEnd > floor ? index->indexedEnd : floor;
    // HeadOffset with the base in a register.
    const uint32_t base = index->headBase;
    auto offsetOf = [base](uint16_t h) -> uint32_t {
        const uint32_t offset = (h - base) & 0xFFFF;
        return offset < COMPRESS_WINDOW_SIZE ? offset : NO_OFFSET;
    };
    // Links q to the chains of the hashes of its 4 bytes `bytes`.
    auto link = [ix, base, offsetOf](uint32_t q, uint32_t bytes) {
        const uint32_t h3 = ChainHash(bytes & 0xFFFFFF, SHORT_HASH_BITS);
        const uint32_t h4 = ChainHash(bytes, QUAD_HASH_BITS);
        const uint16_t head = static_cast<uint16_t>(q + base);
        ix->triplePrevious[q] = static_cast<uint16_t>(offsetOf(ix->tripleLast[h3]));
        ix->tripleLast[h3] = head;
        // Whether q starts a chain (its head holds no window offset) or
        // goes on with one follows no pattern a predictor could learn (a
        // fifth of the positions start a chain on text, a third on random
        // bytes), so both cases run the same instructions, chosen by a
        // mask: the link back, the link two back, and either the new
        // chain's farthest offset or the forward link of the previous
        // offset.  The other store goes to a slot that is never read:
        // quadNext[q], written again when q's chain goes on, or
        // quadFarthest's spare entry; the link two back is read at q's own
        // offset then and not used.
        const uint32_t last = (ix->quadLast[h4] - base) & 0xFFFF;
        const uint32_t goesOn = static_cast<uint32_t>(last >= COMPRESS_WINDOW_SIZE) - 1u;  // all ones or none
        const uint32_t at = q ^ ((q ^ last) & goesOn);  // previous, or q
        // Both links as offset + 1, or none.
        ix->quadLinks[q] = ((last + 1) | QuadPreviousAbove(ix->quadLinks[at]) << 16) & goesOn;
        ix->quadFarthest[h4 ^ ((h4 ^ QUAD_HASH_COUNT) & goesOn)] = head;
        ix->quadNext[at] = static_cast<uint16_t>(q);
        ix->quadLast[h4] = head;
    };
    if (start >= end) {
        if (end > index->indexedEnd) index->indexedEnd = end;
        return;
    }
    // The first offset has no byte before it to test for a run with (at
    // offset 0 there is none at all); from the next one on, one load gives
    // both the run test and the keys.
    link(start, LoadLittleEndian32(window + start));
    for (uint32_t q = start + 1; q < end; q++) {
        const uint64_t around = LoadLittleEndian64(window + q - 1);
        if (RunAround(around)) {
            // q - 1 .. q + 3 are one byte: q has the hashes of q - 1, which
            // was linked last, so each chain links q to q - 1, and so on
            // while the run lasts.
            const uint32_t h3 = TripleHash(window, q);
            const uint32_t h4 = QuadHash(window, q);
            const uint32_t k = RunLinkEnd(window, q, end);
            // Stretches of stores the compiler turns into vector stores,
            // given that the arrays do not overlap.
            uint16_t *__restrict triplePrevious = ix->triplePrevious;
            uint32_t *__restrict quadLinks = ix->quadLinks;
            uint16_t *__restrict quadNext = ix->quadNext;
            for (uint32_t x = q; x < k; x++) triplePrevious[x] = static_cast<uint16_t>(x - 1);
            // As offset + 1 (match_index.h).
            quadLinks[q] = q | QuadPreviousAbove(quadLinks[q - 1]) << 16;
            for (uint32_t x = q + 1; x < k; x++) quadLinks[x] = x | (x - 1) << 16;
            for (uint32_t x = q; x < k; x++) quadNext[x - 1] = static_cast<uint16_t>(x);
            ix->tripleLast[h3] = ix->quadLast[h4] = static_cast<uint16_t>(k - 1 + base);
            q = k - 1;
            continue;
        }
        link(q, static_cast<uint32_t>(around >> 8));
    }
    if (end > index->indexedEnd) index->indexedEnd = end;
}

void SlideMatchIndex(MatchIndex *index) {
    SlideLinks(index->triplePrevious);
    SlideQuadLinks(index->quadLinks);
    SlideLinks(index->quadNext);
    index->headBase = (index->headBase + COMPRESS_BLOCK_SIZE) & 0xFFFF;
    // From HEAD_SWEEP_SLIDES on: renewals may have aged the heads further.
    if (++index->slidesSinceSweep >= HEAD_SWEEP_SLIDES) {
        SweepHeads(index, index->tripleLast, SHORT_HASH_COUNT);
        SweepHeads(index, index->quadLast, QUAD_HASH_COUNT);
        SweepHeads(index, index->quadFarthest, QUAD_HASH_COUNT);
        index->slidesSinceSweep = 0;
    }
    index->indexedEnd = index->indexedEnd > COMPRESS_BLOCK_SIZE ? index->indexedEnd - COMPRESS_BLOCK_SIZE : 0;
    index->floor = index->floor > COMPRESS_BLOCK_SIZE ? index->floor - COMPRESS_BLOCK_SIZE : 0;
}

}  // namespace tavo
