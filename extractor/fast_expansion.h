// The fast expansion loop.
//
// Algorithm.  While at least 8 delivered bytes are still unloaded, no code
// can run out of input, so the loop keeps the bits in a 64-bit word
// refilled 8 bytes at a time and decodes without asking for input.  A match
// is decoded with one lookup of the 12 bits after its flag whenever its
// length code, extra bits and distance code fit in them (nine matches in
// ten on text), else with one lookup for the length and one for the
// distance.  In the binary mode every round takes a group of up to six
// literals (possibly none) and then a match: the number of literals is
// where the lowest match flag sits among the places that the flags of six
// literals would take, so no branch guesses a token's type.  In the ASCII
// mode one lookup of the 13 bits from a token's flag on gives a literal or
// a whole match alike, and a literal is written as a match of length 1
// whose byte is stored over its copy, so again no branch guesses the type;
// only matches too long for the lookup take a second decode.  Two such
// tokens fit in one refill.  After eight literals in a row (data with few
// matches) it takes literals one at a time until the next match, where the
// test of the type is rarely guessed wrong.  Matches are copied in whole
// 8-byte words, the first two without a test of the length; a distance
// below 8 first lays down 8 bytes one at a time and then copies words from
// a multiple of the distance.  The loop stops as soon as fewer than 8 bytes
// are left or the window is full, and gives back the whole bytes it loaded
// but did not use, so that the input cursor counts exactly the bytes the
// tokens took, as the token-at-a-time path does.
//
// A refilled word holds 64 bits of the stream, enough for five binary
// literals and a match that the 12-bit lookup decodes whole, so such a
// round needs only the one refill at its start.
//
// Why this way.  Results, read requests and write calls are the same as
// without the loop: it decodes with the same tables as the token decoders,
// stops at the same full window as the token-at-a-time path (a group of
// literals may run a few bytes past the window's limit, as a match does),
// and leaves the last bytes of every input to that path, which alone may
// stop inside a token.  What the loop saves is the dependent chain of table
// loads per match, the per-byte handling of bits and copies, and the wrong
// guesses between literals and matches.
//
// Cost.  The tables are constant data (decode_tables.h): nothing is built
// per stream.  Per round in the binary mode one refill (two for a longer
// match); in the ASCII mode one refill per two tokens and one lookup per
// token.
#ifndef TAVO_FAST_EXPANSION_H
#define TAVO_FAST_EXPANSION_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

// Bytes of input the fast loop needs ahead of it: one 8-byte refill.
constexpr uint32_t FAST_INPUT_MARGIN = 8;

// Decodes from work->input while FAST_INPUT_MARGIN bytes are left there and
// the window is not full.  Returns whether it met the end marker.  With
// work->fastLoopBmi2 set (only where FastLoopCanUseBmi2) the binary mode
// runs a copy of its loop built for BMI2; the results are the same.
bool ExpandFast(ExtractorWorkArea *work);

// The same, with `window` instead of the work area's window: the bytes
// there from window + work->windowPos on are decoded into, the
// EXTRACT_HISTORY_SIZE bytes before that are the stream's last output, and
// the loop stops once windowPos reaches fullPos.  A token begun below
// fullPos may write up to EXTRACT_FAST_OVERRUN bytes past it, so that many
// must be writable there.
bool ExpandFastInto(ExtractorWorkArea *work, uint8_t *window, uint32_t fullPos);

// Whether this build has the BMI2 loop and this processor can run it.
bool FastLoopCanUseBmi2();

}  // namespace tavo

#endif
