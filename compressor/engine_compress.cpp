// Placeholder until the compressor engine lands: refuses every call.
#include "compressor/engine_compress.h"

namespace tavo {

int32_t EngineCompress(ReadCallback, WriteCallback, CompressorWorkArea *, void *,
                       const int32_t *, const int32_t *) {
    return ENGINE_BAD_DICTIONARY;
}

}  // namespace tavo
