// The codecs that tavo-bench measures: this library in its two literal
// modes, and the peers, each behind one small interface that works from
// memory to memory.  An instance keeps its own contexts (made once, reused
// by every run), so that a run measures coding and not set-up, and so that
// each thread of the scaling benchmark can have its own.
#ifndef TAVO_BENCH_CODECS_H
#define TAVO_BENCH_CODECS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class Codec {
public:
    virtual ~Codec() = default;
    virtual std::string Name() const = 0;
    // Room that Compress may need for n input bytes.
    virtual size_t CompressBound(size_t n) const = 0;
    // Returns the compressed size, or 0 on failure.
    virtual size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) = 0;
    // Expands exactly originalSize bytes; false on any failure.
    virtual bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) = 0;
};

// Names accepted by MakeCodec, in the order of the table.
const std::vector<std::string> &CodecNames();

// This library's codec compressing one stream on 2, 4 and 8 threads,
// measured on the corpus as a whole; and the thread count of a codec (1
// for all the others).
const std::vector<std::string> &ThreadedCodecNames();
int ThreadsOfCodec(const std::string &name);

// The codec of that name, or null.
std::unique_ptr<Codec> MakeCodec(const std::string &name);

// The name of this library's codec in the mode that the library writes
// (binary literals, 4096-byte dictionary), and of the zlib codec that the
// goals compare with.
extern const char *const TAVO_BINARY;
extern const char *const TAVO_ASCII;
extern const char *const ZLIB_1;
extern const char *const ZLIB_6;
extern const char *const LIBDEFLATE_1;
extern const char *const TAVO_BINARY_T1;
extern const char *const TAVO_BINARY_T2;
extern const char *const TAVO_BINARY_T4;
extern const char *const TAVO_BINARY_T8;

}  // namespace bench

#endif
