// The checked file in one call: a whole file in memory, compressed or
// extracted.  Compression is the buffer compressor's stream (the same for
// every thread count) with the trailer after it; extraction is the reader
// run over the whole file.
#include <tavo/file.h>
#include "api/file_support.h"
#include "common/xxh64_hash.h"
#include "format/file_format.h"

using namespace tavo;

extern "C" TAVO_API size_t TAVO_CALL tavo_file_bound(size_t src_size, int checksum) {
    const size_t stream = tavo_compress_bound(src_size);
    if (!checksum) return stream;
    return stream > SIZE_MAX - TRAILER_SIZE ? SIZE_MAX : stream + TRAILER_SIZE;
}

namespace {

// The buffer compressor takes a count of 1 or more; every processor (0) is
// the push compressor's to count, so that count goes through the writer,
// whose bytes are the same.
int32_t CompressThroughWriter(void *dst, size_t dst_capacity, size_t *dst_size, const void *src, size_t src_size,
                              const tavo_file_options &options) {
    tavo_file_writer *writer = nullptr;
    int32_t result = tavo_file_writer_create(&writer, &options);
    if (result != TAVO_OK) return result;
    tavo_in_buffer in = {src, src_size, 0};
    tavo_out_buffer out = {dst, dst_capacity, 0};
    result = tavo_file_write(writer, &out, &in, 1);
    tavo_file_writer_free(writer);
    if (result == TAVO_NEEDS_ROOM) return TAVO_DST_TOO_SMALL;
    if (result != TAVO_STREAM_END) return result;
    *dst_size = out.pos;
    return TAVO_OK;
}

}  // namespace

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_compress(void *dst, size_t dst_capacity, size_t *dst_size,
                                                         const void *src, size_t src_size,
                                                         const tavo_file_options *options) {
    if (!dst_size) return TAVO_NULL_BUFFER;
    *dst_size = 0;
    if (!BufferIsUsable(dst, dst_capacity, 0) || !BufferIsUsable(src, src_size, 0)) return TAVO_NULL_BUFFER;
    tavo_file_options chosen;
    tavo_file_options_init(&chosen);
    if (options) chosen = *options;
    const int32_t check = CheckFileOptions(chosen);
    if (check != TAVO_OK) return check;
    // The trailer's room is kept back, so that a stream that fits only
    // without it fails here rather than after it was written.
    const size_t trailer = chosen.checksum ? TRAILER_SIZE : 0;
    if (dst_capacity < trailer) return TAVO_DST_TOO_SMALL;
    if (chosen.threads == 0) return CompressThroughWriter(dst, dst_capacity, dst_size, src, src_size, chosen);
    size_t streamSize = 0;
    const int32_t result = tavo_compress(dst, dst_capacity - trailer, &streamSize, src, src_size,
                                         chosen.literal_mode, chosen.dictionary_size, chosen.threads);
    if (result != TAVO_OK) return result;
    if (trailer) {
        EncodeTrailer(Trailer{src_size, Xxh64Of(src, src_size)}, static_cast<uint8_t *>(dst) + streamSize);
    }
    *dst_size = streamSize + trailer;
    return TAVO_OK;
}

namespace tavo {

int32_t ReadWholeFile(tavo_file_reader *reader, tavo_out_buffer *out, const void *src, size_t src_size,
                      bool discardOutput, tavo_file_listing *listing) {
    tavo_in_buffer in = {src, src_size, 0};
    const size_t start = out->pos;
    for (;;) {
        int32_t result = tavo_file_read(reader, out, &in, 1);
        if (result == TAVO_NEEDS_ROOM) {
            if (!discardOutput) return TAVO_DST_TOO_SMALL;
            out->pos = start;
            continue;
        }
        if (result == TAVO_MEMBER_END) {
            if (listing) {
                tavo_member_info info;
                tavo_file_reader_member(reader, &info, &listing->members);
                if (listing->members == 1) {
                    listing->literal_mode = info.literal_mode;
                    listing->dictionary_size = info.dictionary_size;
                    listing->checked = 1;
                }
                listing->uncompressed_size += info.uncompressed_size;
                if (!info.has_trailer) listing->checked = 0;
            }
            continue;
        }
        if (result == TAVO_STREAM_END) return TAVO_OK;
        // With the end given the reader never waits for input.
        return result;
    }
}

}  // namespace tavo

namespace {

// Below this a file is extracted on one thread whatever the count: the
// batches would hand it to one thread anyway (api/file_reader.cpp).
constexpr size_t SMALL_FILE_BYTES = 64 * 1024;

}  // namespace

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_extract(void *dst, size_t dst_capacity, size_t *dst_size,
                                                        const void *src, size_t src_size, int32_t threads) {
    if (!dst_size) return TAVO_NULL_BUFFER;
    *dst_size = 0;
    if (!BufferIsUsable(dst, dst_capacity, 0) || !BufferIsUsable(src, src_size, 0)) return TAVO_NULL_BUFFER;
    if (threads < 0 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    // A small file is not worth starting threads for.
    const int32_t used = src_size < SMALL_FILE_BYTES ? 1 : threads;
    tavo_file_reader *reader = nullptr;
    const int32_t created = tavo_file_reader_create(&reader, used);
    if (created != TAVO_OK) return created;
    tavo_out_buffer out = {dst, dst_capacity, 0};
    const int32_t result = ReadWholeFile(reader, &out, src, src_size, false, nullptr);
    *dst_size = out.pos;
    tavo_file_reader_free(reader);
    return result;
}
