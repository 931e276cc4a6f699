/*
 * Rebuilds a block's indexes in the work area from its window bytes. BuildPairIndex sorts the
 * offsets by counting, then calls BuildMatchIndex, which links the same offsets into hash chains.
 * The chains use none of the sorted tables, so they can be built alone.
 */
#include "compressor/pair_index.h"

#include <cassert>

namespace tavo {

// The largest key is 2295, so PairHash can index pairBuckets without a range check.
static_assert(4 * 255 + 5 * 255 < PAIR_HASH_COUNT, "every pair has a bucket");

void BuildPairIndex(CompressorWorkArea *work, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    uint16_t *buckets = work->pairBuckets;
    const uint8_t *window = work->window;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) buckets[h] = 0;
    for (uint32_t q = start; q < end; q++) buckets[PairHash(window, q)]++;
    uint16_t sum = 0;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) {
        sum = static_cast<uint16_t>(sum + buckets[h]);
        buckets[h] = sum;
    }
    // Going downward keeps equal keys in offset order: if 3 and 7 share a bucket ending at 2, 7
    // takes slot 1 and 3 takes slot 0, the bucket's start. Testing before the decrement lets start
    // be 0.
    for (uint32_t q = end; q-- > start;) {
        const uint16_t slot = --buckets[PairHash(window, q)];
        work->pairPositions[slot] = static_cast<uint16_t>(q);
    }
    BuildMatchIndex(work, start, end);
}

void BuildMatchIndex(CompressorWorkArea *work, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    const uint8_t *window = work->window;
    uint16_t *pairLast = work->pairLast;
    uint16_t *tripleLast = work->tripleLast;
    uint16_t *quadLast = work->quadLast;
    uint16_t *quadFarthest = work->quadFarthest;
    uint16_t *quadNext = work->quadNext;
    // 0 is a valid offset, so an empty chain needs NO_OFFSET.
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) pairLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) tripleLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) quadLast[h] = quadFarthest[h] = NO_OFFSET;
    for (uint32_t q = start; q < end; q++) {
        const uint32_t h = PairChainHash(window, q);
        work->pairPrevious[q] = pairLast[h];
        pairLast[h] = static_cast<uint16_t>(q);
        const uint32_t h3 = TripleHash(window, q);
        work->triplePrevious[q] = tripleLast[h3];
        tripleLast[h3] = static_cast<uint16_t>(q);
        const uint32_t h4 = QuadHash(window, q);
        // Offsets 10, 20 and 30 of one hash end with quadFarthest 10, quadNext[10] 20,
        // quadNext[20] 30 and quadLast 30.
        const uint16_t previous = quadLast[h4];
        work->quadPrevious[q] = previous;
        // The last offset of a chain gets no next link: a forward walk
        // always stops at an offset the chain holds, before its end.
        if (previous == NO_OFFSET) quadFarthest[h4] = static_cast<uint16_t>(q);
        else quadNext[previous] = static_cast<uint16_t>(q);
        quadLast[h4] = static_cast<uint16_t>(q);
    }
}

}  // namespace tavo
