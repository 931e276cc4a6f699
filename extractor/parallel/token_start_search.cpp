#include "extractor/parallel/token_start_search.h"

#include <cassert>

#include "common/little_endian.h"
#include "extractor/decode_tables.h"
#include "extractor/parallel/token_step.h"
#include "extractor/token_decoder.h"

namespace tavo {

namespace {

// The bits a token takes, from its flag at bit 0 of `bits` (at least the
// longest token's 30): one lookup of the tables the fast loop uses for
// nearly every token, the token decoder for the rest.
template <uint32_t LiteralMode>
inline uint32_t TokenBits(uint64_t bits, uint32_t dictionaryBits) {
    if (LiteralMode == LITERAL_ASCII) {
        const uint32_t *tokens = AsciiTokenByPeek[dictionaryBits - MIN_DICTIONARY_CODE].entry;
        const uint32_t entry = tokens[bits & (ASCII_TOKEN_TABLE_SIZE - 1)];
        if (entry != NO_WHOLE_TOKEN) return entry & 0x3F;
        if ((bits & 1) == 0) {
            // One of the few 13-bit literals the token table leaves out.
            uint32_t used = 0;
            DecodeLiteral<LITERAL_ASCII>(bits >> 1, &used);
            return 1 + used;
        }
    } else {
        if ((bits & 1) == 0) return 1 + 8;
        const uint32_t *matches = WholeMatchByPeek[dictionaryBits - MIN_DICTIONARY_CODE].entry;
        const uint32_t whole = matches[(bits >> 1) & (FAST_MATCH_TABLE_SIZE - 1)];
        if (whole != NO_WHOLE_MATCH) return (whole & 0xF) + ((whole >> 4) & 0x7);
    }
    return DecodeMatch(dictionaryBits, bits).used;
}

template <uint32_t LiteralMode>
bool Search(const uint8_t *stream, size_t size, uint32_t dictionaryBits, uint64_t bit, uint64_t targetBit,
            uint64_t *found) {
    const uint64_t streamBits = uint64_t{size} * 8;
    // While an 8-byte load at the token's byte stays inside the stream.
    const uint64_t fastEnd = size >= 8 ? uint64_t{size - 8} * 8 : 0;
    const uint64_t fastTarget = targetBit < fastEnd ? targetBit : fastEnd;
    while (bit < fastTarget)
        bit += TokenBits<LiteralMode>(LoadLittleEndian64(stream + (bit >> 3)) >> (bit & 7), dictionaryBits);
    while (bit < targetBit) {
        if (bit >= streamBits) return false;
        const TokenStep t = StepToken<LiteralMode>(stream, size, dictionaryBits, bit);
        bit += t.bits;
    }
    if (bit > streamBits) return false;
    *found = bit;
    return true;
}

}  // namespace

bool FindTokenStart(const uint8_t *stream, size_t size, uint32_t literalMode, uint32_t dictionaryBits,
                    uint64_t fromBit, uint64_t targetBit, uint64_t *found) {
    assert(fromBit <= targetBit);
    if (literalMode == LITERAL_BINARY)
        return Search<LITERAL_BINARY>(stream, size, dictionaryBits, fromBit, targetBit, found);
    return Search<LITERAL_ASCII>(stream, size, dictionaryBits, fromBit, targetBit, found);
}

}  // namespace tavo
