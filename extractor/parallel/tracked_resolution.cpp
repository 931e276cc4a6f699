#include "extractor/parallel/tracked_resolution.h"

#include <cstring>

#include "extractor/parallel/tracked_expansion.h"

namespace tavo {

void ResolveEntries(const uint16_t *entries, size_t count, const uint8_t *history, uint8_t *dst) {
    uint8_t byteOf[HISTORY_MARKER + TRACKED_HISTORY_SIZE];
    for (uint32_t v = 0; v < HISTORY_MARKER; v++) byteOf[v] = static_cast<uint8_t>(v);
    std::memcpy(byteOf + HISTORY_MARKER, history, TRACKED_HISTORY_SIZE);
    for (size_t i = 0; i < count; i++) dst[i] = byteOf[entries[i]];
}

}  // namespace tavo
