#include "compressor/match_finder.h"

#include <cassert>
#include <cstddef>

#include "compressor/match_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo {

namespace {

// The number of leading bytes that agree, up to MAX_MATCH_LENGTH, a word
// at a time: the lowest set bit of the difference of two little-endian
// words lies in the first byte that differs.
inline uint32_t AgreeingBytes(const uint8_t *a, const uint8_t *b, uint32_t known = 0) {
    for (uint32_t n = known; n < MAX_MATCH_LENGTH; n += COMPARE_WORD_SIZE) {
        const uint64_t difference = LoadLittleEndian64(a + n) ^ LoadLittleEndian64(b + n);
        if (difference != 0) {
            n += static_cast<uint32_t>(__builtin_ctzll(difference)) >> 3;
            return n < MAX_MATCH_LENGTH ? n : MAX_MATCH_LENGTH;
        }
    }
    return MAX_MATCH_LENGTH;
}

// One search over the candidates of p's quad chain.
class Search {
public:
    Search(const CompressorWorkArea *work, uint32_t p, uint32_t shorter)
        : best_(shorter), work_(work), s_(work->window + p), key_(LoadLittleEndian64(s_)) {}

    uint32_t best() const { return best_; }
    uint32_t bestOffset() const { return bestAbove_ - 1; }

    // Nearest first from c down to `reach`, so that among equal lengths the
    // nearest is kept: only a strictly longer candidate replaces the best.
    // Stops at the first candidate that reaches MAX_MATCH_LENGTH.
    void ScanNearestFirst(uint32_t c, uint32_t reach) {
        // Two candidates per step: c and the one before it, whose links
        // are loaded side by side, so that the walk waits for one load
        // per two candidates.  Offsets fall along the chain, so once one
        // is out of reach (or none) so is every one after it.  The walk
        // holds each offset + 1, as the links do: the chain's end, 0, is
        // below every reach too.
        const uint32_t *links = work_->matchIndex.quadLinks;
        const size_t low = reach;
        for (size_t above = (c + 1) & 0xFFFF; above > low;) {
            const uint32_t both = links[above - 1];
            const size_t d = QuadPreviousAbove(both);
            const size_t next = QuadSkipAbove(both);
            if (Improves(above)) return;
            if (d <= low) return;
            if (Improves(d)) return;
            above = next;
        }
    }
    // Whether the candidate at c reaches MAX_MATCH_LENGTH.
    bool ReachesLongest(uint32_t c) const {
        const uint8_t *window = work_->window;
        if (LoadLittleEndian64(window + c) != key_) return false;
        if (window[c + MAX_MATCH_LENGTH - 1] != s_[MAX_MATCH_LENGTH - 1]) return false;
        return AgreeingBytes(window + c, s_) == MAX_MATCH_LENGTH;
    }

private:
    // Takes the candidate if it is longer than the best; true when it
    // reaches MAX_MATCH_LENGTH, which ends the search.  The candidate comes
    // as its offset + 1, `above`, as the links hold it, and is kept so: the
    // walk spends nothing on the conversion.  Most candidates differ
    // within their first 8 bytes, which one word gives the length of; the
    // choice is then made without a branch, whose outcome (about one
    // candidate in four is longer on text) no predictor would guess.
    bool Improves(size_t above) {
        const uint8_t *candidate = work_->window + above - 1;
        const uint64_t difference = LoadLittleEndian64(candidate) ^ key_;
        if (difference != 0) {
            const uint32_t n = static_cast<uint32_t>(__builtin_ctzll(difference)) >> 3;
            const bool longer = n > best_;
            best_ = longer ? n : best_;
            bestAbove_ = longer ? static_cast<uint32_t>(above) : bestAbove_;
            return false;
        }
        // The first 8 bytes agree: the byte at best decides most of the rest.
        if (best_ >= COMPARE_WORD_SIZE && candidate[best_] != s_[best_]) return false;
        const uint32_t n = AgreeingBytes(candidate, s_, COMPARE_WORD_SIZE);
        if (n <= best_) return false;
        best_ = n;
        bestAbove_ = static_cast<uint32_t>(above);
        return n == MAX_MATCH_LENGTH;
    }

