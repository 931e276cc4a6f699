// The match search in its straightforward form, kept for the tests only,
// with the index it searches: the window positions sorted by the two bytes
// that begin them (a counting sort by the pair hash), the candidates of the
// position's bucket taken from the farthest to the nearest, two byte tests
// each, and the border-table scan of the rest of the bucket once a match
// longer than 10 bytes is known.  The library's FindMatch must give exactly
// its length and offset on every window, as the compressor engine sees
// them (ReferenceCodableMatch); the tests check that on random and
// adversarial ones.
//
// The sorted index.  Each offset q is keyed by h(q) = 4 * window[q] + 5 *
// window[q + 1] (0..2295).  BuildReferenceIndex counts the keys, turns the
// counts into bucket ends with a running sum, then walks the offsets
// downward and drops each one into the slot just below its bucket's end:
// `pairPositions` then holds every indexed offset once, bucket after bucket
// in increasing order of key, each bucket in increasing order of offset,
// and `pairBuckets[h]` is the index where bucket h begins.  The search
// moves a bucket's start forward past offsets that have fallen out of the
// dictionary's reach.  Different pairs can share a key (05 00 and 00 04
// both give 20), but two pairs with the same first byte and the same key
// are the same pair, since the key then fixes 5 * the second byte; the
// search therefore tests only the first byte of a candidate.
#ifndef TAVO_TEST_REFERENCE_MATCH_FINDER_H
#define TAVO_TEST_REFERENCE_MATCH_FINDER_H

#include <cassert>
#include <cstdint>

#include "compressor/compressor_work_area.h"
#include "compressor/match_finder.h"

namespace tavo_test {

using tavo::MAX_CODED_LENGTH;
using tavo::MAX_MATCH_LENGTH;
using tavo::MIN_MATCH_LENGTH;
using tavo::COMPRESS_WINDOW_SIZE;

constexpr uint32_t PAIR_HASH_COUNT = 2304;  // hashes 0..2295 occur
static_assert(4 * 255 + 5 * 255 < PAIR_HASH_COUNT, "every pair has a bucket");

inline uint32_t PairHash(const uint8_t *window, uint32_t offset) {
    return 4u * window[offset] + 5u * window[offset + 1];
}

// The sorted index and the search's scratch table, beside the work area
// whose window they index.
struct ReferenceIndex {
    uint16_t pairBuckets[PAIR_HASH_COUNT];
    uint16_t pairPositions[COMPRESS_WINDOW_SIZE];
    int16_t borderTable[MAX_CODED_LENGTH];
};

// Indexes the offsets start .. end - 1 (start < end <= COMPRESS_WINDOW_SIZE);
// reads the window bytes start .. end.
inline void BuildReferenceIndex(ReferenceIndex *index, const uint8_t *window, uint32_t start, uint32_t end) {
    assert(start < end && end <= COMPRESS_WINDOW_SIZE);
    uint16_t *buckets = index->pairBuckets;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) buckets[h] = 0;
    for (uint32_t q = start; q < end; q++) buckets[PairHash(window, q)]++;
    uint16_t sum = 0;
    for (uint32_t h = 0; h < PAIR_HASH_COUNT; h++) {
        sum = static_cast<uint16_t>(sum + buckets[h]);
        buckets[h] = sum;
    }
    for (uint32_t q = end; q-- > start;) {
        const uint16_t slot = --buckets[PairHash(window, q)];
        index->pairPositions[slot] = static_cast<uint16_t>(q);
    }
}

// A found length above this switches to the border-table scan.
constexpr uint32_t REFERENCE_LONG_MATCH_THRESHOLD = 10;

namespace reference_detail {

static_assert(MAX_MATCH_LENGTH < MAX_CODED_LENGTH,
              "borderTable is indexed up to the longest length that is extended to, 515");

// The border table of S = window[p..], built up to some length and extended
// later from where it stopped: k is the length built so far and m the
// border of S[0..k).
struct BorderBuilder {
    const uint8_t *s;
    int16_t *border;
    uint32_t k;
    uint32_t m;

    BorderBuilder(const uint8_t *string, int16_t *table) : s(string), border(table), k(1), m(0) {
        border[0] = -1;
        border[1] = 0;
    }

