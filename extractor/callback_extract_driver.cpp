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

class CallbackExtraction {
public:
    CallbackExtraction(ReadCallback readInput, WriteCallback writeOutput, void *callerParam, uint8_t *block)
        : readInput_(readInput), writeOutput_(writeOutput), callerParam_(callerParam), block_(block) {}

    // Asks for a block; the bytes delivered, never more than asked for,
    // are the engine's next input.
    uint32_t ReadBlock() {
        int32_t count = static_cast<int32_t>(EXTRACT_INPUT_SIZE);
        const uint32_t got = readInput_(block_, &count, callerParam_);
        // A callback that claims more than it was asked for cannot make
        // the engine read past the block.
        got_ = got < EXTRACT_INPUT_SIZE ? got : EXTRACT_INPUT_SIZE;
        used_ = 0;
        return got_;
    }

    bool BlockUsed() const { return used_ == got_; }

    Status Advance(ExtractorWorkArea *work) {
        uint32_t taken = 0;
        const Status status = AdvanceExtraction(work, block_ + used_, got_ - used_, &taken);
        used_ += taken;
        return status;
    }

    void Write(ExtractorWorkArea *work, uint32_t count) {
        int32_t size = static_cast<int32_t>(count);
        writeOutput_(ExtractionOutput(work), &size, callerParam_);
        TakeExtractionOutput(work, count);
    }

private:
    ReadCallback readInput_;
    WriteCallback writeOutput_;
    void *callerParam_;
    uint8_t *block_;     // EXTRACT_INPUT_SIZE bytes
    uint32_t got_ = 0;   // bytes in block_
    uint32_t used_ = 0;  // of them taken by the engine
};

}  // namespace

Status ExtractWithCallbacks(ReadCallback readInput, WriteCallback writeOutput, ExtractorWorkArea *work,
                            void *callerParam) {
    // The work area holds the driver's read block beside the engine's state.
    CallbackExtraction driver(readInput, writeOutput, callerParam, work->inputBlock);
    BeginExtraction(work);
    if (driver.ReadBlock() <= EXTRACT_SHORT_INPUT_LIMIT) return Status::SHORT_INPUT;

    for (;;) {
        const Status status = driver.Advance(work);
        switch (status) {
            case Status::OUTPUT_READY:
                driver.Write(work, ExtractionPieceRest(work));
                break;
            case Status::NEEDS_INPUT:
                if (driver.ReadBlock() == 0) {
                    driver.Write(work, ExtractionOutputSize(work));
                    return Status::CORRUPT;
                }
                break;
            case Status::DONE:
                if (driver.BlockUsed()) driver.ReadBlock();
                driver.Write(work, ExtractionOutputSize(work));
                return Status::DONE;
            default:
                // BAD_DICTIONARY or BAD_MODE: nothing was decoded.
                return status;
        }
    }
}

}  // namespace tavo
