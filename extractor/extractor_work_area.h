// Everything the decompressor keeps during one stream, between calls too: the
// engine can stop wherever it needs input or output room and go on from
// here.  The caller hands it in (an extractor object, or the engine area of
// the calling thread's state); the engine allocates nothing, and every
// field is set by ExtractorBegin or at the stream's header before it is read.
#ifndef TAVO_EXTRACTOR_WORK_AREA_H
#define TAVO_EXTRACTOR_WORK_AREA_H

#include <cstdint>

#include <tavo/compress_api.h>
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

// The fast loop copies matches in whole 8-byte words, at least two of them:
// a match of 2 bytes writes 16, that is 14 past its end, and a longer one
// at most 7 past its end.
constexpr uint32_t EXTRACT_COPY_SPARE = 14;

constexpr uint32_t EXTRACT_INPUT_SIZE = 2048;

// The callback driver's first read must deliver more than this many bytes.
constexpr uint32_t EXTRACT_SHORT_INPUT_LIMIT = 4;

// literalByPeek marks codes longer than 8 bits with this value; the literal
// 0xFF itself has a 13-bit code, so it never appears there as a literal.
constexpr uint8_t LITERAL_ESCAPE = 255;

// The fast loop decodes a whole match (length code, extra bits and
// distance code) with one lookup of the 12 bits after its flag whenever
// those codes fit in them, which is most of the time.
constexpr uint32_t FAST_MATCH_PEEK_BITS = 12;
constexpr uint32_t FAST_MATCH_TABLE_SIZE = 1u << FAST_MATCH_PEEK_BITS;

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
    // Stream bits taken from the input but not yet used, next bit in bit 0.
    // Between tokens they are the rest of a partly used byte (0..7 bits);
    // after a call that stopped inside a token, the whole token so far.
    uint64_t bitBuffer;
    uint32_t bitCount;
    // The input the engine runs on in one call: the caller's bytes or the
    // input block.  inputCursor counts the bytes taken into bitBuffer.
    const uint8_t *input;
    uint32_t inputCursor;
    uint32_t inputCount;
    // Used only by the callback driver (EngineExtract).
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
    // The fast loop's merged lookups, one load per code instead of a chain
    // of two or three: see FastLengthEntry and FastDistanceEntry.
    uint32_t fastLengthByPeek[256];
    uint16_t fastDistanceByPeek[256];
    uint32_t fastMatchByPeek12[FAST_MATCH_TABLE_SIZE];
    uint32_t fastLoopEntries;      // calls of the fast loop in this extraction
    uint32_t fastMatchTableBuilt;  // fastMatchByPeek12 holds this stream's table
};

// The sizes the stream's layout fixes.
static_assert(sizeof ExtractorWorkArea::inputBlock == 2048, "one read request");
static_assert(sizeof ExtractorWorkArea::literalAfter6 == 128, "7 look-ahead bits");
static_assert(sizeof ExtractorWorkArea::lengthStarts == 2 * 16, "one start per length code");

// fastLengthByPeek entry, for the look-ahead byte after a match's flag:
// bits 0..3 the bits from the flag to the end of the length code (flag
// included), 4..7 the extra bit count, 8..12 the bits from the flag to the
// end of the extra bits, 16 and up the match length of extra value 0
// (2..264).  The end marker is the one value of code 15 whose length comes
// out above MAX_CODED_LENGTH.
constexpr uint32_t FastLengthEntry(uint32_t codeSize, uint32_t extraBits, uint32_t firstLength) {
    return (1 + codeSize) | (extraBits << 4) | ((1 + codeSize + extraBits) << 8) | (firstLength << 16);
}
// fastDistanceByPeek entry: bits 0..3 the distance code's size, 4 and up the
// distance's high part (0..63).
constexpr uint16_t FastDistanceEntry(uint32_t codeSize, uint32_t high) {
    return static_cast<uint16_t>(codeSize | (high << 4));
}
// fastMatchByPeek12 entry: NO_WHOLE_MATCH when the codes do not fit in the
// 12 bits; otherwise bits 0..3 the bits from the flag to the end of the distance
// code (flag included, 4 to 13), 4..6 the number of low distance bits that
// follow, 7..19 the distance with low bits 0 (1..4033), 20 and up the match
// length (2..264).
constexpr uint32_t NO_WHOLE_MATCH = 0;
constexpr uint32_t FastMatchEntry(uint32_t codeEnd, uint32_t lowBits, uint32_t distanceBase, uint32_t length) {
    return codeEnd | (lowBits << 4) | (distanceBase << 7) | (length << 20);
}

}  // namespace tavo

#endif
