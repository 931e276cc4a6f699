// What an engine run ends with.  Not part of the stream: the library folds
// these into its own result codes (RESULT_ENGINE_BASE plus the engine's).
#ifndef TAVO_STATUS_H
#define TAVO_STATUS_H

#include <cstdint>

namespace tavo {

enum EngineResult : int32_t {
    ENGINE_OK = 0,
    ENGINE_BAD_DICTIONARY = 1,
    ENGINE_BAD_MODE = 2,
    ENGINE_SHORT_INPUT = 3,
    ENGINE_CORRUPT = 4,
};

}  // namespace tavo

#endif
