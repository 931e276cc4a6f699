// Block driver: reads the input block by block into the sliding window and
// chooses the tokens.
//
// Algorithm.  The window holds MAX_MATCH_LENGTH (516) bytes, then one
// dictionary of history, then a block of 4096 new bytes: the first block
// is read to offset D + 516 (D the dictionary size), every block after a
// slide to the same place.  A block that is not final codes only up to
// E = D + got, so the last 516 bytes read stay uncoded and every match has
// its full look-ahead; the final block codes to the end of the input.
// After each block that is not final, the D + 516 bytes from offset 4096
// move to the window's start, which leaves history of at least D bytes
// behind the next position.  Each block's positions are indexed afresh
// before coding (the match finder's chains, match_index.h), over the range
// the pair index of the straightforward search would cover.
//
// Tokens are chosen greedily with one position of look-ahead for short
// matches: a match of 8 bytes or more is taken at once; a shorter one is
// weighed against the match at the next position, which wins when it is
// longer by 2 or more, or by exactly 1 while the first match lies more
// than 129 bytes back.  A 2-byte match is coded only within 256 bytes,
// the reach of its short distance field.  In the final block a match that
// runs past the input's end is cut to it and coded at once.
//
// Why this way.  The index rebuild per block and the window slide keep all
// positions in 16 bits and need nothing unlinked when the window slides;
// the look-ahead catches the common case of a short match hiding a longer
// one one byte later at the cost of one extra search, and only where it
// can pay.  That search only has to find a longer match
// (FindLongerMatch), which lets it pass over most candidates at once.
//
// Cost.  One FindMatch per token and at most one look-ahead search per
// token shorter than 8 bytes; no search inside a match.  The slide moves
// D + 516 bytes per block.
#ifndef TAVO_BLOCK_DRIVER_H
#define TAVO_BLOCK_DRIVER_H

#include "compressor/compressor_work_area.h"

namespace tavo {

// Writes one whole stream: header, tokens, end marker and last piece.
// The work area's parameters, callbacks and symbol codes must be set up.
// Clears the window first, so that the stream depends on the input alone.
void RunCompression(CompressorWorkArea *work);

}  // namespace tavo

#endif
