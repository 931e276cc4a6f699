#include "compressor/segment_join.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "compressor/compressor_work_area.h"

namespace tavo {

namespace {

inline uint32_t LowBits(uint32_t value, uint32_t count) { return value & ((1u << count) - 1); }

// ORs the count (0..8) low bits of value in at bit dstBit.
inline void PutSmall(uint8_t *dst, uint64_t dstBit, uint32_t value, uint32_t count) {
    if (count == 0) return;
    uint8_t *at = dst + (dstBit >> 3);
    const uint32_t used = static_cast<uint32_t>(dstBit & 7);
    at[0] = static_cast<uint8_t>(at[0] | (value << used));
    if (used + count > 8) at[1] = static_cast<uint8_t>(value >> (8 - used));
}

}  // namespace

void AppendBitString(uint8_t *dst, uint64_t dstBit, const uint8_t *src, uint64_t srcBit, uint64_t bitCount) {
    if (bitCount == 0) return;
    // Up to the next whole byte of src.
    const uint32_t srcUsed = static_cast<uint32_t>(srcBit & 7);
    if (srcUsed != 0) {
        uint32_t head = 8 - srcUsed;
        if (head > bitCount) head = static_cast<uint32_t>(bitCount);
        PutSmall(dst, dstBit, LowBits(src[srcBit >> 3] >> srcUsed, head), head);
        dstBit += head;
        srcBit += head;
        bitCount -= head;
        if (bitCount == 0) return;
    }
    const uint8_t *in = src + (srcBit >> 3);
    uint8_t *out = dst + (dstBit >> 3);
    // The bits lie in src, a buffer in memory, so their whole bytes are a
    // count of bytes in memory: a size_t on every target, 32-bit included.
    assert(bitCount >> 3 <= SIZE_MAX);
    size_t bytes = static_cast<size_t>(bitCount >> 3);
    const uint32_t tail = static_cast<uint32_t>(bitCount & 7);
    const uint32_t shift = static_cast<uint32_t>(dstBit & 7);
    if (shift == 0) {
        std::memcpy(out, in, bytes);
        if (tail != 0) out[bytes] = static_cast<uint8_t>(LowBits(in[bytes], tail));
        return;
    }
    // out[0] holds `shift` bits already; every src byte fills the rest of
    // one dst byte and the low part of the next.
    uint64_t carry = out[0];
    for (; bytes >= 8; bytes -= 8, in += 8, out += 8) {
        const uint64_t word = LoadLittleEndian64(in);
        StoreLittleEndian64(out, carry | (word << shift));
        carry = word >> (64 - shift);
    }
    for (; bytes > 0; bytes--, in++, out++) {
        out[0] = static_cast<uint8_t>(carry | (uint32_t{in[0]} << shift));
        carry = in[0] >> (8 - shift);
    }
    const uint32_t last = static_cast<uint32_t>(carry) | (tail != 0 ? LowBits(in[0], tail) << shift : 0);
    out[0] = static_cast<uint8_t>(last);
    if (shift + tail > 8) out[1] = static_cast<uint8_t>(last >> 8);
}

TokenBoundaryCursor StartTokenBoundaries(const uint16_t *log, uint32_t count, uint64_t position, uint64_t bit) {
    return TokenBoundaryCursor{log, count, 0, position, bit};
}

bool SeekTokenBoundary(TokenBoundaryCursor *cursor, uint64_t position) {
    while (cursor->position < position && cursor->index < cursor->count) {
        const uint16_t token = cursor->log[cursor->index++];
        cursor->position += token >> TOKEN_LOG_BIT_FIELD;
        cursor->bit += token & ((1u << TOKEN_LOG_BIT_FIELD) - 1);
    }
    return cursor->position >= position;
}

}  // namespace tavo
