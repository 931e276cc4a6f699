// The checked file's writer: the push compressor with the content hash
// taken as its input goes in, and the trailer handed out after the stream,
// as far as the caller's room takes it.
//
// Why the push compressor stopped is read from the buffers: with room left
// it stopped for input.  A full output may also have stopped for input, so
// the compressor is given one byte of the object's own room: a byte there
// means that output waits (it goes out first on the next call), none that
// input is wanted.  So NEEDS_ROOM always means that output waits.
#include <cstring>
#include <new>

#include <tavo/file.h>
#include "api/file_support.h"
#include "common/xxh64_hash.h"
#include "format/file_format.h"
#include "platform/platform.h"

using namespace tavo;

static_assert(TAVO_TRAILER_SIZE == TRAILER_SIZE, "the public trailer size is the format's");

namespace {

enum class WriterPhase : int32_t { STREAM, TRAILER, DONE };

}  // namespace

struct tavo_file_writer {
    tavo_compressor *compressor;
    tavo_file_options options;
    Xxh64 hash;
    uint64_t size;  // of the member's input so far
    WriterPhase phase;
    int32_t closed;  // the result every call gives until reset, or 0
    uint8_t trailer[TRAILER_SIZE];
    uint32_t trailerSent;
    // A byte of output taken to learn whether output waits, not yet handed
    // over; and whether the stream ended with it.
    uint8_t held;
    uint32_t heldCount;
    uint32_t streamEnded;
};

