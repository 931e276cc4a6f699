#include "compressor/token_writer.h"

#include "common/memory_helpers.h"

namespace tavo {

void DropOutputPiece(CompressorWorkArea *work) {
    assert(OutputPieceComplete(work));
    // The complete bytes past the piece and the byte being filled (zero
    // when no bit of it is used).
    const uint32_t kept = work->outputCount - OUTPUT_PIECE_SIZE + 1;
    CopyBytes(work->outputBlock, work->outputBlock + OUTPUT_PIECE_SIZE, kept);
    FillBytes(work->outputBlock + kept, 0, OUTPUT_BLOCK_SIZE - kept);
    work->outputCount -= OUTPUT_PIECE_SIZE;
}

void PutEndMarker(CompressorWorkArea *work) {
    PutBits(work, work->symbolCodeSizes[SYMBOL_END], work->symbolCodes[SYMBOL_END]);
}

}  // namespace tavo