    uint32_t best_;
    // The window and the links at fixed distances from one pointer, in
    // one register: the walk has none to spare.
    const CompressorWorkArea *work_;
    const uint8_t *s_;
    uint64_t key_;
    uint32_t bestAbove_ = 1;  // the best candidate's offset + 1
};

// The nearest candidate from c down to `reach` on one of p's chains whose
// first bytes agree with p's where `mask` says, or NO_OFFSET.
uint32_t Nearest(const uint16_t *previous, const uint8_t *window, uint32_t p, uint32_t c, uint32_t reach,
                 uint32_t mask) {
    const uint32_t key = LoadLittleEndian32(window + p);
    for (; c != NO_OFFSET && c >= reach; c = previous[c]) {
        if (((LoadLittleEndian32(window + c) ^ key) & mask) == 0) return c;
    }
    return NO_OFFSET;
}

// The nearest offset c from p - 2 down to `low` whose 2 bytes equal p's,
// or NO_OFFSET.  64 offsets per step where the machine has 16-byte
// vectors: the bytes at c and at c + 1 of 16 offsets compared at once,
// four times, and one branch for the 64 (on random bytes every scan runs
// to its end: 4 steps for the 255 offsets).  Reads the window from `low`
// up to p - 1, and past p - 1 only when fewer than 64 offsets are left,
// from `low` up to low + 64 < p + 63.
uint32_t NearestPair(const uint8_t *window, uint32_t p, uint32_t low) {
    assert(p >= 2);
    int32_t high = static_cast<int32_t>(p) - 2;  // the nearest offset not yet tested
    const int32_t lowest = static_cast<int32_t>(low);
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(window[p]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(window[p + 1]));
    // Bit i: the offset from + i agrees, for i < 64.
    auto agreeing = [&](int32_t from) -> uint64_t {
        uint64_t found = 0;
        for (int32_t k = 0; k < 64; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + from + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + from + k + 1));
            const uint32_t bits = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            found |= uint64_t{bits} << k;
        }
        return found;
    };
    for (; high - 63 >= lowest; high -= 64) {
        const uint64_t found = agreeing(high - 63);
        if (found != 0) return static_cast<uint32_t>(high - 63 + 63 - __builtin_clzll(found));
    }
    if (high >= lowest) {
        // high - lowest + 1 offsets (1 to 63) are left, from `lowest` on.
        const uint64_t found = agreeing(lowest) & ((uint64_t{1} << (high - lowest + 1)) - 1);
        if (found != 0) return static_cast<uint32_t>(lowest + 63 - __builtin_clzll(found));
    }
#else
    for (; high >= lowest; high--) {
        if (window[high] == window[p] && window[high + 1] == window[p + 1]) return static_cast<uint32_t>(high);
    }
#endif
    return NO_OFFSET;
}

// The first candidate that a chain lists before p, skipping p - 1
// (distance 1), which is never a candidate.
inline uint32_t FirstCandidate(const uint16_t *previous, uint32_t p) {
    const uint32_t c = previous[p];
    return c == p - 1 ? previous[c] : c;
}

// The number of bytes from s on that equal b, up to MAX_MATCH_LENGTH.
inline uint32_t RunLength(const uint8_t *s, uint8_t b) {
    const uint64_t run = uint64_t{b} * 0x0101010101010101ull;
    for (uint32_t n = 0; n < MAX_MATCH_LENGTH; n += COMPARE_WORD_SIZE) {
        const uint64_t difference = LoadLittleEndian64(s + n) ^ run;
        if (difference != 0) {
            n += static_cast<uint32_t>(__builtin_ctzll(difference)) >> 3;
            return n < MAX_MATCH_LENGTH ? n : MAX_MATCH_LENGTH;
        }
    }
    return MAX_MATCH_LENGTH;
}

// Inside a run the quad chain lists every byte of the run behind p; the
// search by the run's end passes over all of them at once.
constexpr uint32_t RUN_SEARCH_LENGTH = 8;

// The match for p when p lies inside a run of one byte b that ends R bytes
// on (RUN_SEARCH_LENGTH <= R < MAX_MATCH_LENGTH) and the 2 bytes before p
// are b too.  Then p - 2 agrees for exactly R bytes and is the nearest
// candidate, and a candidate c is longer only if its bytes c .. c + R
// equal p's, so c + R - 3 shares the quad that ends p's run, at p + R - 3:
// that position's chain lists every such c, nearest first.  Returns false
// when the shortcut does not apply (the run's end lies past the window).
bool FindInsideRun(CompressorWorkArea *work, uint32_t p, uint32_t reach, uint32_t runLength,
                   uint32_t *length, uint32_t *offset) {
    MatchIndex &index = work->matchIndex;
    const uint8_t *window = work->window;
    const uint32_t shift = runLength - 3;
    const uint32_t anchor = p + shift;
    if (anchor >= COMPRESS_WINDOW_SIZE) return false;
    if (anchor >= index.indexedEnd) ExtendMatchIndex(&index, window, index.floor, anchor + 1);
    uint32_t best = runLength;
    uint32_t bestOffset = p - 2;
    const uint32_t key = LoadLittleEndian32(window + anchor);
    for (uint32_t a = QuadPrevious(index.quadLinks[anchor]); a != NO_OFFSET && a >= reach + shift;
         a = QuadPrevious(index.quadLinks[a])) {
        const uint32_t c = a - shift;
        if (c > p - 2 || LoadLittleEndian32(window + a) != key) continue;
        const uint32_t n = AgreeingBytes(window + c, window + p);
        // Nearest first: a longer one replaces the best, and of those
        // that reach the longest length the farthest wins.
        if (n > best || n == MAX_MATCH_LENGTH) {
            best = n;
            bestOffset = c;
        }
    }
    *length = best;
    *offset = bestOffset;
    return true;
}

