// One-shot compression of a buffer in memory, for tavo_compress and the
// internal ParallelCompress alike.
#ifndef TAVO_BUFFER_COMPRESS_H
#define TAVO_BUFFER_COMPRESS_H

#include <cstddef>
#include <cstdint>

namespace tavo {

// The parameters are checked by the caller; threads is 1 to
// TAVO_MAX_THREADS, segmentSize 0 for one chosen from the input's size.
// Returns TAVO_OK, TAVO_NO_MEMORY or TAVO_DST_TOO_SMALL (dst then holds no
// usable stream, *dstSize is 0).
int32_t CompressBuffer(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                       int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize);

}  // namespace tavo

#endif
