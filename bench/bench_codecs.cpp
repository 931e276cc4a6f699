/*
 * Wraps several compression libraries in adapters with one common interface and builds an adapter
 * from its name. The name strings tie the parts together: the two lists hand them out, MakeCodec
 * compares a request with them, and the adapter it builds reports the same string from Name. Each
 * adapter turns its library's own status into the interface's terms: 0 for a failed Compress, and
 * false for an Extract that does not yield exactly originalSize bytes. Contexts are members that a
 * run changes, so one instance serves one thread at a time.
 */
#include "bench/bench_codecs.h"

#include <cstring>
#include <new>

#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <tavo/file.h>
#include <tavo/stream.h>

namespace bench {

// The header declares these names extern, which gives them external linkage; a const defined here
// without that declaration would be local to this file.
const char *const TAVO_BINARY = "tavo binary/4096";
const char *const TAVO_ASCII = "tavo ascii/4096";
const char *const ZLIB_1 = "zlib -1";
const char *const ZLIB_6 = "zlib -6";
const char *const LIBDEFLATE_1 = "libdeflate -1";
const char *const TAVO_BINARY_T1 = "tavo binary/4096 -T 1";
const char *const TAVO_BINARY_T2 = "tavo binary/4096 -T 2";
const char *const TAVO_BINARY_T4 = "tavo binary/4096 -T 4";
const char *const TAVO_BINARY_T8 = "tavo binary/4096 -T 8";

namespace {

// This library through the push-mode interface, with one compressor per
// literal mode and one extractor, reset for each run, so that both literal
// modes can be measured (the five exported functions always write binary
// literals) and nothing is allocated per run.
class TavoCodec : public Codec {
public:
    // MakeCodec passes literalMode 0 for binary and 1 for ASCII. A failed creation does not throw:
    // the handle stays null, and each later Compress or Extract then reports failure.
    TavoCodec(const char *name, int32_t literalMode) : name_(name) {
        if (tavo_compressor_create(&compressor_, literalMode, 4096) != TAVO_OK) compressor_ = nullptr;
        if (tavo_extractor_create(&extractor_) != TAVO_OK) extractor_ = nullptr;
    }
    ~TavoCodec() override {
        tavo_compressor_free(compressor_);
        tavo_extractor_free(extractor_);
    }
    // A copy would hold the same two handles, and both destructors would free them.
    TavoCodec(const TavoCodec &) = delete;
    TavoCodec &operator=(const TavoCodec &) = delete;

    std::string Name() const override { return name_; }

    size_t CompressBound(size_t n) const override { return tavo_compress_bound(n); }

    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        // The reset comes before the run, so a stream that an earlier run left unfinished cannot
        // leak into this one.
        if (!compressor_ || tavo_compressor_reset(compressor_) != TAVO_OK) return 0;
        tavo_in_buffer input = {in, n, 0};
        tavo_out_buffer output = {out, capacity, 0};
        // The call is made once, with the whole input and all the output room, so any status other
        // than TAVO_STREAM_END counts as failure; there is no loop to carry on a partly written
        // stream.
        return tavo_compress_stream(compressor_, &output, &input, 1) == TAVO_STREAM_END ? output.pos : 0;
    }

    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        if (!extractor_ || tavo_extractor_reset(extractor_) != TAVO_OK) return false;
        tavo_in_buffer input = {in, n, 0};
        tavo_out_buffer output = {out, originalSize, 0};
        // The size test is needed as well as the status: a stream can end properly and still hold
        // fewer bytes than the caller expects.
        return tavo_extract_stream(extractor_, &output, &input) == TAVO_STREAM_END && output.pos == originalSize;
    }

private:
    const char *name_;
    tavo_compressor *compressor_ = nullptr;
    tavo_extractor *extractor_ = nullptr;
};

// This library on one stream with several threads: compressed through the
// one-shot call, extracted through one file reader on as many threads, made
// once and reset for each run as the push objects above are (a bare stream
// is a file without a trailer).  The stream is byte for byte the one of a
// single thread.
class TavoThreadedCodec : public TavoCodec {
public:
    // The base supplies Name and CompressBound and is set to binary literals, the same mode 0 and
    // 4096 that Compress passes to the one-shot call.
    TavoThreadedCodec(const char *name, int32_t threads) : TavoCodec(name, 0), threads_(threads) {
        if (tavo_file_reader_create(&reader_, threads) != TAVO_OK) reader_ = nullptr;
    }
    ~TavoThreadedCodec() override { tavo_file_reader_free(reader_); }
    TavoThreadedCodec(const TavoThreadedCodec &) = delete;
    TavoThreadedCodec &operator=(const TavoThreadedCodec &) = delete;

    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        size_t size = 0;
        // size goes back to the caller only on TAVO_OK, so a failed call gives 0 whatever it
        // stored there.
        return tavo_compress(out, capacity, &size, in, n, 0, 4096, threads_) == TAVO_OK ? size : 0;
    }
    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        if (!reader_ || tavo_file_reader_reset(reader_) != TAVO_OK) return false;
        tavo_in_buffer input = {in, n, 0};
        tavo_out_buffer output = {out, originalSize, 0};
        // Starting from TAVO_MEMBER_END makes the loop call the reader at least once. It goes on
        // past each member end, and any other result, the end of the stream or an error, stops it
        // and is judged below.
        int32_t result = TAVO_MEMBER_END;
        while (result == TAVO_MEMBER_END) result = tavo_file_read(reader_, &output, &input, 1);
        return result == TAVO_STREAM_END && output.pos == originalSize;
    }

