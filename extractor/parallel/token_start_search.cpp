#include "extractor/parallel/token_start_search.h"

#include <cassert>

#include "extractor/parallel/token_step.h"

namespace tavo {

namespace {

template <uint32_t LiteralMode>
bool Search(const uint8_t *stream, size_t size, uint32_t dictionaryBits, uint64_t bit, uint64_t targetBit,
            uint64_t *found) {
    const uint64_t streamBits = uint64_t{size} * 8;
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
    if (literalMode == LITERAL_BINARY) return Search<LITERAL_BINARY>(stream, size, dictionaryBits, fromBit, targetBit, found);
    return Search<LITERAL_ASCII>(stream, size, dictionaryBits, fromBit, targetBit, found);
}

}  // namespace tavo
