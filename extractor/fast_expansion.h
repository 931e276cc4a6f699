// The fast expansion loop.
//
// While at least 8 delivered bytes are still unloaded, no code can run out
// of input, so the loop keeps the bits in a 64-bit word refilled 8 bytes at
// a time, decodes with the same lookup tables as the exact path, and copies
// matches 8 bytes at a time where the distance allows.  It stops as soon as
// fewer than 8 bytes are left and hands back a bit reader state that is
// exactly the one the byte-at-a-time reader would have at that point, so
// read requests, write calls and results are the same as without it.
#ifndef TAVO_FAST_EXPANSION_H
#define TAVO_FAST_EXPANSION_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

// Bytes of input the fast loop needs ahead of it: one 8-byte refill.
constexpr uint32_t FAST_INPUT_MARGIN = 8;

// Returns SYMBOL_END when it met the end marker, else 0 (input margin used up).
uint32_t ExpandFast(ExtractorWorkArea *work);

}  // namespace tavo

#endif
