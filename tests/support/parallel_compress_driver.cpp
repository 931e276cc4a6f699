// The callback and one-shot forms of the parallel compressor, on top of
// the push form (api/parallel_push.h) that tavo_compress_stream uses.
#include "tests/support/parallel_compress_driver.h"

#include <tavo/stream.h>
#include "api/buffer_compress.h"
#include "api/compressor_object.h"
#include "api/parallel_push.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// The window ahead of the stream, per thread, when the input comes as it
// comes: enough to keep the threads busy, little memory.
constexpr uint32_t STREAM_SEGMENTS_PER_THREAD = 3;

// The pieces read and written at a time.
constexpr size_t STAGING_SIZE = 64 * 1024;

}  // namespace

int32_t ParallelCompress(void *dst, size_t dstCapacity, size_t *dstSize, const void *src, size_t srcSize,
                         int32_t literalMode, int32_t dictionarySize, uint32_t threads, size_t segmentSize) {
    *dstSize = 0;
    const int32_t check = CheckStreamParameters(literalMode, dictionarySize);
    if (check != TAVO_OK) return check;
    if (threads < 1 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    return CompressBuffer(dst, dstCapacity, dstSize, src, srcSize, literalMode, dictionarySize, threads, segmentSize);
}

int32_t ParallelCompressStream(ParallelRead read, ParallelWrite write, void *param, int32_t literalMode,
                               int32_t dictionarySize, uint32_t threads, size_t segmentSize) {
    const int32_t check = CheckStreamParameters(literalMode, dictionarySize);
    if (check != TAVO_OK) return check;
    if (threads < 1 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    if (segmentSize == 0) segmentSize = ParallelChosenSegmentSize(SIZE_MAX, threads);
    auto *staging = static_cast<uint8_t *>(PlatformAllocateZeroed(2 * STAGING_SIZE));
    if (!staging) return TAVO_NO_MEMORY;
    uint8_t *input = staging, *output = staging + STAGING_SIZE;
    ParallelPush *push = nullptr;
    int32_t result =
        CreateParallelPush(&push, {literalMode, dictionarySize, threads, segmentSize, STREAM_SEGMENTS_PER_THREAD});
    tavo_in_buffer in = {input, 0, 0};
    bool ended = false;
    while (result == TAVO_OK) {
        if (!ended && in.pos == in.size) {
            in.size = read(param, input, STAGING_SIZE);
            in.pos = 0;
            ended = in.size == 0;
        }
        tavo_out_buffer out = {output, STAGING_SIZE, 0};
        const int32_t stop = PushParallel(push, &out, &in, ended);
        if (out.pos > 0 && !write(param, output, out.pos)) {
            result = PARALLEL_WRITE_REFUSED;
        } else if (stop == TAVO_STREAM_END) {
            break;
        } else if (stop != TAVO_NEEDS_INPUT && stop != TAVO_NEEDS_ROOM) {
            result = stop;
        }
    }
    FreeParallelPush(push);
    PlatformFree(staging);
    return result;
}

}  // namespace tavo
