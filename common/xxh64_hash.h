// XXH64 (seed 0) for the checked file's trailer.
//
// The trailer's hash must be fast enough to stay out of the profile: XXH64
// runs at several GB/s, far above either engine, and its 64 bits make an
// undetected damage practically impossible.  The system's header-only
// xxHash is compiled into this one file with every function static, so the
// library carries the hash and exports none of it; the state lives in a
// fixed buffer inside the object that owns it, so hashing never allocates.
#ifndef TAVO_XXH64_HASH_H
#define TAVO_XXH64_HASH_H

#include <cstddef>
#include <cstdint>

namespace tavo {

class Xxh64 {
public:
    Xxh64() { Reset(); }
    void Reset();
    void Update(const void *bytes, size_t count);
    uint64_t Digest() const;

    // Room for an XXH64_state_t (88 bytes in xxHash 0.8); checked where the
    // state's type is known.
    static constexpr size_t STATE_BYTES = 96;

private:
    alignas(8) unsigned char state_[STATE_BYTES];
};

uint64_t Xxh64Of(const void *bytes, size_t count);

}  // namespace tavo

#endif
