#include "compressor/match_index.h"

#include <cassert>

namespace tavo {

void BuildMatchIndex(MatchIndex *index, const uint8_t *window, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    uint16_t *pairLast = index->pairLast;
    uint16_t *tripleLast = index->tripleLast;
    uint16_t *quadLast = index->quadLast;
    uint16_t *quadFarthest = index->quadFarthest;
    uint16_t *quadNext = index->quadNext;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) pairLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) tripleLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) quadLast[h] = quadFarthest[h] = NO_OFFSET;
    for (uint32_t q = start; q < end; q++) {
        const uint32_t h = PairChainHash(window, q);
        index->pairPrevious[q] = pairLast[h];
        pairLast[h] = static_cast<uint16_t>(q);
        const uint32_t h3 = TripleHash(window, q);
        index->triplePrevious[q] = tripleLast[h3];
        tripleLast[h3] = static_cast<uint16_t>(q);
        const uint32_t h4 = QuadHash(window, q);
        const uint16_t previous = quadLast[h4];
        index->quadPrevious[q] = previous;
        if (previous == NO_OFFSET) quadFarthest[h4] = static_cast<uint16_t>(q);
        else quadNext[previous] = static_cast<uint16_t>(q);
        quadLast[h4] = static_cast<uint16_t>(q);
    }
}

}  // namespace tavo
