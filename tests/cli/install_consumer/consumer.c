/* A program built against the installed package only: the headers from
   <tavo/compress_api.h>, <tavo/stream.h> and <tavo/file.h>, the library
   found by CMake or by pkg-config. */
#include <stdio.h>
#include <string.h>

#include <tavo/compress_api.h>
#include <tavo/file.h>
#include <tavo/stream.h>

/* Compresses and extracts "abc" three ways: through callbacks, in one call between memory buffers,
   and as a file with a trailer. The callback steps share the static output, which WriteBytes fills
   and main empties before extraction. The first mismatch prints a message to stderr and ends the
   program with 1. */
struct Bytes {
    unsigned char data[64];
    uint32_t size, pos;
};

/* Copies at most *count bytes and advances pos, so a later call continues where this one stopped;
   once pos reaches size it returns 0, the end of the input. */
static uint32_t ReadBytes(void *buffer, int32_t *count, void *param) {
    struct Bytes *b = (struct Bytes *)param;
    uint32_t n = b->size - b->pos;
    if (n > (uint32_t)*count) n = (uint32_t)*count;
    memcpy(buffer, b->data + b->pos, n);
    b->pos += n;
    return n;
}

static struct Bytes output;

static void WriteBytes(const void *buffer, int32_t *count, void *param) {
    (void)param;
    /* A piece that does not fit is dropped whole: with 60 bytes held, a piece of 8 would make 68,
       over 64. The callback returns nothing, so main can notice this only from the size and bytes
       in output. */
    if (output.size + (uint32_t)*count > sizeof output.data) return;
    memcpy(output.data + output.size, buffer, (size_t)*count);
    output.size += (uint32_t)*count;
}

int main(void) {
    static const unsigned char abcStream[] = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};
    int32_t major = 0, minor = 0;
    GetCompressorVersion(&major, &minor);
    if (major != 1 || minor != 0) {
        fprintf(stderr, "version %d.%d\n", (int)major, (int)minor);
        return 1;
    }
    struct Bytes input = {"abc", 3, 0};
    if (PipeCompress(ReadBytes, WriteBytes, &input) != RESULT_OK || output.size != sizeof abcStream ||
        memcmp(output.data, abcStream, sizeof abcStream) != 0) {
        fprintf(stderr, "compression gave %u bytes\n", (unsigned)output.size);
        return 1;
    }
    /* Extraction writes to output as well, so its input must be a separate copy, taken before size
       is reset. */
    struct Bytes packed;
    memcpy(packed.data, output.data, output.size);
    packed.size = output.size;
    packed.pos = 0;
    output.size = 0;
    if (PipeExtract(ReadBytes, WriteBytes, &packed) != RESULT_OK || output.size != 3 ||
        memcmp(output.data, "abc", 3) != 0) {
        fprintf(stderr, "extraction gave %u bytes\n", (unsigned)output.size);
        return 1;
    }
    {
        unsigned char stream[16];
        size_t size = 0;
        /* The size is compared before the bytes, so memcmp runs only when exactly 8 bytes were
           produced. */
        if (tavo_compress(stream, sizeof stream, &size, "abc", 3, 0, 4096, 1) != TAVO_OK ||
            size != sizeof abcStream || memcmp(stream, abcStream, size) != 0) {
            fprintf(stderr, "tavo_compress gave %u bytes\n", (unsigned)size);
            return 1;
        }
    }
    {
        unsigned char file[64], back[8];
        size_t size = 0, got = 0;
        /* The file must be the bare stream followed by TAVO_TRAILER_SIZE bytes. The conditions run
           in order, so extraction starts only after compression has set size and the stream part
           has matched. */
        if (tavo_file_compress(file, sizeof file, &size, "abc", 3, NULL) != TAVO_OK ||
            size != sizeof abcStream + TAVO_TRAILER_SIZE || memcmp(file, abcStream, sizeof abcStream) != 0 ||
            tavo_file_extract(back, sizeof back, &got, file, size, 1) != TAVO_OK || got != 3 ||
            memcmp(back, "abc", 3) != 0) {
            fprintf(stderr, "the checked file of abc failed\n");
            return 1;
        }
    }
    puts("consumer: abc round trip through the installed library");
    return 0;
}
