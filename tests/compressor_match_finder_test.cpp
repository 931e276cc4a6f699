// The pair index and the match finder, on windows laid out by hand, and
// the match finder against a plain search over every candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compressor/match_finder.h"
#include "compressor/match_index.h"
#include "support/compressor_test_support.h"
#include "support/reference_match_finder.h"

namespace {

using namespace tavo_test;
using tavo::FindMatch;

constexpr uint32_t kWindowSize = tavo::COMPRESS_WINDOW_SIZE;

uint32_t R(std::minstd_rand &rng) { return static_cast<uint32_t>(rng()); }

// A zero window (spare bytes included) with bytes placed at chosen offsets,
// as the compressor engine's first block lays out its input.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewCompressorArea();
        index = std::make_unique<ReferenceIndex>();
    }
    void Place(uint32_t offset, const Bytes &bytes) {
        ASSERT_LE(offset + bytes.size(), kWindowSize);
        std::copy(bytes.begin(), bytes.end(), area->window + offset);
    }
    // Indexes [start, end) and returns the entries of one bucket, read up to
    // the next bucket's start.
    std::vector<uint32_t> Bucket(uint32_t h, uint32_t start, uint32_t end) const {
        std::vector<uint32_t> entries;
        const uint32_t from = index->pairBuckets[h];
        const uint32_t to = h + 1 < PAIR_HASH_COUNT ? index->pairBuckets[h + 1] : end - start;
        for (uint32_t i = from; i < to; i++) entries.push_back(index->pairPositions[i]);
        return entries;
    }
    void BuildPairIndex(uint32_t start, uint32_t end) { BuildReferenceIndex(index.get(), area->window, start, end); }
    std::unique_ptr<tavo::CompressorWorkArea> area;
    std::unique_ptr<ReferenceIndex> index;
    uint32_t found = 0;  // where FindMatch puts the distance - 1
};

using PairIndex = WindowFixture;

TEST_F(PairIndex, HashesOfKnownPairs) {
    const uint8_t pairs[] = {0x00, 0x00, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x04};
    EXPECT_EQ(PairHash(pairs, 0), 0u);
    EXPECT_EQ(PairHash(pairs, 2), 2295u);
    EXPECT_EQ(PairHash(pairs, 4), 20u);
    EXPECT_EQ(PairHash(pairs, 6), 20u);
}

TEST_F(PairIndex, EqualBytesFillOneBucketInOrder) {
    Place(100, Bytes(101, 0x42));  // the byte at the range's end pairs with the last offset
    BuildPairIndex(100, 200);
    const uint32_t h = 4 * 0x42 + 5 * 0x42;
    for (uint32_t i = 0; i < 100; i++) EXPECT_EQ(index->pairPositions[i], 100 + i);
    for (uint32_t k = 0; k < PAIR_HASH_COUNT; k++) EXPECT_EQ(index->pairBuckets[k], k <= h ? 0u : 100u) << k;
}

TEST_F(PairIndex, PairsSharingAHashShareABucketInOffsetOrder) {
    Place(1000, {0x05, 0x00, 0x04, 0x05, 0x00, 0x04, 0x00, 0x04, 0x05, 0x00});
    BuildPairIndex(1000, 1010);
    EXPECT_EQ(Bucket(20, 1000, 1010), (std::vector<uint32_t>{1000, 1001, 1003, 1004, 1006, 1008}));
}

TEST_F(PairIndex, TheEndOffsetIsReadButNotIndexed) {
    Place(500, {0x07, 0x08, 0x09});
    BuildPairIndex(500, 502);
    EXPECT_EQ(Bucket(4 * 0x08 + 5 * 0x09, 500, 502), std::vector<uint32_t>{501});
    EXPECT_EQ(Bucket(4 * 0x07 + 5 * 0x08, 500, 502), std::vector<uint32_t>{500});
    EXPECT_EQ(Bucket(4 * 0x09, 500, 502), std::vector<uint32_t>{});
}

