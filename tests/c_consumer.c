/* A plain C program against the shared library: the header is C, the five
   functions link, and a stream goes through both pipe operations. */
#include <stdio.h>
#include <string.h>

#include <tavo/compress_api.h>

struct Buffer {
    unsigned char data[64];
    unsigned int size, pos;
};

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
        sink.size = 0;
        if (PipeExtract(ReadBuffer, WriteBuffer, &stream) != RESULT_OK) return 4;
        if (sink.size != 3 || memcmp(sink.data, "abc", 3) != 0) return 5;
    }
    if (PipeExtract(NULL, WriteBuffer, NULL) != RESULT_NO_CALLBACK) return 6;
    if (Compress(0, 0, 1, NULL) != RESULT_NO_UNCOMPRESSED_FILE) return 7;
    puts("c_consumer: ok");
    return 0;
}
