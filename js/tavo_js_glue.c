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
#include <string.h>

#include <emscripten.h>
#include <tavo/file.h>

typedef struct tvjs_job {
    tavo_in_buffer in;
    tavo_out_buffer out;
    tavo_file_writer *writer;
    tavo_file_reader *reader;
} tvjs_job;

/* The offsets JavaScript reads and writes (js/src/core.mjs, JOB_*). */
_Static_assert(offsetof(tvjs_job, in.src) == 0, "in.src");
_Static_assert(offsetof(tvjs_job, in.size) == 4, "in.size");
_Static_assert(offsetof(tvjs_job, in.pos) == 8, "in.pos");
_Static_assert(offsetof(tvjs_job, out.dst) == 12, "out.dst");
_Static_assert(offsetof(tvjs_job, out.size) == 16, "out.size");
_Static_assert(offsetof(tvjs_job, out.pos) == 20, "out.pos");

/* One block: the job, then the input room, then the output room.  Only
 * the job is cleared: the rooms are written before they are read, and
 * clearing a megabyte per call costs more than small files take. */
static tvjs_job *NewJob(uint32_t in_capacity, uint32_t out_capacity) {
    tvjs_job *job = malloc(sizeof(tvjs_job) + (size_t)in_capacity + out_capacity);
    if (!job) return NULL;
    memset(job, 0, sizeof(tvjs_job));
    uint8_t *rooms = (uint8_t *)(job + 1);
    job->in.src = rooms;
    job->out.dst = rooms + in_capacity;
    job->out.size = out_capacity;
    return job;
}

EMSCRIPTEN_KEEPALIVE void tvjs_job_free(tvjs_job *job) {
    if (!job) return;
    tavo_file_writer_free(job->writer);
    tavo_file_reader_free(job->reader);
    free(job);
}

/* A writer of tavo's file (checksum != 0: each stream with its trailer) or
 * of the bare stream.  threads is a count the module has workers for; the
 * bytes are the same for every count.  On failure returns null and stores
 * the result in *result. */
EMSCRIPTEN_KEEPALIVE tvjs_job *tvjs_writer_create(int32_t literal_mode, int32_t dictionary_size,
                                                  int32_t checksum, int32_t threads,
                                                  uint32_t in_capacity, uint32_t out_capacity,
                                                  int32_t *result) {
    tavo_file_options options;
    tavo_file_options_init(&options);
    options.literal_mode = literal_mode;
    options.dictionary_size = dictionary_size;
    options.checksum = checksum;
    options.threads = threads;
    tvjs_job *job = NewJob(in_capacity, out_capacity);
    if (!job) {
        *result = TAVO_NO_MEMORY;
        return NULL;
    }
    *result = tavo_file_writer_create(&job->writer, &options);
    if (*result != TAVO_OK) {
        tvjs_job_free(job);
        return NULL;
    }
    return job;
}

EMSCRIPTEN_KEEPALIVE int32_t tvjs_write(tvjs_job *job, int32_t end) {
    return tavo_file_write(job->writer, &job->out, &job->in, end);
}

/* A reader of files: every member in turn, each trailer checked. */
EMSCRIPTEN_KEEPALIVE tvjs_job *tvjs_reader_create(int32_t threads, uint32_t in_capacity,
                                                  uint32_t out_capacity, int32_t *result) {
    tvjs_job *job = NewJob(in_capacity, out_capacity);
    if (!job) {
        *result = TAVO_NO_MEMORY;
        return NULL;
    }
    *result = tavo_file_reader_create(&job->reader, threads);
    if (*result != TAVO_OK) {
        tvjs_job_free(job);
        return NULL;
    }
    return job;
}

EMSCRIPTEN_KEEPALIVE int32_t tvjs_read(tvjs_job *job, int32_t end) {
    return tavo_file_read(job->reader, &job->out, &job->in, end);
}

/* Makes a job that completed ready for the next file, with its settings
 * (a writer keeps its header, checksum and threads). */
EMSCRIPTEN_KEEPALIVE int32_t tvjs_job_reset(tvjs_job *job) {
    job->in.size = job->in.pos = 0;
    job->out.pos = 0;
    return job->writer ? tavo_file_writer_reset(job->writer) : tavo_file_reader_reset(job->reader);
}

EMSCRIPTEN_KEEPALIVE const char *tvjs_message(int32_t result) { return tavo_result_message(result); }

/* The uncompressed size that the trailer at a file's end announces for a
 * file of one member (room to make for its data), or -1 where the file's
 * end holds no trailer.  A double: JavaScript's numbers hold every size a
 * page handles, where 64-bit integers would need BigInt at the boundary.
 * Only a hint: the reader checks every size itself. */
EMSCRIPTEN_KEEPALIVE double tvjs_announced_size(const uint8_t *head, uint32_t head_size,
                                                const uint8_t *tail, uint32_t tail_size,
                                                double file_size) {
    tavo_file_listing listing;
    if (tavo_file_list_from_trailer(head, head_size, tail, tail_size, (uint64_t)file_size, &listing) != TAVO_OK) {
        return -1;
    }
    return (double)listing.uncompressed_size;
}