// On arbitrary bytes, up to the largest range a block indexes.
TEST_F(PairIndex, IsACountingSortOfTheRange) {
    std::minstd_rand rng(11);
    for (uint32_t trial = 0; trial < 20; trial++) {
        for (uint32_t i = 0; i < kWindowSize; i++)
            area->window[i] = static_cast<uint8_t>(trial % 2 ? R(rng) % 4 : R(rng));
        const uint32_t start = trial == 0 ? 0 : static_cast<uint32_t>(R(rng) % 4000);
        const uint32_t end = trial == 0 ? kWindowSize : start + 1 + static_cast<uint32_t>(R(rng) % (kWindowSize - start));
        BuildPairIndex(start, end);
        std::vector<uint32_t> seen(kWindowSize, 0);
        uint32_t previousHash = 0, previousOffset = 0;
        for (uint32_t i = 0; i < end - start; i++) {
            const uint32_t q = index->pairPositions[i];
            ASSERT_GE(q, start);
            ASSERT_LT(q, end);
            seen[q]++;
            const uint32_t h = PairHash(area->window, q);
            ASSERT_LE(index->pairBuckets[h], i);
            if (i > 0) {
                ASSERT_GE(h, previousHash);
                if (h == previousHash) {
                    ASSERT_GT(q, previousOffset);
                } else {
                    ASSERT_EQ(index->pairBuckets[h], i);
                }
            } else {
                ASSERT_EQ(index->pairBuckets[h], 0u);
            }
            previousHash = h;
            previousOffset = q;
        }
        for (uint32_t q = start; q < end; q++) ASSERT_EQ(seen[q], 1u);
    }
}

// A head left behind by the slides reads as empty however many slides
// have passed, also when its 16 bits would have wrapped around into the
// window: the quad "WXYZ" is linked once, then again after k slides with
// nothing linked in between.
TEST_F(PairIndex, AHeadLeftBehindStaysEmptyAcrossAnySlides) {
    const Bytes quad = BytesOf("WXYZ");
    Place(5000, quad);
    Place(8000, quad);
    for (uint32_t slides = 0; slides <= 40; slides++) {
        tavo::MatchIndex &matchIndex = area->matchIndex;
        tavo::ResetMatchIndex(&matchIndex);
        tavo::ExtendMatchIndex(&matchIndex, area->window, 5000, 5001);
        for (uint32_t k = 0; k < slides; k++) tavo::SlideMatchIndex(&matchIndex);
        tavo::ExtendMatchIndex(&matchIndex, area->window, 8000, 8001);
        const uint32_t moved = slides * tavo::COMPRESS_BLOCK_SIZE;
        const uint32_t expected = moved <= 5000 ? 5000 - moved : tavo::NO_OFFSET;
        EXPECT_EQ(matchIndex.triplePrevious[8000], expected) << slides;
        EXPECT_EQ(tavo::QuadPrevious(matchIndex.quadLinks[8000]), expected) << slides;
    }
}

// Slides take the links down with the window: a link to an offset that
// falls out reads as none, one to an offset that stays follows it, the
// link two back too.  The quad "WXYZ" is linked at each offset of a case,
// then the index slides.
TEST_F(PairIndex, SlidLinksFollowTheirOffsetsOrEnd) {
    const struct {
        std::vector<uint32_t> offsets;  // increasing
        uint32_t slides;
    } cases[] = {
        {{100, 5000}, 1},          // the previous falls out
        {{100, 4200, 5000}, 1},    // the previous stays, the one two back falls out
        {{0, 4096, 4200}, 1},      // at the edge: 0 falls out, 4096 becomes offset 0
        {{4000, 8000, 8100}, 1},   // the skip link falls out, the previous stays
        {{4200, 8300, 8500}, 2},   // two slides: only 8300 and 8500 stay
        {{5000, 6000, 7000}, 0},
    };
    const Bytes quad = BytesOf("WXYZ");
    for (const auto &c : cases) {
        std::fill(area->window, area->window + sizeof area->window, 0);
        for (uint32_t o : c.offsets) Place(o, quad);
        IndexAfresh(area.get(), 0, kWindowSize);
        tavo::MatchIndex &matchIndex = area->matchIndex;
        for (uint32_t k = 0; k < c.slides; k++) tavo::SlideMatchIndex(&matchIndex);
        const uint32_t moved = c.slides * tavo::COMPRESS_BLOCK_SIZE;
        auto slid = [moved](uint32_t o) { return o >= moved ? o - moved : uint32_t{tavo::NO_OFFSET}; };
        for (size_t i = 0; i < c.offsets.size(); i++) {
            if (c.offsets[i] < moved) continue;
            const uint32_t at = c.offsets[i] - moved;
            const uint32_t links = matchIndex.quadLinks[at];
            const uint32_t previous = i >= 1 ? slid(c.offsets[i - 1]) : tavo::NO_OFFSET;
            const uint32_t skip = i >= 2 ? slid(c.offsets[i - 2]) : tavo::NO_OFFSET;
            EXPECT_EQ(tavo::QuadPrevious(links), previous) << c.offsets[i] << " after " << c.slides;
            EXPECT_EQ(tavo::QuadSkip(links), skip) << c.offsets[i] << " after " << c.slides;
            EXPECT_EQ(matchIndex.triplePrevious[at], previous) << c.offsets[i] << " after " << c.slides;
        }
    }
}

