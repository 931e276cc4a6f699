/*
 * TavoCompress push-mode streaming interface.
 *
 * The caller owns the loop: it hands an object whatever input it has and room
 * for output, and each call consumes what it can, produces what it can and
 * returns.  Nothing here calls back, uses per-thread state or allocates after
 * creation (but a compressor given threads, which makes its scheduler and
 * threads at a stream's first input), so an object may live in an event
 * loop, a network server or a language binding, and move between threads
 * (one thread at a time).
 *
 * The stream written is byte for byte the stream of PipeCompress for the same
 * input and header, whatever the sizes of the buffers handed in, down to one
 * byte at a time.  The extractor reads every stream the format allows.
 *
 * Untrusted input: on any sequence of bytes the extractor reads only inside
 * the input buffer and its object, writes only inside the output buffer and
 * its object, and returns one of the results below.
 */
#ifndef TAVO_STREAM_H
#define TAVO_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <tavo/compress_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Results.  One list for the whole library: where a result of the five
 * functions applies, it has its number (compress_api.h); 1 is both
 * RESULT_NO_UNCOMPRESSED_FILE there and TAVO_STREAM_END here, and
 * tavo_result_message says both.  tavo_is_error tells the results that
 * report a failure from those that report progress.
 */
enum {
    TAVO_OK = 0,              /* progress made or more wanted; the stream is not complete */
    TAVO_STREAM_END = 1,      /* the stream (a file reader: the whole file) is complete and
                                 all its output delivered */
    TAVO_NO_MEMORY = 8,       /* creation: no memory for the object */
    TAVO_BAD_DICTIONARY = 11, /* a dictionary size or header code that has no meaning */
    TAVO_BAD_MODE = 12,       /* a literal mode or header mode other than 0 and 1 */
    TAVO_TRUNCATED = 14,      /* the input ended before the end marker (or a trailer) */
    TAVO_AFTER_END = 20,      /* a push call after the stream was complete, or after an error */
    TAVO_NULL_BUFFER = 21,    /* a null pointer where an object, buffer or size is needed,
                                 or a buffer whose pos lies past its size */
    TAVO_DST_TOO_SMALL = 22,  /* one-shot: the output did not fit; the output is not usable */
    TAVO_BAD_ARGUMENT = 23,   /* a thread count outside 0 to TAVO_MAX_THREADS */
    TAVO_UNKNOWN_FORMAT = 24, /* file reader: the input does not begin with a stream */
    TAVO_BAD_CHECKSUM = 25,   /* file reader: a trailer's XXH64 differs from its member's data */
    TAVO_BAD_SIZE = 26,       /* file reader: a trailer's size differs from its member's data */
    TAVO_DAMAGED = 27,        /* file reader: a trailer's magic where a stream had to go on
                                 (a damaged stream ended early) */
    TAVO_TRAILING_DATA = 28,  /* file reader: bytes after the last member begin no stream; the
                                 output is complete, in->pos stands at the first such byte */
    TAVO_TOO_LATE = 29,       /* a setting made after the first input */
    TAVO_NEEDS_INPUT = 30,    /* stop reason: every input byte is taken; hand in more (or end) */
    TAVO_NEEDS_ROOM = 31,     /* stop reason: out is full and more output is waiting */
    TAVO_MEMBER_END = 32      /* file reader: a member is complete; tavo_file_reader_member
                                 describes it; call again for the next */
};

/* Nonzero for a result that reports a failure; 0 for TAVO_OK, TAVO_STREAM_END,
 * TAVO_NEEDS_INPUT, TAVO_NEEDS_ROOM and TAVO_MEMBER_END. */
TAVO_API int TAVO_CALL tavo_is_error(int32_t result);

