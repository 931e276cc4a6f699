#include "compressor/compressor_engine.h"

#include <cassert>

#include "common/memory_helpers.h"
#include "compressor/match_finder.h"
#include "compressor/match_index.h"
#include "compressor/symbol_code_tables.h"
#include "compressor/token_writer.h"
#include "format/code_tables.h"

namespace tavo {

namespace {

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

// A token of at most 30 bits fits the log's bit field.
static_assert(16 + 8 + 6 < (1u << TOKEN_LOG_BIT_FIELD), "token bits in the log");

inline void LogToken(CompressorWorkArea *work, uint32_t length, uint32_t bits) {
    if (work->tokenLogCount < work->tokenLogCapacity)
        work->tokenLog[work->tokenLogCount++] = static_cast<uint16_t>(length << TOKEN_LOG_BIT_FIELD | bits);
}

uint32_t BlockStart(const CompressorWorkArea *work) { return work->dictionarySize + MAX_MATCH_LENGTH; }

// The window offset of stopPosition in the current block, clamped to
// 0..UINT32_MAX (no window offset reaches the top).
uint32_t StopOffset(const CompressorWorkArea *work) {
    if (work->stopPosition == NO_STOP_POSITION) return UINT32_MAX;
    const uint64_t base = work->blocksSlid * COMPRESS_BLOCK_SIZE;  // input position of BlockStart
    const uint64_t stop = work->stopPosition + BlockStart(work);
    if (stop <= base) return 0;
    return stop - base >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(stop - base);
}

enum class BlockResult { CODED, PIECE, STOPPED };

// Codes the block's positions from work->position on, up to codingEnd.
// CODED: the block is coded (position then lies past codingEnd when a
// match ran over it).  PIECE: a token has completed a piece of output;
// STOPPED: a token boundary at or past stopPosition is reached.  After
// both, position, and pendingLength with pendingOffset when a look-ahead
// match is still to be weighed there, say where to go on.
BlockResult CodeBlock(CompressorWorkArea *work) {
    uint32_t p = work->position;
    const uint32_t end = work->codingEnd;
    const uint32_t stop = StopOffset(work);
    const bool final = work->finalBlock != 0;
    // A look-ahead match is at least 3 bytes long, so 0 means none.
    uint32_t pending = work->pendingLength;
    uint32_t pendingOffset = work->pendingOffset;
    work->pendingLength = 0;
    for (;;) {
        if (p >= stop) {
            work->position = p;
            work->pendingLength = pending;
            work->pendingOffset = pendingOffset;
            return BlockResult::STOPPED;
        }
        if (p >= end) break;
        uint32_t offset = pendingOffset;
        uint32_t length = pending != 0 ? pending : FindMatch(work, p, &offset);
        pending = 0;
        uint32_t advance, bits;
        if (length == 0 || ShortMatchTooFar(length, offset)) {
            bits = PutLiteral(work, p);
            advance = 1;
        } else if (final && p + length > end) {
            length = end - p;
            if (length < MIN_MATCH_LENGTH || ShortMatchTooFar(length, offset)) {
                bits = PutLiteral(work, p);
                advance = 1;
            } else {
                bits = PutMatch(work, length, offset);
                advance = length;
            }
        } else if (length >= LOOK_AHEAD_LIMIT || p + 1 >= end) {
            bits = PutMatch(work, length, offset);
            advance = length;
        } else {
            // 0 when the next position's match is not longer, which is
            // all that decides then.
            uint32_t nextOffset;
            const uint32_t next = FindLongerMatch(work, p + 1, length, &nextOffset);
            if (next == 0 || (next == length + 1 && offset <= NEAR_MATCH_OFFSET)) {
                bits = PutMatch(work, length, offset);
                advance = length;
            } else {
                // The next position's match wins and is weighed again from
                // the top (p + 1 < end held, so p is still inside the
                // block).  That is what a search at p + 1 would start
                // with: FindLongerMatch gives FindMatch's result whenever
                // it is longer.
                bits = PutLiteral(work, p);
                advance = 1;
                pending = next;
                pendingOffset = nextOffset;
            }
        }
        LogToken(work, advance, bits);
        p += advance;
        if (OutputPieceComplete(work)) {
            work->position = p;
            work->pendingLength = pending;
            work->pendingOffset = pendingOffset;
            return BlockResult::PIECE;
        }
    }
    work->position = p;
    return BlockResult::CODED;
}

// The slide that ends a block that is not final: the last D + 516 bytes
// move to the front, where the next block finds them as history and
// look-ahead.
void SlideWindow(CompressorWorkArea *work) {
    CopyBytes(work->window, work->window + COMPRESS_BLOCK_SIZE, BlockStart(work));
    SlideMatchIndex(&work->matchIndex);
    work->position -= COMPRESS_BLOCK_SIZE;
    work->blocksSlid++;
    work->slidePending = 0;
}

// When the input ends right after a full block, the final block has no
// new input: it only codes the full block's last 516 bytes.  It is coded
// where the window stands, as the full block's own remainder, one block
// further on than after the slide: the same bytes and the same reach at
// every distance, and a slide of links, heads and window less.  Past the
// input the slid window would show what lay at the block start, the start
// of the full block; those bytes go where the full block ends, as many as
// reads past the input reach (COMPRESS_WINDOW_SPARE), which for the
// 4096-byte dictionary is the spare after the window.
void StartBlockInPlace(CompressorWorkArea *work) {
    const uint32_t blockStart = BlockStart(work);
    CopyBytes(work->window + blockStart + COMPRESS_BLOCK_SIZE, work->window + blockStart, COMPRESS_WINDOW_SPARE);
    work->blockGot = COMPRESS_BLOCK_SIZE;
}

// The block is read: index it and code it.
void StartBlock(CompressorWorkArea *work) {
    const uint32_t dictionarySize = work->dictionarySize;
    const uint32_t got = work->blockGot;
    const uint32_t p = work->position;
    const uint32_t end = work->finalBlock ? BlockStart(work) + got : dictionarySize + got;
    // Offset end is linked too, except at the window's end, which only the
    // final block coded in place reaches: no search looks at an offset at
    // or past the input's end.
    const uint32_t indexEnd = end < COMPRESS_WINDOW_SIZE ? end + 1 : end;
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
    ExtendMatchIndex(&work->matchIndex, work->window, indexStart, indexEnd);
    work->codingEnd = end;
    work->phase = PHASE_CODE;
}

// The dictionary code of a dictionary size, or 0 for a size with none.
uint32_t DictionaryBitsOf(int32_t dictionarySize) {
    switch (dictionarySize) {
        case 1024: return 4;
        case 2048: return 5;
        case 4096: return 6;
        default: return 0;
    }
}

void EndStream(CompressorWorkArea *work) {
    PutEndMarker(work);
    work->streamEnded = 1;
    work->phase = OutputPieceComplete(work) ? PHASE_PIECE : PHASE_LAST_PIECE;
}

}  // namespace

Status CheckCompressorParameters(int32_t literalMode, int32_t dictionarySize) {
    if (DictionaryBitsOf(dictionarySize) == 0) return Status::BAD_DICTIONARY;
    if (literalMode != static_cast<int32_t>(LITERAL_BINARY) && literalMode != static_cast<int32_t>(LITERAL_ASCII))
        return Status::BAD_MODE;
    return Status::OK;
}

Status SetUpCompressor(CompressorWorkArea *work, int32_t literalMode, int32_t dictionarySize, WorkAreaPast past) {
    const Status check = CheckCompressorParameters(literalMode, dictionarySize);
    if (check != Status::OK) return check;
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
    return Status::OK;
}

void BeginCompression(CompressorWorkArea *work, WorkAreaPast past) {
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
    if (past == WorkAreaPast::COMPRESSOR) RenewMatchIndex(&work->matchIndex);
    else ResetMatchIndex(&work->matchIndex);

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
    work->pendingOffset = 0;
    work->streamEnded = 0;
    work->slidePending = 0;
    work->blocksSlid = 0;
    work->piecesTaken = 0;
    work->stopPosition = NO_STOP_POSITION;
    work->tokenLog = nullptr;
    work->tokenLogCapacity = 0;
    work->tokenLogCount = 0;
}

uint64_t FirstSegmentBlock(uint32_t dictionarySize) {
    // The first block reads from offset 0 of the input, the second (with
    // the 4096-byte dictionary) takes its index start from where the
    // parse entered it; from the first block whose window is all input
    // behind its start, the window follows from the input alone.
    return dictionarySize == MAX_DICTIONARY_SIZE ? 2 : 1;
}

uint32_t SegmentHistorySize(uint32_t dictionarySize) {
    const uint32_t behind = dictionarySize + MAX_MATCH_LENGTH;
    return behind > COMPRESS_BLOCK_SIZE ? behind : COMPRESS_BLOCK_SIZE;
}

void BeginSegment(CompressorWorkArea *work, const uint8_t *history, uint64_t blockIndex) {
    const uint32_t dictionarySize = work->dictionarySize;
    assert(blockIndex >= FirstSegmentBlock(dictionarySize));
    BeginCompression(work, WorkAreaPast::UNKNOWN);
    // No header: the segment's bits go on a stream that has one.
    FillBytes(work->outputBlock, 0, OUTPUT_BLOCK_SIZE);
    work->outputCount = 0;

    // After the slide that ends block b - 1 the window holds the D + 516
    // input bytes before block b at its start, and from the block start on
    // the 4096 bytes of block b - 1, which block b's input overwrites as
    // far as it goes: the rest is what a final block sees past the input.
    // Past them the window was never written and is zero, as cleared.
    const uint32_t historySize = SegmentHistorySize(dictionarySize);
    const uint32_t behind = BlockStart(work);
    CopyBytes(work->window, history + historySize - behind, behind);
    CopyBytes(work->window + behind, history + historySize - COMPRESS_BLOCK_SIZE, COMPRESS_BLOCK_SIZE);
    // Block b - 1 linked every offset up to its coding end; the chains of
    // those still in the window are the links among them.
    ExtendMatchIndex(&work->matchIndex, work->window, 0, dictionarySize + 1);
    work->blockStage = STAGE_LATER;
    work->blocksSlid = blockIndex;
    // Block b - 1 codes up to D + 4096 before the slide, which is offset D.
    work->position = dictionarySize;
}

Status AdvanceCompression(CompressorWorkArea *work) {
    // Stops belong to segments (AdvanceSegment); with none set the engine
    // never reaches PHASE_STOPPED.
    assert(work->stopPosition == NO_STOP_POSITION);
    return AdvanceSegment(work);
}

Status AdvanceSegment(CompressorWorkArea *work) {
    for (;;) {
        switch (work->phase) {
            case PHASE_READ:
                return Status::NEEDS_INPUT;
            case PHASE_CODE:
                switch (CodeBlock(work)) {
                    case BlockResult::PIECE:
                        work->phase = PHASE_PIECE;
                        return Status::OUTPUT_READY;
                    case BlockResult::STOPPED:
                        work->phase = PHASE_STOPPED;
                        return Status::SEGMENT_STOP;
                    case BlockResult::CODED:
                        break;
                }
                if (work->finalBlock) {
                    EndStream(work);
                    break;
                }
                // The slide waits for the next block's input
                // (CompressionInputAt): when the input ends here instead,
                // the last block is coded in place.
                work->slidePending = 1;
                work->blockGot = 0;
                work->phase = PHASE_READ;
                break;
            case PHASE_PIECE:
            case PHASE_LAST_PIECE:
                return Status::OUTPUT_READY;
            case PHASE_STOPPED:
                return Status::SEGMENT_STOP;
            default:
                return Status::DONE;
        }
    }
}

uint8_t *CompressionInputAt(CompressorWorkArea *work) {
    assert(work->phase == PHASE_READ);
    if (work->slidePending) SlideWindow(work);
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
        if (work->blockGot == 0 && work->blockStage == STAGE_FIRST) {
            EndStream(work);
            return;
        }
        if (work->slidePending) StartBlockInPlace(work);
        StartBlock(work);
        return;
    }
    // The input went to CompressionInputAt, which slid the window.
    assert(!work->slidePending);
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
    work->piecesTaken++;
    // The end marker leaves less than a piece behind it.
    work->phase = work->streamEnded ? PHASE_LAST_PIECE : PHASE_CODE;
}

}  // namespace tavo

