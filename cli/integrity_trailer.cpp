/*
 * Computes the size and XXH64 of data as it arrives, and converts the pair to and from the
 * trailer's bytes. ContentHash takes its input in chunks of any length, and Result leaves the
 * running state as it was, so more data may follow it.
 */
#include "cli/integrity_trailer.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tavo_cli {

namespace {

// The casts of state_ below depend on this: with a larger state, XXH64_reset would write past the
// array.
static_assert(sizeof(XXH64_state_t) <= ContentHash::STATE_BYTES && alignof(XXH64_state_t) <= 8,
              "ContentHash holds an XXH64 state");

void PutLittleEndian64(uint64_t value, uint8_t *out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian64(const uint8_t *in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

}  // namespace

void EncodeTrailer(const Trailer &trailer, uint8_t out[TRAILER_SIZE]) {
    std::memcpy(out, TRAILER_MAGIC, TRAILER_MAGIC_SIZE);
    PutLittleEndian64(trailer.size, out + TRAILER_MAGIC_SIZE);
    PutLittleEndian64(trailer.hash, out + TRAILER_MAGIC_SIZE + 8);
}

Trailer DecodeTrailer(const uint8_t *bytes) {
    Trailer t;
    t.size = GetLittleEndian64(bytes + TRAILER_MAGIC_SIZE);
    t.hash = GetLittleEndian64(bytes + TRAILER_MAGIC_SIZE + 8);
    return t;
}

bool StartsLikeMagic(const uint8_t *bytes, size_t count) {
    // With 54 56 a count of 2 matches, and so does a count of 0; above 4 the comparison never
    // runs.
    return count <= TRAILER_MAGIC_SIZE && std::memcmp(bytes, TRAILER_MAGIC, count) == 0;
}

ContentHash::ContentHash() { Reset(); }

void ContentHash::Reset() {
    XXH64_reset(reinterpret_cast<XXH64_state_t *>(state_), 0);
    size_ = 0;
}

void ContentHash::Update(const uint8_t *bytes, size_t count) {
    if (count == 0) return;
    XXH64_update(reinterpret_cast<XXH64_state_t *>(state_), bytes, count);
    size_ += count;
}

Trailer ContentHash::Result() const {
    Trailer t;
    t.size = size_;
    t.hash = XXH64_digest(reinterpret_cast<const XXH64_state_t *>(state_));
    return t;
}

}  // namespace tavo_cli
