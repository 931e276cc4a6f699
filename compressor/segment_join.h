// Joining segment streams: bit strings put together at any bit offset, and
// the token boundaries of a segment's parse read back from its token log.
//
// Algorithm.  Each worker codes one segment of the input from a block
// boundary on (compressor_engine.h, BeginSegment) into a bit string of its own
// and logs its tokens.  The stream coded from the start reaches that
// segment's input somewhere after its first position; it is continued
// token by token until one of its token boundaries is also one of the
// segment's, found by walking the segment's log with a cursor.  From there
// the two parses write the same tokens, so the stream takes the bits of the
// one up to that boundary and the bits of the other from it.
//
// Why this way.  Two greedy parses of the same bytes fall into step within
// a few tokens almost everywhere: where the bytes change, both take the
// same match or literal.  Inside runs and periods they can stay out of step
// (the same matches at other offsets) until the run ends; the continuation
// then simply goes on, past the segment if need be, so the bytes are
// always the sequential stream's and only the time of the segment is lost.
//
// Cost.  Copying bits moves 8 bytes per step; the cursor one log entry per
// token it passes.
#ifndef TAVO_SEGMENT_JOIN_H
#define TAVO_SEGMENT_JOIN_H

#include <cstdint>

namespace tavo {

// Appends bitCount bits of src, from bit srcBit on, to dst at bit dstBit
// (bits are numbered from bit 0 of byte 0 up, as the stream sends them).
// The bits of dst from dstBit on must be 0.  Reads only the bytes of src
// that hold the bits taken; writes only the bytes of dst that hold bits
// dstBit to dstBit + bitCount - 1, which are then as wanted, every bit
// above the last one 0.
void AppendBitString(uint8_t *dst, uint64_t dstBit, const uint8_t *src, uint64_t srcBit, uint64_t bitCount);

// The token boundaries of a logged parse in increasing order: its input
// position and the bit offset of the token that starts there.  The first
// boundary is the parse's start, the last the end of its last logged
// token.
struct TokenBoundaryCursor {
    const uint16_t *log;
    uint32_t count;     // log entries
    uint32_t index;     // entries passed
    uint64_t position;  // the current boundary
    uint64_t bit;
};

TokenBoundaryCursor StartTokenBoundaries(const uint16_t *log, uint32_t count, uint64_t position, uint64_t bit);

// Moves to the first boundary at or past position; false when the log ends
// before one (the cursor then stands at its last boundary).
bool SeekTokenBoundary(TokenBoundaryCursor *cursor, uint64_t position);

}  // namespace tavo

#endif
