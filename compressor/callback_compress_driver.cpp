#include "compressor/callback_compress_driver.h"

#include "compressor/compression_loop.h"

namespace tavo {

namespace {

struct CallbackCompression {
    ReadCallback readInput;
    WriteCallback writeOutput;
    void *callerParam;

    bool Read(CompressionInput *input, uint32_t *count) {
        int32_t request = static_cast<int32_t>(input->wanted);
        const uint32_t delivered = readInput(input->At(), &request, callerParam);
        // A callback that claims more than it was asked for cannot have
        // stored it inside the block; count only what was asked for.
        *count = delivered < input->wanted ? delivered : input->wanted;
        return true;
    }

    bool Write(const uint8_t *piece, uint32_t size) {
        int32_t count = static_cast<int32_t>(size);
        writeOutput(piece, &count, callerParam);
        return true;
    }
};

}  // namespace

Status CompressWithCallbacks(ReadCallback readInput, WriteCallback writeOutput, CompressorWorkArea *workArea,
                             void *callerParam, const int32_t *literalMode, const int32_t *dictionarySize,
                             WorkAreaPast past) {
    const Status setUp = SetUpCompressor(workArea, *literalMode, *dictionarySize, past);
    if (setUp != Status::OK) return setUp;
    CallbackCompression driver{readInput, writeOutput, callerParam};
    return DriveCompression(workArea, &driver);
}

}  // namespace tavo
