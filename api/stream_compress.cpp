// The push-mode compressor: the driver loop (compression_loop.h) on the
// caller's buffers instead of callbacks.  The engine asks for input at one place of
// its window and hands out pieces of 2048 bytes; the caller's buffers may
// be of any size, so input is copied in as far as the engine wants it and
// a piece is copied out in as many parts as the output room takes.  The
// engine codes a block only when it is full or the input has ended, so the
// stream is the one of any other delivery of the same bytes.
//
// With threads the scheduler in push mode (api/parallel_push.h) takes the
// engine's place from the stream's first input on, for the whole stream.
#include <new>

#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "api/parallel_push.h"
#include "api/result_codes.h"
#include "common/memory_helpers.h"
#include "compressor/compression_loop.h"
#include "platform/platform.h"

namespace tavo {

namespace {

// A position past its size, or a null pointer with bytes to read or room
// to write.
bool BadInBuffer(const tavo_in_buffer *in) {
    return !in || in->pos > in->size || (!in->src && in->size > in->pos);
}

bool BadOutBuffer(const tavo_out_buffer *out) {
    return !out || out->pos > out->size || (!out->dst && out->size > out->pos);
}

// The caller's buffers as the driver loop's input and output: input is
// copied in as far as the engine wants it, a piece is copied out in as many
// parts as the room takes.
struct PushCompression {
    tavo_compressor *compressor;
    tavo_out_buffer *out;
    tavo_in_buffer *in;
    bool end;

    bool Read(CompressionInput *input, uint32_t *count) {
        const size_t available = in->size - in->pos;
        if (available == 0) {
            *count = 0;
            return end;
        }
        *count = available < input->wanted ? static_cast<uint32_t>(available) : input->wanted;
        CopyBytes(input->At(), static_cast<const uint8_t *>(in->src) + in->pos, *count);
        in->pos += *count;
        return true;
    }

    bool Write(const uint8_t *piece, uint32_t size) {
        const uint32_t left = size - compressor->pieceTaken;
        const size_t room = out->size - out->pos;
        if (left > 0) {
            if (room == 0) return false;
            const uint32_t count = room < left ? static_cast<uint32_t>(room) : left;
            CopyBytes(static_cast<uint8_t *>(out->dst) + out->pos, piece + compressor->pieceTaken, count);
            out->pos += count;
            compressor->pieceTaken += count;
            if (count < left) return false;
        }
        compressor->pieceTaken = 0;
        return true;
    }
};

// The window ahead of the stream, per thread, for input that comes as it
// comes: enough to keep the threads busy, little memory.
constexpr uint32_t PUSH_SEGMENTS_PER_THREAD = 3;

// The stream's first input fixes its threads: the scheduler is made then.
int32_t StartStream(tavo_compressor *compressor) {
    const uint32_t threads = ResolveThreads(compressor->threads);
    if (threads > 1) {
        const ParallelSettings settings = {compressor->literalMode, compressor->dictionarySize, threads,
                                           ParallelChosenSegmentSize(SIZE_MAX, threads), PUSH_SEGMENTS_PER_THREAD};
        const int32_t made = CreateParallelPush(&compressor->parallel, settings);
        if (made != TAVO_OK) return made;
    }
    compressor->started = 1;
    return TAVO_OK;
}

void Restart(tavo_compressor *compressor) {
    FreeParallelPush(compressor->parallel);
    compressor->parallel = nullptr;
    compressor->pieceTaken = 0;
    compressor->closed = 0;
    compressor->started = 0;
    compressor->stopReason = TAVO_NEEDS_INPUT;
}

}  // namespace

int32_t CheckStreamParameters(int32_t literalMode, int32_t dictionarySize) {
    return StreamResultOf(CheckCompressorParameters(literalMode, dictionarySize));
}

int32_t CreateCompressor(tavo_compressor **compressor, int32_t literalMode, int32_t dictionarySize) {
    if (!compressor) return TAVO_NULL_BUFFER;
    *compressor = nullptr;
    // Refused parameters are refused before anything is allocated.
    const int32_t check = CheckStreamParameters(literalMode, dictionarySize);
    if (check != TAVO_OK) return check;
    void *memory = PlatformAllocateZeroed(sizeof(tavo_compressor));
    if (!memory) return TAVO_NO_MEMORY;
    auto *object = new (memory) tavo_compressor;
    // Fresh memory: nothing in it can be trusted.
    SetUpCompressor(&object->work, literalMode, dictionarySize, WorkAreaPast::UNKNOWN);
    object->literalMode = literalMode;
    object->dictionarySize = dictionarySize;
    object->threads = 1;
    Restart(object);
    *compressor = object;
    return TAVO_OK;
}

}  // namespace tavo

using namespace tavo;

extern "C" TAVO_API int32_t TAVO_CALL tavo_compressor_create(tavo_compressor **compressor,
                                                             int32_t literal_mode, int32_t dictionary_size) {
    return CreateCompressor(compressor, literal_mode, dictionary_size);
}

extern "C" TAVO_API void TAVO_CALL tavo_compressor_free(tavo_compressor *compressor) {
    if (!compressor) return;
    FreeParallelPush(compressor->parallel);
    compressor->~tavo_compressor();
    PlatformFree(compressor);
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compressor_reset(tavo_compressor *compressor) {
    if (!compressor) return TAVO_NULL_BUFFER;
    // The object's work area has only ever held its own streams.
    BeginCompression(&compressor->work, WorkAreaPast::COMPRESSOR);
    Restart(compressor);
    return TAVO_OK;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compressor_set_threads(tavo_compressor *compressor, int32_t threads) {
    if (!compressor) return TAVO_NULL_BUFFER;
    if (threads < 0 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    if (compressor->started) return TAVO_TOO_LATE;
    compressor->threads = threads;
    return TAVO_OK;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compressor_stop_reason(const tavo_compressor *compressor) {
    return compressor ? compressor->stopReason : TAVO_NULL_BUFFER;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compress_stream(tavo_compressor *compressor, tavo_out_buffer *out,
                                                           tavo_in_buffer *in, int end) {
    if (!compressor) return TAVO_NULL_BUFFER;
    if (BadInBuffer(in) || BadOutBuffer(out)) return compressor->stopReason = TAVO_NULL_BUFFER;
    if (compressor->closed) return compressor->stopReason = compressor->closed;
    if (!compressor->started && (end || in->pos < in->size)) {
        // Nothing is taken when the scheduler cannot be made: the call may
        // be made again.
        const int32_t started = StartStream(compressor);
        if (started != TAVO_OK) return compressor->stopReason = started;
    }
    int32_t stop;
    if (compressor->parallel) {
        stop = PushParallel(compressor->parallel, out, in, end != 0);
    } else {
        PushCompression driver{compressor, out, in, end != 0};
        stop = StopReasonOf(DriveCompression(&compressor->work, &driver));
    }
    compressor->stopReason = stop;
    if (stop == TAVO_NEEDS_INPUT || stop == TAVO_NEEDS_ROOM) return TAVO_OK;
    // Complete, or failed: only reset helps.
    compressor->closed = TAVO_AFTER_END;
    return stop;
}

size_t tavo::CompressorParallelPeakBytes(const tavo_compressor *compressor) {
    return compressor->parallel ? ParallelPushPeakBytes(compressor->parallel) : 0;
}