/* Literal modes and dictionary sizes of a stream's header. */
#define TAVO_LITERAL_BINARY 0 /* literals are 8 plain bits */
#define TAVO_LITERAL_ASCII 1  /* literals use the fixed code that favours text */
#define TAVO_DICTIONARY_1024 1024
#define TAVO_DICTIONARY_2048 2048
#define TAVO_DICTIONARY_4096 4096

#define TAVO_MAX_THREADS 256 /* a thread count of 0 means every processor the process may use */

/* A caller's buffers; pos is advanced past what a call used or produced. */
typedef struct tavo_in_buffer {
    const void *src;
    size_t size;
    size_t pos; /* 0 <= pos <= size */
} tavo_in_buffer;

typedef struct tavo_out_buffer {
    void *dst;
    size_t size;
    size_t pos; /* 0 <= pos <= size */
} tavo_out_buffer;

typedef struct tavo_compressor tavo_compressor;
typedef struct tavo_extractor tavo_extractor;

/* A constant message for any result, known or not.  Never null. */
TAVO_API const char *TAVO_CALL tavo_result_message(int32_t result);

/*
 * Compressor.  literal_mode is LITERAL_BINARY (0) or LITERAL_ASCII (1);
 * dictionary_size is 1024, 2048 or 4096.  On success *compressor is the new
 * object and TAVO_OK is returned; otherwise *compressor is null and the
 * result says why (TAVO_BAD_MODE, TAVO_BAD_DICTIONARY, TAVO_NO_MEMORY,
 * TAVO_NULL_BUFFER for a null compressor pointer).
 */
TAVO_API int32_t TAVO_CALL tavo_compressor_create(tavo_compressor **compressor,
                                                  int32_t literal_mode, int32_t dictionary_size);
/* Frees the object; null is allowed. */
TAVO_API void TAVO_CALL tavo_compressor_free(tavo_compressor *compressor);
/* Starts a new stream with the same header, as if freshly created. */
TAVO_API int32_t TAVO_CALL tavo_compressor_reset(tavo_compressor *compressor);

/*
 * Consumes input from in and writes stream bytes to out.  With end = 0 the
 * input goes on in later calls; with end != 0 the input in in (whatever of it
 * is left) is the last, and the call finishes the stream as far as out has
 * room.  Returns TAVO_STREAM_END once the last stream byte is in out, else
 * TAVO_OK (call again, with more input or, if end was given, more room);
 * TAVO_NULL_BUFFER for a null object, buffer structure, a null src/dst
 * with a size above its pos, or a pos above its size (nothing is done);
 * TAVO_AFTER_END for a call after TAVO_STREAM_END
 * (until reset); with threads, TAVO_NO_MEMORY (at the stream's first input
 * nothing is taken and the call may be made again; later the stream cannot
 * be finished, and later calls give TAVO_AFTER_END).  After end != 0 the caller keeps end != 0 and hands in no
 * further input.
 */
TAVO_API int32_t TAVO_CALL tavo_compress_stream(tavo_compressor *compressor, tavo_out_buffer *out,
                                                tavo_in_buffer *in, int end);

/*
 * Threads: the compressor's work is shared by `threads` workers (1 to
 * TAVO_MAX_THREADS; 0 for every processor the process may run on).  The
 * stream is byte for byte the one-thread stream and memory stays bounded
 * whatever the input's size.  Only before the first input of a stream
 * (TAVO_TOO_LATE after it); reset keeps the count.  Returns TAVO_OK,
 * TAVO_BAD_ARGUMENT, TAVO_TOO_LATE, TAVO_NULL_BUFFER or TAVO_NO_MEMORY.
 */
TAVO_API int32_t TAVO_CALL tavo_compressor_set_threads(tavo_compressor *compressor, int32_t threads);

/*
 * The processors this process may run on (its CPU affinity: taskset, a
 * container's cpuset, a job object; not the machine's count), at least 1:
 * the count that threads 0 stands for, before the TAVO_MAX_THREADS cap.
 */
TAVO_API int32_t TAVO_CALL tavo_processor_count(void);

