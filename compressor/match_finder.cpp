#include "compressor/match_finder.h"

#include <cassert>

#include "compressor/pair_index.h"

namespace tavo {

namespace {

// The number of leading bytes that agree, up to MAX_MATCH_LENGTH, a word
// at a time: the lowest set bit of the difference of two little-endian
// words lies in the first byte that differs.
inline uint32_t AgreeingBytes(const uint8_t *a, const uint8_t *b) {
    for (uint32_t n = 0; n < MAX_MATCH_LENGTH; n += COMPARE_WORD_SIZE) {
        const uint64_t difference = LoadWord64(a + n) ^ LoadWord64(b + n);
        if (difference != 0) {
            n += static_cast<uint32_t>(__builtin_ctzll(difference)) >> 3;
            return n < MAX_MATCH_LENGTH ? n : MAX_MATCH_LENGTH;
        }
    }
    return MAX_MATCH_LENGTH;
}

// A candidate can be longer than `best` only if it agrees with p in bytes
// 0 to best; the mask selects those of the first 8 (all 8 from best = 7
// on, and the byte at best is then tested on its own).
inline uint64_t MaskLongerThan(uint32_t best) {
    return best >= 7 ? ~uint64_t{0} : (uint64_t{1} << (8 * (best + 1))) - 1;
}

// One search over entries first .. end - 1 of p's quad bucket.
class Search {
public:
    Search(const CompressorWorkArea *work, uint32_t p, uint32_t shorter)
        : best_(shorter), window_(work->window), positions_(work->quadPositions), s_(work->window + p),
          key_(LoadWord64(s_)), mask_(MaskLongerThan(shorter)) {}

    uint32_t best() const { return best_; }
    uint32_t bestSlot() const { return bestSlot_; }

    // Nearest first, so that among equal lengths the nearest is kept: only
    // a strictly longer candidate replaces the best.  Stops at the first
    // candidate that reaches MAX_MATCH_LENGTH.
    void ScanNearestFirst(uint32_t first, uint32_t end) {
        for (uint32_t i = end; i > first;) {
            i--;
            const uint32_t c = positions_[i];
            if (((LoadWord64(window_ + c) ^ key_) & mask_) != 0) continue;
            if (best_ >= 8 && window_[c + best_] != s_[best_]) continue;
            const uint32_t n = AgreeingBytes(window_ + c, s_);
            if (n <= best_) continue;
            best_ = n;
            bestSlot_ = i;
            if (n == MAX_MATCH_LENGTH) return;
            mask_ = MaskLongerThan(n);
        }
    }

