#include "compressor/pair_index.h"

#include <cassert>

namespace tavo {

static_assert(4 * 255 + 5 * 255 < PAIR_HASH_COUNT, "every pair has a bucket");

void BuildPairIndex(CompressorWorkArea *work, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    const uint8_t *window = work->window;
    uint16_t *buckets = work->pairBuckets;
    uint16_t *quadBuckets = work->quadBuckets;
    // pairSlots and quadSlots first hold each offset's two hashes, so that
    // the second pass does not compute them again, and then its entries.
    uint16_t *slots = work->pairSlots;
    uint16_t *quadSlots = work->quadSlots;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) buckets[h] = 0;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) quadBuckets[h] = 0;
    for (uint32_t q = start; q < end; q++) {
        const uint32_t h = PairHash(window, q);
        const uint32_t h4 = QuadHash(window, q);
        slots[q] = static_cast<uint16_t>(h);
        quadSlots[q] = static_cast<uint16_t>(h4);
        buckets[h]++;
        quadBuckets[h4]++;
    }
    uint16_t sum = 0;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) {
        sum = static_cast<uint16_t>(sum + buckets[h]);
        buckets[h] = sum;
    }
    sum = 0;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) {
        sum = static_cast<uint16_t>(sum + quadBuckets[h]);
        quadBuckets[h] = sum;
    }
    for (uint32_t q = end; q-- > start;) {
        const uint16_t slot = --buckets[slots[q]];
        work->pairPositions[slot] = static_cast<uint16_t>(q);
        slots[q] = slot;
        const uint16_t quadSlot = --quadBuckets[quadSlots[q]];
        work->quadPositions[quadSlot] = static_cast<uint16_t>(q);
        quadSlots[q] = quadSlot;
    }
}

}  // namespace tavo
