// The bit reader and symbol decoding.
//
// pendingBits always holds the next 8 bits of the stream (the look-ahead
// byte) plus spareBitCount (0..7) more above them.  Dropping n <= 8 bits
// therefore loads at most one input byte, and input is read only when a bit
// is actually needed: a stream that ends right after its end marker is
// noticed while the marker's last 8 bits are dropped, which is the one place
// where the end of the input is accepted.
#ifndef TAVO_BIT_READER_H
#define TAVO_BIT_READER_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

constexpr uint32_t SYMBOL_ERROR = 774;  // the input ended inside a code

// Drops n (1..8) bits; returns 1 when the input ended, else 0.
inline int32_t DropBits(ExtractorWorkArea *work, uint32_t n) {
    if (work->spareBitCount >= n) {
        work->spareBitCount -= n;
        work->pendingBits >>= n;
        return 0;
    }
    work->pendingBits >>= work->spareBitCount;
    if (work->inputCursor == work->inputCount) {
        work->inputCursor = EXTRACT_INPUT_SIZE;
        uint32_t got = work->readInput(work->inputBlock,
                                       reinterpret_cast<int32_t *>(&work->inputCursor),
                                       work->callerParam);
        // A callback that claims more than it was asked for cannot make us
        // read past the block.
        work->inputCount = got < EXTRACT_INPUT_SIZE ? got : EXTRACT_INPUT_SIZE;
        if (got == 0) return 1;
        work->inputCursor = 0;
    }
    uint32_t b = work->inputBlock[work->inputCursor++];
    work->pendingBits = ((b << 8) | work->pendingBits) >> (n - work->spareBitCount);
    work->spareBitCount = work->spareBitCount + 8 - n;
    return 0;
}

inline uint32_t PeekByte(const ExtractorWorkArea *work) { return work->pendingBits & 0xFF; }

// Returns a literal (0..255), a match (256..772, length = value - 254),
// SYMBOL_END or SYMBOL_ERROR.
inline uint32_t NextSymbol(ExtractorWorkArea *work) {
    uint32_t flag = work->pendingBits & 1;
    if (DropBits(work, 1)) return SYMBOL_ERROR;

    if (flag) {
        uint32_t k = work->lengthByPeek[PeekByte(work)];
        if (DropBits(work, work->lengthCodeSizes[k])) return SYMBOL_ERROR;
        uint32_t e = work->lengthExtraBits[k];
        if (e == 0) return SYMBOL_FIRST_MATCH + k;
        uint32_t t = work->pendingBits & ((1u << e) - 1);
        if (DropBits(work, e)) {
            // The end marker's last 8 bits need the byte after the stream's
            // last one only as look-ahead: its absence is the normal end.
            return (k == 15 && t == 255) ? SYMBOL_END : SYMBOL_ERROR;
        }
        return SYMBOL_FIRST_MATCH + work->lengthStarts[k] + t;
    }

    if (work->literalMode == LITERAL_BINARY) {
        uint32_t v = PeekByte(work);
        if (DropBits(work, 8)) return SYMBOL_ERROR;
        return v;
    }

    uint32_t p = PeekByte(work);
    uint32_t c;
    if (p != 0) {
        c = work->literalByPeek[p];
        if (c == LITERAL_ESCAPE) {
            if ((p & 0x3F) != 0) {
                if (DropBits(work, 4)) return SYMBOL_ERROR;
                c = work->literalAfter4[PeekByte(work)];
            } else {
                if (DropBits(work, 6)) return SYMBOL_ERROR;
                c = work->literalAfter6[PeekByte(work) & 0x7F];
            }
        }
    } else {
        if (DropBits(work, 8)) return SYMBOL_ERROR;
        c = work->literalAfter8[PeekByte(work)];
    }
    if (DropBits(work, work->literalRestBits[c])) return SYMBOL_ERROR;
    return c;
}

// Returns the distance (1..4096) of a match of the given length, or 0 when
// the input ended.
inline uint32_t NextDistance(ExtractorWorkArea *work, uint32_t length) {
    uint32_t h = work->distanceByPeek[PeekByte(work)];
    if (DropBits(work, work->distanceCodeSizes[h])) return 0;
    uint32_t d;
    if (length == MIN_MATCH_LENGTH) {
        d = (h << SHORT_MATCH_LOW_BITS) | (work->pendingBits & 3);
        if (DropBits(work, SHORT_MATCH_LOW_BITS)) return 0;
    } else {
        d = (h << work->dictionaryBits) | (work->pendingBits & work->distanceLowMask);
        if (DropBits(work, work->dictionaryBits)) return 0;
    }
    return d + 1;
}

}  // namespace tavo

#endif
