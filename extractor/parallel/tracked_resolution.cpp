#include "extractor/parallel/tracked_resolution.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "extractor/parallel/tracked_expansion.h"

namespace tavo {

namespace {

// Most entries of a segment are known bytes: 16 of them without a marker
// are narrowed at once (the lookup costs a step per byte), and only groups
// with a marker go through the table.
constexpr size_t GROUP = 16;

inline bool NarrowKnown(const uint16_t *entries, uint8_t *dst) {
#ifdef __SSE2__
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF00)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(a, b));
    return true;
#else
    uint64_t w[4];
    std::memcpy(w, entries, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & 0xFF00FF00FF00FF00) != 0) return false;
    for (int k = 0; k < 4; k++) {
        uint64_t x = w[k];
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFF;
        x = (x | (x >> 16)) & 0xFFFFFFFF;
        const uint32_t four = static_cast<uint32_t>(x);
        std::memcpy(dst + 4 * k, &four, 4);
    }
    return true;
#endif
}

}  // namespace

void ResolveEntries(const uint16_t *entries, size_t count, const uint8_t *history, uint8_t *dst) {
    uint8_t byteOf[HISTORY_MARKER + TRACKED_HISTORY_SIZE];
    for (uint32_t v = 0; v < HISTORY_MARKER; v++) byteOf[v] = static_cast<uint8_t>(v);
    std::memcpy(byteOf + HISTORY_MARKER, history, TRACKED_HISTORY_SIZE);
    size_t i = 0;
    for (; i + GROUP <= count; i += GROUP) {
        if (NarrowKnown(entries + i, dst + i)) continue;
        for (size_t k = 0; k < GROUP; k++) dst[i + k] = byteOf[entries[i + k]];
    }
    for (; i < count; i++) dst[i] = byteOf[entries[i]];
}

}  // namespace tavo
