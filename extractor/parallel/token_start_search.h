// The search for a likely token start near a bit that may be inside a
// token.
//
// Algorithm.  The three codes are complete prefix codes, so a decoder
// started at any bit decodes some sequence of tokens, and its only state is
// the header's literal mode and dictionary code: two decoders that once
// reach the same bit as a token's first decode the same tokens from there
// on.  A search starts a margin before the bit it is after, steps over
// tokens by their lengths alone (nothing is written) and stops at the first
// token start at or after that bit.  A start that was wrong falls into step
// with the true tokens within a few thousand bits on real data, so with a
// margin of that size the start found is nearly always a true one; whether
// it is, is settled later by the segment before, whose true decode must end
// on the same bit.
//
// Cost.  One or two table lookups and an 8-byte load per token; an end
// marker met on the way is stepped over like any token, since a wrong start
// may decode one.
#ifndef TAVO_TOKEN_START_SEARCH_H
#define TAVO_TOKEN_START_SEARCH_H

#include <cstddef>
#include <cstdint>

namespace tavo {

// The stream bytes before a segment's start that its search steps through.
constexpr uint64_t START_SEARCH_MARGIN_BITS = 4096 * 8;

// Steps from fromBit over whole tokens in stream[0, size) (bits counted from
// stream[0], bit 0 first) to the first token start at or after targetBit,
// and stores it in *found.  False when a token would run past the stream's
// last bit first.  fromBit <= targetBit.  Reads only inside stream[0, size).
bool FindTokenStart(const uint8_t *stream, size_t size, uint32_t literalMode, uint32_t dictionaryBits,
                    uint64_t fromBit, uint64_t targetBit, uint64_t *found);

}  // namespace tavo

#endif
