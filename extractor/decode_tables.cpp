/*
 * Expands prefix codes into lookup tables in the work area, so a decoder finds a code by indexing
 * with the next stream bits. The fast and whole-match builders read lengthByPeek and
 * distanceByPeek, which must be filled before they run. The literal builder also rewrites
 * literalRestBits, which the symbol decoder later drops by.
 */
#include "extractor/decode_tables.h"

#include "format/code_tables.h"

namespace tavo {

void BuildPeekTable(int32_t count, const uint8_t *sizes, const uint8_t *codes,
                    uint8_t table[256]) {
    // Codes sit first bit lowest, so stepping by 1 << size visits every byte that begins with the
    // code: a 6-bit code fills 4 entries, 64 apart.
    for (int32_t i = count - 1; i >= 0; i--) {
        uint32_t step = 1u << sizes[i];
        for (uint32_t j = codes[i]; j < 256; j += step) table[j] = static_cast<uint8_t>(i);
    }
}

namespace {

void FillFrom(uint8_t *table, uint32_t tableSize, uint32_t first, uint32_t bits,
              uint8_t literal) {
    for (uint32_t j = first; j < tableSize; j += 1u << bits) table[j] = literal;
}

}  // namespace

// literalRestBits must hold full code sizes on entry. Long codes leave with only the bits beyond
// the first drop, so a second run would start from wrong sizes.
void BuildLiteralPeekTables(ExtractorWorkArea *work) {
    for (int32_t i = 255; i >= 0; i--) {
        uint8_t literal = static_cast<uint8_t>(i);
        uint32_t n = work->literalRestBits[i];
        uint32_t c = AsciiCodes[i];
        if (n <= 8) {
            FillFrom(work->literalByPeek, 256, c, n, literal);
        } else if ((c & 0xFF) != 0) {
            work->literalByPeek[c & 0xFF] = LITERAL_ESCAPE;
            if ((c & 0x3F) != 0) {
                // NextSymbol drops these 4 bits before its second lookup, so an 11-bit code keeps
                // 7 and fills two entries of literalAfter4.
                n -= 4;
                FillFrom(work->literalAfter4, 256, c >> 4, n, literal);
            } else {
                n -= 6;
                FillFrom(work->literalAfter6, 128, c >> 6, n, literal);
            }
            work->literalRestBits[i] = static_cast<uint8_t>(n);
        } else {
            work->literalByPeek[0] = LITERAL_ESCAPE;
            n -= 8;
            FillFrom(work->literalAfter8, 256, c >> 8, n, literal);
            work->literalRestBits[i] = static_cast<uint8_t>(n);
        }
    }
}

void BuildFastTables(ExtractorWorkArea *work) {
    for (uint32_t peek = 0; peek < 256; peek++) {
        const uint32_t k = work->lengthByPeek[peek];
        work->fastLengthByPeek[peek] = FastLengthEntry(work->lengthCodeSizes[k], work->lengthExtraBits[k],
                                                       MIN_MATCH_LENGTH + work->lengthStarts[k]);
        const uint32_t h = work->distanceByPeek[peek];
        work->fastDistanceByPeek[peek] = FastDistanceEntry(work->distanceCodeSizes[h], h);
    }
}

void BuildWholeMatchTable(ExtractorWorkArea *work) {
    // Each look-ahead of 12 bits after a match's flag, decoded as the
    // exact reader would: length code, extra bits, distance code.
    for (uint32_t peek = 0; peek < FAST_MATCH_TABLE_SIZE; peek++) {
        const uint32_t k = work->lengthByPeek[peek & 0xFF];
        const uint32_t lengthEnd = work->lengthCodeSizes[k] + work->lengthExtraBits[k];
        uint32_t entry = NO_WHOLE_MATCH;
        if (lengthEnd < FAST_MATCH_PEEK_BITS) {
            const uint32_t extra = (peek >> work->lengthCodeSizes[k]) & ((1u << work->lengthExtraBits[k]) - 1);
            const uint32_t length = MIN_MATCH_LENGTH + work->lengthStarts[k] + extra;
            const uint32_t h = work->distanceByPeek[(peek >> lengthEnd) & 0xFF];
            const uint32_t codeEnd = lengthEnd + work->distanceCodeSizes[h];
            const uint32_t lowBits = length == MIN_MATCH_LENGTH ? SHORT_MATCH_LOW_BITS : work->dictionaryBits;
            // Past bit 12 the distance look-ahead is padded with zeros, so h counts only if its
            // code ends within the real bits. With lengthEnd 7, a 5-bit distance code is accepted
            // and a 6-bit one is not.
            if (codeEnd <= FAST_MATCH_PEEK_BITS) entry = FastMatchEntry(1 + codeEnd, lowBits, (h << lowBits) + 1, length);
        }
        work->fastMatchByPeek12[peek] = entry;
    }
}

}  // namespace tavo
