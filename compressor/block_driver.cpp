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

enum class Stage { First, Second, Later };

inline bool ShortMatchTooFar(uint32_t length, uint32_t offset) {
    return length == MIN_MATCH_LENGTH && offset >= SHORT_MATCH_OFFSET_LIMIT;
}

inline void PutLiteral(CompressorWorkArea *work, uint32_t p) {
    const uint8_t byte = work->window[p];
    PutField(work, work->symbolCodeSizes[byte], work->symbolCodes[byte]);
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
    PutField(work, codeBits + lowBits, value);
}

// Codes the positions p < end and returns the position after the last
// token, which lies past end when a match ran over it.
uint32_t CodeBlock(CompressorWorkArea *work, uint32_t p, uint32_t end, bool final) {
    while (p < end) {
        uint32_t length = FindMatch(work, p);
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
            // matchOffset and it is weighed again from the top.
            PutLiteral(work, p);
            p++;
            length = next;
        }
    }
    return p;
}

}  // namespace

void RunCompression(CompressorWorkArea *work) {
    const uint32_t dictionarySize = work->dictionarySize;
    const uint32_t blockStart = dictionarySize + MAX_MATCH_LENGTH;
    uint8_t *window = work->window;

    // Bytes past the input take part in the last comparisons and pair keys
    // of the final block; starting from zero makes the stream a function of
    // the input alone, the same as on a fresh work area.
    FillBytes(window, 0, sizeof work->window);
    ResetMatchIndex(&work->matchIndex);

    work->outputBlock[0] = static_cast<uint8_t>(work->literalMode & 0xFF);
    work->outputBlock[1] = static_cast<uint8_t>(work->dictionaryBits);
    FillBytes(work->outputBlock + HEADER_SIZE, 0, OUTPUT_BLOCK_SIZE - HEADER_SIZE);
    work->outputCount = HEADER_SIZE;
    work->outputBitCount = 0;

    uint32_t p = blockStart;
    Stage stage = Stage::First;
    bool final = false;
    for (;;) {
        uint32_t got = 0;
        while (got < COMPRESS_BLOCK_SIZE) {
            const uint32_t wanted = COMPRESS_BLOCK_SIZE - got;
            int32_t request = static_cast<int32_t>(wanted);
            uint32_t delivered = work->readInput(window + blockStart + got, &request, work->callerParam);
            // A callback that claims more than it was asked for cannot have
            // stored it inside the block; count only what was asked for.
            if (delivered > wanted) delivered = wanted;
            if (delivered == 0) {
                final = true;
                break;
            }
            got += delivered;
        }
        if (final && got == 0 && stage == Stage::First) break;

        const uint32_t end = final ? blockStart + got : dictionarySize + got;
        uint32_t indexStart;
        switch (stage) {
            case Stage::First:
                indexStart = p;
                stage = dictionarySize == MAX_DICTIONARY_SIZE ? Stage::Second : Stage::Later;
                break;
            case Stage::Second:
                indexStart = p - SECOND_BLOCK_REACH;
                stage = Stage::Later;
                break;
            default:
                indexStart = p - dictionarySize;
                break;
        }
        ExtendMatchIndex(&work->matchIndex, window, indexStart, end + 1);
        p = CodeBlock(work, p, end, final);
        if (final) break;

        CopyBytes(window, window + COMPRESS_BLOCK_SIZE, blockStart);
        SlideMatchIndex(&work->matchIndex);
        p -= COMPRESS_BLOCK_SIZE;
    }
    FinishStream(work);
}

}  // namespace tavo
