// Everything the compressor keeps during one compression, including where
// it stands, so that it can stop whenever it needs input or output room and
// go on later.  The caller hands it in (the library uses the engine area of
// the calling thread's state, or a stream object's own); the engine
// allocates nothing and calls nothing.
#ifndef TAVO_COMPRESSOR_WORK_AREA_H
#define TAVO_COMPRESSOR_WORK_AREA_H

#include <cstdint>

#include "format/stream_format.h"

namespace tavo {

constexpr uint32_t COMPRESS_BLOCK_SIZE = 4096;
constexpr uint32_t OUTPUT_PIECE_SIZE = 2048;
// Fields go in as whole words of this size while at most 2047 complete bytes
// wait: the word stored at 2047 ends at byte 2054 (see bit_writer.h).
constexpr uint32_t OUTPUT_WORD_SIZE = 8;
constexpr uint32_t OUTPUT_BLOCK_SIZE = OUTPUT_PIECE_SIZE - 1 + OUTPUT_WORD_SIZE;

// MAX_MATCH_LENGTH bytes of look-ahead, then the largest dictionary of
// history and one block of new input.
constexpr uint32_t COMPRESS_WINDOW_SIZE = MAX_MATCH_LENGTH + MAX_DICTIONARY_SIZE + COMPRESS_BLOCK_SIZE;
static_assert(COMPRESS_WINDOW_SIZE == 8708, "window layout");

// Reads past the window's end, always zero: a search at the last position of
// a full final block compares up to MAX_MATCH_LENGTH - 1 bytes beyond it, and
// the pair index takes the second byte of its last pair from one past it.
// The match finder compares whole 8-byte words: the word that holds byte
// 515 of a comparison covers bytes 512 to 519, so it reads 4 bytes further.
// The bytes are cleared with the window at the start of every compression;
// input never reaches them, since a block's reads end at the window's last
// byte.
constexpr uint32_t COMPARE_WORD_SIZE = 8;
constexpr uint32_t COMPARE_WORD_OVERRUN =
    (MAX_MATCH_LENGTH + COMPARE_WORD_SIZE - 1) / COMPARE_WORD_SIZE * COMPARE_WORD_SIZE - MAX_MATCH_LENGTH;
static_assert(COMPARE_WORD_OVERRUN == 4, "516 rounded up to whole words");
constexpr uint32_t COMPRESS_WINDOW_SPARE = MAX_MATCH_LENGTH + COMPARE_WORD_OVERRUN;

constexpr uint32_t PAIR_HASH_COUNT = 2304;  // hashes 0..2295 occur

// The finer index of the match finder keys offsets by a hash of their
// first 4 bytes.
constexpr uint32_t QUAD_HASH_BITS = 12;
constexpr uint32_t QUAD_HASH_COUNT = 1u << QUAD_HASH_BITS;

// Ends a chain: no window offset comes near it.
constexpr uint16_t NO_OFFSET = 0xFFFF;
static_assert(COMPRESS_WINDOW_SIZE < NO_OFFSET, "chain links are window offsets");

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
    uint8_t distanceCodeSizes[64];
    uint8_t distanceCodes[64];
    uint8_t symbolCodeSizes[SYMBOL_COUNT];  // complete code, flag bit included
    uint16_t symbolCodes[SYMBOL_COUNT];
    uint32_t phase;          // a CompressPhase
    uint32_t position;       // window offset of the next byte to code
    uint32_t blockGot;       // bytes of input read into the current block
    uint32_t codingEnd;      // positions below it are coded in the current block
    uint32_t blockStage;     // which block: first, second, later (block_driver.cpp)
    uint32_t finalBlock;     // the input has ended: the current block is the last
    uint32_t pendingLength;  // a look-ahead match still to be weighed at position, or 0
    uint32_t streamEnded;    // the end marker is in the output buffer
    int16_t borderTable[MAX_CODED_LENGTH];
    uint16_t pairBuckets[PAIR_HASH_COUNT];
    uint8_t outputBlock[OUTPUT_BLOCK_SIZE];
    uint8_t window[COMPRESS_WINDOW_SIZE + COMPRESS_WINDOW_SPARE];
    uint16_t pairPositions[COMPRESS_WINDOW_SIZE];
    // The match finder's index (see match_finder.h), over the same offsets
    // as the pair index: chains of the offsets whose first 2, 3 or 4 bytes
    // have the same hash (pair, triple and quad chains), each offset linked
    // to the one before it and, for quads, to the one after it (the last
    // of a chain to none: no walk goes past it); per hash the last offset
    // linked so far and, for quads, the farthest one still in reach.
    uint16_t pairPrevious[COMPRESS_WINDOW_SIZE];
    uint16_t triplePrevious[COMPRESS_WINDOW_SIZE];
    uint16_t quadPrevious[COMPRESS_WINDOW_SIZE];
    uint16_t quadNext[COMPRESS_WINDOW_SIZE];
    uint16_t pairLast[QUAD_HASH_COUNT];
    uint16_t tripleLast[QUAD_HASH_COUNT];
    uint16_t quadLast[QUAD_HASH_COUNT];
    uint16_t quadFarthest[QUAD_HASH_COUNT];
};

// The sizes the stream's layout fixes.
static_assert(sizeof CompressorWorkArea::symbolCodes == 2 * 774, "one code per symbol");
static_assert(sizeof CompressorWorkArea::borderTable == 2 * 518, "border table");
static_assert(sizeof CompressorWorkArea::pairBuckets == 2 * 2304, "one bucket per pair hash");
static_assert(sizeof CompressorWorkArea::outputBlock == 2055, "a piece and room for one word");
static_assert(sizeof CompressorWorkArea::pairPositions == 2 * 8708, "one entry per window offset");

}  // namespace tavo

#endif
