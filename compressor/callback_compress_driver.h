// The compressor engine: its set-up, and the driver that runs it between
// two callbacks.  Other drivers (the push-mode stream) run the steps of
// compressor_engine.h themselves after SetUpCompressor.
#ifndef TAVO_CALLBACK_COMPRESS_DRIVER_H
#define TAVO_CALLBACK_COMPRESS_DRIVER_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "common/status.h"
#include "compressor/compressor_work_area.h"

namespace tavo {

// Pulls the whole input through readInput (requests of at most 4096 bytes,
// straight into the window) and pushes one complete stream through
// writeOutput in pieces of 2048 bytes and one last piece of 0..2048 bytes.
// literalMode is LITERAL_BINARY or LITERAL_ASCII, dictionarySize 1024, 2048
// or 4096; both are only read.  Returns ENGINE_OK, or ENGINE_BAD_DICTIONARY
// (tested first) or ENGINE_BAD_MODE before any callback is called.
//
// The input ends at the first read that returns 0; no call follows it.  A
// read that returns more than it was asked for counts as the number asked
// for.  The stream depends on the input bytes alone: not on how they are
// delivered, nor on what the work area held before (the window is cleared
// at the start).  Any thread; one call per work area at a time; nothing is
// kept after the return.
// ENGINE_OK for a literal mode and dictionary size that make a stream, else
// ENGINE_BAD_DICTIONARY (tested first) or ENGINE_BAD_MODE.
int32_t CheckCompressorParameters(int32_t literalMode, int32_t dictionarySize);

// Checks the two stream parameters (the dictionary size first), sets up the
// symbol codes and starts a stream (BeginCompression with `past`).
// Returns ENGINE_OK, ENGINE_BAD_DICTIONARY or ENGINE_BAD_MODE; a refused
// call leaves the work area as it was.
int32_t SetUpCompressor(CompressorWorkArea *work, int32_t literalMode, int32_t dictionarySize, WorkAreaPast past);

int32_t EngineCompress(ReadCallback readInput, WriteCallback writeOutput,
                       CompressorWorkArea *workArea, void *callerParam,
                       const int32_t *literalMode, const int32_t *dictionarySize, WorkAreaPast past);

}  // namespace tavo

#endif
