// Match copies in whole words.
//
// Algorithm.  A match copies `length` bytes from `distance` bytes back, each
// byte after the one before it, so that a distance below the length repeats
// the last `distance` bytes.  Copied a byte at a time that costs a step per
// byte; here the first 16 bytes go as two 8-byte words without a test of
// the length (most matches are short), and the rest in 8-byte words.  A
// distance of 8 or more never lets a word overlap its own source.  A
// distance below 8 first lays down 8 bytes one at a time; from then on the
// bytes repeat with the smallest multiple of the distance that is 8 or
// more, and the words are copied from that far back instead.
//
// Cost.  Whole words run past the match by up to EXTRACT_COPY_SPARE bytes,
// which the window keeps spare; those bytes lie beyond windowPos and are
// rewritten before they are used.
#ifndef TAVO_MATCH_COPY_H
#define TAVO_MATCH_COPY_H

#include <cstdint>
#include <cstring>

#include "extractor/extractor_work_area.h"

namespace tavo {

// For a distance below 8, the smallest multiple of it that is 8 or more:
// the copy repeats with that period too, so once the first 8 bytes are in
// place the rest can go in whole words that never overlap their source.
inline constexpr uint8_t WORD_PERIOD[8] = {0, 8, 8, 9, 8, 10, 12, 14};

inline void CopyMatch(uint8_t *out, uint32_t distance, uint32_t length) {
    static_assert(EXTRACT_COPY_SPARE >= 2 * 8 - MIN_MATCH_LENGTH, "room for the first two words of a copy");
    const uint8_t *from = out - distance;
    if (distance < 8) {
        // Byte by byte, each byte read after the one `distance` back was
        // written: this is what makes a short distance repeat.
        for (uint32_t i = 0; i < 8; i++) out[i] = from[i];
        from = out - WORD_PERIOD[distance];
        std::memcpy(out + 8, from + 8, 8);
    } else {
        // With a distance of 8 to 15 the second word's source is the first
        // word just written, which is why the two copies stay apart.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
    }
    for (uint32_t i = 16; i < length; i += 8) std::memcpy(out + i, from + i, 8);
}

}  // namespace tavo

#endif
