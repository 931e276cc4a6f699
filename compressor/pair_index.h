// Pair index: the window positions of one block, sorted by the two bytes
// that begin them.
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
// match finder therefore tests only the first byte of a candidate.
//
// Cost.  Two linear passes over the range and one over the 2304 buckets
// per block; nothing is allocated.
#ifndef TAVO_PAIR_INDEX_H
#define TAVO_PAIR_INDEX_H

#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

inline uint32_t PairHash(const uint8_t *window, uint32_t offset) {
    return 4u * window[offset] + 5u * window[offset + 1];
}

// Indexes the offsets start .. end - 1 (start < end <= COMPRESS_WINDOW_SIZE).
// Reads the window bytes start .. end: the pair at end - 1 takes its second
// byte from end, which may be the first spare byte after the window.
void BuildPairIndex(CompressorWorkArea *work, uint32_t start, uint32_t end);

}  // namespace tavo

#endif
