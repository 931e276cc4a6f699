// The push-mode extractor: the resumable engine between the caller's input
// and output buffers, and the one-shot extraction of a buffer in memory.
//
// The engine decodes into its window; each call hands the window's new
// bytes to the output buffer as far as there is room, and runs the engine
// again only when the window can take more.  So the engine may be ahead of
// the output by up to a window, never behind it, and the input taken is
// exactly the stream's own bytes.
#include <cstring>

#include <tavo/stream.h>
#include "extractor/resumable_engine.h"
#include "platform/platform.h"

using namespace tavo;

struct tavo_extractor {
    ExtractorWorkArea work;
    int32_t closed;      // the result every call gives until reset, or 0
    int32_t stopReason;  // tavo_extractor_stop_reason
};

namespace {

// The engine counts its input in 32 bits; a larger buffer goes in turns.
constexpr size_t MOST_INPUT_PER_RUN = size_t{1} << 30;

bool BufferIsUsable(const void *data, size_t size, size_t pos) {
    return pos <= size && (data != nullptr || size == pos);
}

void Deliver(ExtractorWorkArea *work, tavo_out_buffer *out) {
    const size_t pending = work->windowPos - work->deliveredPos;
    const size_t room = out->size - out->pos;
    const size_t n = pending < room ? pending : room;
    if (n == 0) return;
    std::memcpy(static_cast<uint8_t *>(out->dst) + out->pos, work->window + work->deliveredPos, n);
    out->pos += n;
    work->deliveredPos += static_cast<uint32_t>(n);
}

void Restart(tavo_extractor *extractor) {
    ExtractorBegin(&extractor->work);
    extractor->closed = 0;
    extractor->stopReason = TAVO_NEEDS_INPUT;
}

// The engine's steps between the caller's buffers: TAVO_NEEDS_INPUT,
// TAVO_NEEDS_ROOM, TAVO_STREAM_END or a header's error.
int32_t Expand(tavo_extractor *extractor, tavo_out_buffer *out, tavo_in_buffer *in) {
    ExtractorWorkArea *work = &extractor->work;
    for (;;) {
        Deliver(work, out);
        if (work->phase == EXTRACT_PHASE_END) {
            if (work->deliveredPos != work->windowPos) return TAVO_NEEDS_ROOM;
            return TAVO_STREAM_END;
        }
        if (work->windowPos >= EXTRACT_WINDOW_LIMIT) {
            if (work->deliveredPos < EXTRACT_WINDOW_LIMIT) return TAVO_NEEDS_ROOM;
            ExtractorSlide(work);
            continue;
        }
        const size_t left = in->size - in->pos;
        const size_t run = left < MOST_INPUT_PER_RUN ? left : MOST_INPUT_PER_RUN;
        work->input = run ? static_cast<const uint8_t *>(in->src) + in->pos : nullptr;
        work->inputCursor = 0;
        work->inputCount = static_cast<uint32_t>(run);
        const ExtractStep step = ExtractorRun(work);
        in->pos += work->inputCursor;
        work->input = nullptr;
        switch (step) {
        case STEP_BAD_DICTIONARY: return TAVO_BAD_DICTIONARY;
        case STEP_BAD_MODE: return TAVO_BAD_MODE;
        case STEP_NEED_INPUT:
            if (in->pos == in->size) {
                Deliver(work, out);
                // Bytes decoded but not delivered: the room ran out too,
                // and more room is what the caller can give now.
                return work->deliveredPos != work->windowPos ? TAVO_NEEDS_ROOM : TAVO_NEEDS_INPUT;
            }
            break;
        case STEP_WINDOW_FULL:
        case STEP_END: break;
        }
    }
}

}  // namespace

extern "C" TAVO_API int32_t TAVO_CALL tavo_extractor_create(tavo_extractor **extractor) {
    if (!extractor) return TAVO_NULL_BUFFER;
    auto *created = static_cast<tavo_extractor *>(PlatformAllocateZeroed(sizeof(tavo_extractor)));
    *extractor = created;
    if (!created) return TAVO_NO_MEMORY;
    Restart(created);
    return TAVO_OK;
}

extern "C" TAVO_API void TAVO_CALL tavo_extractor_free(tavo_extractor *extractor) {
    PlatformFree(extractor);
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_extractor_reset(tavo_extractor *extractor) {
    if (!extractor) return TAVO_NULL_BUFFER;
    Restart(extractor);
    return TAVO_OK;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_extract_stream(tavo_extractor *extractor, tavo_out_buffer *out,
                                                          tavo_in_buffer *in) {
    if (!extractor) return TAVO_NULL_BUFFER;
    if (!out || !in || !BufferIsUsable(in->src, in->size, in->pos) || !BufferIsUsable(out->dst, out->size, out->pos))
        return extractor->stopReason = TAVO_NULL_BUFFER;
    if (extractor->closed) return extractor->stopReason = extractor->closed;
    const int32_t stop = Expand(extractor, out, in);
    extractor->stopReason = stop;
    if (stop == TAVO_NEEDS_INPUT || stop == TAVO_NEEDS_ROOM) return TAVO_OK;
    // Complete, or a bad header: only reset helps.
    extractor->closed = TAVO_AFTER_END;
    return stop;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_extractor_stop_reason(const tavo_extractor *extractor) {
    return extractor ? extractor->stopReason : TAVO_NULL_BUFFER;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_extract(void *dst, size_t dst_capacity, size_t *dst_size,
                                                   const void *src, size_t src_size, size_t *src_used) {
    if (!dst_size || !BufferIsUsable(dst, dst_capacity, 0) || !BufferIsUsable(src, src_size, 0))
        return TAVO_NULL_BUFFER;
    *dst_size = 0;
    if (src_used) *src_used = 0;
    tavo_extractor *extractor = nullptr;
    const int32_t created = tavo_extractor_create(&extractor);
    if (created != TAVO_OK) return created;
    tavo_in_buffer in = {src, src_size, 0};
    tavo_out_buffer out = {dst, dst_capacity, 0};
    int32_t result = tavo_extract_stream(extractor, &out, &in);
    if (result == TAVO_STREAM_END) result = TAVO_OK;
    else if (result == TAVO_OK)
        result = tavo_extractor_stop_reason(extractor) == TAVO_NEEDS_ROOM ? TAVO_DST_TOO_SMALL : TAVO_TRUNCATED;
    *dst_size = out.pos;
    if (src_used) *src_used = in.pos;
    tavo_extractor_free(extractor);
    return result;
}
