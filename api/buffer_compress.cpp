// One-shot compression of a buffer in memory, and the bound on its stream.
#include <tavo/stream.h>
#include "api/compressor_object.h"
#include "api/parallel_compress.h"

namespace {

// The dearest token per input byte is a literal of the longest literal code
// with its flag, 14 bits; a match of 2 bytes costs at most 4 + 8 + 2 bits,
// and a longer match less per byte.  So n input bytes give at most 14 n
// bits of tokens, then the 16-bit end marker fills at most 3 bytes with the
// last partial one, after the 2 header bytes:
//   2 + ceil((14 n + 16) / 8) = 2 + n + floor((6 n + 23) / 8),
// computed with n = 8 q + r as 2 + n + 6 q + floor((6 r + 23) / 8), which
// cannot overflow before the sum does.
constexpr size_t BOUND_HEADER = 2;

}  // namespace

extern "C" TAVO_API size_t TAVO_CALL tavo_compress_bound(size_t src_size) {
    const size_t q = src_size / 8, r = src_size % 8;
    const size_t extra = BOUND_HEADER + 6 * q + (6 * r + 23) / 8;
    // Past the largest size_t no buffer exists anyway: say so with the
    // largest value rather than a wrapped small one.
    if (q > (SIZE_MAX - BOUND_HEADER - 8) / 6 || src_size > SIZE_MAX - extra) return SIZE_MAX;
    return src_size + extra;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_compress(void *dst, size_t dst_capacity, size_t *dst_size,
                                                    const void *src, size_t src_size, int32_t literal_mode,
                                                    int32_t dictionary_size, int32_t threads) {
    if (!dst_size) return TAVO_NULL_BUFFER;
    *dst_size = 0;
    if ((!dst && dst_capacity > 0) || (!src && src_size > 0)) return TAVO_NULL_BUFFER;
    // The parameters of the stream first, as the create call checks them.
    const int32_t check = tavo::CheckStreamParameters(literal_mode, dictionary_size);
    if (check != TAVO_OK) return check;
    if (threads < 1 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    return tavo::ParallelCompress(dst, dst_capacity, dst_size, src, src_size, literal_mode, dictionary_size,
                                  static_cast<uint32_t>(threads), 0);
}
