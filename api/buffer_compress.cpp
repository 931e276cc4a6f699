// One-shot compression of a buffer in memory, and the bound on its stream.
//
// Several threads go through the push compressor's own path (the scheduler
// in push mode, fed the whole buffer in one call).  An input of one segment
// or less, or one thread, has nothing to share: it is coded by the calling
// thread's engine area, which costs no allocation and no clearing of a
// fresh work area; the stream is the same.
#include "api/buffer_compress.h"

#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "api/parallel_push.h"
#include "api/thread_state.h"
#include "common/memory_helpers.h"
#include "compressor/compression_loop.h"
#include "compressor/compressor_engine.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// The dearest token per input byte is a literal of the longest literal code
// with its flag, 14 bits; a match of 2 bytes costs at most 4 + 8 + 2 bits,
// and a longer match less per byte.  So n input bytes give at most 14 n
// bits of tokens, then the 16-bit end marker fills at most 3 bytes with the
// last partial one, after the 2 header bytes:
//   2 + ceil((14 n + 16) / 8) = 2 + n + floor((6 n + 23) / 8),
// computed with n = 8 q + r as 2 + n + 6 q + floor((6 r + 23) / 8), which
// cannot overflow before the sum does.
constexpr size_t BOUND_HEADER = 2;

// The window ahead of the stream, per thread: the input is in memory
// anyway, so a wide one that evens out slow and fast segments.
constexpr uint32_t BUFFER_SEGMENTS_PER_THREAD = 16;

// The driver loop's steps on the caller's buffers: whole pieces go
// straight to dst; a piece that does not fit ends the call.
struct OneSegment {
    const uint8_t *src;
    size_t srcSize, taken;
    uint8_t *dst;
    size_t dstCapacity, written;

    bool Read(CompressionInput *input, uint32_t *count) {
        const size_t left = srcSize - taken;
        *count = left < input->wanted ? static_cast<uint32_t>(left) : input->wanted;
        if (*count > 0) CopyBytes(input->At(), src + taken, *count);
        taken += *count;
        return true;
    }

    bool Write(const uint8_t *piece, uint32_t size) {
        if (size > dstCapacity - written) return false;
        if (size > 0) CopyBytes(dst + written, piece, size);
        written += size;
        return true;
    }
};

int32_t CompressSequential(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                           int32_t literalMode, int32_t dictionarySize) {
    ThreadStateLease lease;
    ThreadState *state = lease.state();
    if (!state) return TAVO_NO_MEMORY;
    CompressorWorkArea *work = &state->engineArea.compressor;
    SetUpCompressor(work, literalMode, dictionarySize, TakeEngineAreaForCompressor(state));
    OneSegment driver = {static_cast<const uint8_t *>(src), srcSize, 0, static_cast<uint8_t *>(dst), dstCapacity, 0};
    if (DriveCompression(work, &driver) != Status::DONE) return TAVO_DST_TOO_SMALL;
    *dstSize = driver.written;
    return TAVO_OK;
}

}  // namespace

int32_t CompressBuffer(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                       int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize) {
    *dstSize = 0;
    if (segmentSize == 0) segmentSize = ParallelChosenSegmentSize(srcSize, threads);
    const uint64_t chunk = ParallelChunkSize(segmentSize);
    if (threads == 1 || srcSize < chunk)
        return CompressSequential(dst, dstCapacity, dstSize, src, srcSize, literalMode, dictionarySize);
    // No more threads than segments: the others would find nothing to do.
    const uint64_t segments = srcSize / chunk + 1;
    if (threads > segments) threads = static_cast<uint32_t>(segments);
    ParallelPush *push = nullptr;
    const ParallelSettings settings = {literalMode, dictionarySize, threads, segmentSize, BUFFER_SEGMENTS_PER_THREAD};
    const int32_t made = CreateParallelPush(&push, settings);
    if (made != TAVO_OK) return made;
    tavo_in_buffer in = {src, srcSize, 0};
    tavo_out_buffer out = {dst, dstCapacity, 0};
    const int32_t stop = PushParallel(push, &out, &in, true);
    FreeParallelPush(push);
    if (stop == TAVO_NEEDS_ROOM) return TAVO_DST_TOO_SMALL;
    if (stop != TAVO_STREAM_END) return stop;
    *dstSize = out.pos;
    return TAVO_OK;
}

uint32_t ResolveThreads(int32_t threads) {
    if (threads != 0) return static_cast<uint32_t>(threads);
    const uint32_t processors = PlatformProcessorCount();
    return processors < TAVO_MAX_THREADS ? processors : TAVO_MAX_THREADS;
}

}  // namespace tavo

extern "C" TAVO_API size_t TAVO_CALL tavo_compress_bound(size_t src_size) {
    const size_t q = src_size / 8, r = src_size % 8;
    const size_t extra = tavo::BOUND_HEADER + 6 * q + (6 * r + 23) / 8;
    // Past the largest size_t no buffer exists anyway: say so with the
    // largest value rather than a wrapped small one.
    if (q > (SIZE_MAX - tavo::BOUND_HEADER - 8) / 6 || src_size > SIZE_MAX - extra) return SIZE_MAX;
    return src_size + extra;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compress(void *dst, size_t dst_capacity, size_t *dst_size,
                                                    const void *src, size_t src_size, int32_t literal_mode,
                                                    int32_t dictionary_size, int32_t threads) {
    if (!dst_size) return TAVO_NULL_BUFFER;
    *dst_size = 0;
    if ((!dst && dst_capacity > 0) || (!src && src_size > 0)) return TAVO_NULL_BUFFER;
    // The parameters of the stream first, as the create call checks them.
    const int32_t check = tavo::CheckStreamParameters(literal_mode, dictionary_size);
    if (check != TAVO_OK) return check;
    if (threads < 0 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    return tavo::CompressBuffer(dst, dst_capacity, dst_size, src, src_size, literal_mode, dictionary_size,
                                tavo::ResolveThreads(threads), 0);
}
