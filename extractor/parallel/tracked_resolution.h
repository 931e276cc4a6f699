// Tracked entries (tracked_expansion.h) turned into bytes once the history
// they refer to is known.
//
// Algorithm.  An entry below HISTORY_MARKER is its byte, and HISTORY_MARKER
// + j is byte j of the history: one table of 256 + 4096 bytes, the byte
// values followed by the history, maps every entry to its byte with one
// lookup and no branch.  A segment's final 4096 bytes (what the segment
// after it takes as its history) are the last 4096 entries of its buffer
// with the history entries in front, resolved the same way, so a segment
// that gave fewer than 4096 bytes passes on the end of its own history.
//
// Cost.  The table is made per call (4352 bytes, in the nearest cache);
// then a load and a lookup per byte.
#ifndef TAVO_TRACKED_RESOLUTION_H
#define TAVO_TRACKED_RESOLUTION_H

#include <cstddef>
#include <cstdint>

namespace tavo {

// dst[i] = the byte of entries[i] for i < count, with history the 4096
// bytes before the segment's start.
void ResolveEntries(const uint16_t *entries, size_t count, const uint8_t *history, uint8_t *dst);

}  // namespace tavo

#endif
