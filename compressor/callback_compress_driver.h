// The compressor engine run between two callbacks.  The other drivers (the
// push-mode stream, the one-shot buffer) run the same loop
// (compression_loop.h) with buffers of the caller's.
#ifndef TAVO_CALLBACK_COMPRESS_DRIVER_H
#define TAVO_CALLBACK_COMPRESS_DRIVER_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "common/status.h"
#include "compressor/compressor_engine.h"

namespace tavo {

// Pulls the whole input through readInput (requests of at most 4096 bytes,
// straight into the window) and pushes one complete stream through
// writeOutput in pieces of 2048 bytes and one last piece of 0..2048 bytes.
// literalMode is LITERAL_BINARY or LITERAL_ASCII, dictionarySize 1024, 2048
// or 4096; both are only read.  Returns DONE, or BAD_DICTIONARY (tested
// first) or BAD_MODE before any callback is called.
//
// The input ends at the first read that returns 0; no call follows it.  A
// read that returns more than it was asked for counts as the number asked
// for.  The stream depends on the input bytes alone: not on how they are
// delivered, nor on what the work area held before (the window is cleared
// at the start).  Any thread; one call per work area at a time; nothing is
// kept after the return.
Status CompressWithCallbacks(ReadCallback readInput, WriteCallback writeOutput, CompressorWorkArea *workArea,
                             void *callerParam, const int32_t *literalMode, const int32_t *dictionarySize,
                             WorkAreaPast past);

}  // namespace tavo

#endif
