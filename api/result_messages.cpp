// A message for every result of the push-mode interface.
#include <tavo/stream.h>

extern "C" TAVO_API const char *TAVO_CALL tavo_result_message(int32_t result) {
    switch (result) {
        case TAVO_OK: return "more input or output room wanted; the stream is not complete";
        case TAVO_STREAM_END: return "the stream is complete";
        case TAVO_NO_MEMORY: return "no memory for the object";
        case TAVO_BAD_DICTIONARY: return "the dictionary size or header dictionary code is not valid";
        case TAVO_BAD_MODE: return "the literal mode or header literal mode is not valid";
        case TAVO_TRUNCATED: return "the stream ended before its end marker";
        case TAVO_AFTER_END: return "call after the stream was complete or failed";
        case TAVO_NULL_BUFFER: return "a null object, buffer or size, or a buffer position past its size";
        case TAVO_DST_TOO_SMALL: return "the output buffer is too small";
        case TAVO_BAD_ARGUMENT: return "the thread count is outside 1 to TAVO_MAX_THREADS";
        default: return "unknown result";
    }
}