namespace tavo {

void SetCompressionStop(CompressorWorkArea *work, uint64_t position) {
    work->stopPosition = position;
    if (work->phase == PHASE_STOPPED) work->phase = PHASE_CODE;
}

uint64_t CompressionPosition(const CompressorWorkArea *work) {
    return work->blocksSlid * COMPRESS_BLOCK_SIZE + work->position - BlockStart(work);
}

uint64_t CompressionBitCount(const CompressorWorkArea *work) {
    return work->piecesTaken * OUTPUT_PIECE_SIZE * 8 + uint64_t{work->outputCount} * 8 + work->outputBitCount;
}

const uint8_t *CompressionPendingOutput(const CompressorWorkArea *work) {
    assert(work->phase == PHASE_STOPPED);
    return work->outputBlock;
}

uint32_t CompressionPendingSize(const CompressorWorkArea *work) {
    assert(work->phase == PHASE_STOPPED);
    return LastPieceSize(work);
}

void SetTokenLog(CompressorWorkArea *work, uint16_t *log, uint32_t capacity) {
    work->tokenLog = log;
    work->tokenLogCapacity = capacity;
    work->tokenLogCount = 0;
}

uint32_t TokenLogCount(const CompressorWorkArea *work) { return work->tokenLogCount; }

}  // namespace tavo
