// The tracked decoder: one segment of a stream decoded before the bytes
// that precede it are known.
//
// Algorithm.  A segment's matches may copy from up to 4096 bytes before the
// segment's start, bytes that the segment before it has not finished yet.
// So the decoder writes 16-bit entries instead of bytes: 0..255 a byte
// known here, HISTORY_MARKER + j the byte j of the 4096 bytes before the
// start (its history, still unknown).  The entries before the start hold
// those markers (or, where the history is known, its bytes), and a match
// copies entries, so a copy of a copy of a history byte carries its marker
// along whatever the chain.  Markers do not die out on real data (copies
// of copies reach through whole segments), so every entry stays 16 bits
// until the history is known; then one pass turns entries into bytes
// (tracked_resolution.h).  Decoding goes token after token from a token
// start to the first token start at or after the stop bit, to the end
// marker, to a full buffer or to the last bits of the input.
//
// This is a twin of the fast loop (fast_expansion.h), with the same tables
// and the same rules for which tokens count: it is the whole cost of the
// threads' work, so it decodes from one 8-byte load per token or two (two
// ASCII tokens, or a group of up to six binary literals and a match), and
// copies matches 8 entries at a time.  A token other than the end marker
// counts only once the 8 bits after it are in the input, as in the engine
// (extractor_engine.h), so where the input ends both stop at the same
// token.
//
// Cost.  Per token one or two lookups of constant tables; per output byte
// two bytes of buffer, written once and read once by the resolution.
#ifndef TAVO_TRACKED_EXPANSION_H
#define TAVO_TRACKED_EXPANSION_H

#include <cstddef>
#include <cstdint>

#include "format/stream_format.h"

namespace tavo {

// The history's entries come first in a segment's buffer.
constexpr uint32_t TRACKED_HISTORY_SIZE = MAX_DICTIONARY_SIZE;
constexpr uint16_t HISTORY_MARKER = 256;

// Matches are copied 8 entries at a time, so a copy writes up to 7 entries
// past its end, and a group of binary literals writes 6 entries whatever
// its length; those entries lie beyond the output and are written again
// before they are read.  A buffer of `capacity` therefore holds
// TRACKED_HISTORY_SIZE + capacity + TRACKED_SPARE entries.
constexpr uint32_t TRACKED_SPARE = 8;

// A token is decoded only while the output holds at most capacity -
// MAX_CODED_LENGTH entries, so the longest match still fits.
constexpr uint32_t MIN_TRACKED_CAPACITY = 2 * MAX_CODED_LENGTH;

enum class TrackedStop : uint32_t {
    REACHED_STOP,  // endBit is the first token start at or after stopBit
    END_MARKER,    // endBit is the end marker's first bit, which is complete in the input
    FULL,          // the buffer's room ran out: endBit is the next token's start
    INPUT_ENDED,   // the token at endBit is not complete in the input
};

struct TrackedDecode {
    // Set by the caller.  Bits are counted from stream[0], bit 0 first.
    const uint8_t *stream;
    size_t size;
    uint32_t literalMode;
    uint32_t dictionaryBits;
    uint64_t startBit;  // a token's start (or taken as one)
    uint64_t stopBit;   // > startBit
    // TRACKED_HISTORY_SIZE + capacity + TRACKED_SPARE entries; the first
    // TRACKED_HISTORY_SIZE are the history's, set by the caller.
    uint16_t *entries;
    uint32_t capacity;  // at least MIN_TRACKED_CAPACITY
    // Set by RunTrackedDecode.
    uint64_t endBit;
    uint32_t produced;  // output entries, from entries + TRACKED_HISTORY_SIZE
    TrackedStop stop;
};

// Reads only inside stream[0, size) and writes only the entries.
void RunTrackedDecode(TrackedDecode *decode);

}  // namespace tavo

#endif
