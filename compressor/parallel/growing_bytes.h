// A byte buffer that grows by doubling, in the scheduler's lent memory: the
// bits of a segment's string and the stream waiting to go out.  It lives
// here rather than in common/ because only the scheduler allocates; the
// engines below never do.
#ifndef TAVO_GROWING_BYTES_H
#define TAVO_GROWING_BYTES_H

#include <cstddef>
#include <cstdint>

#include "compressor/parallel/parallel_memory.h"

namespace tavo {

struct GrowingBytes {
    uint8_t *data;
    size_t size;
    size_t capacity;
};

// False, with the buffer as it was, when the memory is refused.  The bytes
// past size in a grown buffer are 0.
bool ReserveBytes(const ParallelMemory &memory, GrowingBytes *bytes, size_t wanted);
bool AppendBytes(const ParallelMemory &memory, GrowingBytes *bytes, const uint8_t *source, size_t count);
void FreeBytes(const ParallelMemory &memory, GrowingBytes *bytes);

}  // namespace tavo

#endif