// ---- The match finder on hand-made windows -------------------------------

class MatchFinder : public WindowFixture {
protected:
    // Lays out input as the first block of a stream does and indexes it.
    uint32_t Lay(const Bytes &input, uint32_t dictionarySize = 4096, uint32_t base = 0) {
        area->dictionarySize = dictionarySize;
        if (base == 0) base = dictionarySize + tavo::MAX_MATCH_LENGTH;
        Place(base, input);
        IndexAfresh(area.get(), base, base + static_cast<uint32_t>(input.size()) + 1);
        return base;
    }
};

TEST_F(MatchFinder, RunMatchesOverlapTheBytesBeingMatched) {
    const uint32_t base = Lay(Bytes(20, 'a'));
    EXPECT_EQ(FindMatch(area.get(), base + 2, &found), 18u);
    EXPECT_EQ(found, 1u);  // distance 2: distance 1 is never a candidate
}

TEST_F(MatchFinder, SixHundredAStopsAtTheLongestLength) {
    const uint32_t base = Lay(Bytes(600, 'a'));
    EXPECT_EQ(FindMatch(area.get(), base + 2, &found), 516u);
    EXPECT_EQ(found, 1u);
}

TEST_F(MatchFinder, FarthestOf516WinsInALongRun) {
    const uint32_t base = Lay(Bytes(3000, 'a'));
    const uint32_t p = base + 2000;
    EXPECT_EQ(FindMatch(area.get(), p, &found), 516u);
    EXPECT_EQ(found, 1999u);  // the run's first byte
}

// A repeat exactly one dictionary back is out of reach; one byte nearer it
// is a candidate.
TEST_F(MatchFinder, ReachEndsOneShortOfTheDictionary) {
    for (uint32_t d : {1024u, 2048u, 4096u}) {
        for (uint32_t distance : {d, d - 1}) {
            SetUp();
            InputBuilder b;
            const Bytes in = b.Text("xyz").Filler(distance - 3).Text("xyz").Build();
            const uint32_t base = Lay(in, d, 100);
            found = 77;
            const uint32_t length = FindMatch(area.get(), base + distance, &found);
            if (distance == d) {
                EXPECT_EQ(length, 0u) << d;
                EXPECT_EQ(found, 77u);
            } else {
                EXPECT_EQ(length, 3u) << d;
                EXPECT_EQ(found, d - 2);
            }
        }
    }
}

TEST_F(MatchFinder, EqualLongMatchesGoToTheNearer) {
    InputBuilder b;
    const Bytes in = b.Text("abcdefghijkl1").Filler(16).Text("abcdefghijkl2").Filler(16).Text("abcdefghijkl3").Build();
    const uint32_t base = Lay(in);
    EXPECT_EQ(FindMatch(area.get(), base + 58, &found), 12u);
    EXPECT_EQ(found, 28u);  // distance 29
}

TEST_F(MatchFinder, ALongerFartherMatchWins) {
    InputBuilder b;
    const Bytes in = b.Text("abcdefghijkl2").Filler(16).Text("abcdefghijkl1").Filler(16).Text("abcdefghijkl2").Build();
    const uint32_t base = Lay(in);
    EXPECT_EQ(FindMatch(area.get(), base + 58, &found), 13u);
    EXPECT_EQ(found, 57u);  // distance 58
}

TEST_F(MatchFinder, NoCandidateLeavesTheOffset) {
    const uint32_t base = Lay(BytesOf("abcdefgh"));
    found = 4242;
    EXPECT_EQ(FindMatch(area.get(), base + 4, &found), 0u);
    EXPECT_EQ(found, 4242u);
}