    // Whether the candidate of entry i reaches MAX_MATCH_LENGTH.
    bool ReachesLongest(uint32_t i) const {
        const uint32_t c = positions_[i];
        if (LoadWord64(window_ + c) != key_) return false;
        if (window_[c + MAX_MATCH_LENGTH - 1] != s_[MAX_MATCH_LENGTH - 1]) return false;
        return AgreeingBytes(window_ + c, s_) == MAX_MATCH_LENGTH;
    }

private:
    uint32_t best_;
    const uint8_t *window_;
    const uint16_t *positions_;
    const uint8_t *s_;
    uint64_t key_;
    uint64_t mask_;
    uint32_t bestSlot_ = 0;
};

// The nearest entries of first .. end - 1 of p's pair bucket whose
// offsets agree with p in the first 3 bytes (*nearest3) and in the first 2
// (*nearest2); each stays `end` when there is none.  Stops at the first of
// 3 bytes, which in most searches is one of the first entries visited.
void NearestShort(const CompressorWorkArea *work, uint32_t p, uint32_t first, uint32_t end, uint32_t *nearest3,
                  uint32_t *nearest2) {
    const uint8_t *window = work->window;
    const uint16_t *positions = work->pairPositions;
    const uint32_t key = LoadWord32(window + p);
    *nearest3 = *nearest2 = end;
    for (uint32_t i = end; i > first;) {
        i--;
        const uint32_t off = LoadWord32(window + positions[i]) ^ key;
        if ((off & 0xFFFFFF) == 0) {
            *nearest3 = i;
            return;
        }
        if ((off & 0xFFFF) == 0 && *nearest2 == end) *nearest2 = i;
    }
}

// The match for p if it is longer than `shorter`, else 0 with matchOffset
// as it was.  Candidates no longer than `shorter` cannot be the result
// then, so the search starts as if one of that length had been found.
uint32_t FindLonger(CompressorWorkArea *work, uint32_t p, uint32_t shorter) {
    assert(p >= 2 && p < COMPRESS_WINDOW_SIZE);
    assert(shorter >= 1 && shorter < MAX_MATCH_LENGTH);
    const uint8_t *window = work->window;
    // The farthest offset in reach; the driver's positions are never below
    // dictionarySize, but a search near the window's start reaches offset 0.
    const uint32_t reach = p + 1 > work->dictionarySize ? p + 1 - work->dictionarySize : 0;

    // Every candidate that agrees in 4 bytes or more lies in p's quad
    // bucket.  p itself is in its bucket, so the reach loop ends at the
    // latest there; the candidates end just below p's own entry, and one
    // entry earlier when that one is p - 1 (distance 1), which always sits
    // right before p.
    const uint16_t *quadPositions = work->quadPositions;
    const uint32_t h4 = QuadHash(window, p);
    uint32_t first4 = work->quadBuckets[h4];
    if (quadPositions[first4] < reach) {
        do first4++;
        while (quadPositions[first4] < reach);
        work->quadBuckets[h4] = static_cast<uint16_t>(first4);
    }
    uint32_t end4 = work->quadSlots[p];
    assert(end4 >= first4 && quadPositions[end4] == p);
    if (end4 > first4 && quadPositions[end4 - 1] == p - 1) end4--;

    const uint32_t floor = shorter > 3 ? shorter : 3;
    Search search(work, p, floor);
    search.ScanNearestFirst(first4, end4);
    if (search.best() > floor) {
        uint32_t chosen = search.bestSlot();
        if (search.best() == MAX_MATCH_LENGTH) {
            // Of the candidates that reach the longest length the farthest
            // wins: the first one from the bucket's start that does.
            for (uint32_t i = first4; i < chosen; i++) {
                if (search.ReachesLongest(i)) {
                    chosen = i;
                    break;
                }
            }
        }
        work->matchOffset = p - quadPositions[chosen] - 1;
        return search.best();
    }
    if (shorter >= 3) return 0;

    // No candidate agrees in 4 bytes: the result is the nearest one that
    // agrees in 3, or else the nearest in 2, from p's pair bucket.
    const uint16_t *positions = work->pairPositions;
    const uint32_t h = PairHash(window, p);
    uint32_t first = work->pairBuckets[h];
    if (positions[first] < reach) {
        do first++;
        while (positions[first] < reach);
        work->pairBuckets[h] = static_cast<uint16_t>(first);
    }
    uint32_t end = work->pairSlots[p];
    assert(end >= first && positions[end] == p);
    if (end > first && positions[end - 1] == p - 1) end--;

    uint32_t nearest3, nearest2;
    NearestShort(work, p, first, end, &nearest3, &nearest2);
    if (nearest3 != end) {
        work->matchOffset = p - positions[nearest3] - 1;
        return 3;
    }
    if (shorter == 1 && nearest2 != end) {
        work->matchOffset = p - positions[nearest2] - 1;
        return MIN_MATCH_LENGTH;
    }
    return 0;
}

}  // namespace

uint32_t FindMatch(CompressorWorkArea *work, uint32_t p) { return FindLonger(work, p, 1); }

uint32_t FindLongerMatch(CompressorWorkArea *work, uint32_t p, uint32_t shorter) {
    return FindLonger(work, p, shorter);
}

}  // namespace tavo
