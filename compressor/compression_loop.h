// The driver loop: the compressor engine run between a source of input and
// a sink of output pieces.  Every driver (the callbacks, the push-mode
// stream, the one-shot buffer) is this loop with its own two steps.
//
// The driver's Read(CompressionInput *input, uint32_t *count) either
// delivers: stores up to input->wanted bytes at input->At() and sets *count
// (0 ends the input); or returns false when it has no input yet and the
// input has not ended, and the loop returns NEEDS_INPUT with the engine as
// it was.  Its Write(const uint8_t *piece, uint32_t size) returns true
// once the whole piece has been handed over, false when it cannot take it
// (all) now: the loop returns OUTPUT_READY, and the next run offers the
// same piece again.
//
// Where the input goes is asked only when there is some (At): the engine
// slides its window then, and when the input ends right after a full block
// instead, it codes the last block in place without that slide.
#ifndef TAVO_COMPRESSION_LOOP_H
#define TAVO_COMPRESSION_LOOP_H

#include <cassert>
#include <cstdint>

#include "common/status.h"
#include "compressor/compressor_engine.h"

namespace tavo {

// The request of an engine that needs input.
class CompressionInput {
public:
    explicit CompressionInput(CompressorWorkArea *work) : wanted(CompressionInputWanted(work)), work_(work) {}
    uint8_t *At() const { return CompressionInputAt(work_); }

    const uint32_t wanted;  // 1..4096

private:
    CompressorWorkArea *work_;
};

// Runs the engine until the stream is complete (DONE) or the driver must
// wait (NEEDS_INPUT, OUTPUT_READY).  Advance is AdvanceCompression, or
// AdvanceSegment for an engine with a stop, whose SEGMENT_STOP is returned
// too.
template <Status (*Advance)(CompressorWorkArea *) = AdvanceCompression, typename Driver>
Status DriveCompression(CompressorWorkArea *work, Driver *driver) {
    for (;;) {
        const Status need = Advance(work);
        if (need == Status::NEEDS_INPUT) {
            CompressionInput input(work);
            uint32_t count = 0;
            if (!driver->Read(&input, &count)) return Status::NEEDS_INPUT;
            assert(count <= input.wanted);
            DeliverCompressionInput(work, count);
        } else if (need == Status::OUTPUT_READY) {
            if (!driver->Write(CompressionOutputPiece(work), CompressionOutputSize(work)))
                return Status::OUTPUT_READY;
            TakeCompressionOutput(work);
        } else {
            assert(need == Status::DONE || need == Status::SEGMENT_STOP);
            return need;
        }
    }
}

}  // namespace tavo

#endif
