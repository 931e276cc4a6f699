// The fast loop's merged tables must decode every bit pattern exactly as
// a field-at-a-time reader does, and its word-wise copies must give the
// byte-by-byte result for every distance, short ones above all.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <tavo/compress_api.h>
#include "extractor/decode_tables.h"
#include "extractor/extractor_work_area.h"
#include "format/code_tables.h"
#include "support/stream_builder.h"
#include "support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;

struct Exact {
    uint32_t symbol;
    uint32_t distance;
    uint32_t codeBits;  // flag, length code, extra bits and distance code
    uint32_t allBits;   // and the low distance bits
};

// The code that `bits` begin with, found by comparing every code of the
// format's tables in turn, as nothing in the extractor does.
template <typename Code>
uint32_t CodeAt(uint64_t bits, const uint8_t *sizes, const Code *codes, uint32_t count, uint32_t *size) {
    for (uint32_t i = 0; i < count; i++) {
        if ((bits & ((uint64_t{1} << sizes[i]) - 1)) == codes[i]) {
            *size = sizes[i];
            return i;
        }
    }
    ADD_FAILURE() << "no code begins the bits " << bits;
    *size = 0;
    return 0;
}

// Decodes one match from `bits` (first stream bit lowest, the flag 1) one
// field at a time.
Exact DecodeExactly(uint32_t dictionaryBits, uint64_t bits) {
    auto field = [&](uint32_t at, uint32_t size) { return static_cast<uint32_t>(bits >> at) & ((1u << size) - 1); };
    Exact e{};
    uint32_t at = 1, size = 0;
    const uint32_t k = CodeAt(bits >> at, tavo::LengthCodeSizes, tavo::LengthCodes, 16, &size);
    at += size;
    const uint32_t extra = field(at, tavo::LengthExtraBits[k]);
    at += tavo::LengthExtraBits[k];
    if (k == 15 && extra == 255) {
        e.symbol = tavo::SYMBOL_END;
        return e;
    }
    const uint32_t length = tavo::MIN_MATCH_LENGTH + tavo::LengthStarts[k] + extra;
    e.symbol = tavo::SymbolOfLength(length);
    const uint32_t h = CodeAt(bits >> at, tavo::DistanceCodeSizes, tavo::DistanceCodes, 64, &size);
    at += size;
    e.codeBits = at;
    const uint32_t lowBits = length == tavo::MIN_MATCH_LENGTH ? tavo::SHORT_MATCH_LOW_BITS : dictionaryBits;
    e.distance = ((h << lowBits) | field(at, lowBits)) + 1;
    e.allBits = at + lowBits;
    return e;
}

TEST(ExtractorFastTables, EveryTwelveBitLookAheadDecodesAsTheExactReader) {
    std::mt19937_64 random(5);
    for (uint32_t code = tavo::MIN_DICTIONARY_CODE; code <= tavo::MAX_DICTIONARY_CODE; code++) {
        const auto &table = tavo::WholeMatchByPeek[code - tavo::MIN_DICTIONARY_CODE];
        int whole = 0;
        for (uint32_t peek = 0; peek < tavo::FAST_MATCH_TABLE_SIZE; peek++) {
            // Flag 1, the 12 bits, and random bits after them.
            const uint64_t bits = 1 | (uint64_t{peek} << 1) | (random() << 13);
            const uint32_t entry = table[peek];
            const Exact e = DecodeExactly(code, bits);
            SCOPED_TRACE(testing::Message() << "dictionary code " << code << ", peek " << peek);
            if (entry == tavo::NO_WHOLE_MATCH) {
                // Only codes that need more than the 12 bits are left out.
                EXPECT_TRUE(e.symbol == tavo::SYMBOL_END || e.codeBits > 1 + tavo::FAST_MATCH_PEEK_BITS);
                continue;
            }
            whole++;
            const uint32_t codeEnd = entry & 0xF;
            const uint32_t lowBits = (entry >> 4) & 0x7;
            const uint32_t low = static_cast<uint32_t>(bits >> codeEnd) & ((1u << lowBits) - 1);
            EXPECT_EQ(entry >> 20, tavo::LengthOfSymbol(e.symbol));
            EXPECT_EQ(((entry >> 7) & 0x1FFF) + low, e.distance);
            EXPECT_EQ(codeEnd, e.codeBits);
            EXPECT_EQ(codeEnd + lowBits, e.allBits);
        }
        // Most look-aheads are whole matches: the table is worth its space.
        EXPECT_GT(whole, int(tavo::FAST_MATCH_TABLE_SIZE / 2));
    }
}

