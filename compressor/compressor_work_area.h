// Everything the compressor keeps during one compression.  The caller hands
// it in (the library uses the engine area of the calling thread's state); the
// engine allocates nothing.
#ifndef TAVO_COMPRESSOR_WORK_AREA_H
#define TAVO_COMPRESSOR_WORK_AREA_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "compressor/compress_window.h"
#include "compressor/match_index.h"
#include "format/stream_format.h"

namespace tavo {

constexpr uint32_t OUTPUT_PIECE_SIZE = 2048;
// The piece plus the byte being filled and the zero byte a spilling field
// is stored into.
constexpr uint32_t OUTPUT_BLOCK_SIZE = OUTPUT_PIECE_SIZE + 2;

struct CompressorWorkArea {
    uint32_t matchOffset;     // distance - 1 of the last match found
    uint32_t outputCount;     // index of the byte being filled in outputBlock
    uint32_t outputBitCount;  // bits of that byte already used, 0..7
    uint32_t dictionaryBits;  // 4, 5 or 6
    uint32_t distanceLowMask;
    uint32_t literalMode;
    uint32_t dictionarySize;
    uint8_t distanceCodeSizes[64];
    uint8_t distanceCodes[64];
    uint8_t symbolCodeSizes[SYMBOL_COUNT];  // complete code, flag bit included
    uint16_t symbolCodes[SYMBOL_COUNT];
    void *callerParam;
    ReadCallback readInput;
    WriteCallback writeOutput;
    uint8_t outputBlock[OUTPUT_BLOCK_SIZE];
    uint8_t window[COMPRESS_WINDOW_SIZE + COMPRESS_WINDOW_SPARE];
    MatchIndex matchIndex;
};

// The sizes the stream's layout fixes.
static_assert(sizeof CompressorWorkArea::symbolCodes == 2 * 774, "one code per symbol");
static_assert(sizeof CompressorWorkArea::outputBlock == 2050, "a piece and the byte being filled");

}  // namespace tavo

#endif