// The match for p if it is longer than `shorter`, with its distance - 1 in
// *offset, else 0 with *offset as it was.  Candidates no longer than `shorter` cannot be the result
// then, so the search starts as if one of that length had been found.
uint32_t FindLonger(CompressorWorkArea *work, uint32_t p, uint32_t shorter, uint32_t *offset) {
    assert(p >= 2 && p < COMPRESS_WINDOW_SIZE);
    assert(shorter >= 1 && shorter < MAX_MATCH_LENGTH);
    const uint8_t *window = work->window;
    // The farthest offset in reach: one dictionary back, but never below
    // the index's floor.  A search near the window's start reaches offset 0.
    const uint32_t dictionaryReach = p + 1 > work->dictionarySize ? p + 1 - work->dictionarySize : 0;
    const uint32_t reach = dictionaryReach > work->matchIndex.floor ? dictionaryReach : work->matchIndex.floor;

    const uint8_t b = window[p];
    if (window[p - 1] == b && window[p - 2] == b && p - 2 >= reach) {
        const uint32_t runLength = RunLength(window + p, b);
        uint32_t length, chosen;
        if (runLength >= RUN_SEARCH_LENGTH && runLength < MAX_MATCH_LENGTH &&
            FindInsideRun(work, p, reach, runLength, &length, &chosen)) {
            if (length <= shorter) return 0;
            *offset = p - chosen - 1;
            return length;
        }
    }

    // Every candidate that agrees in 4 bytes or more is on p's quad chain.
    const uint32_t floor = shorter > 3 ? shorter : 3;
    Search search(work, p, floor);
    const uint32_t *quadLinks = work->matchIndex.quadLinks;
    const uint32_t nearest = QuadPrevious(quadLinks[p]);
    search.ScanNearestFirst(nearest == p - 1 ? QuadPrevious(quadLinks[nearest]) : nearest, reach);
    if (search.best() > floor) {
        uint32_t chosen = search.bestOffset();
        if (search.best() == MAX_MATCH_LENGTH) {
            // Of the candidates that reach the longest length the farthest
            // wins: the first one from the chain's farthest offset in reach
            // that does.  Offsets out of reach are passed for good, since
            // the positions of a block are searched in increasing order.
            // After a slide took the chain's far end away, the farthest
            // in reach is found once by walking back from the chosen one.
            MatchIndex &index = work->matchIndex;
            const uint32_t h4 = QuadHash(window, p);
            uint32_t c = HeadOffset(&index, index.quadFarthest[h4]);
            // Every offset from the floor on is linked, and a chain holds
            // all linked offsets of its hash: when the reach itself has
            // p's quad hash, it is the farthest in reach (in runs and
            // periods nearly always), found without a walk.
            if ((c == NO_OFFSET || c < reach) && QuadHash(window, reach) == h4) c = reach;
            if (c == NO_OFFSET) {
                // Two offsets per step while the one two back is in reach
                // (then so is the one between), the last one alone.
                c = chosen;
                for (uint32_t back = QuadSkip(index.quadLinks[c]); back != NO_OFFSET && back >= reach;
                     back = QuadSkip(index.quadLinks[back]))
                    c = back;
                const uint32_t back = QuadPrevious(index.quadLinks[c]);
                if (back != NO_OFFSET && back >= reach) c = back;
            }
            while (c < reach) c = index.quadNext[c];
            index.quadFarthest[h4] = HeadOf(&index, c);
            for (; c < chosen; c = index.quadNext[c]) {
                if (search.ReachesLongest(c)) {
                    chosen = c;
                    break;
                }
            }
        }
        *offset = p - chosen - 1;
        return search.best();
    }
    if (shorter >= 3) return 0;

    // No candidate agrees in 4 bytes: the result is the nearest one that
    // agrees in 3, from p's triple chain, or else the nearest in 2 if it
    // can be coded, from the bytes just behind p.
    const uint32_t nearest3 = Nearest(work->matchIndex.triplePrevious, window, p, FirstCandidate(work->matchIndex.triplePrevious, p), reach,
                                      0xFFFFFF);
    if (nearest3 != NO_OFFSET) {
        *offset = p - nearest3 - 1;
        return 3;
    }
    if (shorter > 1) return 0;
    const uint32_t shortReach = p > SHORT_MATCH_OFFSET_LIMIT ? p - SHORT_MATCH_OFFSET_LIMIT : 0;
    const uint32_t nearest2 = NearestPair(window, p, shortReach > reach ? shortReach : reach);
    if (nearest2 != NO_OFFSET) {
        *offset = p - nearest2 - 1;
        return MIN_MATCH_LENGTH;
    }
    return 0;
}

}  // namespace

uint32_t FindMatch(CompressorWorkArea *work, uint32_t p, uint32_t *offset) { return FindLonger(work, p, 1, offset); }

uint32_t FindLongerMatch(CompressorWorkArea *work, uint32_t p, uint32_t shorter, uint32_t *offset) {
    return FindLonger(work, p, shorter, offset);
}

}  // namespace tavo
