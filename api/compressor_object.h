// The push-mode compressor object: the engine's work area and what the
// stream call needs besides it to hand a piece out in parts.
#ifndef TAVO_COMPRESSOR_OBJECT_H
#define TAVO_COMPRESSOR_OBJECT_H

#include <cstdint>

#include <tavo/stream.h>
#include "compressor/compressor_work_area.h"

struct tavo_compressor {
    tavo::CompressorWorkArea work;
    int32_t literalMode;
    int32_t dictionarySize;
    uint32_t pieceTaken;  // bytes of the waiting output piece already copied out
    uint32_t complete;    // TAVO_STREAM_END was returned: only reset helps
};

namespace tavo {

// TAVO_OK, TAVO_BAD_DICTIONARY (tested first) or TAVO_BAD_MODE.
int32_t CheckStreamParameters(int32_t literalMode, int32_t dictionarySize);

// Allocates and sets up a compressor; the result of tavo_compressor_create.
int32_t CreateCompressor(tavo_compressor **compressor, int32_t literalMode, int32_t dictionarySize);

}  // namespace tavo

#endif
