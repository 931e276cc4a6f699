// Match index: chains of the window positions that begin with the same
// bytes, which the match finder walks for its candidates; kept for the
// whole stream and slid with the window.
//
// Algorithm.  Each offset q is linked to the previous indexed offset with
// the same hash of its first 3 bytes (triplePrevious), and to the previous
// and next one with the same hash of its first 4 bytes, the quad hash
// (quadPrevious, quadNext), and to the one two steps back on that chain
// (quadSkip), the last two kept side by side (quadLinks).  Per hash the
// last offset linked so far is the chain's head (tripleLast, quadLast);
// per quad hash quadFarthest is an offset of the
// chain at or before the farthest one still in reach, which the match
// finder moves forward, or NO_OFFSET when that has to be found again.  The
// chains give the match finder the candidates of 4 bytes or more apart
// from the others, nearest first, and those of 3 bytes nearest first when
// it needs them (match_finder.h).  Candidates of 2 bytes have no chain:
// only those less than 256 bytes back can be coded, and the match finder
// finds them by looking at those bytes.
//
// The index grows block by block: ExtendMatchIndex links the offsets from
// where the last call stopped up to the new block's end, so each position
// is linked once in the stream.  When the window slides by one block, the
// links slide with it (SlideMatchIndex): every link goes down by the block
// size, and those that fall below offset 0 become NO_OFFSET.  The heads do
// not move: a head holds its offset plus headBase, the number of bytes slid
// so far, in 16 bits, and a slide only adds the block size to headBase.  A
// head that falls below offset 0 then reads as an offset far past the
// window, that is as no offset (HeadOffset), until it has aged so far that
// it wraps around into the window again; a sweep every few slides
// (HEAD_SWEEP_SLIDES) empties such heads before that.
// `floor` is the lowest offset the current block may take candidates from
// (the compressor engine's index start); the match finder treats everything
// below it as out of reach.
//
// Why this way.  Rebuilding the chains for every block linked each byte
// about twice (the block and its history) and cleared all heads every
// 4096 bytes; sliding costs one pass over the links, a few vector
// operations per byte.  The quad chains, walked on every search, hash
// to 13 bits and so hold few offsets of other keys (on random bytes, 12
// bits cost a fifth more time in mispredicted chain ends, 14 bits more in
// clearing and sliding the heads); the triple chains, walked only when
// there is no 4-byte candidate, to 12 bits.  A pair chain cost a hash, a
// head read and two stores per position for searches that rarely need it.
// The match finder walks the quad chain two offsets per step through
// quadSkip: the walk's time went to waiting for one link load after
// another, and the two links of a step come in one load.
// Offsets fit in 16 bits because the window has 8708 bytes.  The last
// offset of a quad chain gets no next link: a forward walk always stops
// at an offset the chain holds, before its end.
//
// Cost.  Clearing the 4096 + 2 x 8192 heads once per stream, or on a
// work area that held a stream before, aging them (RenewMatchIndex) and
// clearing them once every few streams; per position, two hashes of one
// 4-byte load, two head reads, one link read and six stores, without a
// branch on what the heads held (inside runs, three stores without
// hashing); per block, one pass over the 4 x 4612 links that survive the
// slide, and
// over the heads once every HEAD_SWEEP_SLIDES blocks.  Nothing is
// allocated.
#ifndef TAVO_MATCH_INDEX_H
#define TAVO_MATCH_INDEX_H

#include <cstdint>

#include "common/little_endian.h"
#include "compressor/compress_window.h"

