// The checked file: a sequence of members, each one stream followed, when
// the writer was asked for it, by a 20-byte trailer:
//
//     54 56 43 4B     magic "TVCK"
//     8 bytes         the member's uncompressed size, little-endian
//     8 bytes         XXH64 (seed 0) of the member's uncompressed bytes, little-endian
//
// A stream's first byte is its literal mode, 0 or 1, so the magic's first
// byte 0x54 tells a trailer from the next stream after a stream's end, and
// one byte tells whether a stream may begin at all.  Whether one does begin
// takes both header bytes: the mode and a dictionary code of 4, 5 or 6.
#ifndef TAVO_FILE_FORMAT_H
#define TAVO_FILE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "format/stream_format.h"

namespace tavo {

constexpr size_t TRAILER_MAGIC_SIZE = 4;
constexpr uint8_t TRAILER_MAGIC[TRAILER_MAGIC_SIZE] = {0x54, 0x56, 0x43, 0x4B};
constexpr size_t TRAILER_SIZE = TRAILER_MAGIC_SIZE + 8 + 8;

// The smallest stream is that of no input: the header and the end marker.
constexpr size_t SMALLEST_STREAM_SIZE = HEADER_SIZE + END_MARKER_BITS / 8;
constexpr size_t SMALLEST_CHECKED_MEMBER = SMALLEST_STREAM_SIZE + TRAILER_SIZE;

struct Trailer {
    uint64_t size;
    uint64_t hash;
};

inline void EncodeTrailer(const Trailer &trailer, uint8_t out[TRAILER_SIZE]) {
    std::memcpy(out, TRAILER_MAGIC, TRAILER_MAGIC_SIZE);
    StoreLittleEndian64(out + TRAILER_MAGIC_SIZE, trailer.size);
    StoreLittleEndian64(out + TRAILER_MAGIC_SIZE + 8, trailer.hash);
}

// bytes holds TRAILER_SIZE bytes that begin with the magic.
inline Trailer DecodeTrailer(const uint8_t *bytes) {
    return Trailer{LoadLittleEndian64(bytes + TRAILER_MAGIC_SIZE),
                   LoadLittleEndian64(bytes + TRAILER_MAGIC_SIZE + 8)};
}

// True if the count bytes (at most the magic's size) are a beginning of the magic.
inline bool StartsLikeMagic(const uint8_t *bytes, size_t count) {
    return count <= TRAILER_MAGIC_SIZE && std::memcmp(bytes, TRAILER_MAGIC, count) == 0;
}

// Can a stream's header begin with this byte: is it a literal mode.
constexpr bool CanBeginHeader(uint8_t first) { return first == LITERAL_BINARY || first == LITERAL_ASCII; }

// Do these two bytes begin a stream: a literal mode and a dictionary code.
constexpr bool BeginsStreamHeader(uint8_t first, uint8_t second) {
    return CanBeginHeader(first) && second >= MIN_DICTIONARY_CODE && second <= MAX_DICTIONARY_CODE;
}

}  // namespace tavo

#endif
