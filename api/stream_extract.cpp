// The push-mode extractor: the extractor engine between the caller's input
// and output buffers, and the one-shot extraction of a buffer in memory.
//
// The engine decodes into its window; each call hands the window's new
// bytes to the output buffer as far as there is room, and runs the engine
// again only when the window can take more.  So the engine may be ahead of
// the output by up to a window, never behind it, and the input taken is
// exactly the stream's own bytes.  Once a call has handed 8192 bytes to a
// buffer with room left for more than a piece, the engine decodes straight
// into that room, which saves copying and sliding each piece, and leaves
// the window where decoding into it would have left it.
#include <cstring>

#include <tavo/stream.h>
#include "api/extractor_resume.h"
#include "api/result_codes.h"
#include "common/memory_helpers.h"
#include "extractor/extractor_engine.h"
#include "extractor/fast_expansion.h"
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
    const size_t pending = ExtractionOutputSize(work);
    const size_t room = out->size - out->pos;
    const size_t n = pending < room ? pending : room;
    if (n == 0) return;
    std::memcpy(static_cast<uint8_t *>(out->dst) + out->pos, ExtractionOutput(work), n);
    out->pos += n;
    TakeExtractionOutput(work, static_cast<uint32_t>(n));
}

void Restart(tavo_extractor *extractor) {
    BeginExtraction(&extractor->work);
    extractor->closed = 0;
    extractor->stopReason = TAVO_NEEDS_INPUT;
}

// Room worth decoding into directly: a piece's worth past the margin.
constexpr size_t DIRECT_ROOM_LEAST = EXTRACT_FAST_OVERRUN + EXTRACT_PIECE_SIZE;

// Once this call has put EXTRACT_DIRECT_HISTORY bytes into the output and
// all the output decoded has gone there, the engine decodes straight into
// the room after them (see extractor_engine.h): the results, the input
// taken and the output are the same as through the window, and only the
// room past the output may hold bytes it did not hold.
void ExpandDirect(ExtractorWorkArea *work, tavo_out_buffer *out, tavo_in_buffer *in, size_t callStart) {
    const size_t room = out->size - out->pos;
    const size_t left = in->size - in->pos;
    if (out->pos - callStart < EXTRACT_DIRECT_HISTORY || room < DIRECT_ROOM_LEAST || left < FAST_INPUT_MARGIN ||
        !ExtractionCanGoDirect(work))
        return;
    uint32_t taken = 0, produced = 0;
    AdvanceExtractionInto(work, static_cast<const uint8_t *>(in->src) + in->pos,
                          static_cast<uint32_t>(left < MOST_INPUT_PER_RUN ? left : MOST_INPUT_PER_RUN),
                          &taken, static_cast<uint8_t *>(out->dst) + out->pos,
                          static_cast<uint32_t>(room < MOST_INPUT_PER_RUN ? room : MOST_INPUT_PER_RUN), &produced);
    in->pos += taken;
    out->pos += produced;
}

// The engine between the caller's buffers: NEEDS_INPUT, OUTPUT_READY (room
// wanted), DONE or a header's failure.
Status Expand(ExtractorWorkArea *work, tavo_out_buffer *out, tavo_in_buffer *in) {
    const size_t callStart = out->pos;
    for (;;) {
        Deliver(work, out);
        ExpandDirect(work, out, in, callStart);
        const size_t left = in->size - in->pos;
        const size_t run = left < MOST_INPUT_PER_RUN ? left : MOST_INPUT_PER_RUN;
        uint32_t taken = 0;
        const Status status = AdvanceExtraction(work, run ? static_cast<const uint8_t *>(in->src) + in->pos : nullptr,
                                                static_cast<uint32_t>(run), &taken);
        in->pos += taken;
        switch (status) {
        case Status::DONE:
            Deliver(work, out);
            return ExtractionOutputSize(work) != 0 ? Status::OUTPUT_READY : Status::DONE;
        case Status::OUTPUT_READY:
            // The window is full: it goes on once the output has taken
            // what closes it.
            if (out->pos == out->size) return Status::OUTPUT_READY;
            break;
        case Status::NEEDS_INPUT:
            if (in->pos == in->size) {
                Deliver(work, out);
                // Bytes decoded but not delivered: the room ran out too,
                // and more room is what the caller can give now.
                return ExtractionOutputSize(work) != 0 ? Status::OUTPUT_READY : Status::NEEDS_INPUT;
            }
            break;
        default:
            return status;
        }
    }
}

}  // namespace

namespace tavo {

void ResumeExtractor(tavo_extractor *extractor, uint32_t literalMode, uint32_t dictionaryBits,
                     const uint8_t *history, uint32_t bitBuffer, uint32_t bitCount) {
    Restart(extractor);
    ExtractorWorkArea *work = &extractor->work;
    work->phase = EXTRACT_PHASE_BODY;
    work->headerCount = HEADER_SIZE;
    work->header[0] = static_cast<uint8_t>(literalMode);
    work->header[1] = static_cast<uint8_t>(dictionaryBits);
    work->literalMode = literalMode;
    work->dictionaryBits = dictionaryBits;
    if (history)
        std::memcpy(work->window, history, EXTRACT_HISTORY_SIZE);
    else
        FillBytes(work->window, 0, EXTRACT_HISTORY_SIZE);
    work->windowPos = EXTRACT_HISTORY_SIZE;
    work->deliveredPos = EXTRACT_HISTORY_SIZE;
    work->bitBuffer = bitBuffer;
    work->bitCount = bitCount;
}

}  // namespace tavo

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
    const Status status = Expand(&extractor->work, out, in);
    extractor->stopReason = StopReasonOf(status);
    if (status == Status::NEEDS_INPUT || status == Status::OUTPUT_READY) return TAVO_OK;
    // Complete, or a bad header: only reset helps.
    extractor->closed = TAVO_AFTER_END;
    return extractor->stopReason;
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
