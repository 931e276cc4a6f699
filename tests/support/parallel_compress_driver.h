// The parallel compressor's scheduler (compressor/parallel/) behind a
// one-shot call with a segment-size knob and behind read and write
// callbacks, for the tests, the fuzzer and the stress test: they reach
// segment sizes that the library's own paths (the push object,
// api/parallel_push) never choose.
#ifndef TAVO_PARALLEL_COMPRESS_DRIVER_H
#define TAVO_PARALLEL_COMPRESS_DRIVER_H

#include <cstddef>
#include <cstdint>

namespace tavo {

// Compresses src into dst (dstCapacity bytes; tavo_compress_bound(srcSize)
// suffices) with `threads` workers (1 to TAVO_MAX_THREADS) and segments of
// segmentSize bytes, rounded down to whole blocks of 4096 and at least two
// blocks (0: chosen from the input's size and the thread count).  The
// stream is the one of a single compressor for the same input and header,
// for every thread count and segment size.  Stores its size in *dstSize.
// Returns TAVO_OK, TAVO_BAD_DICTIONARY, TAVO_BAD_MODE, TAVO_BAD_ARGUMENT
// (threads), TAVO_NO_MEMORY or TAVO_DST_TOO_SMALL (dst then holds no
// usable stream).  Any thread may call it; it calls nothing of the caller's.
int32_t ParallelCompress(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                         int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize);

// The input and output of ParallelCompressStream.  read stores up to
// capacity bytes at buffer and returns their number, 0 at the end of the
// input (it is not called again then); write takes count bytes of the
// stream and returns false to stop the compression.  Both are called on
// the calling thread, read in the input's order and write in the stream's.
using ParallelRead = size_t (*)(void *param, uint8_t *buffer, size_t capacity);
using ParallelWrite = bool (*)(void *param, const uint8_t *bytes, size_t count);

// ParallelCompressStream's result when write returned false.
constexpr int32_t PARALLEL_WRITE_REFUSED = -1;

// Compresses all that read delivers into one stream handed to write, the
// stream of a single compressor for the same input and header, with
// `threads` workers and segments of segmentSize bytes (rounded down to
// whole blocks, at least 2; 0 for 256 KiB).  The memory held is bounded by
// the thread count and the segment size, whatever the input's size: about
// 3 segments of input and of work per thread (a long run or period, where
// the parses meet late, costs time, not memory).  Returns TAVO_OK,
// TAVO_BAD_DICTIONARY, TAVO_BAD_MODE, TAVO_BAD_ARGUMENT, TAVO_NO_MEMORY or
// PARALLEL_WRITE_REFUSED; after a failure the stream written is not usable.
int32_t ParallelCompressStream(ParallelRead read, ParallelWrite write, void *param, int32_t literalMode,
                               int32_t dictionarySize, uint32_t threads, size_t segmentSize);

}  // namespace tavo

#endif
