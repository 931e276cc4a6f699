/*
 * Validates the caller's mode and dictionary size, fills the work area from them, then hands it to
 * RunCompression. Both checks come before the first write, so a refused call leaves the work area
 * untouched. The flag bit is merged into each symbol's code up front, so coding need not add it
 * per token.
 */
#include "compressor/engine_compress.h"

#include "compressor/block_driver.h"
#include "format/code_tables.h"

namespace tavo {

namespace {

// The complete code of every symbol: flag bit, then the literal field, or
// the length code with its extra bits.
void BuildSymbolCodes(CompressorWorkArea *work, uint32_t literalMode) {
    for (uint32_t b = 0; b < 256; b++) {
        if (literalMode == LITERAL_BINARY) {
            work->symbolCodeSizes[b] = 9;
            // Bit 0 stays clear to mark a literal: byte 65 becomes the 9-bit code 130.
            work->symbolCodes[b] = static_cast<uint16_t>(b << 1);
        } else {
            work->symbolCodeSizes[b] = static_cast<uint8_t>(AsciiCodeSizes[b] + 1);
            work->symbolCodes[b] = static_cast<uint16_t>(AsciiCodes[b] << 1);
        }
    }
    uint32_t symbol = SYMBOL_FIRST_MATCH;
    for (uint32_t k = 0; k < 16; k++) {
        const uint32_t codeSize = LengthCodeSizes[k];
        // Each extra-bits value gets its own symbol, so a length code with 2 extra bits fills four
        // consecutive entries.
        for (uint32_t x = 0; x < (1u << LengthExtraBits[k]); x++) {
            work->symbolCodeSizes[symbol] = static_cast<uint8_t>(1 + codeSize + LengthExtraBits[k]);
            // Bit 0 set marks a match; after a 3-bit length code, x starts at bit 4.
            work->symbolCodes[symbol] =
                static_cast<uint16_t>(1 | (LengthCodes[k] << 1) | (x << (1 + codeSize)));
            symbol++;
        }
    }
}

}  // namespace

int32_t EngineCompress(ReadCallback readInput, WriteCallback writeOutput,
                       CompressorWorkArea *workArea, void *callerParam,
                       const int32_t *literalMode, const int32_t *dictionarySize) {
    CompressorWorkArea *work = workArea;
    const int32_t mode = *literalMode;
    const int32_t size = *dictionarySize;

    uint32_t dictionaryBits;
    // Tested before the mode, so when both are bad the caller gets ENGINE_BAD_DICTIONARY.
    switch (size) {
        case 1024: dictionaryBits = 4; break;
        case 2048: dictionaryBits = 5; break;
        case 4096: dictionaryBits = 6; break;
        default: return ENGINE_BAD_DICTIONARY;
    }
    if (mode != static_cast<int32_t>(LITERAL_BINARY) && mode != static_cast<int32_t>(LITERAL_ASCII))
        return ENGINE_BAD_MODE;

    work->readInput = readInput;
    work->writeOutput = writeOutput;
    work->callerParam = callerParam;
    work->literalMode = static_cast<uint32_t>(mode);
    work->dictionarySize = static_cast<uint32_t>(size);
    work->dictionaryBits = dictionaryBits;
    // For 4096, 6 bits give the mask 63.
    work->distanceLowMask = (1u << dictionaryBits) - 1;

    BuildSymbolCodes(work, work->literalMode);
    for (uint32_t h = 0; h < 64; h++) {
        work->distanceCodes[h] = DistanceCodes[h];
        work->distanceCodeSizes[h] = DistanceCodeSizes[h];
    }

    RunCompression(work);
    return ENGINE_OK;
}

}  // namespace tavo
