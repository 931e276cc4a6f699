// The two memory helpers both engines use.  CopyBytes goes strictly from the
// first byte to the last, so it may move a range toward the start of the same
// array even when the ranges overlap: the window slides rely on that order.
#ifndef TAVO_MEMORY_HELPERS_H
#define TAVO_MEMORY_HELPERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavo {

inline void CopyBytes(uint8_t *destination, const uint8_t *source, size_t count) {
    // memmove gives the ascending-copy result for every destination below source.
    std::memmove(destination, source, count);
}

inline void FillBytes(uint8_t *destination, uint8_t value, size_t count) {
    std::memset(destination, value, count);
}

}  // namespace tavo

#endif
