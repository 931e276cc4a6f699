#include "compressor/pair_index.h"

#include <cassert>

namespace tavo {

static_assert(4 * 255 + 5 * 255 < PAIR_HASH_COUNT, "every pair has a bucket");

void BuildPairIndex(CompressorWorkArea *work, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    uint16_t *buckets = work->pairBuckets;
    const uint8_t *window = work->window;
    // pairSlots first holds each offset's hash, so that the second pass
    // does not compute it again, and then its entry.
    uint16_t *slots = work->pairSlots;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) buckets[h] = 0;
    for (uint32_t q = start; q < end; q++) {
        const uint32_t h = PairHash(window, q);
        slots[q] = static_cast<uint16_t>(h);
        buckets[h]++;
    }
    uint16_t sum = 0;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) {
        sum = static_cast<uint16_t>(sum + buckets[h]);
        buckets[h] = sum;
    }
    for (uint32_t q = end; q-- > start;) {
        const uint16_t slot = --buckets[slots[q]];
        const uint64_t key = LoadWord64(window + q);
        work->pairPositions[slot] = static_cast<uint16_t>(q);
        work->pairKeysLow[slot] = static_cast<uint32_t>(key);
        work->pairKeysHigh[slot] = static_cast<uint32_t>(key >> 32);
        slots[q] = slot;
    }
}

}  // namespace tavo
