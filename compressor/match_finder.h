// Match finder: the longest earlier occurrence, within the dictionary's
// reach, of the bytes that begin at one window position.
//
// Result.  The candidates for position p are the offsets c of p's bucket
// in the pair index with p - dictionarySize + 1 <= c <= p - 2, so
// distances run from 2 to dictionarySize - 1.  Taken from the farthest to
// the nearest, the result is the candidate of greatest length (bytes that
// agree, counted up to MAX_MATCH_LENGTH, the comparison running on into
// the bytes at and after p when the two overlap, which is how runs become
// long matches at distance 2); among equal lengths the nearest; but the
// first candidate that reaches MAX_MATCH_LENGTH ends the search.  The
// straightforward search that visits the candidates in that order, with
// two byte tests each and a border-table scan once a match is longer than
// 10 bytes, is kept beside the tests as their reference.
//
// Algorithm.  The candidates are visited from the nearest to the farthest
// instead, and a candidate replaces the best so far only when it is
// strictly longer: that keeps the nearest of equal lengths without ever
// comparing the equal ones.  A candidate can be longer than `best` only if
// it agrees with p in bytes 0 to best, so the pair index stores the first
// 8 bytes of every entry's offset beside it (pairKeysLow, pairKeysHigh)
// and the search tests four entries at a time on those bytes, masked to
// the ones that matter (with SSE2; one at a time elsewhere); from best = 8
// on, the byte at best is tested on its own before a comparison.  The
// comparison itself runs 8 bytes at a time.  When a candidate reaches
// MAX_MATCH_LENGTH the scan stops, and since the farthest of those that
// reach it must win, the entries from the bucket's start are tried for it
// in increasing order: in a run the very first one does.  Where p's own
// bucket entry is, and so where its candidates end, comes from pairSlots.
//
// Why this way.  Text puts tens of candidates into a typical bucket, of
// which few agree in more than the pair: the masked key test discards the
// others without a branch each and without touching the window, and the
// nearest-first order makes the equal ones free.  Runs and periods end at
// the first candidate of the bucket, as in the straightforward search.
//
// Cost.  Per search, one masked key test per four candidates of the
// bucket, and one comparison per candidate that improves on the best;
// out-of-reach offsets are dropped from the bucket's start once per block,
// not once per search.
#ifndef TAVO_MATCH_FINDER_H
#define TAVO_MATCH_FINDER_H

#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

// Returns the length of the match for window position p, 2 to
// MAX_MATCH_LENGTH, with its distance - 1 in matchOffset; or 0 when no
// candidate shares p's first two bytes, leaving matchOffset as it was.
// The pair index must cover p, and the positions of one block must be
// searched in increasing order: pairBuckets[h(p)] moves forward past
// offsets out of reach, for the rest of the block.  Reads the window up to
// p + MAX_MATCH_LENGTH - 1 + COMPARE_WORD_OVERRUN.
uint32_t FindMatch(CompressorWorkArea *work, uint32_t p);

// FindMatch's result for p when that is longer than `shorter` (1 to
// MAX_MATCH_LENGTH - 1), else 0 with matchOffset as it was; the same
// conditions and the same bucket moves.  The block driver's look-ahead
// needs no more than this, and the bound discards most candidates at once.
uint32_t FindLongerMatch(CompressorWorkArea *work, uint32_t p, uint32_t shorter);

}  // namespace tavo

#endif
