// The fast expansion loop.
//
// Algorithm.  While at least 8 delivered bytes are still unloaded, no code
// can run out of input, so the loop keeps the bits in a 64-bit word
// refilled 8 bytes at a time and decodes without asking for input.  A
// match is decoded with one lookup of the 12 bits after its flag whenever
// its length code, extra bits and distance code fit in them (nine matches
// in ten on text), else with one merged lookup for the length and one for
// the distance; a binary literal is its 8 bits, and after a literal the
// next literals are taken from the same word without a refill.  Matches
// are copied in whole 8-byte words, the first two without a test of the
// length; a distance below 8 first lays down 8 bytes one at a time and then
// copies words from a multiple of the distance.  The loop stops as soon as
// fewer than 8 bytes are left and hands back a bit reader state that is
// exactly the one the byte-at-a-time reader would have at that point.
//
// Why this way.  Read requests, write calls and results are the same as
// without the loop: it never reads input, it writes each 4096-byte piece
// at the same symbol as the exact path, and the exact reader takes over for
// the last bytes of every delivery, where only it may ask for more.  What
// the loop saves is the dependent chain of table loads per match and the
// per-byte handling of bits and copies.
//
// Cost.  Tables of 256 + 256 entries built once per call from the exact
// reader's own tables, and the 4096 entries of the whole-match table only
// for a stream whose first delivery fills the input block (or after many
// deliveries): building it costs more than a short stream takes to expand.
// Per symbol one or two lookups and one refill.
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
