// Everything the compressor keeps during one compression, including where
// it stands, so that it can stop whenever it needs input or output room and
// go on later.  The caller hands it in (the library uses the engine area of
// the calling thread's state, or a stream object's own); the engine
// allocates nothing and calls nothing.
#ifndef TAVO_COMPRESSOR_WORK_AREA_H
#define TAVO_COMPRESSOR_WORK_AREA_H

#include <cstdint>

#include "compressor/compress_window.h"
#include "compressor/match_index.h"
#include "format/stream_format.h"

namespace tavo {

constexpr uint32_t OUTPUT_PIECE_SIZE = 2048;
// Fields go in as whole words of this size while at most 2047 complete bytes
// wait: the word stored at 2047 ends at byte 2054 (see bit_writer.h).
constexpr uint32_t OUTPUT_WORD_SIZE = 8;
constexpr uint32_t OUTPUT_BLOCK_SIZE = OUTPUT_PIECE_SIZE - 1 + OUTPUT_WORD_SIZE;

// Where the engine stands (block_driver.h).
enum CompressPhase : uint32_t {
    PHASE_READ,        // wants input for the current block
    PHASE_CODE,        // codes the current block
    PHASE_PIECE,       // a complete piece of 2048 bytes waits to be handed over
    PHASE_LAST_PIECE,  // the end marker is in: the last piece waits
    PHASE_DONE,        // the whole stream has been handed over
};

struct CompressorWorkArea {
    uint32_t matchOffset;     // distance - 1 of the last match found
    uint32_t outputCount;     // index of the byte being filled in outputBlock
    uint32_t outputBitCount;  // bits of that byte already used, 0..7
    uint32_t dictionaryBits;  // 4, 5 or 6
    uint32_t distanceLowMask;
    uint32_t literalMode;
    uint32_t dictionarySize;
    // Constant tables of the library, shared by every stream of the mode.
    const uint8_t *distanceCodeSizes;  // 64 entries
    const uint8_t *distanceCodes;
    const uint8_t *symbolCodeSizes;  // SYMBOL_COUNT entries, complete code, flag bit included
    const uint16_t *symbolCodes;
    uint32_t phase;          // a CompressPhase
    uint32_t position;       // window offset of the next byte to code
    uint32_t blockGot;       // bytes of input read into the current block
    uint32_t codingEnd;      // positions below it are coded in the current block
    uint32_t blockStage;     // which block: first, second, later (block_driver.cpp)
    uint32_t finalBlock;     // the input has ended: the current block is the last
    uint32_t pendingLength;  // a look-ahead match still to be weighed at position, or 0
    uint32_t streamEnded;    // the end marker is in the output buffer
    uint8_t outputBlock[OUTPUT_BLOCK_SIZE];
    uint8_t window[COMPRESS_WINDOW_SIZE + COMPRESS_WINDOW_SPARE];
    MatchIndex matchIndex;
};

// The sizes the stream's layout fixes.
static_assert(sizeof CompressorWorkArea::outputBlock == 2055, "a piece and room for one word");

}  // namespace tavo

#endif
