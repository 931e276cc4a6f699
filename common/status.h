// Where an engine or a driver stands when it returns: what it needs to go
// on, that the stream is complete, or why it cannot be made.  Not part of
// the stream, and not public: api/result_codes.h alone turns a Status into
// the library's results (RESULT_ of the five functions, TAVO_ of the push
// interface).
#ifndef TAVO_STATUS_H
#define TAVO_STATUS_H

#include <cstdint>

namespace tavo {

enum class Status : uint32_t {
    OK,              // parameters accepted; nothing has run yet
    NEEDS_INPUT,     // every byte given is taken: more input, or its end
    OUTPUT_READY,    // output waits to be handed over: room for it wanted
    DONE,            // the stream is complete (the extractor: its end marker read)
    SEGMENT_STOP,    // the compressor is at its stop position (parallel segments only)
    BAD_DICTIONARY,  // a dictionary size, or a header's dictionary code, with no meaning
    BAD_MODE,        // a literal mode, or a header's literal mode, with no meaning
    SHORT_INPUT,     // the callback extractor's first read gave 4 bytes or fewer
    CORRUPT,         // the input ended before the end marker
};

}  // namespace tavo

#endif
