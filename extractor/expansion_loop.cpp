// The expansion loop.
//
// The window holds 4096 bytes of history followed by the bytes produced since
// the last write.  Once 4096 new bytes are there they go out in one piece and
// the window slides down by 4096, so every distance (at most 4096) reaches
// inside the window.  The history starts zeroed in every call: a stream that
// copies from before its own first byte gets zeros, never what an earlier
// operation on the same work area left behind.
//
// Most symbols go through the fast loop; near the end of each delivered block
// the exact reader takes over one symbol at a time, since only it may ask
// for more input, and the fast loop resumes after a refill.
#include "extractor/expansion_loop.h"

#include "extractor/bit_reader.h"
#include "extractor/fast_expansion.h"
#include "extractor/output_window.h"

namespace tavo {

uint32_t RunExpansion(ExtractorWorkArea *work) {
    FillBytes(work->window, 0, EXTRACT_HISTORY_SIZE);
    work->windowPos = EXTRACT_HISTORY_SIZE;
    uint32_t s;
    for (;;) {
        if (work->inputCount - work->inputCursor >= FAST_INPUT_MARGIN) {
            s = ExpandFast(work);
            if (s == SYMBOL_END) break;
        }
        s = NextSymbol(work);
        if (s >= SYMBOL_END) break;
        uint8_t *out = work->window + work->windowPos;
        if (s < SYMBOL_FIRST_MATCH) {
            *out = static_cast<uint8_t>(s);
            work->windowPos++;
        } else {
            uint32_t length = LengthOfSymbol(s);
            uint32_t distance = NextDistance(work, length);
            if (distance == 0) {
                s = SYMBOL_ERROR;
                break;
            }
            // Byte by byte: a distance below the length repeats the last
            // `distance` bytes.
            const uint8_t *from = out - distance;
            for (uint32_t i = 0; i < length; i++) out[i] = from[i];
            work->windowPos += length;
        }
        SlideWhenFull(work);
    }
    WritePiece(work, work->windowPos - EXTRACT_HISTORY_SIZE);
    return s;
}

}  // namespace tavo
