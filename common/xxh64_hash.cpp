#include "common/xxh64_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tavo {

static_assert(sizeof(XXH64_state_t) <= Xxh64::STATE_BYTES && alignof(XXH64_state_t) <= 8,
              "Xxh64 holds an XXH64 state");

void Xxh64::Reset() { XXH64_reset(reinterpret_cast<XXH64_state_t *>(state_), 0); }

void Xxh64::Update(const void *bytes, size_t count) {
    // xxHash takes a null pointer only with a count of 0; an empty piece
    // changes nothing, so it is not passed on at all.
    if (count == 0) return;
    XXH64_update(reinterpret_cast<XXH64_state_t *>(state_), bytes, count);
}

uint64_t Xxh64::Digest() const { return XXH64_digest(reinterpret_cast<const XXH64_state_t *>(state_)); }

uint64_t Xxh64Of(const void *bytes, size_t count) {
    static const unsigned char NOTHING = 0;
    return XXH64(count ? bytes : &NOTHING, count, 0);
}

}  // namespace tavo