/*
 * Why the last tavo_compress_stream call stopped: TAVO_NEEDS_INPUT,
 * TAVO_NEEDS_ROOM, TAVO_STREAM_END, or the error it returned.  Before the
 * first call: TAVO_NEEDS_INPUT.  A loop written against TAVO_OK stays right;
 * this tells the two reasons behind TAVO_OK apart.
 */
TAVO_API int32_t TAVO_CALL tavo_compressor_stop_reason(const tavo_compressor *compressor);

/* Extractor: the header of the stream gives the literal mode and dictionary. */
TAVO_API int32_t TAVO_CALL tavo_extractor_create(tavo_extractor **extractor);
TAVO_API void TAVO_CALL tavo_extractor_free(tavo_extractor *extractor);
TAVO_API int32_t TAVO_CALL tavo_extractor_reset(tavo_extractor *extractor);

/*
 * Consumes stream bytes from in and writes the expanded bytes to out.
 * Returns TAVO_STREAM_END when the end marker has been read and every byte
 * is in out: then in->pos is just past the stream's last byte (the byte that
 * holds the end marker's last bit), so data after the stream stays in in.
 * Returns TAVO_OK when it needs more input or more room; TAVO_BAD_MODE or
 * TAVO_BAD_DICTIONARY for a bad header (later calls: TAVO_AFTER_END);
 * TAVO_NULL_BUFFER and TAVO_AFTER_END as for the compressor.  A caller whose
 * input has run out before TAVO_STREAM_END holds a truncated stream.  With
 * room for more than 12 KiB the call may decode straight into out's room:
 * up to 531 bytes of it past the new out->pos may then have been written
 * without holding output; nothing outside out's room is ever written.
 */
TAVO_API int32_t TAVO_CALL tavo_extract_stream(tavo_extractor *extractor, tavo_out_buffer *out,
                                               tavo_in_buffer *in);

/* As tavo_compressor_stop_reason, for the last tavo_extract_stream call. */
TAVO_API int32_t TAVO_CALL tavo_extractor_stop_reason(const tavo_extractor *extractor);

/* The largest stream that tavo_compress can write for src_size input bytes. */
TAVO_API size_t TAVO_CALL tavo_compress_bound(size_t src_size);

/*
 * One-shot compression of a buffer in memory into dst (dst_capacity bytes;
 * tavo_compress_bound(src_size) always suffices).  threads workers (0: every
 * processor the process may use) share the work; the stream is the same for every thread count.  Stores the
 * stream's size in *dst_size.  Returns TAVO_OK, TAVO_BAD_MODE,
 * TAVO_BAD_DICTIONARY, TAVO_BAD_ARGUMENT, TAVO_NULL_BUFFER, TAVO_NO_MEMORY or
 * TAVO_DST_TOO_SMALL.
 */
TAVO_API int32_t TAVO_CALL tavo_compress(void *dst, size_t dst_capacity, size_t *dst_size,
                                         const void *src, size_t src_size,
                                         int32_t literal_mode, int32_t dictionary_size,
                                         int32_t threads);

/*
 * One-shot extraction of the stream at the start of src.  Stores the output
 * size in *dst_size and, if src_used is not null, the stream's own size in
 * *src_used (bytes after it are not read).  Returns TAVO_OK, TAVO_BAD_MODE,
 * TAVO_BAD_DICTIONARY, TAVO_TRUNCATED, TAVO_NULL_BUFFER, TAVO_NO_MEMORY or
 * TAVO_DST_TOO_SMALL.  As for tavo_extract_stream, the bytes of dst past
 * *dst_size may have been written; nothing past dst_capacity is.
 */
TAVO_API int32_t TAVO_CALL tavo_extract(void *dst, size_t dst_capacity, size_t *dst_size,
                                        const void *src, size_t src_size, size_t *src_used);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_STREAM_H */
