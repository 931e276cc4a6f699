// Decompressor set-up: read the first block, check the header, build the
// lookup tables, run the expansion loop.
#include "extractor/engine_extract.h"

#include <cstring>

#include "extractor/bit_reader.h"
#include "extractor/decode_tables.h"
#include "extractor/expansion_loop.h"
#include "format/code_tables.h"

namespace tavo {

// Expands a whole stream in one call, reading and writing through the caller's two callbacks. The
// first block is read here so that the header can be checked; RunExpansion then decodes from the
// state left in work. Short input or a bad header returns before that, so nothing is decoded.
int32_t EngineExtract(ReadCallback readInput, WriteCallback writeOutput,
                      ExtractorWorkArea *work, void *callerParam) {
    work->readInput = readInput;
    work->writeOutput = writeOutput;
    work->callerParam = callerParam;
    // The field doubles as the request size passed to the callback; it becomes a real cursor only
    // after the header.
    work->inputCursor = EXTRACT_INPUT_SIZE;
    uint32_t got = readInput(work->inputBlock, reinterpret_cast<int32_t *>(&work->inputCursor),
                             callerParam);
    // Clamped so that a callback reporting too much cannot push the count past inputBlock.
    work->inputCount = got < EXTRACT_INPUT_SIZE ? got : EXTRACT_INPUT_SIZE;
    if (work->inputCount <= EXTRACT_SHORT_INPUT_LIMIT) return ENGINE_SHORT_INPUT;

    work->literalMode = work->inputBlock[0];
    work->dictionaryBits = work->inputBlock[1];
    work->pendingBits = work->inputBlock[2];
    work->spareBitCount = 0;
    // Byte 2 is already in pendingBits, so reading resumes at index 3.
    work->inputCursor = HEADER_SIZE + 1;

    if (work->dictionaryBits < MIN_DICTIONARY_CODE || work->dictionaryBits > MAX_DICTIONARY_CODE)
        return ENGINE_BAD_DICTIONARY;
    // One set bit per dictionary bit: 6 gives 0xFFFF >> 10 = 0x3F.
    work->distanceLowMask = 0xFFFFu >> (16 - work->dictionaryBits);

    if (work->literalMode == LITERAL_ASCII) {
        std::memcpy(work->literalRestBits, AsciiCodeSizes, sizeof work->literalRestBits);
        BuildLiteralPeekTables(work);
    } else if (work->literalMode != LITERAL_BINARY) {
        return ENGINE_BAD_MODE;
    }

    std::memcpy(work->lengthCodeSizes, LengthCodeSizes, sizeof work->lengthCodeSizes);
    BuildPeekTable(16, work->lengthCodeSizes, LengthCodes, work->lengthByPeek);
    std::memcpy(work->lengthExtraBits, LengthExtraBits, sizeof work->lengthExtraBits);
    std::memcpy(work->lengthStarts, LengthStarts, sizeof work->lengthStarts);
    std::memcpy(work->distanceCodeSizes, DistanceCodeSizes, sizeof work->distanceCodeSizes);
    BuildPeekTable(64, work->distanceCodeSizes, DistanceCodes, work->distanceByPeek);
    BuildFastTables(work);
    work->fastLoopEntries = 0;
    work->fastMatchTableBuilt = 0;

    // Even on ENGINE_CORRUPT, the bytes decoded before the error have been written.
    return RunExpansion(work) == SYMBOL_ERROR ? ENGINE_CORRUPT : ENGINE_OK;
}

}  // namespace tavo
