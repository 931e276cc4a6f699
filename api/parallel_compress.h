// One stream compressed by several threads, byte for byte the stream of one.
//
// The input is cut into segments of whole blocks; each segment is coded by
// a worker of its own from its first block boundary on (block_driver.h,
// BeginSegment), and the stream coded from the start is continued past each
// segment's end until it shares a token boundary with the next segment's
// parse, from where that parse's bits are taken (segment_join.h).  Work
// goes in waves of a few segments per thread: the segments of a wave are
// parsed, then the continuations run as far as the parsed segments reach,
// and the part of the stream that is settled is written out, so that the
// memory held is that of one wave, whatever the input's size.
//
// This is the library's declared internal interface for programs that
// compress with threads (the one-shot call, tavo -T, the benchmark, the
// fuzzer); threads are started and joined inside each call.
#ifndef TAVO_PARALLEL_COMPRESS_H
#define TAVO_PARALLEL_COMPRESS_H

#include <cstddef>
#include <cstdint>

namespace tavo {

// Compresses src into dst (dstCapacity bytes; tavo_compress_bound(srcSize)
// suffices) with `threads` workers (1 to TAVO_MAX_THREADS) and segments of
// segmentSize bytes, rounded down to whole blocks of 4096 (0: chosen from
// the input's size and the thread count).  The stream is the one of a
// single compressor for the same input and header, for every thread count
// and segment size.  Stores its size in *dstSize.  Returns TAVO_OK,
// TAVO_BAD_DICTIONARY, TAVO_BAD_MODE, TAVO_BAD_ARGUMENT (threads),
// TAVO_NO_MEMORY or TAVO_DST_TOO_SMALL (dst then holds no usable stream).
// Any thread may call it; it calls nothing of the caller's.
int32_t ParallelCompress(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                         int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize);

}  // namespace tavo

#endif
