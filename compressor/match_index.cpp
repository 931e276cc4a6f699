#include "compressor/match_index.h"

#include <cassert>

namespace tavo {

namespace {

// A link after the slide: NO_OFFSET stays, offsets below the block size
// fall out.  Both give a difference of SLID_OFFSETS or more in 16 bits.
inline uint16_t Slid(uint16_t link) {
    const uint16_t moved = static_cast<uint16_t>(link - COMPRESS_BLOCK_SIZE);
    return moved < SLID_OFFSETS ? moved : NO_OFFSET;
}

void SlideHeads(uint16_t *heads) {
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) heads[h] = Slid(heads[h]);
}

void SlideLinks(uint16_t *links) {
    for (uint32_t q = 0; q < SLID_OFFSETS; q++) links[q] = Slid(links[q + COMPRESS_BLOCK_SIZE]);
}

}  // namespace

void ResetMatchIndex(MatchIndex *index) {
    index->indexedEnd = 0;
    index->floor = 0;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->pairLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->tripleLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadFarthest[h] = NO_OFFSET;
}

void ExtendMatchIndex(MatchIndex *index, const uint8_t *window, uint32_t floor, uint32_t end) {
    assert(end <= COMPRESS_WINDOW_SIZE);
    index->floor = floor;
    uint16_t *pairLast = index->pairLast;
    uint16_t *tripleLast = index->tripleLast;
    uint16_t *quadLast = index->quadLast;
    uint16_t *quadFarthest = index->quadFarthest;
    uint16_t *quadNext = index->quadNext;
    const uint32_t start = index->indexedEnd > floor ? index->indexedEnd : floor;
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
    if (end > index->indexedEnd) index->indexedEnd = end;
}

void SlideMatchIndex(MatchIndex *index) {
    SlideLinks(index->pairPrevious);
    SlideLinks(index->triplePrevious);
    SlideLinks(index->quadPrevious);
    SlideLinks(index->quadNext);
    SlideHeads(index->pairLast);
    SlideHeads(index->tripleLast);
    SlideHeads(index->quadLast);
    SlideHeads(index->quadFarthest);
    index->indexedEnd = index->indexedEnd > COMPRESS_BLOCK_SIZE ? index->indexedEnd - COMPRESS_BLOCK_SIZE : 0;
    index->floor = index->floor > COMPRESS_BLOCK_SIZE ? index->floor - COMPRESS_BLOCK_SIZE : 0;
}

}  // namespace tavo
