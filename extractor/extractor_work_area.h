// Everything the decompressor keeps during one stream, between calls too: the
// engine can stop wherever it needs input or output room and go on from
// here.  The caller hands it in (an extractor object, or the engine area of
// the calling thread's state); the engine allocates nothing, and every
// field is set by BeginExtraction or at the stream's header before it is read.
#ifndef TAVO_EXTRACTOR_WORK_AREA_H
#define TAVO_EXTRACTOR_WORK_AREA_H

#include <cstdint>

#include "format/stream_format.h"

namespace tavo {

// The output window is 4096 bytes of history, then the bytes produced since
// the last slide.  A symbol is decoded only while windowPos <= 8191, so the
// longest coded match (518 bytes) starting at 8191 writes its last byte at
// index 8191 + 517 = 8708: the window needs 8709 bytes, one more than the
// 8192 + MAX_MATCH_LENGTH that every match the compressor writes fits in.
constexpr uint32_t EXTRACT_HISTORY_SIZE = 4096;
constexpr uint32_t EXTRACT_PIECE_SIZE = 4096;
constexpr uint32_t EXTRACT_WINDOW_LIMIT = EXTRACT_HISTORY_SIZE + EXTRACT_PIECE_SIZE;
constexpr uint32_t EXTRACT_WINDOW_SIZE = EXTRACT_WINDOW_LIMIT - 1 + MAX_CODED_LENGTH;
static_assert(EXTRACT_WINDOW_SIZE == 8709, "room for a 518-byte match at 8191");

// The callback driver asks for input in blocks of this size.
constexpr uint32_t EXTRACT_INPUT_SIZE = 2048;

// Matches are copied in whole 8-byte words, at least two of them
// (match_copy.h), from a windowPos of at most 8191: a match of 2 bytes
// writes 16, that is 14 past its end, and a longer one at most 7 past its
// end.  A group of binary literals stores one 8-byte word from below
// EXTRACT_WINDOW_LIMIT, which stays inside the window.
constexpr uint32_t EXTRACT_COPY_SPARE = 14;

// So a token begun below the window's limit writes at most this many bytes
// from the limit on (the rest of the window and its spare bytes): a decoder
// that stops at some other limit needs this much room past it.
constexpr uint32_t EXTRACT_FAST_OVERRUN = EXTRACT_WINDOW_SIZE + EXTRACT_COPY_SPARE - EXTRACT_WINDOW_LIMIT;
static_assert(EXTRACT_FAST_OVERRUN == 531, "the window's bytes from its limit on");

// Where the engine stands in the stream.
enum ExtractPhase : uint32_t {
    EXTRACT_PHASE_HEADER = 0,  // reading the two header bytes
    EXTRACT_PHASE_BODY = 1,    // decoding tokens
    EXTRACT_PHASE_END = 2,     // the end marker has been read
};

struct ExtractorWorkArea {
    uint32_t phase;
    uint32_t headerCount;  // header bytes taken so far
    uint8_t header[HEADER_SIZE];
    uint32_t literalMode;
    uint32_t windowPos;     // the next byte to decode goes here
    uint32_t deliveredPos;  // window bytes before this have gone to the caller
    uint32_t dictionaryBits;
    // Set by BeginExtraction to FastLoopCanUseBmi2 (fast_expansion.h): the
    // fast loop's copy for the processor.  Either copy gives the same.
    bool fastLoopBmi2;
    // Stream bits taken from the input but not yet used, next bit in bit 0.
    // Between tokens they are the rest of a partly used byte (0..7 bits);
    // after a call that stopped inside a token, the whole token so far.
    uint64_t bitBuffer;
    uint32_t bitCount;
    // The input of the current AdvanceExtraction call, null between calls.
    // inputCursor counts the bytes taken into bitBuffer.
    const uint8_t *input;
    uint32_t inputCursor;
    uint32_t inputCount;
    uint8_t window[EXTRACT_WINDOW_SIZE + EXTRACT_COPY_SPARE];
    // The callback driver's read block; the engine never touches it.  Right
    // after the window, so that the fuzzers' check of the last delivery
    // also sees any write past the window.
    uint8_t inputBlock[EXTRACT_INPUT_SIZE];
};

// The sizes the stream's layout fixes.
static_assert(sizeof ExtractorWorkArea::inputBlock == 2048, "one read request");

}  // namespace tavo

#endif
