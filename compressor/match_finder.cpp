#include "compressor/match_finder.h"

#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The keys of a candidate that can be longer than `best` agree with the
// position's own in bytes 0 .. best; the masks select those bytes of the
// two 4-byte halves (all 8 from best = 7 on, and the byte at best is then
// tested on its own).
struct KeyMasks {
    uint32_t low;
    uint32_t high;
};

constexpr KeyMasks KEY_MASKS[8] = {
    {0x000000FFu, 0}, {0x0000FFFFu, 0}, {0x00FFFFFFu, 0}, {0xFFFFFFFFu, 0},
    {0xFFFFFFFFu, 0x000000FFu}, {0xFFFFFFFFu, 0x0000FFFFu}, {0xFFFFFFFFu, 0x00FFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
};

inline KeyMasks MasksLongerThan(uint32_t best) { return KEY_MASKS[best < 7 ? best : 7]; }

// One search: the candidates are the entries first .. end - 1 of the
// position's bucket, farthest first.
class Search {
public:
    Search(CompressorWorkArea *work, uint32_t p, uint32_t shorter)
        : best_(shorter), window_(work->window), positions_(work->pairPositions), keysLow_(work->pairKeysLow),
          keysHigh_(work->pairKeysHigh), s_(work->window + p), keyLow_(LoadWord32(s_)),
          keyHigh_(LoadWord32(s_ + 4)), masks_(MasksLongerThan(best_)) {}

    uint32_t best() const { return best_; }
    uint32_t bestSlot() const { return bestSlot_; }
    const KeyMasks &masks() const { return masks_; }
    uint32_t keyLow() const { return keyLow_; }
    uint32_t keyHigh() const { return keyHigh_; }

    bool KeysAllow(uint32_t i) const {
        return ((keysLow_[i] ^ keyLow_) & masks_.low) == 0 && ((keysHigh_[i] ^ keyHigh_) & masks_.high) == 0;
    }

    // A candidate whose keys allow it: returns true when it is longer than
    // the best so far and became the best.
    bool Consider(uint32_t i) {
        const uint32_t c = positions_[i];
        if (best_ >= 8 && window_[c + best_] != s_[best_]) return false;
        const uint32_t n = AgreeingBytes(window_ + c, s_);
        if (n <= best_) return false;
        best_ = n;
        bestSlot_ = i;
        masks_ = MasksLongerThan(n);
        return true;
    }

    // Whether the candidate of entry i reaches MAX_MATCH_LENGTH.
    bool ReachesLongest(uint32_t i) const {
        if (keysLow_[i] != keyLow_ || keysHigh_[i] != keyHigh_) return false;
        const uint32_t c = positions_[i];
        if (window_[c + MAX_MATCH_LENGTH - 1] != s_[MAX_MATCH_LENGTH - 1]) return false;
        return AgreeingBytes(window_ + c, s_) == MAX_MATCH_LENGTH;
    }

    const uint32_t *keysLow() const { return keysLow_; }
    const uint32_t *keysHigh() const { return keysHigh_; }

private:
    uint32_t best_;
    const uint8_t *window_;
    const uint16_t *positions_;
    const uint32_t *keysLow_;
    const uint32_t *keysHigh_;
    const uint8_t *s_;
    uint32_t keyLow_;
    uint32_t keyHigh_;
    uint32_t bestSlot_ = 0;
    KeyMasks masks_;
};

#if defined(__SSE2__)
// The key test on four entries at once: bit k of the result is set when
// entry base + k may be longer than the best so far.
class FourKeys {
public:
    explicit FourKeys(const Search &search)
        : keysLow_(search.keysLow()), keysHigh_(search.keysHigh()),
          low_(_mm_set1_epi32(static_cast<int32_t>(search.keyLow()))),
          high_(_mm_set1_epi32(static_cast<int32_t>(search.keyHigh()))) {
        Update(search);
    }
    void Update(const Search &search) {
        maskLow_ = _mm_set1_epi32(static_cast<int32_t>(search.masks().low));
        maskHigh_ = _mm_set1_epi32(static_cast<int32_t>(search.masks().high));
    }
    uint32_t Allowed(uint32_t base) const {
        const __m128i low = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(keysLow_ + base)), low_);
        const __m128i high = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(keysHigh_ + base)), high_);
        const __m128i off = _mm_or_si128(_mm_and_si128(low, maskLow_), _mm_and_si128(high, maskHigh_));
        return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(off, _mm_setzero_si128()))));
    }
    uint32_t AllowedEight(uint32_t base) const { return Allowed(base) | Allowed(base + 4) << 4; }

