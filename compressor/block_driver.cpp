#include "compressor/block_driver.h"

#include <cassert>

#include "common/memory_helpers.h"
#include "compressor/bit_writer.h"
#include "compressor/match_finder.h"
#include "compressor/match_index.h"

namespace tavo {

namespace {

// A 2-byte match carries 2 low distance bits under a 64-entry distance
// code: 256 distances at most, that is distance - 1 below 256.
constexpr uint32_t SHORT_MATCH_OFFSET_LIMIT = 64u << SHORT_MATCH_LOW_BITS;

// From this length on a match is coded without looking one position ahead.
constexpr uint32_t LOOK_AHEAD_LIMIT = 8;

// When the next position's match is longer by exactly 1, the current one
// still wins if it lies at most this far back (distance - 1).
constexpr uint32_t NEAR_MATCH_OFFSET = 128;

// The second block of the 4096-byte dictionary finds no input in the first
// 516 bytes of the window, so its index reaches back only this far.
constexpr uint32_t SECOND_BLOCK_REACH = MAX_DICTIONARY_SIZE - MAX_MATCH_LENGTH;

enum Stage : uint32_t { STAGE_FIRST, STAGE_SECOND, STAGE_LATER };

inline bool ShortMatchTooFar(uint32_t length, uint32_t offset) {
    return length == MIN_MATCH_LENGTH && offset >= SHORT_MATCH_OFFSET_LIMIT;
}

inline void PutLiteral(CompressorWorkArea *work, uint32_t p) {
    const uint8_t byte = work->window[p];
    PutBits(work, work->symbolCodeSizes[byte], work->symbolCodes[byte]);
}

// The token's three fields (flag, length code and extra bits; distance
// code; low distance bits) joined into one of at most 16 + 8 + 6 bits.
inline void PutMatch(CompressorWorkArea *work, uint32_t length) {
    assert(length >= MIN_MATCH_LENGTH && length <= MAX_MATCH_LENGTH);
    const uint32_t symbol = SymbolOfLength(length);
    const uint32_t offset = work->matchOffset;
    const bool isShort = length == MIN_MATCH_LENGTH;
    const uint32_t lowBits = isShort ? SHORT_MATCH_LOW_BITS : work->dictionaryBits;
    const uint32_t lowMask = isShort ? (1u << SHORT_MATCH_LOW_BITS) - 1 : work->distanceLowMask;
    const uint32_t high = offset >> lowBits;
    assert(high < 64);
    const uint32_t lengthBits = work->symbolCodeSizes[symbol];
    const uint32_t codeBits = lengthBits + work->distanceCodeSizes[high];
    const uint32_t value = work->symbolCodes[symbol] | (uint32_t{work->distanceCodes[high]} << lengthBits) |
                           ((offset & lowMask) << codeBits);
    PutBits(work, codeBits + lowBits, value);
}

// Codes the block's positions from work->position on, up to codingEnd.
// Returns true when the block is coded (position then lies past
// codingEnd when a match ran over it), false when a token has completed a
// piece of output: position, and pendingLength when a look-ahead match is
// still to be weighed there, say where to go on.
bool CodeBlock(CompressorWorkArea *work) {
    uint32_t p = work->position;
    const uint32_t end = work->codingEnd;
    const bool final = work->finalBlock != 0;
    // A look-ahead match is at least 3 bytes long, so 0 means none.
    uint32_t pending = work->pendingLength;
    work->pendingLength = 0;
    while (p < end) {
        uint32_t length = pending != 0 ? pending : FindMatch(work, p);
        pending = 0;
        for (;;) {
            if (length == 0 || ShortMatchTooFar(length, work->matchOffset)) {
                PutLiteral(work, p);
                p++;
                break;
            }
            if (final && p + length > end) {
                length = end - p;
                if (length < MIN_MATCH_LENGTH || ShortMatchTooFar(length, work->matchOffset)) {
                    PutLiteral(work, p);
                    p++;
                } else {
                    PutMatch(work, length);
                    p += length;
                }
                break;
            }
            if (length >= LOOK_AHEAD_LIMIT || p + 1 >= end) {
                PutMatch(work, length);
                p += length;
                break;
            }
            const uint32_t keep = work->matchOffset;
            // 0 when the next position's match is not longer, which is
            // all that decides then.
            const uint32_t next = FindLongerMatch(work, p + 1, length);
            if (next == 0 || (next == length + 1 && keep <= NEAR_MATCH_OFFSET)) {
                work->matchOffset = keep;
                PutMatch(work, length);
                p += length;
                break;
            }
            // The next position's match wins; its offset is already in
            // matchOffset and it is weighed again from the top (p + 1 < end
            // held, so p is still inside the block).
            PutLiteral(work, p);
            p++;
            length = next;
            if (OutputPieceComplete(work)) {
                work->position = p;
                work->pendingLength = length;
                return false;
            }
        }
        if (OutputPieceComplete(work)) {
            work->position = p;
            return false;
        }
    }
    work->position = p;
    return true;
}

uint32_t BlockStart(const CompressorWorkArea *work) { return work->dictionarySize + MAX_MATCH_LENGTH; }

// The block is read: index it and code it.
void StartBlock(CompressorWorkArea *work) {
    const uint32_t dictionarySize = work->dictionarySize;
    const uint32_t got = work->blockGot;
    const uint32_t p = work->position;
    const uint32_t end = work->finalBlock ? BlockStart(work) + got : dictionarySize + got;
    uint32_t indexStart;
    switch (work->blockStage) {
        case STAGE_FIRST:
            if (work->finalBlock) FillBytes(work->window + BlockStart(work) + got, 0, COMPRESS_BLOCK_SIZE - got);
            indexStart = p;
            work->blockStage = dictionarySize == MAX_DICTIONARY_SIZE ? STAGE_SECOND : STAGE_LATER;
            break;
        case STAGE_SECOND:
            indexStart = p - SECOND_BLOCK_REACH;
            work->blockStage = STAGE_LATER;
            break;
        default:
            indexStart = p - dictionarySize;
            break;
    }
    ExtendMatchIndex(&work->matchIndex, work->window, indexStart, end + 1);
    work->codingEnd = end;
    work->phase = PHASE_CODE;
}

void EndStream(CompressorWorkArea *work) {
    PutEndMarker(work);
    work->streamEnded = 1;
    work->phase = OutputPieceComplete(work) ? PHASE_PIECE : PHASE_LAST_PIECE;
}

}  // namespace

void BeginCompression(CompressorWorkArea *work) {
    // Bytes past the input take part in the last comparisons and pair keys
    // of the final block; starting from zero makes the stream a function of
    // the input alone, the same as on a fresh work area.  Input never
    // reaches the bytes after the block's end, so they are cleared here; the
    // rest of the block is cleared when the first block turns out to be the
    // final one (StartBlock), and later blocks find there the input of the
    // block before.  Nothing below the first block's start is read before
    // the slides have filled it: the first candidates lie at its start.
    const uint32_t blockEnd = BlockStart(work) + COMPRESS_BLOCK_SIZE;
    FillBytes(work->window + blockEnd, 0, sizeof work->window - blockEnd);
    ResetMatchIndex(&work->matchIndex);

    work->outputBlock[0] = static_cast<uint8_t>(work->literalMode & 0xFF);
    work->outputBlock[1] = static_cast<uint8_t>(work->dictionaryBits);
    FillBytes(work->outputBlock + HEADER_SIZE, 0, OUTPUT_BLOCK_SIZE - HEADER_SIZE);
    work->outputCount = HEADER_SIZE;
    work->outputBitCount = 0;

    work->phase = PHASE_READ;
    work->position = BlockStart(work);
    work->blockGot = 0;
    work->codingEnd = 0;
    work->blockStage = STAGE_FIRST;
    work->finalBlock = 0;
    work->pendingLength = 0;
    work->streamEnded = 0;
}

CompressorNeed AdvanceCompression(CompressorWorkArea *work) {
    for (;;) {
        switch (work->phase) {
            case PHASE_READ:
                return CompressorNeed::INPUT;
            case PHASE_CODE:
                if (!CodeBlock(work)) {
                    work->phase = PHASE_PIECE;
                    return CompressorNeed::OUTPUT;
                }
                if (work->finalBlock) {
                    EndStream(work);
                    break;
                }
                // Slide: the last D + 516 bytes move to the front, where the
                // next block finds them as history and look-ahead.
                CopyBytes(work->window, work->window + COMPRESS_BLOCK_SIZE, BlockStart(work));
                SlideMatchIndex(&work->matchIndex);
                work->position -= COMPRESS_BLOCK_SIZE;
                work->blockGot = 0;
                work->phase = PHASE_READ;
                break;
            case PHASE_PIECE:
            case PHASE_LAST_PIECE:
                return CompressorNeed::OUTPUT;
            default:
                return CompressorNeed::DONE;
        }
    }
}

uint8_t *CompressionInputAt(CompressorWorkArea *work) {
    assert(work->phase == PHASE_READ);
    return work->window + BlockStart(work) + work->blockGot;
}

uint32_t CompressionInputWanted(const CompressorWorkArea *work) {
    assert(work->phase == PHASE_READ);
    return COMPRESS_BLOCK_SIZE - work->blockGot;
}

void DeliverCompressionInput(CompressorWorkArea *work, uint32_t count) {
    assert(work->phase == PHASE_READ);
    assert(count <= CompressionInputWanted(work));
    if (count == 0) {
        // A short block does not end the input; only this does.  An empty
        // input has no block at all: header and end marker.
        work->finalBlock = 1;
        if (work->blockGot == 0 && work->blockStage == STAGE_FIRST)
            EndStream(work);
        else
            StartBlock(work);
        return;
    }
    // A block that fills all 4096 bytes is not final even when the input
    // has no more: the next one is then final with no new bytes.
    work->blockGot += count;
    if (work->blockGot == COMPRESS_BLOCK_SIZE) StartBlock(work);
}

const uint8_t *CompressionOutputPiece(const CompressorWorkArea *work) {
    assert(work->phase == PHASE_PIECE || work->phase == PHASE_LAST_PIECE);
    return work->outputBlock;
}

uint32_t CompressionOutputSize(const CompressorWorkArea *work) {
    assert(work->phase == PHASE_PIECE || work->phase == PHASE_LAST_PIECE);
    return work->phase == PHASE_PIECE ? OUTPUT_PIECE_SIZE : LastPieceSize(work);
}

void TakeCompressionOutput(CompressorWorkArea *work) {
    if (work->phase == PHASE_LAST_PIECE) {
        work->phase = PHASE_DONE;
        return;
    }
    assert(work->phase == PHASE_PIECE);
    DropOutputPiece(work);
    // The end marker leaves less than a piece behind it.
    work->phase = work->streamEnded ? PHASE_LAST_PIECE : PHASE_CODE;
}

}  // namespace tavo
