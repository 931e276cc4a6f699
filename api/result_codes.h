// How an engine's outcome becomes a library result.
#ifndef TAVO_RESULT_CODES_H
#define TAVO_RESULT_CODES_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "common/status.h"
#include "format/stream_format.h"

namespace tavo {

inline int32_t FoldEngineResult(int32_t engineResult) {
    return engineResult == ENGINE_OK ? RESULT_OK : RESULT_ENGINE_BASE + engineResult;
}

// The library's own compressing operations write this kind of stream.
constexpr int32_t LIBRARY_LITERAL_MODE = LITERAL_BINARY;
constexpr int32_t LIBRARY_DICTIONARY_SIZE = 4096;

}  // namespace tavo

#endif
