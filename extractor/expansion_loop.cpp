// The expansion loop.
//
// The window holds 4096 bytes of history followed by the bytes produced since
// the last write.  Once 4096 new bytes are there they go out in one piece and
// the window slides down by 4096, so every distance (at most 4096) reaches
// inside the window.  The history starts zeroed in every call: a stream that
// copies from before its own first byte gets zeros, never what an earlier
// operation on the same work area left behind.
#include "extractor/expansion_loop.h"

#include "common/memory_helpers.h"
#include "extractor/bit_reader.h"

namespace tavo {

namespace {

void WritePiece(ExtractorWorkArea *work, uint32_t count) {
    int32_t size = static_cast<int32_t>(count);
    work->writeOutput(work->window + EXTRACT_HISTORY_SIZE, &size, work->callerParam);
}

}  // namespace

uint32_t RunExpansion(ExtractorWorkArea *work) {
    FillBytes(work->window, 0, EXTRACT_HISTORY_SIZE);
    work->windowPos = EXTRACT_HISTORY_SIZE;
    uint32_t s;
    for (;;) {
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
        if (work->windowPos >= EXTRACT_WINDOW_LIMIT) {
            WritePiece(work, EXTRACT_PIECE_SIZE);
            CopyBytes(work->window, work->window + EXTRACT_PIECE_SIZE,
                      work->windowPos - EXTRACT_PIECE_SIZE);
            work->windowPos -= EXTRACT_PIECE_SIZE;
        }
    }
    WritePiece(work, work->windowPos - EXTRACT_HISTORY_SIZE);
    return s;
}

}  // namespace tavo
