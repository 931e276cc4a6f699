// The callback driver: the extractor engine fed from readInput in blocks of
// 2048 bytes and emptied into writeOutput a full window at a time.
//
// It asks for input only when the engine has taken every byte delivered,
// which is when a token needs a bit (or the 8 bits after it) beyond them.
// The end marker needs only its own bits, but when they end in the last
// byte delivered the driver still makes one more request, whose bytes it
// leaves unread: that request is part of how the five functions have
// always read a stream, and callers see and count it.
#include "extractor/callback_extract_driver.h"

#include "extractor/extractor_engine.h"

namespace tavo {

namespace {

// Asks for a block; returns the bytes delivered, never more than asked for.
uint32_t ReadBlock(ExtractorWorkArea *work) {
    int32_t count = static_cast<int32_t>(EXTRACT_INPUT_SIZE);
    uint32_t got = work->readInput(work->inputBlock, &count, work->callerParam);
    // A callback that claims more than it was asked for cannot make the
    // engine read past the block.
    return got < EXTRACT_INPUT_SIZE ? got : EXTRACT_INPUT_SIZE;
}

void WriteNewBytes(ExtractorWorkArea *work, uint32_t end) {
    int32_t size = static_cast<int32_t>(end - EXTRACT_HISTORY_SIZE);
    work->writeOutput(work->window + EXTRACT_HISTORY_SIZE, &size, work->callerParam);
}

}  // namespace

int32_t EngineExtract(ReadCallback readInput, WriteCallback writeOutput,
                      ExtractorWorkArea *work, void *callerParam) {
    work->readInput = readInput;
    work->writeOutput = writeOutput;
    work->callerParam = callerParam;
    ExtractorBegin(work);
    work->input = work->inputBlock;
    work->inputCursor = 0;
    work->inputCount = ReadBlock(work);
    if (work->inputCount <= EXTRACT_SHORT_INPUT_LIMIT) return ENGINE_SHORT_INPUT;

    for (;;) {
        switch (ExtractorRun(work)) {
        case STEP_BAD_DICTIONARY: return ENGINE_BAD_DICTIONARY;
        case STEP_BAD_MODE: return ENGINE_BAD_MODE;
        case STEP_WINDOW_FULL:
            WriteNewBytes(work, EXTRACT_WINDOW_LIMIT);
            ExtractorSlide(work);
            break;
        case STEP_NEED_INPUT:
            work->inputCursor = 0;
            work->inputCount = ReadBlock(work);
            if (work->inputCount == 0) {
                WriteNewBytes(work, work->windowPos);
                return ENGINE_CORRUPT;
            }
            break;
        case STEP_END:
            if (work->inputCursor == work->inputCount) ReadBlock(work);
            WriteNewBytes(work, work->windowPos);
            return ENGINE_OK;
        }
    }
}

}  // namespace tavo