TEST(ExtractorFastTables, MergedLengthAndDistanceEntriesMatchTheirCodes) {
    for (uint32_t peek = 0; peek < 256; peek++) {
        uint32_t size = 0;
        const uint32_t k = tavo::LengthCodeByPeek[peek];
        EXPECT_EQ(CodeAt(peek, tavo::LengthCodeSizes, tavo::LengthCodes, 16, &size), k) << peek;
        const uint32_t entry = tavo::FastLengthByPeek[peek];
        EXPECT_EQ(entry & 0xF, 1u + size) << peek;
        EXPECT_EQ((entry >> 4) & 0xF, tavo::LengthExtraBits[k]) << peek;
        EXPECT_EQ((entry >> 8) & 0x1F, 1u + size + tavo::LengthExtraBits[k]) << peek;
        EXPECT_EQ(entry >> 16, tavo::MIN_MATCH_LENGTH + tavo::LengthStarts[k]) << peek;
        const uint32_t h = CodeAt(peek, tavo::DistanceCodeSizes, tavo::DistanceCodes, 64, &size);
        EXPECT_EQ(tavo::DistanceHighByPeek[peek], h) << peek;
        EXPECT_EQ(tavo::FastDistanceByPeek[peek], tavo::FastDistanceEntry(size, h)) << peek;
    }
}

TEST(ExtractorFastTables, EveryThirteenBitLookAheadGivesItsLiteral) {
    for (uint32_t peek = 0; peek < tavo::ASCII_LITERAL_TABLE_SIZE; peek++) {
        uint32_t size = 0;
        const uint32_t literal = CodeAt(peek, tavo::AsciiCodeSizes, tavo::AsciiCodes, 256, &size);
        EXPECT_EQ(tavo::AsciiLiteralByPeek[peek], tavo::AsciiLiteralEntry(literal, size)) << peek;
    }
}

// Every 13 bits from a token's flag on, with each value of the bit after
// them, against the code-by-code decode: a literal's byte and size, or a
// match's length, distance and sizes; only long matches and the end marker
// may be left to the slower decode.
TEST(ExtractorFastTables, EveryThirteenBitTokenLookAheadDecodesAsTheExactReader) {
    std::mt19937_64 random(11);
    for (uint32_t code = tavo::MIN_DICTIONARY_CODE; code <= tavo::MAX_DICTIONARY_CODE; code++) {
        const auto &table = tavo::AsciiTokenByPeek[code - tavo::MIN_DICTIONARY_CODE];
        int whole = 0, literalsLeftOut = 0;
        for (uint32_t peek = 0; peek < tavo::ASCII_TOKEN_TABLE_SIZE; peek++) {
            for (uint64_t next = 0; next < 2; next++) {
                const uint64_t bits = peek | next << tavo::ASCII_TOKEN_PEEK_BITS | random() << 14;
                const uint32_t entry = table[peek];
                SCOPED_TRACE(testing::Message() << "dictionary code " << code << ", peek " << peek << ", next " << next);
                const uint32_t used = entry & 0x3F;
                const uint32_t lowBits = (entry >> 6) & 0x7;
                const uint32_t low = static_cast<uint32_t>(bits >> (used - lowBits)) & ((1u << lowBits) - 1);
                // The fast loop takes two tokens per refill on this bound.
                EXPECT_LE(used, tavo::ASCII_TOKEN_MOST_BITS);
                if ((peek & 1) == 0) {
                    uint32_t size = 0;
                    const uint32_t literal = CodeAt(bits >> 1, tavo::AsciiCodeSizes, tavo::AsciiCodes, 256, &size);
                    if (entry == tavo::NO_WHOLE_TOKEN) {
                        // Only 13-bit codes whose pair is not the byte below.
                        EXPECT_EQ(size, 13u);
                        literalsLeftOut += next == 0 ? 1 : 0;
                        continue;
                    }
                    EXPECT_EQ(used, 1 + size);
                    EXPECT_LE(lowBits, 1u);
                    EXPECT_EQ(entry >> 22, 1u);
                    // A match of length 1 whose distance's complement is the
                    // literal, from the history's recent bytes.
                    const uint32_t distance = ((entry >> 9) & 0x1FFF) + low;
                    EXPECT_EQ(~distance & 0xFF, literal);
                    EXPECT_GE(distance, tavo::ASCII_LITERAL_FROM);
                    EXPECT_LT(distance, tavo::ASCII_LITERAL_FROM + 256);
                    continue;
                }
                const Exact e = DecodeExactly(code, bits);
                if (entry == tavo::NO_WHOLE_TOKEN) {
                    EXPECT_TRUE(e.symbol == tavo::SYMBOL_END || e.codeBits > tavo::ASCII_TOKEN_PEEK_BITS);
                    continue;
                }
                if (next == 0) whole++;
                EXPECT_EQ(entry >> 22, tavo::LengthOfSymbol(e.symbol));
                EXPECT_EQ(((entry >> 9) & 0x1FFF) + low, e.distance);
                EXPECT_EQ(used - lowBits, e.codeBits);
                EXPECT_EQ(used, e.allBits);
            }
        }
        // Most matches are whole in the table, and all literals but the
        // 8 of the four 13-bit pairs whose bytes are not neighbours.
        EXPECT_GT(whole, int(tavo::ASCII_TOKEN_TABLE_SIZE / 4));
        EXPECT_EQ(literalsLeftOut, 4);
    }
}

