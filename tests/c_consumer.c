/* A plain C program against the shared library: the headers are C, the five
   functions and the stream interface link, and a stream goes through both
   pipe operations and the push-mode compressor. */
#include <stdio.h>
#include <string.h>

#include <tavo/compress_api.h>
#include <tavo/stream.h>

/* Sends "abc" through PipeCompress, compares the result with a fixed stream, and extracts it again
   through the same pair of callbacks. ReadBuffer takes its input from the struct Buffer passed as
   param, while WriteBuffer ignores param and appends to the static sink, so main must empty sink
   between operations. Each failed check returns its own exit code, from 1 to 11, which tells which
   step broke. */
struct Buffer {
    unsigned char data[64];
    unsigned int size, pos;
};

/* Hands out the smaller of what is left and *count. For "abc" the first call can give 3 and the
   next gives 0, which ends the input. */
static uint32_t ReadBuffer(void *buffer, int32_t *count, void *param) {
    struct Buffer *b = (struct Buffer *)param;
    uint32_t n = b->size - b->pos;
    if (n > (uint32_t)*count) n = (uint32_t)*count;
    memcpy(buffer, b->data + b->pos, n);
    b->pos += n;
    return n;
}

static struct Buffer sink;

static void WriteBuffer(const void *buffer, int32_t *count, void *param) {
    (void)param;
    memcpy(sink.data + sink.size, buffer, (size_t)*count);
    sink.size += (unsigned int)*count;
}

int main(void) {
    /* minor starts at -1 because the expected value is 0: a call that left it unset would fail the
       check. */
    int32_t major = 0, minor = -1;
    struct Buffer text = {"abc", 3, 0};
    GetCompressorVersion(&major, &minor);
    if (major != 1 || minor != 0) return 1;
    if (PipeCompress(ReadBuffer, WriteBuffer, &text) != RESULT_OK) return 2;
    {
        static const unsigned char expected[] = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};
        struct Buffer stream;
        if (sink.size != sizeof expected || memcmp(sink.data, expected, sizeof expected) != 0) return 3;
        memcpy(stream.data, sink.data, sink.size);
        stream.size = sink.size;
        stream.pos = 0;
        /* The stream has been copied out by now; with size back at 0 the extracted bytes land at
           the start of sink. */
        sink.size = 0;
        if (PipeExtract(ReadBuffer, WriteBuffer, &stream) != RESULT_OK) return 4;
        if (sink.size != 3 || memcmp(sink.data, "abc", 3) != 0) return 5;
    }
    if (PipeExtract(NULL, WriteBuffer, NULL) != RESULT_NO_CALLBACK) return 6;
    if (Compress(0, 0, 1, NULL) != RESULT_NO_UNCOMPRESSED_FILE) return 7;
    {
        /* The same stream from the push-mode compressor, a byte at a time. */
        static const unsigned char expected[] = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};
        unsigned char out[16];
        tavo_compressor *c = NULL;
        tavo_in_buffer in;
        tavo_out_buffer room;
        int32_t result = TAVO_OK;
        size_t written = 0;
        if (tavo_compressor_create(&c, 0, 4096) != TAVO_OK) return 8;
        in.src = "abc";
        in.size = 0;
        in.pos = 0;
        /* Input grows by one byte a round up to 3, and each round has room for one output byte.
           The last argument becomes true in the third round and stays so while the rest drains, so
           the 8 bytes take at least 8 rounds. */
        while (result == TAVO_OK && written < sizeof out) {
            if (in.size < 3) in.size++;
            room.dst = out + written;
            room.size = 1;
            room.pos = 0;
            result = tavo_compress_stream(c, &room, &in, in.size == 3);
            written += room.pos;
        }
        tavo_compressor_free(c);
        if (result != TAVO_STREAM_END || written != sizeof expected || memcmp(out, expected, written) != 0)
            return 9;
        /* The one-shot call overwrites written, and the bound check below uses that new size. */
        if (tavo_compress(out, sizeof out, &written, "abc", 3, 0, 4096, 1) != TAVO_OK || written != sizeof expected)
            return 10;
        if (tavo_compress_bound(3) < written || tavo_result_message(TAVO_AFTER_END) == NULL) return 11;
    }
    puts("c_consumer: ok");
    return 0;
}
