/*
 * FlushOutput empties a full piece in the middle of the stream, FinishStream sends the rest; the
 * end marker goes through PutBits and so may itself cause a flush first.
 */
#include "compressor/bit_writer.h"

#include "common/memory_helpers.h"

namespace tavo {

void FlushOutput(CompressorWorkArea *work) {
    assert(work->outputCount == OUTPUT_PIECE_SIZE);
    int32_t count = static_cast<int32_t>(OUTPUT_PIECE_SIZE);
    work->writeOutput(work->outputBlock, &count, work->callerParam);
    // A field that crossed the piece's end left its upper bits in this byte, so it is saved before
    // the buffer is cleared.
    const uint8_t filling = work->outputBlock[OUTPUT_PIECE_SIZE];
    work->outputCount -= OUTPUT_PIECE_SIZE;
    FillBytes(work->outputBlock, 0, OUTPUT_BLOCK_SIZE);
    if (work->outputBitCount != 0) work->outputBlock[0] = filling;
}

void FinishStream(CompressorWorkArea *work) {
    PutBits(work, work->symbolCodeSizes[SYMBOL_END], work->symbolCodes[SYMBOL_END]);
    if (work->outputBitCount != 0) work->outputCount++;
    int32_t count = static_cast<int32_t>(work->outputCount);
    work->writeOutput(work->outputBlock, &count, work->callerParam);
}

}  // namespace tavo
