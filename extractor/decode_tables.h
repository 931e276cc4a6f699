// Lookup tables that decode the stream's fixed codes, made at compile time.
//
// Algorithm.  Codes are stored first bit lowest, so a code of n bits matches
// every look-ahead whose low n bits equal it: a table indexed by the next
// bits of the stream names, in each entry, the one code that those bits
// begin with, with everything the decoder needs to know about it.  The
// literal code of the ASCII mode is at most 13 bits long, so one table of
// 2^13 entries decodes any literal in one lookup; the length code (at most
// 7 bits) and the distance code (at most 8) each take one lookup of 8 bits;
// and a 12-bit table after a match's flag yields the whole match (length
// code, extra bits, distance code) when those fit in the 12 bits, which is
// most of the time.  The ASCII mode's fast loop joins the last two: its
// table is indexed by 13 bits from a token's flag on, so one lookup, made
// before the token's type is known, gives a literal or a whole match.
//
// Why this way.  The codes are fixed, so the tables are the same for every
// stream of a header kind: the compiler makes them once as constant data,
// no call builds anything, and a short stream pays nothing for them.  They
// are shared read-only by every thread.  Only the whole-match table depends
// on the header (the dictionary code fixes how many low distance bits a
// long match carries), so there is one of it per dictionary code.
//
// Cost.  16 KiB for the literal table, 16 KiB per whole-match table, 32 KiB
// per ASCII token table, 2 KiB for the rest; a binary stream's fast loop
// touches one whole-match table, an ASCII stream's one token table.
#ifndef TAVO_DECODE_TABLES_H
#define TAVO_DECODE_TABLES_H

#include <cstdint>

#include "format/code_tables.h"
#include "format/stream_format.h"