TEST_F(MatchFinder, APairOfTheSameHashIsPassedOver) {
    // 05 00 and 00 04 share bucket 20; the search at the last 00 04 meets
    // the offsets of 05 00 first and takes the 00 04 one.
    const uint32_t base = Lay({0x05, 0x00, 0x04, 0x33, 0x05, 0x00, 0x77, 0x00, 0x04, 0x33});
    EXPECT_EQ(FindMatch(area.get(), base + 7, &found), 3u);
    EXPECT_EQ(found, 5u);  // from base + 1
}

// 2-byte matches: coded only less than 256 bytes back (distance - 1 below
// 256), so a farther one is reported as no match; the nearest that can be
// coded wins; a 3-byte match wins at any distance; nothing below the
// index's floor counts.  The distances around 16, 32, 64 and 192 put the
// nearest pair at either end of a step of the scan.
TEST_F(MatchFinder, TwoByteMatchesOnlyWhereTheyCanBeCoded) {
    struct Case {
        const char *what;
        std::vector<uint32_t> pairDistances;  // "xy" this far behind p, whose bytes are "xyq"
        uint32_t tripleDistance;              // "xyq" this far behind p, or 0
        uint32_t floorBehind;                 // the index starts this far behind p, or 0 for the input's start
        uint32_t length;
        uint32_t offset;
    };
    const Case cases[] = {
        {"distance 2", {2}, 0, 0, 2, 1},
        {"distance 3", {3}, 0, 0, 2, 2},
        {"distance 15", {15}, 0, 0, 2, 14},
        {"distance 16", {16}, 0, 0, 2, 15},
        {"distance 17", {17}, 0, 0, 2, 16},
        {"distance 18", {18}, 0, 0, 2, 17},
        {"distance 33", {33}, 0, 0, 2, 32},
        {"distance 65", {65}, 0, 0, 2, 64},
        {"distance 66", {66}, 0, 0, 2, 65},
        {"distance 194", {194}, 0, 0, 2, 193},
        {"distance 255", {255}, 0, 0, 2, 254},
        {"distance 256, the farthest coded", {256}, 0, 0, 2, 255},
        {"distance 257, too far", {257}, 0, 0, 0, 77},
        {"far and near", {900, 40}, 0, 0, 2, 39},
        {"two near, the nearer wins", {200, 20}, 0, 0, 2, 19},
        {"near and at 256", {256, 30}, 0, 0, 2, 29},
        {"far ones only", {3000, 1000, 257}, 0, 0, 0, 77},
        {"a far 3-byte match beats a near pair", {10}, 1500, 0, 3, 1499},
        {"a pair below the floor", {60}, 0, 50, 0, 77},
        {"a pair at the floor", {50}, 0, 50, 2, 49},
    };
    for (const Case &c : cases) {
        SetUp();
        // The farthest piece first; filler keeps every other pair unique.
        std::vector<std::pair<uint32_t, std::string>> pieces;
        for (uint32_t d : c.pairDistances) pieces.push_back({d, "xy"});
        if (c.tripleDistance != 0) pieces.push_back({c.tripleDistance, "xyq"});
        std::sort(pieces.begin(), pieces.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        InputBuilder b;
        b.Filler(5);
        uint32_t at = 5;  // where the next piece would start
        const uint32_t p = 5 + pieces.front().first;
        for (const auto &piece : pieces) {
            b.Filler(p - piece.first - at);
            b.Text(piece.second);
            at = p - piece.first + static_cast<uint32_t>(piece.second.size());
        }
        b.Filler(p - at).Text("xyq");
        const Bytes in = b.Build();
        const uint32_t base = Lay(in, 4096, 200);
        if (c.floorBehind != 0) IndexAfresh(area.get(), base + p - c.floorBehind, base + uint32_t(in.size()) + 1);
        found = 77;
        EXPECT_EQ(FindMatch(area.get(), base + p, &found), c.length) << c.what;
        EXPECT_EQ(found, c.offset) << c.what;
    }
}

// ---- Against a plain search ----------------------------------------------

// Every candidate from the farthest: the greatest length wins, the nearer
// of equal ones, and the first to reach 516 ends the search.  A 2-byte
// match too far back to be coded is no match.
uint32_t PlainFindMatch(const tavo::CompressorWorkArea &area, uint32_t start, uint32_t p, uint32_t *offset) {
    const uint8_t *w = area.window;
    uint32_t best = 0;
    const uint32_t from = std::max<uint32_t>(start, p + 1 > area.dictionarySize ? p + 1 - area.dictionarySize : 0);
    for (uint32_t c = from; c + 2 <= p; c++) {
        if (w[c] != w[p] || w[c + 1] != w[p + 1]) continue;
        uint32_t n = 2;
        while (n < tavo::MAX_MATCH_LENGTH && w[c + n] == w[p + n]) n++;
        if (n >= best) {
            best = n;
            *offset = p - c - 1;
        }
        if (n == tavo::MAX_MATCH_LENGTH) break;
    }
    if (best == tavo::MIN_MATCH_LENGTH && *offset >= tavo::SHORT_MATCH_OFFSET_LIMIT) {
        *offset = 0xDEAD;
        return 0;
    }
    return best;
}

// Windows that put many long, nearly equal candidates into one bucket:
// small alphabets, periods with sparse changes, runs, and edited copies.
Bytes MakeWindowContent(uint32_t kind, std::minstd_rand &rng) {
    Bytes w(kWindowSize);
    switch (kind % 6) {
        case 0:
            for (auto &b : w) b = static_cast<uint8_t>('a' + R(rng) % 2);
            break;
        case 1: {
            const uint32_t period = 1 + R(rng) % 40;
            for (uint32_t i = 0; i < kWindowSize; i++) w[i] = static_cast<uint8_t>('a' + (i % period) % 3);
            for (uint32_t k = 0; k < 40; k++) w[R(rng) % kWindowSize] = static_cast<uint8_t>('a' + R(rng) % 3);
            break;
        }
        case 2: {
            uint32_t i = 0;
            while (i < kWindowSize) {
                const uint32_t len = 1 + R(rng) % (R(rng) % 2 ? 20 : 900);
                const uint8_t b = static_cast<uint8_t>(R(rng) % 3);
                for (uint32_t k = 0; k < len && i < kWindowSize; k++) w[i++] = b;
            }
            break;
        }
        case 3: {
            Bytes unit(1 + R(rng) % 600);
            for (auto &b : unit) b = static_cast<uint8_t>(R(rng) % 4);
            for (uint32_t i = 0; i < kWindowSize; i++) w[i] = unit[i % unit.size()];
            for (uint32_t k = 0; k < 10; k++) w[R(rng) % kWindowSize] ^= 1;
            break;
        }
        case 4: {  // a border-rich pattern: aab aab aab a..., abaababaab...
            std::string fib = "a", prev = "b";
            while (fib.size() < kWindowSize) {
                std::string next = fib + prev;
                prev = fib;
                fib = next;
            }
            for (uint32_t i = 0; i < kWindowSize; i++) w[i] = static_cast<uint8_t>(fib[i]);
            for (uint32_t k = 0; k < 6; k++) w[R(rng) % kWindowSize] = 'c';
            break;
        }
        default:
            for (auto &b : w) b = static_cast<uint8_t>(R(rng) % 7 == 0 ? R(rng) % 3 : 0);
            break;
    }
    return w;
}

TEST(MatchFinderAgainstPlainSearch, SameLengthAndOffsetEverywhere) {
    std::minstd_rand rng(2024);
    auto area = NewCompressorArea();
    for (uint32_t trial = 0; trial < 36; trial++) {
        const Bytes content = MakeWindowContent(trial, rng);
        std::copy(content.begin(), content.end(), area->window);
        const uint32_t sizes[] = {1024, 2048, 4096};
        area->dictionarySize = sizes[trial % 3];
        const uint32_t start = trial % 4 == 0 ? 0 : static_cast<uint32_t>(R(rng) % 1200);
        const uint32_t end = trial % 5 == 0 ? kWindowSize : kWindowSize - static_cast<uint32_t>(R(rng) % 600);
        IndexAfresh(area.get(), start, end);
        for (uint32_t p = start + 2; p < end; p += 1 + static_cast<uint32_t>(R(rng) % 9)) {
            uint32_t expectedOffset = 0xDEAD;
            const uint32_t expected = PlainFindMatch(*area, start, p, &expectedOffset);
            uint32_t found = 0xDEAD;
            const uint32_t got = FindMatch(area.get(), p, &found);
            ASSERT_EQ(got, expected) << "trial " << trial << " p " << p;
            ASSERT_EQ(found, expectedOffset) << "trial " << trial << " p " << p << " length " << got;
        }
    }
}

}  // namespace