namespace tavo {

// TAVO_OK or the result that refuses the options, tested in the order of
// the create calls.
int32_t CheckFileOptions(const tavo_file_options &options) {
    if (options.dictionary_size != TAVO_DICTIONARY_1024 && options.dictionary_size != TAVO_DICTIONARY_2048 &&
        options.dictionary_size != TAVO_DICTIONARY_4096)
        return TAVO_BAD_DICTIONARY;
    if (options.literal_mode != TAVO_LITERAL_BINARY && options.literal_mode != TAVO_LITERAL_ASCII)
        return TAVO_BAD_MODE;
    if (options.threads < 0 || options.threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    return TAVO_OK;
}

}  // namespace tavo

namespace {

void BeginMember(tavo_file_writer *writer) {
    writer->hash.Reset();
    writer->size = 0;
    writer->phase = WriterPhase::STREAM;
    writer->closed = 0;
    writer->trailerSent = 0;
    writer->heldCount = 0;
    writer->streamEnded = 0;
}

// One compressor call, with the input it took hashed.
int32_t Compress(tavo_file_writer *writer, tavo_out_buffer *out, tavo_in_buffer *in, int end) {
    const size_t before = in->pos;
    const int32_t result = tavo_compress_stream(writer->compressor, out, in, end);
    const size_t taken = in->pos - before;
    if (writer->options.checksum && taken > 0) {
        writer->hash.Update(static_cast<const uint8_t *>(in->src) + before, taken);
        writer->size += taken;
    }
    return result;
}

// The trailer's bytes as far as out has room; true once all are out.
bool HandOutTrailer(tavo_file_writer *writer, tavo_out_buffer *out) {
    const size_t left = TRAILER_SIZE - writer->trailerSent;
    const size_t room = out->size - out->pos;
    const size_t n = left < room ? left : room;
    if (n > 0) {
        std::memcpy(static_cast<uint8_t *>(out->dst) + out->pos, writer->trailer + writer->trailerSent, n);
        out->pos += n;
        writer->trailerSent += static_cast<uint32_t>(n);
    }
    return writer->trailerSent == TRAILER_SIZE;
}

}  // namespace

extern "C" TAVO_API void TAVO_CALL tavo_file_options_init(tavo_file_options *options) {
    if (!options) return;
    options->literal_mode = TAVO_LITERAL_BINARY;
    options->dictionary_size = TAVO_DICTIONARY_4096;
    options->checksum = 1;
    options->threads = 1;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_writer_create(tavo_file_writer **writer,
                                                              const tavo_file_options *options) {
    if (!writer) return TAVO_NULL_BUFFER;
    *writer = nullptr;
    tavo_file_options chosen;
    tavo_file_options_init(&chosen);
    if (options) chosen = *options;
    const int32_t check = CheckFileOptions(chosen);
    if (check != TAVO_OK) return check;
    void *memory = PlatformAllocateZeroed(sizeof(tavo_file_writer));
    if (!memory) return TAVO_NO_MEMORY;
    auto *created = new (memory) tavo_file_writer;
    created->options = chosen;
    int32_t result = tavo_compressor_create(&created->compressor, chosen.literal_mode, chosen.dictionary_size);
    if (result == TAVO_OK && chosen.threads != 1)
        result = tavo_compressor_set_threads(created->compressor, chosen.threads);
    if (result != TAVO_OK) {
        tavo_file_writer_free(created);
        return result;
    }
    BeginMember(created);
    *writer = created;
    return TAVO_OK;
}

extern "C" TAVO_API void TAVO_CALL tavo_file_writer_free(tavo_file_writer *writer) {
    if (!writer) return;
    tavo_compressor_free(writer->compressor);
    writer->~tavo_file_writer();
    PlatformFree(writer);
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_writer_reset(tavo_file_writer *writer) {
    if (!writer) return TAVO_NULL_BUFFER;
    // The compressor keeps its thread count across a reset.
    const int32_t result = tavo_compressor_reset(writer->compressor);
    if (result != TAVO_OK) return result;
    BeginMember(writer);
    return TAVO_OK;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_write(tavo_file_writer *writer, tavo_out_buffer *out,
                                                      tavo_in_buffer *in, int end) {
    if (!writer || !out || !in) return TAVO_NULL_BUFFER;
    if (!BufferIsUsable(in->src, in->size, in->pos) || !BufferIsUsable(out->dst, out->size, out->pos))
        return TAVO_NULL_BUFFER;
    if (writer->closed) return writer->closed;
    if (writer->phase == WriterPhase::STREAM) {
        int32_t result = TAVO_STREAM_END;
        if (writer->heldCount) {
            if (out->pos == out->size) return TAVO_NEEDS_ROOM;
            static_cast<uint8_t *>(out->dst)[out->pos++] = writer->held;
            writer->heldCount = 0;
        }
        if (!writer->streamEnded) {
            result = Compress(writer, out, in, end);
            if (result == TAVO_OK && out->pos == out->size) {
                // Full: room is wanted only if output waits.  One byte of
                // the object's own room tells, and is kept for the next call.
                tavo_out_buffer spare = {&writer->held, 1, 0};
                result = Compress(writer, &spare, in, end);
                if (spare.pos > 0) {
                    writer->heldCount = 1;
                    writer->streamEnded = result == TAVO_STREAM_END;
                    if (result == TAVO_OK || result == TAVO_STREAM_END) return TAVO_NEEDS_ROOM;
                }
            }
            // With the end given, the compressor stops only for room.
            if (result == TAVO_OK) return end ? TAVO_NEEDS_ROOM : TAVO_NEEDS_INPUT;
            if (result != TAVO_STREAM_END) {
                writer->closed = TAVO_AFTER_END;
                return result;
            }
        }
        if (!writer->options.checksum) {
            writer->closed = TAVO_AFTER_END;
            return TAVO_STREAM_END;
        }
        EncodeTrailer(Trailer{writer->size, writer->hash.Digest()}, writer->trailer);
        writer->phase = WriterPhase::TRAILER;
    }
    if (!HandOutTrailer(writer, out)) return TAVO_NEEDS_ROOM;
    writer->phase = WriterPhase::DONE;
    writer->closed = TAVO_AFTER_END;
    return TAVO_STREAM_END;
}
