/*
 * The native library's one-shot speed on the benchmark's input, for
 * js/bench/bench.mjs to set beside the WebAssembly module's in the same
 * run: native_timer FILE REPEATS prints one JSON line of the best seconds
 * of tavo_file_compress (1 and 4 threads, both literal modes) and
 * tavo_file_extract, each over REPEATS calls.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <tavo/file.h>

/* Seconds from the monotonic clock, which setting the system's time does not move; only the
   difference between two calls means anything. */
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Writes to stderr, so the message stays out of the JSON on stdout, and ends the process with
   status 1. */
static void Fail(const char *what, int32_t result) {
    fprintf(stderr, "native_timer: %s: %s\n", what, tavo_result_message(result));
    exit(1);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: native_timer FILE REPEATS\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    const size_t size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *data = malloc(size), *back = malloc(size);
    if (!data || !back || fread(data, 1, size, f) != size) return 1;
    fclose(f);
    const int repeats = atoi(argv[2]);
    /* Sized with the trailer counted, since the default options used below write one; both literal
       modes share this buffer. */
    const size_t bound = tavo_file_bound(size, 1);
    unsigned char *packed = malloc(bound);
    if (!packed) return 1;

    printf("{\"bytes\":%zu", size);
    for (int ascii = 0; ascii <= 1; ascii++) {
        /* Declared outside the thread loop because the extraction below needs the size of the last
           file packed. */
        size_t packed_size = 0;
        /* Takes the values 1 and 4; the next, 16, ends the loop. */
        for (int threads = 1; threads <= 4; threads *= 4) {
            tavo_file_options options;
            tavo_file_options_init(&options);
            options.literal_mode = ascii ? TAVO_LITERAL_ASCII : TAVO_LITERAL_BINARY;
            options.threads = threads;
            /* Higher than a real call takes, so the first repeat replaces it. */
            double best = 1e9;
            for (int r = 0; r < repeats; r++) {
                const double start = Now();
                const int32_t result = tavo_file_compress(packed, bound, &packed_size, data, size, &options);
                const double took = Now() - start;
                if (result != TAVO_OK) Fail("compress", result);
                if (took < best) best = took;
            }
            /* The leading comma follows the "bytes" field already printed; a key reads, for
               example, compress_ascii_t4. */
            printf(",\"compress_%s_t%d\":%.6f", ascii ? "ascii" : "binary", threads, best);
        }
        /* Extraction runs on one thread and reads what the last four-thread repeat left in packed,
           which is the same file one thread writes. */
        double best = 1e9;
        for (int r = 0; r < repeats; r++) {
            size_t back_size = 0;
            const double start = Now();
            const int32_t result = tavo_file_extract(back, size, &back_size, packed, packed_size, 1);
            const double took = Now() - start;
            if (result != TAVO_OK || back_size != size) Fail("extract", result);
            if (took < best) best = took;
        }
        printf(",\"extract_%s\":%.6f,\"size_%s\":%zu", ascii ? "ascii" : "binary", best, ascii ? "ascii" : "binary",
               packed_size);
    }
    printf("}\n");
    return 0;
}
