// One token from a word of stream bits.
//
// Algorithm.  Every decoder of the extractor, the fast loop and the
// token-at-a-time path alike, sees the stream as a 64-bit word whose bit 0
// is a token's flag.  A literal is its 8 plain bits, or in the ASCII mode a
// code of 4 to 13 bits found with one lookup of the 13 bits after the flag.
// A match is the length code (one lookup of the 8 bits after the flag, which
// also gives the code's size, extra bit count and first length), the extra
// bits, then the distance code (one lookup) and its low bits.
// Each decoder returns how many bits the token takes, and drops nothing:
// the caller drops them once.
//
// Why this way.  The codes are complete prefix codes, so bits beyond the
// end of the input may be zeros here: a token that ends inside the bits
// that are really there decodes as it would with all of them, and one that
// does not comes out longer than those bits.  That lets a caller decode a
// token tentatively and keep it only when it fits, which is how the engine
// stops inside a token and goes on later.
#ifndef TAVO_TOKEN_DECODER_H
#define TAVO_TOKEN_DECODER_H

#include <cstdint>

#include "extractor/decode_tables.h"

namespace tavo {

// The end marker is the one value of length code 15 whose length comes out
// above the longest length the field expresses.
inline bool IsEndMarkerLength(uint32_t length) { return length > MAX_CODED_LENGTH; }

// A literal's bits after its flag, first bit in bit 0 of `bits`; stores the
// literal's bit count (flag not included) in *used.
template <uint32_t LiteralMode>
inline uint32_t DecodeLiteral(uint64_t bits, uint32_t *used) {
    if (LiteralMode == LITERAL_BINARY) {
        *used = 8;
        return static_cast<uint32_t>(bits) & 0xFF;
    }
    const uint32_t entry = AsciiLiteralByPeek[static_cast<uint32_t>(bits) & (ASCII_LITERAL_TABLE_SIZE - 1)];
    *used = entry >> 8;
    return entry & 0xFF;
}

// A match (or the end marker) from its flag on.
struct DecodedMatch {
    uint32_t length;    // IsEndMarkerLength for the end marker
    uint32_t distance;  // 1..4096; not set for the end marker
    uint32_t used;      // bits from the flag on
};

inline DecodedMatch DecodeMatch(uint32_t dictionaryBits, uint64_t bits) {
    DecodedMatch m;
    const uint32_t entry = FastLengthByPeek[(bits >> 1) & 0xFF];
    const uint32_t extraBits = (entry >> 4) & 0xF;
    const uint32_t lengthEnd = (entry >> 8) & 0x1F;
    m.length = (entry >> 16) + (static_cast<uint32_t>(bits >> (entry & 0xF)) & ((1u << extraBits) - 1));
    if (IsEndMarkerLength(m.length)) {
        m.distance = 0;
        m.used = lengthEnd;
        return m;
    }
    const uint32_t d = FastDistanceByPeek[(bits >> lengthEnd) & 0xFF];
    const uint32_t codeEnd = lengthEnd + (d & 0xF);
    const uint32_t lowBits = m.length == MIN_MATCH_LENGTH ? SHORT_MATCH_LOW_BITS : dictionaryBits;
    m.distance = (((d >> 4) << lowBits) | (static_cast<uint32_t>(bits >> codeEnd) & ((1u << lowBits) - 1))) + 1;
    m.used = codeEnd + lowBits;
    return m;
}

}  // namespace tavo

#endif
