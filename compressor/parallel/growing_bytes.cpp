/*
 * Grows, fills and frees a byte buffer; appending reserves first, so a refused allocation changes
 * nothing.
 */
#include "compressor/parallel/growing_bytes.h"

#include "common/memory_helpers.h"

namespace tavo {

bool ReserveBytes(const ParallelMemory &memory, GrowingBytes *bytes, size_t wanted) {
    if (wanted <= bytes->capacity) return true;
    // An empty buffer asked for 40000 bytes goes from 16384 through 32768 to 65536.
    size_t capacity = bytes->capacity ? bytes->capacity : 16384;
    while (capacity < wanted) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(Allocate(memory, capacity));
    if (!grown) return false;
    if (bytes->size) CopyBytes(grown, bytes->data, bytes->size);
    Release(memory, bytes->data);
    bytes->data = grown;
    bytes->capacity = capacity;
    return true;
}

// The source must not lie inside the buffer, since growing releases the old block before the copy.
bool AppendBytes(const ParallelMemory &memory, GrowingBytes *bytes, const uint8_t *source, size_t count) {
    if (!ReserveBytes(memory, bytes, bytes->size + count)) return false;
    if (count) CopyBytes(bytes->data + bytes->size, source, count);
    bytes->size += count;
    return true;
}

// Leaves an empty buffer that can be filled again.
void FreeBytes(const ParallelMemory &memory, GrowingBytes *bytes) {
    Release(memory, bytes->data);
    *bytes = GrowingBytes{};
}

}  // namespace tavo
