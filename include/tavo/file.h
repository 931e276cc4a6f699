/*
 * TavoCompress checked files: the .tvc files that the tavo tool writes, as
 * push-mode objects in the manner of <tavo/stream.h>.
 *
 * A file is a sequence of members.  A member is one stream followed, by
 * default, by a 20-byte integrity trailer:
 *
 *     54 56 43 4B     magic "TVCK" (0x54 cannot begin a stream's header)
 *     8 bytes         the member's uncompressed size, little-endian
 *     8 bytes         XXH64 (seed 0) of the member's uncompressed bytes
 *
 * The stream itself has no checksum, so without the trailer a damaged file
 * usually extracts to other data without an error.  Every stream reader
 * stops at the end marker, so the stream-level calls read these files too;
 * the reader here also checks each trailer and goes on to the next member.
 *
 * The writer's bytes are those of tavo for the same options, for every
 * thread count and every way of handing the input in.  Neither object calls
 * back or uses per-thread state; each may move between threads (one thread
 * at a time).  Results are those of <tavo/stream.h>.
 *
 * Untrusted input: on any sequence of bytes the reader reads only inside the
 * input buffer and its object, writes only inside the output buffer and its
 * object, and returns one of the results listed for it.
 */
#ifndef TAVO_FILE_H
#define TAVO_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <tavo/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVO_TRAILER_SIZE 20

/* How a writer writes.  tavo_file_options_init gives tavo's defaults. */
typedef struct tavo_file_options {
    int32_t literal_mode;    /* TAVO_LITERAL_BINARY (default) or TAVO_LITERAL_ASCII */
    int32_t dictionary_size; /* 1024, 2048 or 4096 (default) */
    int32_t checksum;        /* nonzero (default): the trailer after each stream */
    int32_t threads;         /* 1 (default) to TAVO_MAX_THREADS; 0: every processor */
} tavo_file_options;

TAVO_API void TAVO_CALL tavo_file_options_init(tavo_file_options *options);

typedef struct tavo_file_writer tavo_file_writer;
typedef struct tavo_file_reader tavo_file_reader;

/*
 * Writer.  options null means the defaults.  Returns TAVO_OK (*writer is
 * the new object) or TAVO_BAD_MODE, TAVO_BAD_DICTIONARY, TAVO_BAD_ARGUMENT,
 * TAVO_NULL_BUFFER, TAVO_NO_MEMORY (*writer is null).
 */
TAVO_API int32_t TAVO_CALL tavo_file_writer_create(tavo_file_writer **writer,
                                                   const tavo_file_options *options);
TAVO_API void TAVO_CALL tavo_file_writer_free(tavo_file_writer *writer);
/* Starts the next member with the same options: members written one after
 * another make one file, as tavo -c a b does. */
TAVO_API int32_t TAVO_CALL tavo_file_writer_reset(tavo_file_writer *writer);

/*
 * Consumes input from in, writes file bytes to out; end != 0 says that in
 * holds the last of the member's input.  Returns TAVO_NEEDS_INPUT (end was
 * 0 and all of in is taken), TAVO_NEEDS_ROOM (out is full, more waits),
 * TAVO_STREAM_END (the member, trailer included, is all in out; then
 * TAVO_AFTER_END until reset), or TAVO_NULL_BUFFER, TAVO_AFTER_END,
 * TAVO_NO_MEMORY.
 */
TAVO_API int32_t TAVO_CALL tavo_file_write(tavo_file_writer *writer, tavo_out_buffer *out,
                                           tavo_in_buffer *in, int end);

/*
 * Reader.  Reads every member in turn and checks every trailer.  threads as
 * for the compressor, 0 to TAVO_MAX_THREADS (0: every processor the process
 * may use; more than 64 decode on 64): with more than one, each stream is
 * decoded on that many threads, started here, and the output written and
 * every result are byte for byte those of one thread, for any input and any
 * way of handing it in.  With threads the reader takes in up to a batch of
 * input (about a MiB per thread; all of in, so NEEDS_INPUT still means that
 * all of in was taken) before it writes output, and needs about 3 MiB per
 * thread, all of it made here.  Output room of tavo_file_reader_room in a
 * call lets the threads write the data straight into it as they decode;
 * with less, each batch goes through the reader's own memory first.  Returns
 * TAVO_OK, TAVO_BAD_ARGUMENT, TAVO_NULL_BUFFER or TAVO_NO_MEMORY.
 */
TAVO_API int32_t TAVO_CALL tavo_file_reader_create(tavo_file_reader **reader, int32_t threads);
TAVO_API void TAVO_CALL tavo_file_reader_free(tavo_file_reader *reader);
/* Starts a new file. */
TAVO_API int32_t TAVO_CALL tavo_file_reader_reset(tavo_file_reader *reader);
/*
 * The output room (out->size - out->pos) at which a call of tavo_file_read
 * gets each batch of the threads straight into out, with no copy through
 * the reader's memory: 1.5 MiB a thread, at most 32 MiB.  0 for a reader on
 * one thread (or null), which has no batches.
 */
TAVO_API size_t TAVO_CALL tavo_file_reader_room(const tavo_file_reader *reader);

