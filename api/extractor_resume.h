// The push extractor set down inside a stream, for the parallel reader's
// hand-over: as though it had decoded every token before a token start.
#ifndef TAVO_EXTRACTOR_RESUME_H
#define TAVO_EXTRACTOR_RESUME_H

#include <cstdint>

#include <tavo/stream.h>

namespace tavo {

// The header's codes were checked.  history: the 4096 bytes before the
// token start (null: zeros, the stream's start); bitBuffer holds the
// bitCount (0..7) bits of the token start's byte from the start on, the
// byte itself taken.  The next input byte is the one after it.
void ResumeExtractor(tavo_extractor *extractor, uint32_t literalMode, uint32_t dictionaryBits,
                     const uint8_t *history, uint32_t bitBuffer, uint32_t bitCount);

}  // namespace tavo

#endif
