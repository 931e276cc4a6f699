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
        case TAVO_UNKNOWN_FORMAT: return "not a TavoCompress file: the input does not begin with a stream";
        case TAVO_BAD_CHECKSUM: return "damaged: the data's checksum differs from the one recorded in its trailer";
        case TAVO_BAD_SIZE: return "damaged: the data's size differs from the one recorded in its trailer";
        case TAVO_DAMAGED: return "damaged: a stream ended before its trailer";
        case TAVO_TRAILING_DATA: return "bytes after the last member begin no stream";
        case TAVO_TOO_LATE: return "the setting must come before the first input";
        case TAVO_NEEDS_INPUT: return "every input byte is taken; more input (or the end) is wanted";
        case TAVO_NEEDS_ROOM: return "the output buffer is full and more output is waiting";
        case TAVO_MEMBER_END: return "a member of the file is complete";
        default: return "unknown result";
    }
}
