/*
 * TavoCompress: a small LZ77 compressor with fixed prefix codes.
 *
 * Five functions make up the whole interface.  Every working operation runs
 * to its end on the calling thread and calls its callbacks on that thread;
 * each thread has its own state inside the library, so any number of threads
 * may compress and extract at the same time without locks.
 *
 * Streams written by PipeCompress and Compress always use binary literals and
 * the 4096-byte dictionary; PipeExtract and Extract read every stream the
 * format allows (both literal modes, dictionaries of 1024, 2048 and 4096).
 *
 * Untrusted input: on any sequence of bytes the extractor reads and writes
 * only inside its own buffers, does a bounded amount of work per input byte
 * and returns one of the result codes below.
 */
#ifndef TAVO_COMPRESS_API_H
#define TAVO_COMPRESS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define TAVO_CALL __cdecl
#  if defined(TAVO_BUILDING_LIBRARY) || defined(TAVO_STATIC)
#    define TAVO_API
#  else
#    define TAVO_API __declspec(dllimport)
#  endif
#else
#  define TAVO_CALL
#  if defined(TAVO_BUILDING_LIBRARY)
#    define TAVO_API __attribute__((visibility("default")))
#  else
#    define TAVO_API
#  endif
#endif

/*
 * Result codes of the four working operations.  They are part of the
 * library's one list of results: the push interface's results (TAVO_ names,
 * tavo/stream.h) use the numbers left free here and share 8, 11, 12 and 14
 * with the same meanings; 1 is also TAVO_STREAM_END there.
 * tavo_result_message gives the message of any of them.
 */
enum {
    RESULT_OK = 0,
    RESULT_NO_UNCOMPRESSED_FILE = 1, /* Compress: source, Extract: destination is 0 */
    RESULT_NO_COMPRESSED_FILE = 2,   /* Compress: destination, Extract: source is 0 */
    RESULT_NO_CALLBACK = 3,          /* a pipe operation got a null callback */
    RESULT_READ_ERROR = 4,
    RESULT_WRITE_ERROR = 5,
    RESULT_CANCELLED = 6,            /* the progress callback returned 0 */
    RESULT_DISK_FULL = 7,
    RESULT_NO_MEMORY = 8,            /* no memory for this thread's state; nothing was done */
    RESULT_ENGINE_BASE = 10,
    RESULT_BAD_DICTIONARY = 11,      /* stream header names no valid dictionary */
    RESULT_BAD_MODE = 12,            /* stream header names no valid literal mode */
    RESULT_SHORT_INPUT = 13,         /* the first read delivered 4 bytes or fewer */
    RESULT_CORRUPT = 14              /* the stream ended before its end marker */
};

/*
 * Input: store at most *count bytes at buffer and return their number;
 * 0 ends the input, and no further call follows it.  *count is not read back.
 */
typedef uint32_t (TAVO_CALL *ReadCallback)(void *buffer, int32_t *count, void *param);

/* Output: *count bytes at buffer (possibly 0 in the last call). */
typedef void (TAVO_CALL *WriteCallback)(const void *buffer, int32_t *count, void *param);

/*
 * Progress of Compress and Extract, called before every read of the source:
 * done = bytes read so far (32-bit wrapping), zero = 0, total = the size
 * given.  Return nonzero to go on, 0 to cancel (RESULT_CANCELLED).
 */
typedef int32_t (TAVO_CALL *ProgressCallback)(int32_t done, int32_t zero, int32_t total);

/*
 * A file handle as the platform knows it: a HANDLE on Windows; on other
 * systems a file descriptor carried in the pointer (TAVO_FD_HANDLE), so that
 * descriptor 0 counts as a missing handle.  Standard input and output are
 * better served by the pipe operations.
 */
typedef void *TavoHandle;
#define TAVO_FD_HANDLE(fd) ((TavoHandle)(intptr_t)(fd))
#define TAVO_HANDLE_FD(handle) ((int)(intptr_t)(handle))

/* A size that takes everything up to the end of the source. */
#define TAVO_SIZE_ALL 0xFFFFFFFFu

/* Stores 1 in *major and 0 in *minor.  Any thread, any time. */
TAVO_API void TAVO_CALL GetCompressorVersion(int32_t *major, int32_t *minor);

/*
 * Compresses everything that read delivers into one stream handed to write.
 * param goes unchanged to both callbacks.  Returns RESULT_OK, or
 * RESULT_NO_CALLBACK (neither callback called), or RESULT_NO_MEMORY.
 */
TAVO_API int32_t TAVO_CALL PipeCompress(ReadCallback read, WriteCallback write, void *param);

/*
 * Expands the stream that read delivers and hands the bytes to write, in
 * pieces of 4096 bytes and one last piece of 0 to 4095.  Returns RESULT_OK,
 * RESULT_NO_CALLBACK, RESULT_NO_MEMORY or 11 to 14; after 14 the bytes
 * decoded before the input ran out have been written.
 */
TAVO_API int32_t TAVO_CALL PipeExtract(ReadCallback read, WriteCallback write, void *param);

/*
 * Compress and Extract read up to size bytes from source at its current
 * position (TAVO_SIZE_ALL: to its end) and write at destination's current
 * position.  The handles are never opened, closed, moved or truncated.
 * A size of 0 does nothing and returns RESULT_OK.  progress may be null.
 * Results: 1 and 2 for missing handles (checked first), 4 to 7 for the
 * first read failure, write failure, cancel or full disk, 8, and 11 to 14
 * from the engine.  Output written before a failure stays where it is.
 */
TAVO_API int32_t TAVO_CALL Compress(TavoHandle source, TavoHandle destination,
                                    uint32_t size, ProgressCallback progress);
TAVO_API int32_t TAVO_CALL Extract(TavoHandle source, TavoHandle destination,
                                   uint32_t size, ProgressCallback progress);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_COMPRESS_API_H */
