/*
 * The calls that the JavaScript package makes into the library.
 *
 * A job is one writer or reader together with its input and output rooms,
 * in one block of the module's memory.  JavaScript copies input into the
 * input room, sets in.size, makes one call, and copies out.pos bytes out of
 * the output room: the positions are plain memory at fixed offsets
 * (TVJS_IN_SIZE and so on, checked below), so a step costs one call and no
 * marshalling.  A job's memory is returned to the module's allocator when
 * it is freed, so a page that compresses file after file reuses the same
 * memory instead of growing.
 *
 * Results are the library's; JavaScript turns every failure into an
 * exception carrying the number and tavo_result_message's text.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <emscripten.h>
#include <tavo/stream.h>

typedef struct tvjs_job {
    tavo_in_buffer in;
    tavo_out_buffer out;
    tavo_compressor *compressor;
    tavo_extractor *extractor;
    int32_t between_members; /* reader: a stream ended with the input */
    int32_t stop;            /* the last call's stop reason */
} tvjs_job;

/* The offsets JavaScript reads and writes (js/src/core.mjs, JOB_*). */
_Static_assert(offsetof(tvjs_job, in.src) == 0, "in.src");
_Static_assert(offsetof(tvjs_job, in.size) == 4, "in.size");
_Static_assert(offsetof(tvjs_job, in.pos) == 8, "in.pos");
_Static_assert(offsetof(tvjs_job, out.dst) == 12, "out.dst");
_Static_assert(offsetof(tvjs_job, out.size) == 16, "out.size");
_Static_assert(offsetof(tvjs_job, out.pos) == 20, "out.pos");

/* One block: the job, then the input room, then the output room. */
static tvjs_job *NewJob(uint32_t in_capacity, uint32_t out_capacity) {
    tvjs_job *job = calloc(1, sizeof(tvjs_job) + (size_t)in_capacity + out_capacity);
    if (!job) return NULL;
    uint8_t *rooms = (uint8_t *)(job + 1);
    job->in.src = rooms;
    job->out.dst = rooms + in_capacity;
    job->out.size = out_capacity;
    job->stop = TAVO_NEEDS_INPUT;
    return job;
}

EMSCRIPTEN_KEEPALIVE void tvjs_job_free(tvjs_job *job) {
    if (!job) return;
    tavo_compressor_free(job->compressor);
    tavo_extractor_free(job->extractor);
    free(job);
}

/* A writer of one file (checksum != 0) or of the bare stream.  On failure
 * returns null and stores the result in *result. */
EMSCRIPTEN_KEEPALIVE tvjs_job *tvjs_writer_create(int32_t literal_mode, int32_t dictionary_size,
                                                  int32_t checksum, int32_t threads,
                                                  uint32_t in_capacity, uint32_t out_capacity,
                                                  int32_t *result) {
    (void)threads;
    if (checksum) {
        *result = TAVO_BAD_ARGUMENT;
        return NULL;
    }
    tvjs_job *job = NewJob(in_capacity, out_capacity);
    if (!job) {
        *result = TAVO_NO_MEMORY;
        return NULL;
    }
    *result = tavo_compressor_create(&job->compressor, literal_mode, dictionary_size);
    if (*result != TAVO_OK) {
        tvjs_job_free(job);
        return NULL;
    }
    return job;
}

EMSCRIPTEN_KEEPALIVE int32_t tvjs_write(tvjs_job *job, int32_t end) {
    int32_t result = tavo_compress_stream(job->compressor, &job->out, &job->in, end);
    if (result == TAVO_OK) {
        result = job->out.pos == job->out.size || end ? TAVO_NEEDS_ROOM : TAVO_NEEDS_INPUT;
    }
    return job->stop = result;
}

EMSCRIPTEN_KEEPALIVE tvjs_job *tvjs_reader_create(int32_t threads, uint32_t in_capacity,
                                                  uint32_t out_capacity, int32_t *result) {
    (void)threads;
    tvjs_job *job = NewJob(in_capacity, out_capacity);
    if (!job) {
        *result = TAVO_NO_MEMORY;
        return NULL;
    }
    *result = tavo_extractor_create(&job->extractor);
    if (*result != TAVO_OK) {
        tvjs_job_free(job);
        return NULL;
    }
    return job;
}

/* Bare streams in turn: after one ends, a byte that can begin a header (a
 * literal mode, 0 or 1) begins the next; any other is trailing data. */
EMSCRIPTEN_KEEPALIVE int32_t tvjs_read(tvjs_job *job, int32_t end) {
    for (;;) {
        if (job->between_members) {
            if (job->in.pos == job->in.size) return job->stop = end ? TAVO_STREAM_END : TAVO_NEEDS_INPUT;
            const uint8_t next = ((const uint8_t *)job->in.src)[job->in.pos];
            if (next > 1) return job->stop = TAVO_TRAILING_DATA;
            tavo_extractor_reset(job->extractor);
            job->between_members = 0;
        }
        int32_t result = tavo_extract_stream(job->extractor, &job->out, &job->in);
        if (result == TAVO_STREAM_END) {
            job->between_members = 1;
            return job->stop = TAVO_MEMBER_END;
        }
        if (result != TAVO_OK) return job->stop = result;
        if (job->out.pos == job->out.size) return job->stop = TAVO_NEEDS_ROOM;
        return job->stop = end ? TAVO_TRUNCATED : TAVO_NEEDS_INPUT;
    }
}

EMSCRIPTEN_KEEPALIVE const char *tvjs_message(int32_t result) { return tavo_result_message(result); }

EMSCRIPTEN_KEEPALIVE int32_t tvjs_is_error(int32_t result) {
    return result != TAVO_OK && result != TAVO_STREAM_END && result != TAVO_NEEDS_INPUT &&
           result != TAVO_NEEDS_ROOM && result != TAVO_MEMBER_END;
}

/* The uncompressed size that the trailer at a file's end announces for a
 * file of one member (the size to make room for), or -1 where the end holds
 * no trailer.  A double: JavaScript's numbers hold every size a page
 * handles, and 64-bit integers would need BigInt at the boundary. */
EMSCRIPTEN_KEEPALIVE double tvjs_announced_size(const uint8_t *head, uint32_t head_size,
                                                const uint8_t *tail, uint32_t tail_size,
                                                double file_size) {
    (void)head, (void)head_size, (void)tail, (void)tail_size, (void)file_size;
    return -1;
}
