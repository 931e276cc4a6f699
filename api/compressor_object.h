// The push-mode compressor object: the engine's work area and what the
// stream call needs besides it to hand a piece out in parts; with threads,
// the parallel scheduler in push mode instead of the work area.
#ifndef TAVO_COMPRESSOR_OBJECT_H
#define TAVO_COMPRESSOR_OBJECT_H

#include <cstddef>
#include <cstdint>

#include <tavo/stream.h>
#include "compressor/compressor_work_area.h"

namespace tavo {
struct ParallelPush;
}

struct tavo_compressor {
    tavo::CompressorWorkArea work;
    int32_t literalMode;
    int32_t dictionarySize;
    uint32_t pieceTaken;  // bytes of the waiting output piece already copied out
    // The result every call gives until reset (TAVO_AFTER_END once the
    // stream is complete or has failed), or 0.
    int32_t closed;
    int32_t threads;       // as set: 0 to TAVO_MAX_THREADS
    uint32_t started;      // input or its end has come since create or reset
    int32_t stopReason;    // tavo_compressor_stop_reason
    tavo::ParallelPush *parallel;  // this stream's, with more than one thread
};

namespace tavo {

// TAVO_OK, TAVO_BAD_DICTIONARY (tested first) or TAVO_BAD_MODE.
int32_t CheckStreamParameters(int32_t literalMode, int32_t dictionarySize);

// Allocates and sets up a compressor; the result of tavo_compressor_create.
int32_t CreateCompressor(tavo_compressor **compressor, int32_t literalMode, int32_t dictionarySize);

// A thread count as set (0 to TAVO_MAX_THREADS) as the threads to run: 0
// is every processor the process may use, at most TAVO_MAX_THREADS.
uint32_t ResolveThreads(int32_t threads);

// For tests: the most bytes the stream's scheduler has held, 0 without one.
size_t CompressorParallelPeakBytes(const tavo_compressor *compressor);

}  // namespace tavo

#endif
