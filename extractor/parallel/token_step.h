// One token at any bit of a stream in memory, for the search for a token
// start and the tracked decoder's last bits: how many bits it takes and what
// it gives, decoded with the extractor's own tables (token_decoder.h).
#ifndef TAVO_TOKEN_STEP_H
#define TAVO_TOKEN_STEP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "extractor/token_decoder.h"

namespace tavo {

// The bits from `bit` on, next one in bit 0: at least 57 of them where 8
// bytes are left, else the rest of the stream and zeros after it (a token
// that needs those zeros is caught by the caller's test against the end).
inline uint64_t PeekBits(const uint8_t *stream, size_t size, uint64_t bit) {
    const size_t byte = static_cast<size_t>(bit >> 3);
    uint64_t word;
    if (size - byte >= 8) {
        word = LoadLittleEndian64(stream + byte);
    } else {
        uint8_t tail[8] = {};
        std::memcpy(tail, stream + byte, size - byte);
        word = LoadLittleEndian64(tail);
    }
    return word >> (bit & 7);
}

struct TokenStep {
    uint32_t bits;      // how many bits it takes
    uint32_t output;    // how many bytes it gives (0 for the end marker)
    uint32_t distance;  // a match's; 0 for a literal and the end marker
    bool isEnd;
};

// bit < size * 8.
template <uint32_t LiteralMode>
inline TokenStep StepToken(const uint8_t *stream, size_t size, uint32_t dictionaryBits, uint64_t bit) {
    const uint64_t bits = PeekBits(stream, size, bit);
    if ((bits & 1) == 0) {
        uint32_t used;
        DecodeLiteral<LiteralMode>(bits >> 1, &used);
        return TokenStep{used + 1u, 1, 0, false};
    }
    const DecodedMatch m = DecodeMatch(dictionaryBits, bits);
    if (IsEndMarkerLength(m.length)) return TokenStep{m.used, 0, 0, true};
    return TokenStep{m.used, m.length, m.distance, false};
}

}  // namespace tavo

#endif
