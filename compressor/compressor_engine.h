// Compressor engine: takes the input block by block into the sliding window
// and chooses the tokens, which the token writer (token_writer.h) codes.
//
// Algorithm.  The window holds MAX_MATCH_LENGTH (516) bytes, then one
// dictionary of history, then a block of 4096 new bytes: the first block
// is read to offset D + 516 (D the dictionary size), every block after a
// slide to the same place.  A block that is not final codes only up to
// E = D + got, so the last 516 bytes read stay uncoded and every match has
// its full look-ahead; the final block codes to the end of the input.
// After each block that is not final, the D + 516 bytes from offset 4096
// move to the window's start, which leaves history of at least D bytes
// behind the next position; the move waits for the next block's input,
// and when the input ends there instead, the final block (the last 516
// bytes read) is coded where the window stands.  Before a block is coded the match index
// (match_index.h) links its new positions and learns the block's index
// start, below which no candidate lies: the first position for the first
// block, 3580 bytes before it for the second block of the 4096-byte
// dictionary (whose first 516 window bytes hold no input), one dictionary
// before it afterwards.  The index slides with the window.
//
// Tokens are chosen greedily with one position of look-ahead for short
// matches: a match of 8 bytes or more is taken at once; a shorter one is
// weighed against the match at the next position, which wins when it is
// longer by 2 or more, or by exactly 1 while the first match lies more
// than 129 bytes back.  A 2-byte match is coded only within 256 bytes,
// the reach of its short distance field.  In the final block a match that
// runs past the input's end is cut to it and coded at once, or as a
// literal when the cut leaves it 1 byte, or 2 bytes beyond that reach.
//
// Why this way.  The window slide keeps all positions in 16 bits, and the
// index follows it with one pass over its links, each byte linked once;
// the look-ahead catches the common case of a short match hiding a longer
// one one byte later at the cost of one extra search, and only where it
// can pay.  That search only has to find a longer match
// (FindLongerMatch), which lets it pass over most candidates at once.
//
// Pausing.  The engine calls nothing: it says what it needs next and
// stops.  It wants input at one place of its window (exactly the request a
// reading driver makes: the rest of the current block) until the block is
// full or the input has ended; it stops after any token that completes a
// piece of output, until the piece has been handed over; everything it
// needs to go on, down to a look-ahead match still to be weighed, is in
// the work area.  A driver that reads and writes through callbacks makes
// the calls of an engine that calls them itself, in the same order.
//
// Cost.  One FindMatch per token and at most one look-ahead search per
// token shorter than 8 bytes; no search inside a match.  The slide moves
// D + 516 bytes per block, and the index its links and heads.
#ifndef TAVO_COMPRESSOR_ENGINE_H
#define TAVO_COMPRESSOR_ENGINE_H

#include "common/status.h"
#include "compressor/compressor_work_area.h"

namespace tavo {

// Checks the two stream parameters: Status::OK for a literal mode
// (LITERAL_BINARY or LITERAL_ASCII) and a dictionary size (1024, 2048 or
// 4096) that make a stream, else BAD_DICTIONARY (tested first) or BAD_MODE.
Status CheckCompressorParameters(int32_t literalMode, int32_t dictionarySize);

// Checks the parameters as CheckCompressorParameters does, sets up the
// symbol codes and starts a stream (BeginCompression with `past`).
// Returns OK, BAD_DICTIONARY or BAD_MODE; a refused call leaves the work
// area as it was.
Status SetUpCompressor(CompressorWorkArea *work, int32_t literalMode, int32_t dictionarySize, WorkAreaPast past);

// Starts a stream: the header goes into the output buffer and the window
// is cleared, so that the stream depends on the input alone.  The work
// area's parameters and symbol codes must be set up.  On a work area that
// only compressor streams have used (`past`), the match index is renewed
// rather than cleared (RenewMatchIndex).
void BeginCompression(CompressorWorkArea *work, WorkAreaPast past);

// Codes what it can and says what it needs next: NEEDS_INPUT (input at
// CompressionInputAt, at most CompressionInputWanted bytes), OUTPUT_READY
// (room for the piece at CompressionOutputPiece) or DONE (the whole stream
// has been handed over).  No stop may be set (AdvanceSegment).
Status AdvanceCompression(CompressorWorkArea *work);

// Where the next input goes, and how much of it the current block takes
// (1..4096), while the engine needs input.
uint8_t *CompressionInputAt(CompressorWorkArea *work);
uint32_t CompressionInputWanted(const CompressorWorkArea *work);

// The engine's copy of `count` (0..CompressionInputWanted) bytes now at
// CompressionInputAt; 0 ends the input.
void DeliverCompressionInput(CompressorWorkArea *work, uint32_t count);

// The piece waiting to be handed over, while the engine needs output room:
// 2048 bytes, or the last piece of 0 to 2048.  TakeCompressionOutput says
// the whole piece has been handed over.
const uint8_t *CompressionOutputPiece(const CompressorWorkArea *work);
uint32_t CompressionOutputSize(const CompressorWorkArea *work);
void TakeCompressionOutput(CompressorWorkArea *work);

// Segments, for the parallel path alone.  The parse is a function of the input and the position: the
// block boundaries lie at fixed input positions, and from the block
// FirstSegmentBlock on, the window at a block's start, down to what a final
// block sees past the input, is made of the input before the block alone.
// So a stream can be started at such a block (BeginSegment) on a second
// work area, and from the first token boundary that it shares with the
// stream coded from the start, both write the same tokens.
//
// Block b's coding starts at input position b * 4096 - 516 (the previous
// block's coding end); BeginSegment starts there, with no header: the
// engine then wants block b's input, as after the slide that ends block
// b - 1.  history is the SegmentHistorySize(D) input bytes before block b.
// SetUpCompressor comes first (parameters and codes); blockIndex is
// FirstSegmentBlock(D) or later.
uint64_t FirstSegmentBlock(uint32_t dictionarySize);
uint32_t SegmentHistorySize(uint32_t dictionarySize);
void BeginSegment(CompressorWorkArea *work, const uint8_t *history, uint64_t blockIndex);

// Stops the engine (SEGMENT_STOP from AdvanceSegment) at the first token
// boundary at or past the input position `position`, NO_STOP_POSITION for
// none; on a stopped engine a stop past CompressionPosition lets it go on.
// A stop changes no token: the engine goes on from the boundary as if it
// had not stopped.
void SetCompressionStop(CompressorWorkArea *work, uint64_t position);

// AdvanceCompression for an engine that may have a stop: it also returns
// SEGMENT_STOP, at the stop's token boundary.
Status AdvanceSegment(CompressorWorkArea *work);

// The input position of the next token (a token boundary while stopped).
uint64_t CompressionPosition(const CompressorWorkArea *work);

// The bits written so far: pieces handed over, then those waiting; after
// DONE the stream's exact bit count (header included, padding not).
uint64_t CompressionBitCount(const CompressorWorkArea *work);

// While stopped: the bytes written and not handed over, the last one
// partly filled unless CompressionBitCount is a multiple of 8 (its unused
// bits 0).  They stay, and more follow when the engine goes on.
const uint8_t *CompressionPendingOutput(const CompressorWorkArea *work);
uint32_t CompressionPendingSize(const CompressorWorkArea *work);

// From now on each token coded is appended to log (up to capacity
// entries) as (input bytes << TOKEN_LOG_BIT_FIELD) | bit count.
void SetTokenLog(CompressorWorkArea *work, uint16_t *log, uint32_t capacity);
uint32_t TokenLogCount(const CompressorWorkArea *work);

}  // namespace tavo

#endif
