// Everything the decompressor keeps during one extraction.  The caller hands
// it in (the library uses the engine area of the calling thread's state); the
// engine allocates nothing and sets every field it reads during the call.
#ifndef TAVO_EXTRACTOR_WORK_AREA_H
#define TAVO_EXTRACTOR_WORK_AREA_H

#include <cstdint>

#include "api/compress_api.h"
#include "format/stream_format.h"

namespace tavo {

// The output window is 4096 bytes of history, then the bytes produced since
// the last write.  A symbol is decoded only while windowPos <= 8191, so the
// longest coded match (518 bytes) starting at 8191 writes its last byte at
// index 8191 + 517 = 8708: the window needs 8709 bytes, one more than the
// 8192 + MAX_MATCH_LENGTH that every match the compressor writes fits in.
constexpr uint32_t EXTRACT_HISTORY_SIZE = 4096;
constexpr uint32_t EXTRACT_PIECE_SIZE = 4096;
constexpr uint32_t EXTRACT_WINDOW_LIMIT = EXTRACT_HISTORY_SIZE + EXTRACT_PIECE_SIZE;
constexpr uint32_t EXTRACT_WINDOW_SIZE = EXTRACT_WINDOW_LIMIT - 1 + MAX_CODED_LENGTH;
static_assert(EXTRACT_WINDOW_SIZE == 8709, "room for a 518-byte match at 8191");

// The fast loop copies matches in whole 8-byte words, which may run up to 7
// bytes past the match's end.
constexpr uint32_t EXTRACT_COPY_SPARE = 7;

constexpr uint32_t EXTRACT_INPUT_SIZE = 2048;

// The first read must deliver more than this many bytes.
constexpr uint32_t EXTRACT_SHORT_INPUT_LIMIT = 4;

// literalByPeek marks codes longer than 8 bits with this value; the literal
// 0xFF itself has a 13-bit code, so it never appears there as a literal.
constexpr uint8_t LITERAL_ESCAPE = 255;

struct ExtractorWorkArea {
    uint32_t literalMode;
    uint32_t windowPos;
    uint32_t dictionaryBits;
    uint32_t distanceLowMask;
    uint32_t pendingBits;    // next stream bit in bit 0; 8 + spareBitCount valid bits
    uint32_t spareBitCount;  // 0..7
    uint32_t inputCursor;    // also the size word handed to readInput
    uint32_t inputCount;
    void *callerParam;
    ReadCallback readInput;
    WriteCallback writeOutput;
    uint8_t window[EXTRACT_WINDOW_SIZE + EXTRACT_COPY_SPARE];
    uint8_t inputBlock[EXTRACT_INPUT_SIZE];
    uint8_t distanceByPeek[256];
    uint8_t lengthByPeek[256];
    uint8_t literalByPeek[256];
    uint8_t literalAfter4[256];
    uint8_t literalAfter6[128];
    uint8_t literalAfter8[256];
    uint8_t literalRestBits[256];
    uint8_t distanceCodeSizes[64];
    uint8_t lengthCodeSizes[16];
    uint8_t lengthExtraBits[16];
    uint16_t lengthStarts[16];
};

}  // namespace tavo

#endif
