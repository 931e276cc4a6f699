// Loads of 4 or 8 bytes and stores of 8 at any address as little-endian
// words: byte k of memory is bits 8k to 8k + 7 on every machine.  The
// stream's bit order and the match finder's byte masks both count from the
// lowest byte.
#ifndef TAVO_LITTLE_ENDIAN_H
#define TAVO_LITTLE_ENDIAN_H

#include <cstdint>
#include <cstring>

namespace tavo {

inline uint32_t LoadLittleEndian32(const uint8_t *bytes) {
    uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t LoadLittleEndian64(const uint8_t *bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Stores the 8 bytes of v, its lowest byte first.
inline void StoreLittleEndian64(uint8_t *bytes, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(bytes, &v, sizeof v);
}

}  // namespace tavo

#endif
