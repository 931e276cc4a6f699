// The code tables against the rules they follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "format/code_tables.h"

namespace {

// Canonical order by (bit length, index); the first pattern is all ones and
// each next one is the previous shifted by the growth in length, minus 1;
// the stored value is the pattern with its bits reversed.
std::vector<uint32_t> CodesFromSizes(const uint8_t *sizes, size_t count) {
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
    std::vector<uint32_t> codes(count);
    uint32_t pattern = 0, length = 0;
    for (size_t k = 0; k < count; k++) {
        size_t i = order[k];
        if (k == 0) {
            pattern = (1u << sizes[i]) - 1;
        } else {
            pattern = (pattern << (sizes[i] - length)) - 1;
        }
        length = sizes[i];
        uint32_t reversed = 0;
        for (uint32_t b = 0; b < length; b++)
            if (pattern & (1u << b)) reversed |= 1u << (length - 1 - b);
        codes[i] = reversed;
    }
    return codes;
}

// Exactly complete (sum of 2^-n is 1) and prefix-free.
void ExpectCompletePrefixCode(const uint8_t *sizes, const std::vector<uint32_t> &codes) {
    uint64_t sum = 0;
    for (size_t i = 0; i < codes.size(); i++) sum += uint64_t{1} << (16 - sizes[i]);
    EXPECT_EQ(sum, uint64_t{1} << 16);
    for (size_t i = 0; i < codes.size(); i++)
        for (size_t j = 0; j < codes.size(); j++) {
            if (i == j || sizes[i] > sizes[j]) continue;
            uint32_t mask = (1u << sizes[i]) - 1;
            EXPECT_NE(codes[i], codes[j] & mask) << "code " << i << " is a prefix of " << j;
        }
}

TEST(CodeTables, DistanceCodeFollowsItsBitLengths) {
    auto codes = CodesFromSizes(tavo::DistanceCodeSizes, 64);
    for (size_t h = 0; h < 64; h++) EXPECT_EQ(codes[h], tavo::DistanceCodes[h]) << "h " << h;
    ExpectCompletePrefixCode(tavo::DistanceCodeSizes, codes);
    EXPECT_LE(*std::max_element(tavo::DistanceCodeSizes, tavo::DistanceCodeSizes + 64), 8);
}

TEST(CodeTables, LengthCodeFollowsItsBitLengths) {
    auto codes = CodesFromSizes(tavo::LengthCodeSizes, 16);
    for (size_t k = 0; k < 16; k++) EXPECT_EQ(codes[k], tavo::LengthCodes[k]) << "k " << k;
    ExpectCompletePrefixCode(tavo::LengthCodeSizes, codes);
    EXPECT_LE(*std::max_element(tavo::LengthCodeSizes, tavo::LengthCodeSizes + 16), 7);
}

TEST(CodeTables, LiteralCodeFollowsItsBitLengths) {
    auto codes = CodesFromSizes(tavo::AsciiCodeSizes, 256);
    for (size_t b = 0; b < 256; b++) EXPECT_EQ(codes[b], tavo::AsciiCodes[b]) << "byte " << b;
    ExpectCompletePrefixCode(tavo::AsciiCodeSizes, codes);
    EXPECT_EQ(tavo::AsciiCodeSizes[0x20], 4);
    EXPECT_EQ(std::count(tavo::AsciiCodeSizes, tavo::AsciiCodeSizes + 256, 4), 1);
    EXPECT_EQ(tavo::AsciiCodeSizes[0xFF], 13);
    EXPECT_EQ(tavo::AsciiCodes[0xFF], 0);
}

TEST(CodeTables, LengthStartsFollowTheExtraBits) {
    uint32_t start = 0;
    for (size_t k = 0; k < 16; k++) {
        EXPECT_EQ(tavo::LengthStarts[k], start) << "k " << k;
        start += 1u << tavo::LengthExtraBits[k];
    }
    // Lengths 2..518 and the end marker (519) without gap or overlap.
    EXPECT_EQ(start, 518u);
    EXPECT_EQ(tavo::LengthStarts[15] + 255 + 2, 519);
}

}  // namespace