private:
    int32_t threads_;
    tavo_file_reader *reader_ = nullptr;
};

// zlib's deflate and inflate on raw deflate streams with reused contexts;
// reset costs nothing next to a run.
class ZlibCodec : public Codec {
public:
    ZlibCodec(const char *name, int level) : name_(name) {
        // zlib reads zalloc, zfree and opaque during initialisation; zeroed fields select its
        // default allocator.
        std::memset(&deflater_, 0, sizeof deflater_);
        std::memset(&inflater_, 0, sizeof inflater_);
        // Negative window bits mean raw deflate: a 32 KiB window (2^15) with no zlib header or
        // checksum. The inflater must be given the same -15, or it would look for a header. 8 is
        // zlib's default memory level.
        deflateInit2(&deflater_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflater_, -15);
    }
    ~ZlibCodec() override {
        deflateEnd(&deflater_);
        inflateEnd(&inflater_);
    }
    std::string Name() const override { return name_; }
    size_t CompressBound(size_t n) const override {
        // deflateBound takes a non-const pointer, hence the cast in this const method. Passing the
        // initialised stream lets zlib base the bound on its actual settings.
        return deflateBound(const_cast<z_stream *>(&deflater_), static_cast<uLong>(n));
    }
    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        // The reset keeps the level and window but sets total_out back to zero, and total_out is
        // what this method returns.
        deflateReset(&deflater_);
        deflater_.next_in = const_cast<Bytef *>(in);
        deflater_.avail_in = static_cast<uInt>(n);
        deflater_.next_out = out;
        deflater_.avail_out = static_cast<uInt>(capacity);
        // With Z_FINISH and enough room, one call completes the stream. If capacity runs out,
        // deflate returns Z_OK instead of Z_STREAM_END and the run counts as failed, so capacity
        // should come from CompressBound.
        if (deflate(&deflater_, Z_FINISH) != Z_STREAM_END) return 0;
        return deflater_.total_out;
    }
    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        inflateReset(&inflater_);
        inflater_.next_in = const_cast<Bytef *>(in);
        // zlib counts a buffer in uInt, so n and originalSize must fit in that type; the same
        // holds for the sizes in Compress.
        inflater_.avail_in = static_cast<uInt>(n);
        inflater_.next_out = out;
        inflater_.avail_out = static_cast<uInt>(originalSize);
        return inflate(&inflater_, Z_FINISH) == Z_STREAM_END && inflater_.total_out == originalSize;
    }

private:
    const char *name_;
    z_stream deflater_;
    z_stream inflater_;
};

class LibdeflateCodec : public Codec {
public:
    // Works on raw deflate, the same format as ZlibCodec, so the compressed sizes of the two can
    // be compared without header bytes getting in the way.
    LibdeflateCodec(const char *name, int level)
        : name_(name), compressor_(libdeflate_alloc_compressor(level)),
          decompressor_(libdeflate_alloc_decompressor()) {}
    ~LibdeflateCodec() override {
        libdeflate_free_compressor(compressor_);
        libdeflate_free_decompressor(decompressor_);
    }
    std::string Name() const override { return name_; }
    size_t CompressBound(size_t n) const override { return libdeflate_deflate_compress_bound(compressor_, n); }
    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        // libdeflate itself returns 0 when the result does not fit, so its return value already
        // follows the interface.
        return libdeflate_deflate_compress(compressor_, in, n, out, capacity);
    }
    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        // With a null pointer for the actual size, libdeflate reports success only if the output
        // is exactly originalSize bytes, so no separate size test is needed.
        return libdeflate_deflate_decompress(decompressor_, in, n, out, originalSize, nullptr) ==
               LIBDEFLATE_SUCCESS;
    }

private:
    const char *name_;
    libdeflate_compressor *compressor_;
    libdeflate_decompressor *decompressor_;
};