    void ExtendTo(uint32_t length) {
        assert(length < MAX_CODED_LENGTH);
        while (k < length) {
            if (s[k] == s[m]) {
                k++;
                m++;
                border[k] = static_cast<int16_t>(m);
            } else if (border[m] == -1) {
                k++;
                m = 0;
                border[k] = 0;
            } else {
                m = static_cast<uint32_t>(border[m]);
            }
        }
    }
};

// Entered when the candidate at pairPositions[i] agreed for best > 10
// bytes; scans the rest of the bucket and returns the final length.
inline uint32_t LongMatchScan(tavo::CompressorWorkArea *work, ReferenceIndex *index, uint32_t p, uint32_t *offset,
                              uint32_t i, uint32_t best) {
    if (best == MAX_MATCH_LENGTH) return best;
    const uint8_t *window = work->window;
    const uint16_t *positions = index->pairPositions;
    const uint32_t stop = p - 1;  // the first entry at or above this ends the bucket's candidates
    if (positions[i + 1] >= stop) return best;

    BorderBuilder borders(window + p, index->borderTable);
    borders.ExtendTo(best);

    // The last compared candidate agreed for len bytes; its comparison
    // stopped at window offset s.
    uint32_t len = best;
    uint32_t s = positions[i] + best;
    for (;;) {
        const int16_t border = index->borderTable[len];
        uint32_t known = border < 0 ? 0 : static_cast<uint32_t>(border);

        uint32_t c;
        do {
            c = positions[++i];
            if (c >= stop) return best;
        } while (c + known < s);

        uint32_t o;
        if (window[c + best - 2] == window[p + best - 2]) {
            o = c + known == s ? known : 0;
        } else {
            do {
                c = positions[++i];
                if (c >= stop) return best;
            } while (window[c + best - 2] != window[p + best - 2] || window[c] != window[p]);
            o = 2;
        }

        while (o < MAX_MATCH_LENGTH && window[c + o] == window[p + o]) o++;
        len = o;
        s = c + o;
        if (o < best) continue;
        *offset = p - c - 1;
        if (o == best) continue;
        best = o;
        if (best == MAX_MATCH_LENGTH) return best;
        borders.ExtendTo(best);
    }
}

}  // namespace reference_detail

// The match for p over the offsets that `index` holds, its distance - 1 in
// *offset; the same result and the same side effect on the index's bucket
// starts as described above.
inline uint32_t ReferenceFindMatch(tavo::CompressorWorkArea *work, ReferenceIndex *index, uint32_t p,
                                   uint32_t *offset) {
    assert(p >= 2 && p < COMPRESS_WINDOW_SIZE);
    const uint8_t *window = work->window;
    const uint16_t *positions = index->pairPositions;
    const uint32_t h = PairHash(window, p);

    // p itself is in its bucket, so both loops below end at the latest there.
    uint32_t i = index->pairBuckets[h];
    // The farthest offset in reach; the driver's positions are never below
    // dictionarySize, but a search near the window's start reaches offset 0.
    const uint32_t reach = p + 1 > work->dictionarySize ? p + 1 - work->dictionarySize : 0;
    if (positions[i] < reach) {
        do i++;
        while (positions[i] < reach);
        index->pairBuckets[h] = static_cast<uint16_t>(i);
    }

    uint32_t best = 1;
    for (;; i++) {
        const uint32_t c = positions[i];
        if (c >= p - 1) break;
        if (window[c + best - 1] != window[p + best - 1] || window[c] != window[p]) continue;
        uint32_t n = 2;
        while (n < MAX_MATCH_LENGTH && window[c + n] == window[p + n]) n++;
        if (n >= best) {
            *offset = p - c - 1;
            best = n;
            if (n > REFERENCE_LONG_MATCH_THRESHOLD) return reference_detail::LongMatchScan(work, index, p, offset, i, best);
        }
    }
    return best >= MIN_MATCH_LENGTH ? best : 0;
}

// ReferenceFindMatch as the compressor engine's token choice sees it: a 2-byte
// match too far back to be coded (distance - 1 of SHORT_MATCH_OFFSET_LIMIT
// or more) is a literal, the same as no match, which FindMatch gives for it
// (0, *offset as it was).
inline uint32_t ReferenceCodableMatch(tavo::CompressorWorkArea *work, ReferenceIndex *index, uint32_t p,
                                      uint32_t *offset) {
    uint32_t found = *offset;
    const uint32_t length = ReferenceFindMatch(work, index, p, &found);
    if (length == MIN_MATCH_LENGTH && found >= tavo::SHORT_MATCH_OFFSET_LIMIT) return 0;
    if (length != 0) *offset = found;
    return length;
}

}  // namespace tavo_test

#endif
