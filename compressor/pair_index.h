// Pair index: the window positions of one block, sorted by the two bytes
// that begin them; and the match finder's index of the same positions.
//
// Algorithm.  Each offset q is keyed by h(q) = 4 * window[q] + 5 *
// window[q + 1] (0..2295).  BuildPairIndex is a counting sort: count the
// keys, turn the counts into bucket ends with a running sum, then walk the
// offsets downward and drop each one into the slot just below its bucket's
// end.  Afterwards `pairPositions` holds every indexed offset once, bucket
// after bucket in increasing order of key, each bucket in increasing order
// of offset, and `pairBuckets[h]` is the index where bucket h begins.
// FindMatch later moves a bucket's start forward past offsets that have
// fallen out of the dictionary's reach.
//
// Why this way.  The index is rebuilt from scratch once per 4096-byte
// block and covers every position the block codes plus the history behind
// them, so there are no chains to maintain and nothing to unlink when the
// window slides: offsets and bucket starts all fit in 16 bits because the
// window has 8708 bytes.  Different pairs can share a key (05 00 and 00 04
// both give 20), but two pairs with the same first byte and the same key
// are the same pair, since the key then fixes 5 * the second byte; the
// straightforward search therefore tests only the first byte of a
// candidate.
//
// The match finder's index (BuildMatchIndex) holds the same offsets in
// chains instead, built in one pass: each offset is linked to the previous
// one of the same hash of its first 2 bytes (pairPrevious; a finer hash
// than the pair index's), of its first 3 bytes (triplePrevious), and to
// the previous and next one of the same hash of its first 4 bytes, the
// quad hash (quadPrevious, quadNext); per quad hash quadFarthest is the
// first offset linked, which the match finder moves forward past offsets
// out of reach.  It gives the match
// finder the candidates of 4 bytes or more apart from the others, nearest
// first, and those of 3 and of 2 bytes nearest first when it needs them.
// The block driver builds only this one; BuildPairIndex builds both, for
// the straightforward search that the tests keep.
//
// Cost.  Two linear passes over the range and one over the 2304 buckets
// for the pair index; one linear pass for the match index, after clearing
// its 4 x 4096 chain ends.  Nothing is allocated.
#ifndef TAVO_PAIR_INDEX_H
#define TAVO_PAIR_INDEX_H

#include <cstdint>

#include "common/little_endian.h"
#include "compressor/compressor_work_area.h"

namespace tavo {

inline uint32_t PairHash(const uint8_t *window, uint32_t offset) {
    return 4u * window[offset] + 5u * window[offset + 1];
}

// The quad index's key: a multiplicative hash of the 4 bytes at the offset.
inline uint32_t QuadHash(const uint8_t *window, uint32_t offset) {
    return (LoadLittleEndian32(window + offset) * 2654435761u) >> (32 - QUAD_HASH_BITS);
}

// The match finder's pair chains' key: the same hash of the first 2 bytes
// alone, which spreads the pairs over more chains than PairHash does.
inline uint32_t PairChainHash(const uint8_t *window, uint32_t offset) {
    return ((LoadLittleEndian32(window + offset) & 0xFFFF) * 2654435761u) >> (32 - QUAD_HASH_BITS);
}

// The triple chains' key: the same hash of the first 3 bytes alone.
inline uint32_t TripleHash(const uint8_t *window, uint32_t offset) {
    return ((LoadLittleEndian32(window + offset) & 0xFFFFFF) * 2654435761u) >> (32 - QUAD_HASH_BITS);
}

// Indexes the offsets start .. end - 1 (start < end <= COMPRESS_WINDOW_SIZE).
// Reads the window bytes start .. end: the pair at end - 1 takes its second
// byte from end, which may be the first spare byte after the window.  Then
// builds the match finder's index over the same offsets.
void BuildPairIndex(CompressorWorkArea *work, uint32_t start, uint32_t end);

// The match finder's index alone, all that FindMatch reads: the block
// driver builds this one.  Reads the window bytes start .. end + 2: the
// quad hash of the offset end - 1 takes its last byte from end + 2, which
// the spare bytes after the window cover.
void BuildMatchIndex(CompressorWorkArea *work, uint32_t start, uint32_t end);

}  // namespace tavo

#endif
