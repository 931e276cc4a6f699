// Bit writer: appends the fields of the stream to the output buffer and
// hands the stream to the caller in pieces.
//
// Algorithm.  The stream is one little-endian bit string: each field goes
// in at the lowest free bit, least significant bit first.  `outputBlock`
// holds the bytes not yet handed over; the byte at `outputCount` is being
// filled and its low `outputBitCount` bits are used, and every byte after
// it is zero.  A field of up to 8 bits is ORed into the byte being filled
// and its overflow is stored into the next byte, which that zero makes
// safe; a field of 9 to 16 bits is two such steps.  As soon as 2048
// complete bytes wait, they go out as one piece and the byte being filled
// moves to the front of the cleared buffer.
//
// The block driver joins the fields of one token (at most 30 bits) and
// appends them with PutField: away from a piece's end, one OR into the
// byte being filled and one store of a whole 8-byte word, which completes
// at most 4 bytes and so never a piece; within the last 8 bytes of a
// piece, the steps of PutBits, so that the piece goes out exactly when
// its 2048th byte is complete.  The bytes, the pieces and the moments of
// the writes are those of PutBits.
//
// Why this way.  Pieces of exactly 2048 bytes, flushed the moment they are
// complete, make the sizes of the caller's writes a function of the stream
// alone: 2048, 2048, ..., then one last piece of 0 to 2048 bytes (0 when
// the end marker itself completed a piece; 2048 when it left 2047 complete
// bytes and a partial one).
//
// Cost.  One or two byte stores per field and one compare, or one word
// store per token; the buffer is cleared once per piece, not per byte.
#ifndef TAVO_BIT_WRITER_H
#define TAVO_BIT_WRITER_H

#include <cassert>
#include <cstdint>

#include "compressor/compressor_work_area.h"

namespace tavo {

// Hands the first 2048 bytes of outputBlock to writeOutput and moves the
// byte being filled to the front.  Called only by PutBits.
void FlushOutput(CompressorWorkArea *work);

// Appends the end marker and hands over everything that is left, the
// partly filled last byte included, in one last call that is made even
// when it carries 0 bytes.  Called once per stream.
void FinishStream(CompressorWorkArea *work);

namespace bit_writer_detail {

// One field of 1 to 8 bits (value may carry higher bits; they are masked).
inline void AppendByteField(CompressorWorkArea *work, uint32_t bitCount, uint32_t value) {
    const uint32_t used = work->outputBitCount;
    work->outputBlock[work->outputCount] =
        static_cast<uint8_t>(work->outputBlock[work->outputCount] | ((value << used) & 0xFF));
    const uint32_t total = used + bitCount;
    if (total > 8) {
        work->outputCount++;
        work->outputBlock[work->outputCount] = static_cast<uint8_t>((value >> (8 - used)) & 0xFF);
        work->outputBitCount = total - 8;
    } else {
        work->outputBitCount = total & 7;
        if (work->outputBitCount == 0) work->outputCount++;
    }
    if (work->outputCount >= OUTPUT_PIECE_SIZE) FlushOutput(work);
}

}  // namespace bit_writer_detail

// Appends the bitCount (1..16) low bits of value, bit 0 first.  The 8-bit
// half of a longer field may complete a piece and flush it before the rest
// goes in.
inline void PutBits(CompressorWorkArea *work, uint32_t bitCount, uint32_t value) {
    assert(bitCount >= 1 && bitCount <= 16);
    assert((value >> bitCount) == 0);
    if (bitCount > 8) {
        bit_writer_detail::AppendByteField(work, 8, value);
        bitCount -= 8;
        value >>= 8;
    }
    bit_writer_detail::AppendByteField(work, bitCount, value);
}

// The room a whole-word store needs: 8 bytes from outputCount must lie
// inside the 2050 bytes of outputBlock, so outputCount is at most 2042;
// a field of up to 32 bits added to at most 7 used bits completes at most
// 4 bytes, so such a store never brings outputCount to 2048.
constexpr uint32_t WORD_STORE_SIZE = 8;
constexpr uint32_t WORD_STORE_LIMIT = OUTPUT_BLOCK_SIZE - WORD_STORE_SIZE;
static_assert(WORD_STORE_LIMIT + (7 + 32) / 8 < OUTPUT_PIECE_SIZE, "a word store never completes a piece");

// Appends the bitCount (1..32) low bits of value, bit 0 first: the same
// bits as PutBits with the field cut into pieces of 16 and less, in one
// step.  Near the end of a piece it takes those steps, so that the piece
// goes out as soon as its 2048 bytes are complete.
inline void PutField(CompressorWorkArea *work, uint32_t bitCount, uint32_t value) {
    assert(bitCount >= 1 && bitCount <= 32);
    assert((static_cast<uint64_t>(value) >> bitCount) == 0);
    if (work->outputCount <= WORD_STORE_LIMIT) {
        // The byte being filled has zeros above its used bits and every byte
        // after it is zero, so one OR into the first byte and a store of
        // the whole word append the field and keep the zeros behind it.
        uint8_t *at = work->outputBlock + work->outputCount;
        uint64_t bits = at[0] | (static_cast<uint64_t>(value) << work->outputBitCount);
        for (uint32_t k = 0; k < WORD_STORE_SIZE; k++, bits >>= 8) at[k] = static_cast<uint8_t>(bits);
        const uint32_t total = work->outputBitCount + bitCount;
        work->outputCount += total >> 3;
        work->outputBitCount = total & 7;
        return;
    }
    while (bitCount > 16) {
        PutBits(work, 16, value & 0xFFFF);
        value >>= 16;
        bitCount -= 16;
    }
    PutBits(work, bitCount, value);
}

}  // namespace tavo

#endif
