// Match finder: the longest earlier occurrence, within the dictionary's
// reach, of the bytes that begin at one window position.
//
// Result.  The candidates for position p are the offsets c at or above the
// index's floor with the same first two bytes as p and
// p - dictionarySize + 1 <= c <= p - 2, so distances run from 2 to
// dictionarySize - 1.  Taken from the farthest
// to the nearest, the result is the candidate of greatest length (bytes
// that agree, counted up to MAX_MATCH_LENGTH, the comparison running on
// into the bytes at and after p when the two overlap, which is how runs
// become long matches at distance 2); among equal lengths the nearest; but
// the first candidate that reaches MAX_MATCH_LENGTH ends the search.  The
// straightforward search, which visits the pair index's bucket in that
// order with two byte tests per candidate and a border-table scan once a
// match is longer than 10 bytes, is kept beside the tests as their
// reference; this one must give exactly its length and offset, but for
// a 2-byte result at a distance - 1 of SHORT_MATCH_OFFSET_LIMIT or more,
// which it gives as 0 (no match): the compressor engine codes both alike.
//
// Algorithm.  The match index (match_index.h) links every offset to the
// one before it with the same hash of its first 4 bytes (the quad chain,
// also linked forward) and of its first 3 bytes (the triple chain).
// A candidate of 4 bytes or more shares p's
// quad hash, so the search first walks p's quad chain from the nearest
// offset down to the reach.  It keeps a candidate only when it is
// strictly longer than the best so far, which keeps the nearest of equal
// lengths without comparing the equal ones.  One word of 8 bytes read at
// once gives the length of a candidate that differs within them, and the
// choice is made without a branch; a candidate that agrees in all 8 can
// be longer than `best` (8 or more) only if it agrees in the byte at
// best, which is tested before the rest is compared.
// The walk takes two offsets per step, the next one and the one after it
// (quadSkip), whose links load side by side: a walk one link at a time
// waits for each load before it can start the next.
// Comparisons run 8 bytes at a time.  When a candidate reaches
// MAX_MATCH_LENGTH the walk stops, and since the farthest of those that
// reach it must win, the chain is walked forward from its farthest offset
// in reach for the first that does: in a run the very first one.  Only
// when no candidate agrees in 4 bytes is the triple chain walked for the
// nearest candidate of 3 bytes, and only when there is none either the
// bytes less than SHORT_MATCH_OFFSET_LIMIT back are scanned for the
// nearest of 2, 64 offsets at a time where the machine has 16-byte
// vectors.
//
// Inside a run of one byte b the quad chain lists every byte of the run
// behind p, each of which agrees only up to the run's end.  When b is at
// p - 2 and p - 1 too and the run from p ends R bytes on (8 <= R < 516),
// p - 2 is the nearest candidate and agrees for exactly R bytes, and a
// candidate c is longer only if its bytes c .. c + R equal p's, so that
// c + R - 3 holds the quad that ends p's run: the chain of p + R - 3
// lists all such c, nearest first, and none of the run's own bytes.  That
// position is linked first if the index does not reach it yet; linking
// ahead changes no chain, since each position is linked once and in order.
//
// Why this way.  Text, digits and DNA put tens to hundreds of candidates
// behind one pair, of which few agree in 4 bytes: the quad chain holds
// only those (and the rare offsets of another quad with the same hash,
// which the 8-byte test discards); the shorter chains are needed only at
// positions that have no such candidate, and there the first offset they
// list is nearly always the answer or the chain is short.  Long runs and
// periods end at the first candidate, as in the straightforward search;
// shorter runs (images, tables) would walk the whole run behind p.
//
// Cost.  Per search, one 8-byte test per offset of the quad chain in reach
// and one comparison per candidate that agrees in 8 bytes or more and
// improves on the best; when there
// is no 4-byte candidate, the triple chain up to its first 3-byte one, and
// when there is no 3-byte one either, one scan of at most 255 offsets
// (4 steps of 64) for the nearest 2-byte one.
// Out-of-reach offsets of a quad chain's far end are passed once, not
// once per search; after a slide took that end away, it is found again
// by one walk back from the chosen candidate.  When the offset at the
// reach has p's quad hash, it is that far end at once: every offset from
// the floor on is on the chain of its hash (runs and periods).
#ifndef TAVO_MATCH_FINDER_H
#define TAVO_MATCH_FINDER_H

#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

// A 2-byte match carries 2 low distance bits under a 64-entry distance
// code: 256 distances at most, that is distance - 1 below 256.
constexpr uint32_t SHORT_MATCH_OFFSET_LIMIT = 64u << SHORT_MATCH_LOW_BITS;

// Returns the length of the match for window position p, 2 to
// MAX_MATCH_LENGTH, with its distance - 1 in *offset; or 0 when no
// candidate shares p's first two bytes, leaving *offset as it was.
// A result of length 2 is given only when its distance - 1 is below
// SHORT_MATCH_OFFSET_LIMIT: otherwise 0, since a 2-byte match that far
// back is always coded as a literal.
// The match index must have linked p (ExtendMatchIndex), and positions
// must be searched in increasing order, across slides too: the far end of
// p's quad chain moves forward past offsets out of reach for good.  May
// link positions ahead, up to p + MAX_MATCH_LENGTH - 4 and below
// COMPRESS_WINDOW_SIZE.  Reads the window up to p + MAX_MATCH_LENGTH - 1 +
// COMPARE_WORD_OVERRUN, and when it links ahead what ExtendMatchIndex
// reads: in all, never past COMPRESS_WINDOW_SIZE + COMPRESS_WINDOW_SPARE.
uint32_t FindMatch(CompressorWorkArea *work, uint32_t p, uint32_t *offset);

// FindMatch's result for p when that is longer than `shorter` (1 to
// MAX_MATCH_LENGTH - 1), else 0 with *offset as it was; the same
// conditions and the same moves of the chains' far ends.  The engine's look-ahead
// needs no more than this, and the bound discards most candidates at once.
uint32_t FindLongerMatch(CompressorWorkArea *work, uint32_t p, uint32_t shorter, uint32_t *offset);

}  // namespace tavo

#endif
