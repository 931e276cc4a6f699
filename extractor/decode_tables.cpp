#include "extractor/decode_tables.h"

#include "format/code_tables.h"

namespace tavo {

void BuildPeekTable(int32_t count, const uint8_t *sizes, const uint8_t *codes,
                    uint8_t table[256]) {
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
                n -= 4;
                FillFrom(work->literalAfter4, 256, c >> 4, n, literal);
            } else {
                n -= 6;
                FillFrom(work->literalAfter6, 128, c >> 6, n, literal);
            }
            work->literalRestBits[i] = static_cast<uint8_t>(n);
        } else {
            n -= 8;
            FillFrom(work->literalAfter8, 256, c >> 8, n, literal);
            work->literalRestBits[i] = static_cast<uint8_t>(n);
        }
    }
}

}  // namespace tavo
