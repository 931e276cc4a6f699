// The output window's two moves, shared by the exact and the fast loop: a
// full piece of 4096 new bytes goes out and the window slides down by 4096,
// so that the newest 4096 bytes stay behind as history.
#ifndef TAVO_OUTPUT_WINDOW_H
#define TAVO_OUTPUT_WINDOW_H

#include <cstdint>

#include "common/memory_helpers.h"
#include "extractor/extractor_work_area.h"

namespace tavo {

inline void WritePiece(ExtractorWorkArea *work, uint32_t count) {
    int32_t size = static_cast<int32_t>(count);
    work->writeOutput(work->window + EXTRACT_HISTORY_SIZE, &size, work->callerParam);
}

inline void SlideWhenFull(ExtractorWorkArea *work) {
    if (work->windowPos < EXTRACT_WINDOW_LIMIT) return;
    WritePiece(work, EXTRACT_PIECE_SIZE);
    CopyBytes(work->window, work->window + EXTRACT_PIECE_SIZE, work->windowPos - EXTRACT_PIECE_SIZE);
    work->windowPos -= EXTRACT_PIECE_SIZE;
}

}  // namespace tavo

#endif