namespace tavo {

constexpr uint32_t QUAD_HASH_BITS = 13;
constexpr uint32_t QUAD_HASH_COUNT = 1u << QUAD_HASH_BITS;
// The triple chains: fewer keys matter there.
constexpr uint32_t SHORT_HASH_BITS = 12;
constexpr uint32_t SHORT_HASH_COUNT = 1u << SHORT_HASH_BITS;

// Ends a chain: no window offset comes near it.
constexpr uint16_t NO_OFFSET = 0xFFFF;
static_assert(COMPRESS_WINDOW_SIZE < NO_OFFSET, "chain links are window offsets");

// The window offsets whose links survive a slide.
constexpr uint32_t SLID_OFFSETS = COMPRESS_WINDOW_SIZE - COMPRESS_BLOCK_SIZE;

// A head written at offset o (below COMPRESS_WINDOW_SIZE) reads, k slides
// later, as o - k * COMPRESS_BLOCK_SIZE modulo 65536, or as the empty head
// 0xFFFF - k * COMPRESS_BLOCK_SIZE.  Both stay at or above the window size,
// and so read as no offset once out of the window, while k *
// COMPRESS_BLOCK_SIZE <= 65536 - COMPRESS_WINDOW_SIZE, that is k <= 13; a
// sweep every 8 slides keeps the age of every head below that.
constexpr uint32_t HEAD_SWEEP_SLIDES = 8;
static_assert(HEAD_SWEEP_SLIDES * COMPRESS_BLOCK_SIZE <= 0x10000 - COMPRESS_WINDOW_SIZE, "heads never wrap into the window");

struct MatchIndex {
    uint32_t indexedEnd;  // the offsets below this are linked
    uint32_t floor;       // no candidate lies below this offset
    uint32_t headBase;    // bytes slid so far, modulo 65536: heads hold offset + headBase
    uint32_t slidesSinceSweep;  // and the slides that renewals aged the heads by
    uint16_t triplePrevious[COMPRESS_WINDOW_SIZE];
    // quadPrevious in the low 16 bits, quadSkip (quadPrevious twice) in
    // the high 16, each as its offset + 1, 0 for none (QuadPrevious and
    // QuadSkip read them as offsets): the walk gets both with one load,
    // and tells the chain's end from an offset out of reach with one
    // comparison.
    uint32_t quadLinks[COMPRESS_WINDOW_SIZE];
    uint16_t quadNext[COMPRESS_WINDOW_SIZE];
    uint16_t tripleLast[SHORT_HASH_COUNT];
    uint16_t quadLast[QUAD_HASH_COUNT];
    // One entry more, never read: linking writes there when a chain goes
    // on, so that whether it does takes no branch.
    uint16_t quadFarthest[QUAD_HASH_COUNT + 1];
};

// The chains' hash of the first 3 or 4 bytes of a position, given as
// the low bytes of `key`: multiplicative, the top bits of the product.
inline uint32_t ChainHash(uint32_t key, uint32_t bits) { return (key * 2654435761u) >> (32 - bits); }

// The quad chains' key: the hash of the 4 bytes at the offset.
inline uint32_t QuadHash(const uint8_t *window, uint32_t offset) {
    return ChainHash(LoadLittleEndian32(window + offset), QUAD_HASH_BITS);
}

// The triple chains' key: the same hash of the first 3 bytes alone.
inline uint32_t TripleHash(const uint8_t *window, uint32_t offset) {
    return ChainHash(LoadLittleEndian32(window + offset) & 0xFFFFFF, SHORT_HASH_BITS);
}

// The two links of quadLinks[q], as offset + 1 or 0 for none.
inline uint32_t QuadPreviousAbove(uint32_t links) { return links & 0xFFFF; }
inline uint32_t QuadSkipAbove(uint32_t links) { return links >> 16; }

// The same as offsets, or NO_OFFSET.
inline uint32_t QuadPrevious(uint32_t links) { return (QuadPreviousAbove(links) - 1) & 0xFFFF; }
inline uint32_t QuadSkip(uint32_t links) { return (QuadSkipAbove(links) - 1) & 0xFFFF; }

// The offset a head holds, or NO_OFFSET.
inline uint32_t HeadOffset(const MatchIndex *index, uint16_t head) {
    const uint32_t offset = (head - index->headBase) & 0xFFFF;
    return offset < COMPRESS_WINDOW_SIZE ? offset : NO_OFFSET;
}

// What a head holds for the offset.
inline uint16_t HeadOf(const MatchIndex *index, uint32_t offset) {
    return static_cast<uint16_t>(offset + index->headBase);
}

// An empty index: no offset linked, every chain empty.
void ResetMatchIndex(MatchIndex *index);

// A new stream ages every head out of the window as slides would, so that
// all read as no offset.  A head reads as a linked offset, below
// indexedEnd, or as none (heads are written for linked offsets only, and
// both slide alike), so ceil(indexedEnd / COMPRESS_BLOCK_SIZE) slides move
// every offset below 0: 3 after a full window, 2 after a first block of
// 1 KiB.  The links need nothing: a chain is entered only through a head,
// and every offset a new head leads to is linked anew.  The age counts
// toward the next sweep like those slides, and may take the count past
// HEAD_SWEEP_SLIDES, up to RENEWED_AGE_LIMIT: the next slide then sweeps
// at once (from HEAD_SWEEP_SLIDES on), when no head is older than
// RENEWED_AGE_LIMIT + 1 slides, which still leaves it out of the window.
constexpr uint32_t RENEWED_AGE_LIMIT = (0x10000 - COMPRESS_WINDOW_SIZE) / COMPRESS_BLOCK_SIZE - 1;
static_assert(RENEWED_AGE_LIMIT >= HEAD_SWEEP_SLIDES, "a renewal may age past the sweep count");
static_assert((RENEWED_AGE_LIMIT + 1) * COMPRESS_BLOCK_SIZE <= 0x10000 - COMPRESS_WINDOW_SIZE,
              "heads aged by renewals never wrap into the window before the sweep");

// An empty index as ResetMatchIndex leaves it, from one that ResetMatchIndex
// made and only the functions here changed since (a stream before, in
// whatever state it stopped): the heads are aged out, and cleared only
// when their age would pass RENEWED_AGE_LIMIT.
void RenewMatchIndex(MatchIndex *index);

// Sets the floor to `floor` and links the offsets from the larger of the
// floor and the end of the last call up to end - 1 (end <=
// COMPRESS_WINDOW_SIZE).  Inside a run of one byte the links are known
// without hashing (each offset's are the one before it), and whole
// stretches of them are written at once.  Reads the window bytes up to
// end + 9: the quad hash of the offset end - 1 takes its last byte from
// end + 2, and the run test reads whole 8-byte words from at most end + 2
// on; the spare bytes after the window cover both.
void ExtendMatchIndex(MatchIndex *index, const uint8_t *window, uint32_t floor, uint32_t end);

// Follows the window's slide by COMPRESS_BLOCK_SIZE bytes toward its start.
void SlideMatchIndex(MatchIndex *index);

}  // namespace tavo

#endif