class Lz4Codec : public Codec {
public:
    std::string Name() const override { return "lz4"; }
    size_t CompressBound(size_t n) const override { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))); }
    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        // The extState form works in memory the caller provides instead of setting up its own
        // state in each call. The final 1 is the acceleration, LZ4's default; larger values trade
        // ratio for speed.
        int k = LZ4_compress_fast_extState(state_.get(), reinterpret_cast<const char *>(in),
                                           reinterpret_cast<char *>(out), static_cast<int>(n),
                                           static_cast<int>(capacity), 1);
        return k > 0 ? static_cast<size_t>(k) : 0;
    }
    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        // The result is the number of bytes written, or negative for malformed input or too little
        // room. It is tested for its sign before the cast, which would turn a negative value into
        // a huge size.
        int k = LZ4_decompress_safe(reinterpret_cast<const char *>(in), reinterpret_cast<char *>(out),
                                    static_cast<int>(n), static_cast<int>(originalSize));
        return k >= 0 && static_cast<size_t>(k) == originalSize;
    }

private:
    // LZ4 needs its state aligned to 8 bytes; an array from new char[] is aligned for any ordinary
    // object of that size.
    std::unique_ptr<char[]> state_{new char[static_cast<size_t>(LZ4_sizeofState())]};
};

class ZstdCodec : public Codec {
public:
    ZstdCodec() : cctx_(ZSTD_createCCtx()), dctx_(ZSTD_createDCtx()) {}
    ~ZstdCodec() override {
        ZSTD_freeCCtx(cctx_);
        ZSTD_freeDCtx(dctx_);
    }
    std::string Name() const override { return "zstd -1"; }
    size_t CompressBound(size_t n) const override { return ZSTD_compressBound(n); }
    size_t Compress(const uint8_t *in, size_t n, uint8_t *out, size_t capacity) override {
        // The last argument is the level and must agree with the "-1" in Name. zstd returns errors
        // as very large size_t values, so ZSTD_isError has to be asked before k is taken as a
        // size.
        size_t k = ZSTD_compressCCtx(cctx_, out, capacity, in, n, 1);
        return ZSTD_isError(k) ? 0 : k;
    }
    bool Extract(const uint8_t *in, size_t n, uint8_t *out, size_t originalSize) override {
        size_t k = ZSTD_decompressDCtx(dctx_, out, originalSize, in, n);
        return !ZSTD_isError(k) && k == originalSize;
    }

private:
    ZSTD_CCtx *cctx_;
    ZSTD_DCtx *dctx_;
};

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. A name added here also needs a branch in MakeCodec, which otherwise returns null for
// it.
const std::vector<std::string> &CodecNames() {
    static const std::vector<std::string> names = {
        TAVO_BINARY, TAVO_ASCII, ZLIB_1, ZLIB_6, LIBDEFLATE_1, "libdeflate -6", "lz4", "zstd -1"};
    return names;
}

const std::vector<std::string> &ThreadedCodecNames() {
    static const std::vector<std::string> names = {TAVO_BINARY_T1, TAVO_BINARY_T2, TAVO_BINARY_T4,
                                                        TAVO_BINARY_T8};
    return names;
}

// Unknown names also give 1, so the result does not show that a codec exists.
int ThreadsOfCodec(const std::string &name) {
    if (name == TAVO_BINARY_T1) return 1;
    if (name == TAVO_BINARY_T2) return 2;
    if (name == TAVO_BINARY_T4) return 4;
    if (name == TAVO_BINARY_T8) return 8;
    return 1;
}

// The adapters keep only the pointer to their name, so they are given the constant or literal and
// not name.c_str(), which would dangle once the caller's string is gone. A non-null result does
// not prove that the library contexts were created; such a failure shows up in the first run.
std::unique_ptr<Codec> MakeCodec(const std::string &name) {
    if (name == TAVO_BINARY_T1) return std::make_unique<TavoThreadedCodec>(TAVO_BINARY_T1, 1);
    if (name == TAVO_BINARY_T2) return std::make_unique<TavoThreadedCodec>(TAVO_BINARY_T2, 2);
    if (name == TAVO_BINARY_T4) return std::make_unique<TavoThreadedCodec>(TAVO_BINARY_T4, 4);
    if (name == TAVO_BINARY_T8) return std::make_unique<TavoThreadedCodec>(TAVO_BINARY_T8, 8);
    if (name == TAVO_BINARY) return std::make_unique<TavoCodec>(TAVO_BINARY, 0);
    if (name == TAVO_ASCII) return std::make_unique<TavoCodec>(TAVO_ASCII, 1);
    if (name == ZLIB_1) return std::make_unique<ZlibCodec>(ZLIB_1, 1);
    if (name == ZLIB_6) return std::make_unique<ZlibCodec>(ZLIB_6, 6);
    if (name == LIBDEFLATE_1) return std::make_unique<LibdeflateCodec>(LIBDEFLATE_1, 1);
    if (name == "libdeflate -6") return std::make_unique<LibdeflateCodec>("libdeflate -6", 6);
    if (name == "lz4") return std::make_unique<Lz4Codec>();
    if (name == "zstd -1") return std::make_unique<ZstdCodec>();
    return nullptr;
}

}  // namespace bench
