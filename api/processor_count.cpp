// The processors the process may run on, for callers that choose their own
// thread counts (the tool's cap and its note, the bindings' threads=0).
#include <tavo/stream.h>
#include "platform/platform.h"

extern "C" TAVO_API int32_t TAVO_CALL tavo_processor_count(void) {
    const uint32_t count = tavo::PlatformProcessorCount();
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