// The bytes a stream of literals and matches expands to, copied byte by
// byte from a zeroed history.
struct Model {
    Bytes out;
    size_t history = tavo::EXTRACT_HISTORY_SIZE;
    Model() : out(tavo::EXTRACT_HISTORY_SIZE, 0) {}
    void Literal(uint8_t b) { out.push_back(b); }
    void Match(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    }
    Bytes Produced() const { return Bytes(out.begin() + long(history), out.end()); }
};

struct CopyCase {
    const char *name;
    uint32_t maxDistance;  // distances 1..maxDistance
    uint32_t maxLength;    // lengths 2..maxLength
};

// ctest lists a parameter by what this prints.
void PrintTo(const CopyCase &p, std::ostream *os) { *os << p.name; }

class ExtractorFastCopies : public testing::TestWithParam<CopyCase> {};

TEST_P(ExtractorFastCopies, GiveTheByteByByteResult) {
    const CopyCase &c = GetParam();
    std::mt19937 random(23);
    for (uint8_t mode = 0; mode < 2; mode++) {
        StreamBuilder builder(mode, 6);
        Model model;
        for (int token = 0; token < 6000; token++) {
            if (token < 3 || random() % 4 == 0) {
                uint8_t b = uint8_t('a' + random() % 26);
                builder.Literal(b);
                model.Literal(b);
            } else {
                uint32_t length = 2 + uint32_t(random() % (c.maxLength - 1));
                uint32_t reach = length == 2 ? 256 : 4096;
                uint32_t distance = 1 + uint32_t(random() % std::min(reach, c.maxDistance));
                builder.Match(length, distance);
                model.Match(length, distance);
            }
        }
        Bytes stream = builder.End().Bytes();
        // Full blocks: the fast loop does nearly everything, with its
        // whole-match table from the start; pieces of 300 bytes: without
        // the table at first, with it once the loop has run often enough;
        // deliveries of one byte: the exact reader does everything.
        for (std::vector<uint32_t> pieces :
             {std::vector<uint32_t>{2048}, std::vector<uint32_t>{300}, std::vector<uint32_t>{5, 1}}) {
            Pipe pipe(stream, pieces);
            EXPECT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
            EXPECT_EQ(pipe.sink.data, model.Produced()) << "mode " << int(mode) << ", pieces " << pieces[0];
        }
    }
}

std::string CaseName(const testing::TestParamInfo<CopyCase> &param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Distances, ExtractorFastCopies,
                         testing::Values(CopyCase{"OneToSeven", 7, 40}, CopyCase{"EightToSixteen", 16, 40},
                                         CopyCase{"ShortAndLong", 20, 518}, CopyCase{"AnyDistance", 4096, 300},
                                         CopyCase{"RunsOfOne", 1, 518}), CaseName);

}  // namespace
