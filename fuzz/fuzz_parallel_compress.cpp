// Random data through the parallel compressor, one-shot, streaming and
// through the push compressor with threads, with random thread counts and
// segment sizes: the stream must be byte for byte the one-thread stream.
//
// Input: a control byte (the header combination, 0 to 5 after mod 6), a
// byte for the thread count (1 to 16), a byte for the segment size (1 to 8
// blocks of 4096), a byte for how many times the data repeats (1 to 16, so
// that a few kilobytes of fuzzer input cross many segment boundaries, with
// the periods and runs that copies of it make), then the data.  Each copy
// after the first has one byte changed, where the copy number says, so
// that parses inside the copies fall out of step and back.
#include <cstdint>
#include <cstring>
#include <vector>

#include <tavo/stream.h>
#include "tests/support/parallel_compress_driver.h"
#include "fuzz/fuzz_delivery.h"
#include "fuzz/round_trip_check.h"

using namespace tavo_fuzz;

namespace {

struct Delivery {
    const Bytes *input;
    size_t taken;
    size_t piece;
    Bytes stream;
};

size_t ReadPiece(void *param, uint8_t *buffer, size_t capacity) {
    auto *d = static_cast<Delivery *>(param);
    size_t n = d->input->size() - d->taken;
    if (n > capacity) n = capacity;
    if (n > d->piece) n = d->piece;
    if (n > 0) std::memcpy(buffer, d->input->data() + d->taken, n);
    d->taken += n;
    return n;
}

bool WriteAll(void *param, const uint8_t *bytes, size_t count) {
    auto *d = static_cast<Delivery *>(param);
    d->stream.insert(d->stream.end(), bytes, bytes + count);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const HeaderCombination &combination = HeaderCombinations[data[0] % 6];
    const uint32_t threads = 1 + data[1] % 16;
    const size_t segmentSize = (1 + static_cast<size_t>(data[2] % 8)) * 4096;
    const uint32_t copies = 1 + data[3] % 16;
    const uint8_t *body = data + 4;
    const size_t bodySize = size - 4;

    Bytes input;
    input.reserve(bodySize * copies);
    for (uint32_t c = 0; c < copies; c++) {
        input.insert(input.end(), body, body + bodySize);
        if (c > 0 && bodySize > 0) input[input.size() - 1 - (c * 131) % bodySize] ^= static_cast<uint8_t>(c);
    }

    const size_t bound = tavo_compress_bound(input.size());
    Bytes sequential(bound), parallel(bound);
    size_t sequentialSize = 0, parallelSize = 0;
    Check(tavo_compress(sequential.data(), bound, &sequentialSize, input.data(), input.size(),
                        combination.literalMode, combination.dictionarySize, 1) == TAVO_OK,
          "the one-thread compression failed");
    Check(tavo::ParallelCompress(parallel.data(), bound, &parallelSize, input.data(), input.size(),
                                 combination.literalMode, combination.dictionarySize, threads,
                                 segmentSize) == TAVO_OK,
          "the parallel compression failed");
    Check(parallelSize == sequentialSize, "the parallel stream's size differs from the one-thread stream's");
    Check(std::memcmp(parallel.data(), sequential.data(), sequentialSize) == 0,
          "the parallel stream differs from the one-thread stream");

    // The streaming form, reading in pieces of a size the copy count picks.
    Delivery delivery{&input, 0, 1 + (copies * 977u) % 9000, {}};
    Check(tavo::ParallelCompressStream(ReadPiece, WriteAll, &delivery, combination.literalMode,
                                       combination.dictionarySize, threads, segmentSize) == TAVO_OK,
          "the streaming parallel compression failed");
    Check(delivery.stream.size() == sequentialSize &&
              std::memcmp(delivery.stream.data(), sequential.data(), sequentialSize) == 0,
          "the streaming parallel stream differs from the one-thread stream");

    // The push compressor with the same threads, in the same pieces, with
    // output room that the copy count picks.
    tavo_compressor *compressor = nullptr;
    Check(tavo_compressor_create(&compressor, combination.literalMode, combination.dictionarySize) == TAVO_OK &&
              tavo_compressor_set_threads(compressor, static_cast<int32_t>(threads)) == TAVO_OK,
          "no threaded push compressor");
    Bytes pushed, room(1 + (copies * 331u) % 5000);
    size_t fed = 0;
    int32_t result = TAVO_OK;
    while (result == TAVO_OK) {
        const size_t piece = input.size() - fed < delivery.piece ? input.size() - fed : delivery.piece;
        tavo_in_buffer in = {input.data() + fed, piece, 0};
        tavo_out_buffer out = {room.data(), room.size(), 0};
        result = tavo_compress_stream(compressor, &out, &in, fed + piece == input.size());
        fed += in.pos;
        pushed.insert(pushed.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
    }
    tavo_compressor_free(compressor);
    Check(result == TAVO_STREAM_END && pushed == Bytes(sequential.begin(), sequential.begin() +
                                                                               static_cast<std::ptrdiff_t>(sequentialSize)),
          "the threaded push stream differs from the one-thread stream");
    return 0;
}