private:
    const uint32_t *keysLow_;
    const uint32_t *keysHigh_;
    __m128i low_, high_, maskLow_, maskHigh_;
};
#endif

// Nearest first over entries first .. end - 1, so that among equal lengths
// the nearest is kept: only a strictly longer candidate replaces the best.
// Stops at the first candidate that reaches MAX_MATCH_LENGTH.
void ScanNearestFirst(Search &search, uint32_t first, uint32_t end) {
    uint32_t i = end;
#if defined(__SSE2__)
    FourKeys keys(search);
    // Visits the allowed entries of one group, nearest first; false once
    // the longest length is reached.
    auto visit = [&](uint32_t base, uint32_t allowed, uint32_t groupSize) {
        while (allowed != 0) {
            const uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(allowed));
            allowed &= (1u << k) - 1;
            if (search.Consider(base + k)) {
                if (search.best() == MAX_MATCH_LENGTH) return false;
                keys.Update(search);
                allowed &= groupSize == 8 ? keys.AllowedEight(base) : keys.Allowed(base);
            }
        }
        return true;
    };
    while (i >= first + 8) {
        i -= 8;
        if (!visit(i, keys.AllowedEight(i), 8)) return;
    }
    // Fewer than 8 entries are left: groups of four whose lanes outside
    // first .. i - 1 are masked off, starting at entry 0 at the lowest, so
    // that every key read lies inside the arrays.
    while (i > first) {
        const uint32_t base = i >= 4 ? i - 4 : 0;
        uint32_t lanes = (1u << (i - base)) - 1;
        if (base < first) lanes &= ~((1u << (first - base)) - 1);
        if (!visit(base, keys.Allowed(base) & lanes, 4)) return;
        i = base;
    }
#else
    while (i > first) {
        i--;
        if (search.KeysAllow(i) && search.Consider(i) && search.best() == MAX_MATCH_LENGTH) return;
    }
#endif
}

// The match for p if it is longer than `shorter`, else 0 with matchOffset
// as it was.  Candidates no longer than `shorter` cannot be the result
// then, so the search starts as if one of that length had been found.
uint32_t FindLonger(CompressorWorkArea *work, uint32_t p, uint32_t shorter) {
    assert(p >= 2 && p < COMPRESS_WINDOW_SIZE);
    assert(shorter >= 1 && shorter < MAX_MATCH_LENGTH);
    const uint8_t *window = work->window;
    const uint16_t *positions = work->pairPositions;
    const uint32_t h = PairHash(window, p);

    // p itself is in its bucket, so this loop ends at the latest there.
    uint32_t first = work->pairBuckets[h];
    // The farthest offset in reach; the driver's positions are never below
    // dictionarySize, but a search near the window's start reaches offset 0.
    const uint32_t reach = p + 1 > work->dictionarySize ? p + 1 - work->dictionarySize : 0;
    if (positions[first] < reach) {
        do first++;
        while (positions[first] < reach);
        work->pairBuckets[h] = static_cast<uint16_t>(first);
    }
    // The candidates end just below p's own entry, and one entry earlier
    // when that one is p - 1 (distance 1), which always sits right before p.
    uint32_t end = work->pairSlots[p];
    assert(end >= first && positions[end] == p);
    if (end > first && positions[end - 1] == p - 1) end--;

    Search search(work, p, shorter);
    ScanNearestFirst(search, first, end);
    if (search.best() == shorter) return 0;

    uint32_t chosen = search.bestSlot();
    if (search.best() == MAX_MATCH_LENGTH) {
        // Of the candidates that reach the longest length the farthest
        // wins: the first one from the bucket's start that does.
        for (uint32_t i = first; i < chosen; i++) {
            if (search.ReachesLongest(i)) {
                chosen = i;
                break;
            }
        }
    }
    work->matchOffset = p - positions[chosen] - 1;
    return search.best();
}

}  // namespace

uint32_t FindMatch(CompressorWorkArea *work, uint32_t p) { return FindLonger(work, p, 1); }

uint32_t FindLongerMatch(CompressorWorkArea *work, uint32_t p, uint32_t shorter) {
    return FindLonger(work, p, shorter);
}

}  // namespace tavo
