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
// fewer than 8 bytes are left or the window is full, and gives back the
// whole bytes it loaded but did not use, so that the input cursor counts
// exactly the bytes the tokens took, as the token-at-a-time path does.
//
// Why this way.  Results, read requests and write calls are the same as
// without the loop: it decodes with the same token decoders, stops at the
// same full window as the token-at-a-time path, and leaves the last bytes
// of every input to that path, which alone may stop inside a token.  What
// the loop saves is the dependent chain of table loads per match and the
// per-byte handling of bits and copies.
//
// Cost.  Tables of 256 + 256 entries built once per stream from the peek
// tables, and the 4096 entries of the whole-match table only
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

// Decodes from work->input while FAST_INPUT_MARGIN bytes are left there and
// the window is not full.  Returns SYMBOL_END when it met the end marker,
// else 0.
uint32_t ExpandFast(ExtractorWorkArea *work);

}  // namespace tavo

#endif
