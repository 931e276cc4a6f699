// Match finder: the longest earlier occurrence, within the dictionary's
// reach, of the bytes that begin at one window position.
//
// Algorithm.  The candidates for position p are the offsets c of p's
// bucket in the pair index with p - dictionarySize + 1 <= c <= p - 2, so
// distances run from 2 to dictionarySize - 1.  They are visited from the
// farthest to the nearest.  The result is the candidate of greatest length
// (bytes that agree, counted up to MAX_MATCH_LENGTH, the comparison running
// on into the bytes at and after p when the two overlap, which is how runs
// become long matches at distance 2); among equal lengths the nearest; but
// the first candidate that reaches MAX_MATCH_LENGTH ends the search.
//
// Each candidate first passes a quick test on two bytes: its first byte
// (the second then agrees through the bucket's key) and the byte at the
// current best length, without which it cannot reach that length.
//
// Once a match longer than 10 bytes is known, the rest of the bucket is
// scanned with a border table of the search string S (the bytes from p),
// as in Knuth-Morris-Pratt: borderTable[k] is the longest proper prefix of
// S[0..k) that is also its suffix.  When the last compared candidate
// agreed for len bytes and stopped at window offset s, a later candidate c'
// with c' + borderTable[len] < s would make a longer border of S[0..len),
// so it agrees for fewer than len bytes and cannot win: it is passed over
// without a comparison.  A candidate exactly at s - borderTable[len] is
// known to agree for borderTable[len] bytes, and its comparison resumes
// there.  Any other candidate is compared from its first byte.
//
// Why this way.  Most searches meet a handful of candidates and end after
// two byte tests each.  Long repetitive inputs put hundreds of candidates
// into one bucket that all agree for a long stretch; the border table turns
// their cost from one long comparison each into a skip or a short resumed
// comparison.
//
// Cost.  Per search, the candidates of one bucket, two byte tests each;
// out-of-reach offsets are dropped from the bucket's start once per block,
// not once per search.  The border table is built only when a long match
// is found and is extended, never rebuilt, when the match grows.
#ifndef TAVO_MATCH_FINDER_H
#define TAVO_MATCH_FINDER_H

#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

// A found length above this switches to the border-table scan.
constexpr uint32_t LONG_MATCH_THRESHOLD = 10;

// Returns the length of the match for window position p, 2 to
// MAX_MATCH_LENGTH, with its distance - 1 in matchOffset; or 0 when no
// candidate shares p's first two bytes, leaving matchOffset as it was.
// The pair index must cover p, and the positions of one block must be
// searched in increasing order: pairBuckets[h(p)] moves forward past
// offsets out of reach, for the rest of the block.  Reads the window up to
// p + MAX_MATCH_LENGTH - 1.
uint32_t FindMatch(CompressorWorkArea *work, uint32_t p);

}  // namespace tavo

#endif
