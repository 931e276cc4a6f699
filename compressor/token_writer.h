// Token writer: codes the tokens (literals, matches, the end marker) as
// fields of the stream, appends them to the output buffer and cuts the
// stream into the pieces the caller receives.
//
// Algorithm.  The stream is one little-endian bit string: each field goes
// in at the lowest free bit, least significant bit first.  `outputBlock`
// holds the bytes not yet handed over; the byte at `outputCount` is being
// filled and its low `outputBitCount` bits are used, and every byte after
// it is zero.  A field of up to 32 bits is ORed into the byte being filled
// and stored with the bytes after it as one 8-byte word, which that zero
// makes safe.  A literal is one field, its complete code with the flag
// (symbol_code_tables.h); a match is one field too, its flag and length
// code with extra bits, its distance code and the low distance bits joined
// into at most 16 + 8 + 6 bits.  Once 2048 complete bytes wait, they are
// one piece: the engine stops and lets its driver hand the piece over, and
// DropOutputPiece then moves the bytes written past the piece (at most one
// token's worth) to the front of the cleared buffer.
//
// Why this way.  Pieces of exactly 2048 bytes make the sizes of the
// caller's writes a function of the stream alone: 2048, 2048, ..., then
// one last piece of 0 to 2048 bytes (0 when the end marker itself
// completed a piece; 2048 when it left 2047 complete bytes and a partial
// one).  Handing a piece over between tokens instead of inside one lets
// the engine stop there and go on later, and the bytes and the order of
// the reads and writes are the same as those of a writer that hands each
// piece over the moment its 2048th byte is complete: nothing is read
// while a token is written.
//
// Cost.  One OR and one word store per token; the buffer is cleared once
// per piece, not per byte.
#ifndef TAVO_TOKEN_WRITER_H
#define TAVO_TOKEN_WRITER_H

#include <cassert>
#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

// The room a whole-word store needs: fields are added only while fewer
// than 2048 complete bytes wait (outputCount <= 2047), and the word stored
// at outputCount must lie inside outputBlock; that is OUTPUT_BLOCK_SIZE.
// A field of up to 32 bits added to at most 7 used bits completes at most
// 4 bytes, so the byte being filled stays inside the word.
static_assert(OUTPUT_BLOCK_SIZE == OUTPUT_PIECE_SIZE - 1 + OUTPUT_WORD_SIZE, "room for a word store");
static_assert((7 + 32) / 8 < OUTPUT_WORD_SIZE, "a field and the byte being filled fit in one word");

// Appends the bitCount (1..32) low bits of value, bit 0 first.  Fewer than
// 2048 complete bytes may wait: a complete piece is dropped first.
inline void PutBits(CompressorWorkArea *work, uint32_t bitCount, uint32_t value) {
    assert(bitCount >= 1 && bitCount <= 32);
    assert((static_cast<uint64_t>(value) >> bitCount) == 0);
    assert(work->outputCount < OUTPUT_PIECE_SIZE);
    // The byte being filled has zeros above its used bits and every byte
    // after it is zero, so one OR into the first byte and a store of the
    // whole word append the field and keep the zeros behind it.
    uint8_t *at = work->outputBlock + work->outputCount;
    uint64_t bits = at[0] | (static_cast<uint64_t>(value) << work->outputBitCount);
    for (uint32_t k = 0; k < OUTPUT_WORD_SIZE; k++, bits >>= 8) at[k] = static_cast<uint8_t>(bits);
    const uint32_t total = work->outputBitCount + bitCount;
    work->outputCount += total >> 3;
    work->outputBitCount = total & 7;
}

// 2048 complete bytes wait: the first OUTPUT_PIECE_SIZE bytes of
// outputBlock are the next piece of the stream.
inline bool OutputPieceComplete(const CompressorWorkArea *work) {
    return work->outputCount >= OUTPUT_PIECE_SIZE;
}

// Forgets the complete piece (handed over by now) and moves what follows
// it, with the byte being filled, to the front.
void DropOutputPiece(CompressorWorkArea *work);

// A literal: the byte at window offset p.  Returns the token's bit count.
inline uint32_t PutLiteral(CompressorWorkArea *work, uint32_t p) {
    const uint8_t byte = work->window[p];
    PutBits(work, work->symbolCodeSizes[byte], work->symbolCodes[byte]);
    return work->symbolCodeSizes[byte];
}

// A match of `length` bytes at distance offset + 1, whose distance field
// holds it: below SHORT_MATCH_OFFSET_LIMIT for 2 bytes, below the
// dictionary size else.  Returns the token's bit count.
inline uint32_t PutMatch(CompressorWorkArea *work, uint32_t length, uint32_t offset) {
    assert(length >= MIN_MATCH_LENGTH && length <= MAX_MATCH_LENGTH);
    const uint32_t symbol = SymbolOfLength(length);
    const bool isShort = length == MIN_MATCH_LENGTH;
    const uint32_t lowBits = isShort ? SHORT_MATCH_LOW_BITS : work->dictionaryBits;
    const uint32_t lowMask = isShort ? (1u << SHORT_MATCH_LOW_BITS) - 1 : work->distanceLowMask;
    const uint32_t high = offset >> lowBits;
    assert(high < 64);
    const uint32_t lengthBits = work->symbolCodeSizes[symbol];
    const uint32_t codeBits = lengthBits + work->distanceCodeSizes[high];
    const uint32_t value = work->symbolCodes[symbol] | (uint32_t{work->distanceCodes[high]} << lengthBits) |
                           ((offset & lowMask) << codeBits);
    PutBits(work, codeBits + lowBits, value);
    return codeBits + lowBits;
}

// Appends the end marker.  The stream's bytes are then the pieces still
// complete and, after them, LastPieceSize bytes: the partly filled last
// byte goes out with its remaining high bits 0.
void PutEndMarker(CompressorWorkArea *work);

inline uint32_t LastPieceSize(const CompressorWorkArea *work) {
    assert(!OutputPieceComplete(work));
    return work->outputCount + (work->outputBitCount != 0 ? 1 : 0);
}

}  // namespace tavo

#endif
