// What tavo -l shows of a checked file: from its last trailer alone, or by
// decoding every member.
#include <tavo/file.h>
#include "api/file_support.h"
#include "format/file_format.h"

using namespace tavo;

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_list_from_trailer(const void *head, size_t head_size,
                                                                  const void *tail, size_t tail_size,
                                                                  uint64_t file_size, tavo_file_listing *listing) {
    if (!listing || !BufferIsUsable(head, head_size, 0) || !BufferIsUsable(tail, tail_size, 0))
        return TAVO_NULL_BUFFER;
    *listing = tavo_file_listing{};
    const uint8_t *first = static_cast<const uint8_t *>(head);
    if (head_size >= 1 && !CanBeginHeader(first[0])) return TAVO_UNKNOWN_FORMAT;
    if (head_size >= HEADER_SIZE && !BeginsStreamHeader(first[0], first[1])) return TAVO_UNKNOWN_FORMAT;
    // Too little to tell from the end: the smallest checked member, or the
    // header and the whole trailer, are not at hand.
    if (file_size < SMALLEST_CHECKED_MEMBER || head_size < HEADER_SIZE || tail_size < TRAILER_SIZE)
        return TAVO_NEEDS_INPUT;
    const uint8_t *trailer = static_cast<const uint8_t *>(tail) + tail_size - TRAILER_SIZE;
    if (!StartsLikeMagic(trailer, TRAILER_MAGIC_SIZE)) return TAVO_NEEDS_INPUT;
    listing->compressed_size = file_size;
    listing->uncompressed_size = DecodeTrailer(trailer).size;
    listing->members = 0;
    listing->literal_mode = first[0];
    listing->dictionary_size = static_cast<int32_t>(DictionarySizeOfCode(first[1]));
    listing->checked = 1;
    return TAVO_OK;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_list(const void *src, size_t src_size, tavo_file_listing *listing) {
    if (!listing) return TAVO_NULL_BUFFER;
    *listing = tavo_file_listing{};
    if (!BufferIsUsable(src, src_size, 0)) return TAVO_NULL_BUFFER;
    tavo_file_reader *reader = nullptr;
    const int32_t created = tavo_file_reader_create(&reader, 1);
    if (created != TAVO_OK) return created;
    // The data is only counted: one piece of room, used again and again.
    uint8_t room[16 * 1024];
    tavo_out_buffer out = {room, sizeof room, 0};
    tavo_file_listing gathered{};
    const int32_t result = ReadWholeFile(reader, &out, src, src_size, true, &gathered);
    tavo_file_reader_free(reader);
    if (result != TAVO_OK && result != TAVO_TRAILING_DATA) return result;
    // As tavo -l counts it: the whole file, a tail of trailing data included.
    gathered.compressed_size = src_size;
    *listing = gathered;
    return result;
}
