#include "compressor/callback_compress_driver.h"

#include "compressor/compressor_engine.h"
#include "compressor/symbol_code_tables.h"
#include "format/code_tables.h"

namespace tavo {

namespace {

// The dictionary code of a dictionary size, or 0 for a size with none.
uint32_t DictionaryBitsOf(int32_t dictionarySize) {
    switch (dictionarySize) {
        case 1024: return 4;
        case 2048: return 5;
        case 4096: return 6;
        default: return 0;
    }
}

}  // namespace

int32_t CheckCompressorParameters(int32_t literalMode, int32_t dictionarySize) {
    if (DictionaryBitsOf(dictionarySize) == 0) return ENGINE_BAD_DICTIONARY;
    if (literalMode != static_cast<int32_t>(LITERAL_BINARY) && literalMode != static_cast<int32_t>(LITERAL_ASCII))
        return ENGINE_BAD_MODE;
    return ENGINE_OK;
}

int32_t SetUpCompressor(CompressorWorkArea *work, int32_t literalMode, int32_t dictionarySize, WorkAreaPast past) {
    const int32_t check = CheckCompressorParameters(literalMode, dictionarySize);
    if (check != ENGINE_OK) return check;
    const uint32_t dictionaryBits = DictionaryBitsOf(dictionarySize);

    work->literalMode = static_cast<uint32_t>(literalMode);
    work->dictionarySize = static_cast<uint32_t>(dictionarySize);
    work->dictionaryBits = dictionaryBits;
    work->distanceLowMask = (1u << dictionaryBits) - 1;

    const bool binary = work->literalMode == LITERAL_BINARY;
    const SymbolCodeTable &symbols = binary ? BinarySymbolCodeTable : AsciiSymbolCodeTable;
    work->symbolCodeSizes = symbols.sizes;
    work->symbolCodes = symbols.codes;
    work->distanceCodes = DistanceCodes;
    work->distanceCodeSizes = DistanceCodeSizes;
    BeginCompression(work, past);
    return ENGINE_OK;
}

int32_t EngineCompress(ReadCallback readInput, WriteCallback writeOutput,
                       CompressorWorkArea *workArea, void *callerParam,
                       const int32_t *literalMode, const int32_t *dictionarySize, WorkAreaPast past) {
    CompressorWorkArea *work = workArea;
    const int32_t result = SetUpCompressor(work, *literalMode, *dictionarySize, past);
    if (result != ENGINE_OK) return result;
    for (;;) {
        switch (AdvanceCompression(work)) {
            case CompressorNeed::INPUT: {
                const uint32_t wanted = CompressionInputWanted(work);
                int32_t request = static_cast<int32_t>(wanted);
                uint32_t delivered = readInput(CompressionInputAt(work), &request, callerParam);
                // A callback that claims more than it was asked for cannot
                // have stored it inside the block; count only what was
                // asked for.
                if (delivered > wanted) delivered = wanted;
                DeliverCompressionInput(work, delivered);
                break;
            }
            case CompressorNeed::OUTPUT: {
                int32_t count = static_cast<int32_t>(CompressionOutputSize(work));
                writeOutput(CompressionOutputPiece(work), &count, callerParam);
                TakeCompressionOutput(work);
                break;
            }
            case CompressorNeed::STOPPED:
                // No stop is set here; none is left to hold the engine.
                SetCompressionStop(work, NO_STOP_POSITION);
                break;
            case CompressorNeed::DONE:
                return ENGINE_OK;
        }
    }
}

}  // namespace tavo
