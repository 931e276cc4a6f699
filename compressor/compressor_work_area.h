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
// wait: the word stored at 2047 ends at byte 2054 (see token_writer.h).
constexpr uint32_t OUTPUT_WORD_SIZE = 8;
constexpr uint32_t OUTPUT_BLOCK_SIZE = OUTPUT_PIECE_SIZE - 1 + OUTPUT_WORD_SIZE;

// Where the engine stands (compressor_engine.h).
enum CompressPhase : uint32_t {
    PHASE_READ,        // wants input for the current block
    PHASE_CODE,        // codes the current block
    PHASE_PIECE,       // a complete piece of 2048 bytes waits to be handed over
    PHASE_LAST_PIECE,  // the end marker is in: the last piece waits
    PHASE_DONE,        // the whole stream has been handed over
    PHASE_STOPPED,     // at a token boundary at or past stopPosition
};

// No stop: a position no input reaches.
constexpr uint64_t NO_STOP_POSITION = ~uint64_t{0};

// One token of a token log: the input bytes it covers (1..MAX_MATCH_LENGTH)
// above its bit count (1..30, so 5 bits).
constexpr uint32_t TOKEN_LOG_BIT_FIELD = 5;
static_assert((MAX_MATCH_LENGTH << TOKEN_LOG_BIT_FIELD) + 31 <= 0xFFFF, "a token in 16 bits");

struct CompressorWorkArea {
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
    uint32_t blockStage;     // which block: first, second, later (compressor_engine.cpp)
    uint32_t finalBlock;     // the input has ended: the current block is the last
    uint32_t pendingLength;  // a look-ahead match still to be weighed at position, or 0
    uint32_t pendingOffset;  // its distance - 1
    uint32_t streamEnded;    // the end marker is in the output buffer
    uint32_t slidePending;   // the block before is coded, the window not yet slid
    // Input position of the window's block start (offset D + 516) is
    // blocksSlid * COMPRESS_BLOCK_SIZE: the blocks before the current one.
    uint64_t blocksSlid;
    uint64_t piecesTaken;    // complete pieces handed over
    uint64_t stopPosition;   // input position to stop at (compressor_engine.h)
    uint16_t *tokenLog;      // the caller's log of the tokens coded, or null
    uint32_t tokenLogCapacity;
    uint32_t tokenLogCount;
    uint8_t outputBlock[OUTPUT_BLOCK_SIZE];
    uint8_t window[COMPRESS_WINDOW_SIZE + COMPRESS_WINDOW_SPARE];
    MatchIndex matchIndex;
};

// What a work area holds when a stream starts in it.  The stream is the
// same either way; only the set-up differs.
enum class WorkAreaPast {
    UNKNOWN,     // anything: fresh memory, another engine's state, garbage
    COMPRESSOR,  // what the streams begun in it with SetUpCompressor or
                 // BeginCompression left, in whatever state they stopped
};

// The sizes the stream's layout fixes.
static_assert(sizeof CompressorWorkArea::outputBlock == 2055, "a piece and room for one word");

}  // namespace tavo

#endif
