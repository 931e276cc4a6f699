// The compressor's sliding window: where the input of one block goes and
// how far past it the match finder may read.
#ifndef TAVO_COMPRESS_WINDOW_H
#define TAVO_COMPRESS_WINDOW_H

#include <cstdint>

#include "format/stream_format.h"

namespace tavo {

constexpr uint32_t COMPRESS_BLOCK_SIZE = 4096;

// MAX_MATCH_LENGTH bytes of look-ahead, then the largest dictionary of
// history and one block of new input.
constexpr uint32_t COMPRESS_WINDOW_SIZE = MAX_MATCH_LENGTH + MAX_DICTIONARY_SIZE + COMPRESS_BLOCK_SIZE;
static_assert(COMPRESS_WINDOW_SIZE == 8708, "window layout");

// Reads past the window's end, always zero: a search at the last position of
// a full final block compares up to MAX_MATCH_LENGTH - 1 bytes beyond it, and
// the match index hashes up to 3 bytes past its last position.
// The match finder compares whole 8-byte words: the word that holds byte
// 515 of a comparison covers bytes 512 to 519, so it reads 4 bytes further.
// The bytes are cleared with the window at the start of every compression;
// input never reaches them, since a block's reads end at the window's last
// byte.  Only a final block coded in place (compressor_engine.cpp) puts there
// the bytes it would find past the input after a slide.
constexpr uint32_t COMPARE_WORD_SIZE = 8;
constexpr uint32_t COMPARE_WORD_OVERRUN =
    (MAX_MATCH_LENGTH + COMPARE_WORD_SIZE - 1) / COMPARE_WORD_SIZE * COMPARE_WORD_SIZE - MAX_MATCH_LENGTH;
static_assert(COMPARE_WORD_OVERRUN == 4, "516 rounded up to whole words");
constexpr uint32_t COMPRESS_WINDOW_SPARE = MAX_MATCH_LENGTH + COMPARE_WORD_OVERRUN;

}  // namespace tavo

#endif
