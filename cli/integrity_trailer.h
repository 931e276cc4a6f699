// The integrity trailer that the tool writes after each stream.
//
// The stream itself carries no length and no checksum: a damaged stream
// usually decodes to other data without any error.  So after the stream's
// last byte the tool writes 20 bytes:
//
//     54 56 43 4B     magic "TVCK"
//     8 bytes         the number of uncompressed bytes, little-endian
//     8 bytes         XXH64 (seed 0) of the uncompressed bytes, little-endian
//
// Every reader of the format stops at the stream's end marker, so the
// library's own extraction reads such a file unchanged.  The magic's first
// byte, 0x54, cannot begin a stream (a header begins with the literal mode,
// 0 or 1), so a reader that finds a stream's end can tell a trailer from
// the next stream and from anything else.  A file is a sequence of members,
// each a stream with or without its trailer.
//
// XXH64 is fast enough to stay out of the profile (several GB/s, far above
// either engine) and its 64 bits make an undetected damage practically
// impossible; it comes header-only, so every build of the tool has it.
#ifndef TAVO_CLI_INTEGRITY_TRAILER_H
#define TAVO_CLI_INTEGRITY_TRAILER_H

#include <cstddef>
#include <cstdint>

namespace tavo_cli {

constexpr size_t TRAILER_MAGIC_SIZE = 4;
constexpr uint8_t TRAILER_MAGIC[TRAILER_MAGIC_SIZE] = {0x54, 0x56, 0x43, 0x4B};
constexpr size_t TRAILER_SIZE = TRAILER_MAGIC_SIZE + 8 + 8;

struct Trailer {
    uint64_t size = 0;
    uint64_t hash = 0;
};

void EncodeTrailer(const Trailer &trailer, uint8_t out[TRAILER_SIZE]);
// bytes holds TRAILER_SIZE bytes that begin with the magic.
Trailer DecodeTrailer(const uint8_t *bytes);
// True if the count bytes are a beginning of the magic.
bool StartsLikeMagic(const uint8_t *bytes, size_t count);

// The size and XXH64 of the bytes fed so far.
class ContentHash {
public:
    ContentHash();
    void Reset();
    void Update(const uint8_t *bytes, size_t count);
    Trailer Result() const;

    // Room for an XXH64_state_t (88 bytes in xxHash 0.8), kept here so that
    // the hash needs no allocation and its header stays in one .cpp.
    static constexpr size_t STATE_BYTES = 96;

private:
    alignas(8) unsigned char state_[STATE_BYTES];
    uint64_t size_ = 0;
};

}  // namespace tavo_cli

#endif
