// What the checked-file objects and their one-shot calls share.
#ifndef TAVO_FILE_SUPPORT_H
#define TAVO_FILE_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include <tavo/file.h>

namespace tavo {

// TAVO_OK, or what refuses the options: TAVO_BAD_DICTIONARY (tested first,
// as the compressor does), TAVO_BAD_MODE, TAVO_BAD_ARGUMENT.
int32_t CheckFileOptions(const tavo_file_options &options);

// The reader run over a whole file in memory into out, with the end given.
// With discardOutput the output is only counted: out is used again from its
// start whenever it is full.  listing, if not null, is zeroed by the caller
// and gathers the members as they end.  Returns TAVO_OK (the reader's
// TAVO_STREAM_END), TAVO_TRAILING_DATA, TAVO_DST_TOO_SMALL or the reader's
// failure.
int32_t ReadWholeFile(tavo_file_reader *reader, tavo_out_buffer *out, const void *src, size_t src_size,
                      bool discardOutput, tavo_file_listing *listing);

inline bool BufferIsUsable(const void *data, size_t size, size_t pos) {
    return pos <= size && (data != nullptr || size == pos);
}

}  // namespace tavo

#endif
