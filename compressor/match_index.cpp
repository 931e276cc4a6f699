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

// Whether the bytes q - 1 .. q + 3 are all the same.
inline bool RunBehind(const uint8_t *window, uint32_t q) {
    const uint64_t v = LoadLittleEndian64(window + q - 1);
    return ((v ^ (v >> 8)) & 0xFFFFFFFFu) == 0;
}

// The first offset from q on (q < end, RunBehind(q)) that is not, or end:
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
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->pairLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->tripleLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadLast[h] = NO_OFFSET;
    for (uint32_t h = 0; h < QUAD_HASH_COUNT; h++) index->quadFarthest[h] = NO_OFFSET;
}

void ExtendMatchIndex(MatchIndex *index, const uint8_t *window, uint32_t floor, uint32_t end) {
    assert(end <= COMPRESS_WINDOW_SIZE);
    index->floor = floor;
    uint16_t *__restrict pairLast = index->pairLast;
    uint16_t *__restrict tripleLast = index->tripleLast;
    uint16_t *__restrict quadLast = index->quadLast;
    uint16_t *__restrict quadFarthest = index->quadFarthest;
    uint16_t *__restrict quadNext = index->quadNext;
    uint16_t *__restrict pairPrevious = index->pairPrevious;
    uint16_t *__restrict triplePrevious = index->triplePrevious;
    uint16_t *__restrict quadPrevious = index->quadPrevious;
    const uint32_t start = index->indexedEnd > floor ? index->indexedEnd : floor;
    for (uint32_t q = start; q < end; q++) {
        if (q > start && RunBehind(window, q)) {
            // q - 1 .. q + 3 are one byte: q has the hashes of q - 1, which
            // was linked last, so each chain links q to q - 1, and so on
            // while the run lasts.
            const uint32_t h = PairChainHash(window, q);
            const uint32_t h3 = TripleHash(window, q);
            const uint32_t h4 = QuadHash(window, q);
            const uint32_t k = RunLinkEnd(window, q, end);
            for (uint32_t x = q; x < k; x++) pairPrevious[x] = static_cast<uint16_t>(x - 1);
            for (uint32_t x = q; x < k; x++) triplePrevious[x] = static_cast<uint16_t>(x - 1);
            for (uint32_t x = q; x < k; x++) quadPrevious[x] = static_cast<uint16_t>(x - 1);
            for (uint32_t x = q; x < k; x++) quadNext[x - 1] = static_cast<uint16_t>(x);
            pairLast[h] = tripleLast[h3] = quadLast[h4] = static_cast<uint16_t>(k - 1);
            q = k - 1;
            continue;
        }
        // One load for the three keys; the links go through restricted
        // pointers, so that no store makes the compiler read again.
        const uint32_t bytes = LoadLittleEndian32(window + q);
        const uint32_t h = ChainHash(bytes & 0xFFFF);
        const uint32_t h3 = ChainHash(bytes & 0xFFFFFF);
        const uint32_t h4 = ChainHash(bytes);
        pairPrevious[q] = pairLast[h];
        pairLast[h] = static_cast<uint16_t>(q);
        triplePrevious[q] = tripleLast[h3];
        tripleLast[h3] = static_cast<uint16_t>(q);
        const uint16_t previous = quadLast[h4];
        quadPrevious[q] = previous;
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
