// What every result of the library says (result_kinds.cpp: whether it is
// a failure).  The numbers are one list (tavo/stream.h's enum and
// tavo/compress_api.h's RESULT_ list), so a message covers every function
// that gives that number.
#include <tavo/stream.h>

// The texts are string literals: the pointer is never null, stays valid and must not be freed.
// Where a RESULT_ and a TAVO_ name share a number, only one can be a case here, as duplicate case
// values do not compile.
extern "C" TAVO_API const char *TAVO_CALL tavo_result_message(int32_t result) {
    switch (result) {
        case TAVO_OK: return "success (no error)";
        case TAVO_STREAM_END:
            return "the stream is complete (Compress: no source handle; Extract: no destination handle)";
        case RESULT_NO_COMPRESSED_FILE: return "no compressed-side handle (Compress: destination, Extract: source)";
        case RESULT_NO_CALLBACK: return "a pipe operation got a null callback";
        case RESULT_READ_ERROR: return "reading the input failed";
        case RESULT_WRITE_ERROR: return "writing the output failed";
        case RESULT_CANCELLED: return "cancelled by the progress callback";
        case RESULT_DISK_FULL: return "the disk is full";
        // StreamResultOf also gives this number when the parallel scheduler has too many segments.
        case TAVO_NO_MEMORY: return "no memory (for the object, or for the calling thread's state)";
        case TAVO_BAD_DICTIONARY: return "the dictionary size or header dictionary code is not valid";
        case TAVO_BAD_MODE: return "the literal mode or header literal mode is not valid";
        case RESULT_SHORT_INPUT: return "the input is too short to be a stream (the first read gave 4 bytes or fewer)";
        // tavo_extract gives this when its input runs out with all decoded bytes delivered but no
        // end reached.
        case TAVO_TRUNCATED: return "the stream ended before its end marker";
        // The call that completes or fails gives its own result; later ones give this until a
        // reset.
        case TAVO_AFTER_END: return "call after the stream was complete or failed";
        // A null buffer passes when its size equals its position, as nothing can be read or
        // written there.
        case TAVO_NULL_BUFFER: return "a null object, buffer or size, or a buffer position past its size";
        // After this result from tavo_extract, dst_size still tells how many bytes were written.
        case TAVO_DST_TOO_SMALL: return "the output buffer is too small";
        case TAVO_BAD_ARGUMENT: return "a thread count outside 0 to TAVO_MAX_THREADS";
        case TAVO_UNKNOWN_FORMAT: return "not a TavoCompress file: the input does not begin with a stream";
        case TAVO_BAD_CHECKSUM: return "damaged: the data's checksum differs from the one recorded in its trailer";
        case TAVO_BAD_SIZE: return "damaged: the data's size differs from the one recorded in its trailer";
        case TAVO_DAMAGED: return "damaged: a stream ended before its trailer";
        case TAVO_TRAILING_DATA: return "bytes after the last member begin no stream";
        case TAVO_TOO_LATE: return "a setting made after the stream's first input";
        // This and TAVO_NEEDS_ROOM are stop reasons: the stream call itself returns TAVO_OK.
        case TAVO_NEEDS_INPUT: return "more input wanted: every input byte is taken";
        case TAVO_NEEDS_ROOM: return "more output room wanted: the output is full and more output is waiting";
        case TAVO_MEMBER_END: return "a member of the file is complete";
        default: return "unknown result";
    }
}
