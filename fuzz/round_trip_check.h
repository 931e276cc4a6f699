// The round trip that both fuzzers run: compress some bytes with one of the
// six header combinations, check the stream's outer shape, and extract it
// back to the same bytes.
//
// The compressor's work area is filled with a byte of the fuzzer's choosing
// first.  The engine leaves whatever the window held outside the input in
// place, and such bytes may change the last tokens of a stream but never what
// it decodes to; a fill other than zero puts that promise to work.
#ifndef TAVO_ROUND_TRIP_CHECK_H
#define TAVO_ROUND_TRIP_CHECK_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tavo/compress_api.h>
#include "compressor/callback_compress_driver.h"
#include "fuzz/fuzz_delivery.h"

namespace tavo_fuzz {

struct HeaderCombination {
    int32_t literalMode;
    int32_t dictionarySize;
    uint8_t dictionaryCode;
};

constexpr HeaderCombination HeaderCombinations[6] = {
    {0, 1024, 4}, {0, 2048, 5}, {0, 4096, 6},
    {1, 1024, 4}, {1, 2048, 5}, {1, 4096, 6},
};

constexpr uint32_t COMPRESSOR_READ_BLOCK = 4096;
constexpr uint32_t EXTRACTOR_READ_BLOCK = 2048;
constexpr int32_t COMPRESSOR_PIECE = 2048;
constexpr int32_t EXTRACTOR_PIECE = 4096;

// The dearest token per byte is a literal of the longest literal code with
// its flag (14 bits); a match of 2 bytes costs at most 1 + 3 + 8 + 2 bits,
// a longer one less per byte.  So a stream of n bytes' input has at most
// 14 n bits of tokens, then the 16-bit end marker and the header.
inline size_t LongestStream(size_t inputSize) { return 2 + (14 * inputSize + 16 + 7) / 8; }

inline tavo::CompressorWorkArea *SharedCompressorArea() {
    static std::unique_ptr<tavo::CompressorWorkArea> area(new tavo::CompressorWorkArea);
    return area.get();
}

// Checks what every complete stream of `input` must look like.
inline void CheckStreamShape(const Bytes &stream, const Sink &sink, size_t inputSize,
                             const HeaderCombination &combination) {
    sink.CheckPieces(COMPRESSOR_PIECE, COMPRESSOR_PIECE + 1);
    Check(stream.size() >= 4, "a stream shorter than header and end marker");
    Check(stream[0] == combination.literalMode && stream[1] == combination.dictionaryCode,
          "the stream header does not name the parameters");
    // The end marker ends in eight 1 bits, so the byte with its last bit is
    // never 0; a 0 there means the stream went on past its end.
    Check(stream.back() != 0, "bytes after the end marker");
    Check(stream.size() <= LongestStream(inputSize), "the stream is longer than any coding of the input");
    if (inputSize == 0) {
        const uint8_t empty[4] = {stream[0], stream[1], 0x01, 0xFF};
        Check(stream.size() == 4 && std::memcmp(stream.data(), empty, 4) == 0,
              "the stream of no input is not header and end marker");
    }
}

// Extracts `stream` through PipeExtract with the deliveries of `plan`
// (the first at least 5 bytes, as the extractor requires) and checks that it
// gives back `expected` in pieces of 4096.
inline void CheckExtractsTo(const Bytes &stream, const uint8_t *expected, size_t expectedSize,
                            const std::vector<uint32_t> &plan, uint32_t overclaim = 0) {
    Bytes input = stream;
    // The stream of no input is 4 bytes, which the extractor refuses as a
    // short first read; one byte more is read as look-ahead and ignored.
    if (expectedSize == 0) input.push_back(0);
    Pipe pipe(input.data(), input.size(), plan, EXTRACTOR_READ_BLOCK);
    pipe.source.firstAtLeast = 5;
    pipe.source.overclaim = overclaim;
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    Check(result == RESULT_OK, "a compressed stream does not extract");
    pipe.sink.CheckPieces(EXTRACTOR_PIECE, EXTRACTOR_PIECE);
    Check(pipe.sink.data.size() == expectedSize &&
              (expectedSize == 0 || std::memcmp(pipe.sink.data.data(), expected, expectedSize) == 0),
          "the round trip changed the data");
}

// Compresses `input` through CompressWithCallbacks with the given combination and
// read deliveries and returns the stream, checked for its shape.
inline Bytes CompressChecked(const uint8_t *input, size_t inputSize, const HeaderCombination &combination,
                             const std::vector<uint32_t> &plan, uint8_t fill, uint32_t overclaim = 0) {
    tavo::CompressorWorkArea *area = SharedCompressorArea();
    std::memset(area, fill, sizeof *area);
    Pipe pipe(input, inputSize, plan, COMPRESSOR_READ_BLOCK);
    pipe.source.deliveriesStay = false;
    pipe.source.overclaim = overclaim;
    const tavo::Status result = tavo::CompressWithCallbacks(Pipe::Read, Pipe::Write, area, &pipe,
                                                            &combination.literalMode, &combination.dictionarySize,
                                                            tavo::WorkAreaPast::UNKNOWN);
    Check(result == tavo::Status::DONE, "CompressWithCallbacks refused valid parameters");
    Check(pipe.source.ended, "the compressor stopped before the end of its input");
    Check(pipe.source.pos == inputSize, "the compressor did not read all of its input");
    CheckStreamShape(pipe.sink.data, pipe.sink, inputSize, combination);
    return pipe.sink.data;
}

inline void CheckRoundTrip(const uint8_t *input, size_t inputSize, const HeaderCombination &combination,
                           const std::vector<uint32_t> &compressPlan,
                           const std::vector<uint32_t> &extractPlan, uint8_t fill) {
    Bytes stream = CompressChecked(input, inputSize, combination, compressPlan, fill);
    CheckExtractsTo(stream, input, inputSize, extractPlan);
}

}  // namespace tavo_fuzz

#endif