namespace tavo {

template <typename T, uint32_t N>
struct LookupTable {
    T entry[N];
    constexpr const T &operator[](uint32_t i) const { return entry[i]; }
};

// AsciiLiteralByPeek entry, for the 13 bits after a literal's flag: bits 0..7
// the literal, 8..11 its code's bit count (4 to 13).
constexpr uint32_t ASCII_LITERAL_PEEK_BITS = 13;
constexpr uint32_t ASCII_LITERAL_TABLE_SIZE = 1u << ASCII_LITERAL_PEEK_BITS;
constexpr uint16_t AsciiLiteralEntry(uint32_t literal, uint32_t codeSize) {
    return static_cast<uint16_t>(literal | (codeSize << 8));
}

// FastLengthByPeek entry, for the look-ahead byte after a match's flag:
// bits 0..3 the bits from the flag to the end of the length code (flag
// included), 4..7 the extra bit count, 8..12 the bits from the flag to the
// end of the extra bits, 16 and up the match length of extra value 0
// (2..264).  The end marker is the one value of code 15 whose length comes
// out above MAX_CODED_LENGTH.
constexpr uint32_t FastLengthEntry(uint32_t codeSize, uint32_t extraBits, uint32_t firstLength) {
    return (1 + codeSize) | (extraBits << 4) | ((1 + codeSize + extraBits) << 8) | (firstLength << 16);
}
// FastDistanceByPeek entry: bits 0..3 the distance code's size, 4 and up the
// distance's high part (0..63).
constexpr uint16_t FastDistanceEntry(uint32_t codeSize, uint32_t high) {
    return static_cast<uint16_t>(codeSize | (high << 4));
}

// The whole-match table looks at the 12 bits after a match's flag.
constexpr uint32_t FAST_MATCH_PEEK_BITS = 12;
constexpr uint32_t FAST_MATCH_TABLE_SIZE = 1u << FAST_MATCH_PEEK_BITS;
// Whole-match entry: NO_WHOLE_MATCH when the codes do not fit in the 12
// bits; otherwise bits 0..3 the bits from the flag to the end of the
// distance code (flag included, 4 to 13), 4..6 the number of low distance
// bits that follow, 7..19 the distance with low bits 0 (1..4033), 20 and up
// the match length (2..264).
constexpr uint32_t NO_WHOLE_MATCH = 0;
constexpr uint32_t FastMatchEntry(uint32_t codeEnd, uint32_t lowBits, uint32_t distanceBase, uint32_t length) {
    return codeEnd | (lowBits << 4) | (distanceBase << 7) | (length << 20);
}

// The ASCII mode's token table looks at 13 bits from a token's flag on.
// Entry, for both token types: bits 0..5 the bits the token takes (flag
// included), 6..8 how many of those bits come after the codes (low bits).
// A match (flag 1) whose codes fit in the 13 bits: 9..21 the distance with
// low bits 0 (1..4033), 22..30 the length (at most
// ASCII_TOKEN_LONGEST_LENGTH), as in the whole-match table.  A literal
// (flag 0) has the same fields, as a match of length 1 whose distance is
// ASCII_LITERAL_FROM + 255 - literal once its low bit is added (see
// AsciiLiteralTokenEntry).  Every literal code fits in the 12 bits after
// the flag or is one of the two 13-bit codes that share them (the code is
// complete and none is longer); the code that goes on with a 1 is the one
// of the byte below the other's in 33 of the 37 pairs, and then the low
// bit is that 1, which gives the byte below.  NO_WHOLE_TOKEN: a match
// whose codes need more than the 13 bits, the end marker among them, and
// the literals of the other 4 pairs.
constexpr uint32_t ASCII_TOKEN_PEEK_BITS = 13;
constexpr uint32_t ASCII_TOKEN_TABLE_SIZE = 1u << ASCII_TOKEN_PEEK_BITS;
constexpr uint32_t NO_WHOLE_TOKEN = 0;
// The most bits a token that the table gives whole takes: its codes within
// the table's bits, then at most as many low distance bits as the largest
// dictionary code gives.
static_assert(SHORT_MATCH_LOW_BITS <= MAX_DICTIONARY_CODE, "the dictionary's low bits are the most");
constexpr uint32_t ASCII_TOKEN_MOST_BITS = ASCII_TOKEN_PEEK_BITS + MAX_DICTIONARY_CODE;
constexpr uint32_t AsciiMatchTokenEntry(uint32_t used, uint32_t lowBits, uint32_t distanceBase, uint32_t length) {
    return used | (lowBits << 6) | (distanceBase << 9) | (length << 22);
}
// A literal token is laid out as a match of length 1 whose distance, low
// bit included, is ASCII_LITERAL_FROM + 255 - literal: the literal is the
// low byte of the distance's complement, and the fast loop copies from
// that far back before it stores the literal (fast_expansion.cpp says why
// from there).
constexpr uint32_t ASCII_LITERAL_FROM = 256;
constexpr uint32_t AsciiLiteralTokenEntry(uint32_t used, uint32_t lowBits, uint32_t literal) {
    return AsciiMatchTokenEntry(used, lowBits, ASCII_LITERAL_FROM + 255 - literal, 1);
}

namespace decode_tables_detail {

// The index of the code that the low bits of `peek` begin with; every
// pattern begins with one, since the codes are complete.
constexpr uint32_t CodeOfPeek(uint32_t count, const uint8_t *sizes, const uint8_t *codes, uint32_t peek) {
    for (uint32_t i = 0; i < count; i++)
        if ((peek & ((1u << sizes[i]) - 1)) == codes[i]) return i;
    return count;
}

constexpr LookupTable<uint8_t, 256> MakeCodeByPeek(uint32_t count, const uint8_t *sizes, const uint8_t *codes) {
    LookupTable<uint8_t, 256> t{};
    for (uint32_t peek = 0; peek < 256; peek++)
        t.entry[peek] = static_cast<uint8_t>(CodeOfPeek(count, sizes, codes, peek));
    return t;
}

}  // namespace decode_tables_detail

// Look-ahead byte -> length code k (0..15), and -> the distance's high
// part h (0..63).
inline constexpr LookupTable<uint8_t, 256> LengthCodeByPeek =
    decode_tables_detail::MakeCodeByPeek(16, LengthCodeSizes, LengthCodes);
inline constexpr LookupTable<uint8_t, 256> DistanceHighByPeek =
    decode_tables_detail::MakeCodeByPeek(64, DistanceCodeSizes, DistanceCodes);

namespace decode_tables_detail {

constexpr LookupTable<uint16_t, ASCII_LITERAL_TABLE_SIZE> MakeAsciiLiteralTable() {
    LookupTable<uint16_t, ASCII_LITERAL_TABLE_SIZE> t{};
    for (uint32_t literal = 0; literal < 256; literal++) {
        const uint32_t size = AsciiCodeSizes[literal];
        for (uint32_t j = AsciiCodes[literal]; j < ASCII_LITERAL_TABLE_SIZE; j += 1u << size)
            t.entry[j] = AsciiLiteralEntry(literal, size);
    }
    return t;
}

constexpr LookupTable<uint32_t, 256> MakeFastLengthTable() {
    LookupTable<uint32_t, 256> t{};
    for (uint32_t peek = 0; peek < 256; peek++) {
        const uint32_t k = LengthCodeByPeek[peek];
        t.entry[peek] = FastLengthEntry(LengthCodeSizes[k], LengthExtraBits[k], MIN_MATCH_LENGTH + LengthStarts[k]);
    }
    return t;
}

constexpr LookupTable<uint16_t, 256> MakeFastDistanceTable() {
    LookupTable<uint16_t, 256> t{};
    for (uint32_t peek = 0; peek < 256; peek++) {
        const uint32_t h = DistanceHighByPeek[peek];
        t.entry[peek] = FastDistanceEntry(DistanceCodeSizes[h], h);
    }
    return t;
}

// Each look-ahead of 12 bits after a match's flag, decoded as a field at a
// time reader would: length code, extra bits, distance code.
constexpr LookupTable<uint32_t, FAST_MATCH_TABLE_SIZE> MakeWholeMatchTable(uint32_t dictionaryBits) {
    LookupTable<uint32_t, FAST_MATCH_TABLE_SIZE> t{};
    for (uint32_t peek = 0; peek < FAST_MATCH_TABLE_SIZE; peek++) {
        const uint32_t k = LengthCodeByPeek[peek & 0xFF];
        const uint32_t lengthEnd = LengthCodeSizes[k] + LengthExtraBits[k];
        uint32_t entry = NO_WHOLE_MATCH;
        if (lengthEnd < FAST_MATCH_PEEK_BITS) {
            const uint32_t extra = (peek >> LengthCodeSizes[k]) & ((1u << LengthExtraBits[k]) - 1);
            const uint32_t length = MIN_MATCH_LENGTH + LengthStarts[k] + extra;
            const uint32_t h = DistanceHighByPeek[(peek >> lengthEnd) & 0xFF];
            const uint32_t codeEnd = lengthEnd + DistanceCodeSizes[h];
            const uint32_t lowBits = length == MIN_MATCH_LENGTH ? SHORT_MATCH_LOW_BITS : dictionaryBits;
            if (codeEnd <= FAST_MATCH_PEEK_BITS) entry = FastMatchEntry(1 + codeEnd, lowBits, (h << lowBits) + 1, length);
        }
        t.entry[peek] = entry;
    }
    return t;
}

// The ASCII token table of one dictionary code, from the literal table and
// that dictionary's whole-match table.
constexpr LookupTable<uint32_t, ASCII_TOKEN_TABLE_SIZE> MakeAsciiTokenTable(
    const LookupTable<uint16_t, ASCII_LITERAL_TABLE_SIZE> &literals,
    const LookupTable<uint32_t, FAST_MATCH_TABLE_SIZE> &matches) {
    LookupTable<uint32_t, ASCII_TOKEN_TABLE_SIZE> t{};
    constexpr uint32_t seen = ASCII_TOKEN_PEEK_BITS - 1;  // bits after the flag
    for (uint32_t peek = 0; peek < ASCII_TOKEN_TABLE_SIZE; peek++) {
        const uint32_t after = peek >> 1;
        if ((peek & 1) == 0) {
            const uint32_t withZero = literals[after];
            const uint32_t withOne = literals[after | 1u << seen];
            const uint32_t size = withZero >> 8;
            // Both entries name one code when it fits in the bits seen;
            // else a 1 after them must give the byte below.
            if (size <= seen)
                t.entry[peek] = AsciiLiteralTokenEntry(1 + size, 0, withZero & 0xFF);
            else if ((withOne & 0xFF) + 1 == (withZero & 0xFF))
                t.entry[peek] = AsciiLiteralTokenEntry(1 + size, 1, withZero & 0xFF);
        } else {
            const uint32_t whole = matches[after];
            if (whole == NO_WHOLE_MATCH) continue;
            const uint32_t codeEnd = whole & 0xF;
            const uint32_t lowBits = (whole >> 4) & 0x7;
            t.entry[peek] = AsciiMatchTokenEntry(codeEnd + lowBits, lowBits, (whole >> 7) & 0x1FFF, whole >> 20);
        }
    }
    return t;
}

}  // namespace decode_tables_detail

// 13 bits after a literal's flag -> AsciiLiteralEntry.
inline constexpr LookupTable<uint16_t, ASCII_LITERAL_TABLE_SIZE> AsciiLiteralByPeek =
    decode_tables_detail::MakeAsciiLiteralTable();
inline constexpr LookupTable<uint32_t, 256> FastLengthByPeek = decode_tables_detail::MakeFastLengthTable();
inline constexpr LookupTable<uint16_t, 256> FastDistanceByPeek = decode_tables_detail::MakeFastDistanceTable();

// One whole-match table per dictionary code, MIN_DICTIONARY_CODE first.
inline constexpr LookupTable<uint32_t, FAST_MATCH_TABLE_SIZE> WholeMatchByPeek[3] = {
    decode_tables_detail::MakeWholeMatchTable(MIN_DICTIONARY_CODE),
    decode_tables_detail::MakeWholeMatchTable(MIN_DICTIONARY_CODE + 1),
    decode_tables_detail::MakeWholeMatchTable(MIN_DICTIONARY_CODE + 2),
};
static_assert(MAX_DICTIONARY_CODE - MIN_DICTIONARY_CODE + 1 == 3, "one whole-match table per dictionary code");

// One ASCII token table per dictionary code, MIN_DICTIONARY_CODE first.
inline constexpr LookupTable<uint32_t, ASCII_TOKEN_TABLE_SIZE> AsciiTokenByPeek[3] = {
    decode_tables_detail::MakeAsciiTokenTable(AsciiLiteralByPeek, WholeMatchByPeek[0]),
    decode_tables_detail::MakeAsciiTokenTable(AsciiLiteralByPeek, WholeMatchByPeek[1]),
    decode_tables_detail::MakeAsciiTokenTable(AsciiLiteralByPeek, WholeMatchByPeek[2]),
};

namespace decode_tables_detail {

constexpr uint32_t LongestTokenLength() {
    uint32_t longest = 0;
    for (const auto &table : AsciiTokenByPeek)
        for (uint32_t peek = 1; peek < ASCII_TOKEN_TABLE_SIZE; peek += 2)
            if ((table[peek] >> 22) > longest) longest = table[peek] >> 22;
    return longest;
}

}  // namespace decode_tables_detail

// The longest match that the token tables give whole.
constexpr uint32_t ASCII_TOKEN_LONGEST_LENGTH = decode_tables_detail::LongestTokenLength();
static_assert(ASCII_TOKEN_LONGEST_LENGTH < 512, "the length field of a token entry holds every whole match");

}  // namespace tavo

#endif