/*
 * Consumes file bytes from in and writes the data to out; end != 0 says that
 * in holds the last of the file.  Returns:
 *   TAVO_NEEDS_INPUT, TAVO_NEEDS_ROOM   as for the writer;
 *   TAVO_MEMBER_END    a member is complete and checked, all its data in
 *                      out; call again for what follows.  Every member
 *                      gives it, the last included;
 *   TAVO_STREAM_END    end was given and the file is complete: the call
 *                      after the last member's TAVO_MEMBER_END (zero bytes
 *                      after the last member, two or more, are padding, as
 *                      gzip treats them, and are taken);
 *   TAVO_TRAILING_DATA the output is complete, and bytes that begin no
 *                      stream follow the last member; in->pos stands at the
 *                      first of them, or at the start of this call's input
 *                      where they began in an earlier call (the reader
 *                      looks ahead up to a trailer's size, and after a
 *                      member without a trailer it searches the rest of the
 *                      file for a trailer's magic).  It comes as soon as it
 *                      is certain: at once after a member with a trailer,
 *                      at the end after one without.  The caller decides
 *                      whether that is a warning or an error;
 *   failures           TAVO_UNKNOWN_FORMAT (the file's first bytes are no
 *                      stream header), TAVO_TRUNCATED (the file, a stream,
 *                      a trailer or a later member's header cut short),
 *                      TAVO_BAD_CHECKSUM, TAVO_BAD_SIZE, TAVO_DAMAGED (a
 *                      trailer's magic after a member without a trailer,
 *                      where a stream would have had to go on),
 *                      TAVO_NULL_BUFFER, TAVO_AFTER_END.  After a failure
 *                      the member's data in out must not be trusted.
 * An empty file is TAVO_TRUNCATED.  A header is judged before any of it
 * goes to the extractor, so the extractor's TAVO_BAD_MODE and
 * TAVO_BAD_DICTIONARY do not come from here: a bad header is
 * TAVO_UNKNOWN_FORMAT at the start and trailing data after a member.
 * After TAVO_STREAM_END, TAVO_TRAILING_DATA or a failure: TAVO_AFTER_END
 * until reset.
 */
TAVO_API int32_t TAVO_CALL tavo_file_read(tavo_file_reader *reader, tavo_out_buffer *out,
                                          tavo_in_buffer *in, int end);

/* A member, as the reader saw it. */
typedef struct tavo_member_info {
    uint64_t compressed_size;   /* the stream's bytes, trailer not counted */
    uint64_t uncompressed_size; /* the data's bytes */
    int32_t literal_mode;
    int32_t dictionary_size;
    int32_t has_trailer;        /* nonzero: a trailer followed and matched */
} tavo_member_info;

/*
 * The last member completed (after TAVO_MEMBER_END, TAVO_STREAM_END or
 * TAVO_TRAILING_DATA), and the number of members so far.  Returns TAVO_OK,
 * or TAVO_NEEDS_INPUT before the first member is complete (*members is
 * then 0), or TAVO_NULL_BUFFER for a null reader.  info and members may be
 * null.
 */
TAVO_API int32_t TAVO_CALL tavo_file_reader_member(const tavo_file_reader *reader,
                                                   tavo_member_info *info, uint64_t *members);

/* The largest file that tavo_file_compress writes for src_size bytes. */
TAVO_API size_t TAVO_CALL tavo_file_bound(size_t src_size, int checksum);

/* One-shot forms: a whole file in memory.  Results as the objects', plus
 * TAVO_DST_TOO_SMALL and the writer's creation results (options null: the
 * defaults); tavo_file_extract gives TAVO_OK where the reader gives
 * TAVO_STREAM_END, and TAVO_TRAILING_DATA with the data complete.  Either
 * stores in *dst_size what it wrote, on failure too (0 for a refused
 * argument). */
TAVO_API int32_t TAVO_CALL tavo_file_compress(void *dst, size_t dst_capacity, size_t *dst_size,
                                              const void *src, size_t src_size,
                                              const tavo_file_options *options);
TAVO_API int32_t TAVO_CALL tavo_file_extract(void *dst, size_t dst_capacity, size_t *dst_size,
                                             const void *src, size_t src_size, int32_t threads);

/* What tavo -l shows of a file. */
typedef struct tavo_file_listing {
    uint64_t compressed_size;   /* the file's bytes */
    uint64_t uncompressed_size; /* the data's bytes */
    uint64_t members;           /* 0 when the sizes come from the last trailer alone */
    int32_t literal_mode;       /* of the first member */
    int32_t dictionary_size;
    int32_t checked;            /* nonzero: every member had a trailer (or the sizes are a
                                   trailer's) */
} tavo_file_listing;

/*
 * Listing from a file's end, without decoding: tail holds the file's last
 * tail_size bytes (at least TAVO_TRAILER_SIZE; more is allowed) and
 * file_size is the file's size.  head holds its first bytes (at least 2,
 * for the header).  Returns TAVO_OK with listing filled (exact for a file
 * of one member, as tavo writes it), or TAVO_NEEDS_INPUT where the file
 * does not end in a trailer, or is too short to (under 24 bytes), or head
 * or tail is shorter than said: then tavo_file_list over the whole file, or
 * a reader with tavo_file_reader_member, gives the sizes.  Also
 * TAVO_UNKNOWN_FORMAT (head begins no stream), TAVO_NULL_BUFFER.
 */
TAVO_API int32_t TAVO_CALL tavo_file_list_from_trailer(const void *head, size_t head_size,
                                                       const void *tail, size_t tail_size,
                                                       uint64_t file_size,
                                                       tavo_file_listing *listing);

/* Listing by decoding every member of a whole file in memory; results as
 * tavo_file_extract's, listing filled on TAVO_OK and TAVO_TRAILING_DATA. */
TAVO_API int32_t TAVO_CALL tavo_file_list(const void *src, size_t src_size,
                                          tavo_file_listing *listing);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_FILE_H */
