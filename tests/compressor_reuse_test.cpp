// A work area that held streams before gives the stream of a fresh one:
// streams of many sizes and headers in a row on one work area (whole ones
// and ones dropped midway), the same input twice in a row (where a head
// left over would lead straight to the same bytes), long streams after
// many short ones (where the heads' age must still bring the sweep), and
// on one thread the one-shot calls with extractions between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "compressor/compression_loop.h"
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

// Words with a few numbers, so that matches of every length turn up.
Bytes Words(size_t count, uint32_t seed) {
    static const char *const kWords[] = {"tavo ", "block ", "window ", "head ", "chain ", "slide ", "12 ", "4096 "};
    Bytes out;
    uint32_t x = seed;
    while (out.size() < count) {
        x = x * 1103515245u + 12345u;
        const char *word = kWords[(x >> 16) % 8];
        for (const char *c = word; *c && out.size() < count; c++) out.push_back(static_cast<uint8_t>(*c));
    }
    return out;
}

// RETURN: a block of words, 15 blocks of one byte, the same block again,
// at the same place in the window 16 slides later, then `size` more bytes
// of the run.  A head of the first block's that no sweep emptied has aged
// 16 x 4096 bytes by then, which modulo 65536 brings it back to the offset
// it was written at: the second block's own position, a candidate of
// distance 0.
enum class Content { WORDS, RANDOM, RUN, RETURN };

Bytes Make(Content content, size_t size, uint32_t seed) {
    switch (content) {
        case Content::WORDS: return Words(size, seed);
        case Content::RANDOM: return PseudoRandomBytes(size, seed);
        case Content::RUN: return Bytes(size, static_cast<uint8_t>('a' + seed % 26));
        default: {
            const Bytes block = Words(tavo::COMPRESS_BLOCK_SIZE, seed);
            Bytes out = block;
            out.insert(out.end(), 15 * tavo::COMPRESS_BLOCK_SIZE, 0x7E);
            out.insert(out.end(), block.begin(), block.end());
            out.insert(out.end(), size, 0x7E);
            return out;
        }
    }
}

// Runs one stream on `work` through the compressor engine; when stopAfter is
// below the input's size the stream is dropped once that much input is in.
Bytes RunStream(tavo::CompressorWorkArea *work, const Bytes &input, const Header &h, tavo::WorkAreaPast past,
                size_t stopAfter) {
    EXPECT_EQ(tavo::SetUpCompressor(work, h.mode, h.dictionarySize, past), tavo::Status::OK);
    struct Driver {
        const Bytes &input;
        size_t stopAfter;
        size_t taken = 0;
        Bytes stream;

        bool Read(tavo::CompressionInput *request, uint32_t *count) {
            if (taken >= stopAfter) return false;
            *count = static_cast<uint32_t>(std::min<size_t>(input.size() - taken, request->wanted));
            if (*count > 0) std::memcpy(request->At(), input.data() + taken, *count);
            taken += *count;
            return true;
        }
        bool Write(const uint8_t *piece, uint32_t size) {
            stream.insert(stream.end(), piece, piece + size);
            return true;
        }
    } driver{input, stopAfter, 0, {}};
    if (tavo::DriveCompression(work, &driver) != tavo::Status::DONE) return {};
    return driver.stream;
}

struct Step {
    Content content;
    size_t size;
    uint32_t seed;
    size_t stopAfter;  // SIZE_MAX: the whole stream
};

constexpr size_t WHOLE = SIZE_MAX;

// Short streams leave the heads' age near the sweep; the long ones after
// them slide 10 and 17 times; the same input comes twice in a row; some
// streams stop in their first, second or a later block.
const Step kSteps[] = {
    {Content::WORDS, 6000, 1, WHOLE},     {Content::WORDS, 6000, 1, WHOLE},    {Content::RANDOM, 1, 2, WHOLE},
    {Content::WORDS, 0, 3, WHOLE},        {Content::WORDS, 1024, 4, WHOLE},    {Content::WORDS, 1024, 4, WHOLE},
    {Content::RUN, 4096, 5, WHOLE},       {Content::WORDS, 4096, 6, WHOLE},    {Content::WORDS, 4096, 6, WHOLE},
    {Content::WORDS, 4097, 7, WHOLE},     {Content::WORDS, 20000, 8, 3000},    {Content::WORDS, 8708, 8, WHOLE},
    {Content::RANDOM, 13000, 9, WHOLE},   {Content::WORDS, 40000, 10, WHOLE},  {Content::WORDS, 40000, 10, WHOLE},
    {Content::WORDS, 100, 11, WHOLE},     {Content::WORDS, 100, 11, WHOLE},    {Content::RUN, 70000, 12, 9000},
    {Content::WORDS, 70000, 13, WHOLE},   {Content::WORDS, 3000, 14, WHOLE},   {Content::WORDS, 3000, 14, WHOLE},
    {Content::WORDS, 3000, 14, WHOLE},    {Content::RUN, 70000, 15, WHOLE},    {Content::WORDS, 70000, 13, 30000},
    {Content::WORDS, 70000, 13, WHOLE},   {Content::RANDOM, 8192, 16, WHOLE},  {Content::WORDS, 12288, 17, WHOLE},
    {Content::RETURN, 100, 18, WHOLE},
};

TEST(CompressorReuse, StreamsInARowAreThoseOfAFreshWorkArea) {
    // Each header in turn from each step on, so that every header follows
    // every other on the same area.
    for (size_t first = 0; first < std::size(kHeaders); first++) {
        auto work = NewCompressorArea();
        for (size_t i = 0; i < std::size(kSteps); i++) {
            const Step &s = kSteps[i];
            const Header &h = kHeaders[(first + i) % std::size(kHeaders)];
            const Bytes input = Make(s.content, s.size, s.seed);
            const auto past = i == 0 ? tavo::WorkAreaPast::UNKNOWN : tavo::WorkAreaPast::COMPRESSOR;
            const Bytes stream = RunStream(work.get(), input, h, past, s.stopAfter);
            if (s.stopAfter != WHOLE) continue;
            ASSERT_EQ(stream, CompressBytes(input, h.mode, h.dictionarySize).stream)
                << "step " << i << ", header " << h.mode << "/" << h.dictionarySize;
        }
    }
}

// A stream that needs the sweeps, after renewals that leave every age up
// to the limit behind them (a stream of one byte ages the heads by one or
// two slides, as far as its first block reached), and after streams that
// slid from 0 to 8 times.
TEST(CompressorReuse, RenewalsLeaveTheSweepsInStep) {
    const Bytes returning = Make(Content::RETURN, 5000, 3);
    const Bytes oneByte = BytesOf("x");
    for (const Header &h : kHeaders) {
        const Bytes expected = CompressBytes(returning, h.mode, h.dictionarySize).stream;
        for (uint32_t renewals = 0; renewals <= tavo::RENEWED_AGE_LIMIT + 1; renewals++) {
            auto work = NewCompressorArea();
            RunStream(work.get(), oneByte, h, tavo::WorkAreaPast::UNKNOWN, WHOLE);
            for (uint32_t k = 0; k < renewals; k++) RunStream(work.get(), oneByte, h, tavo::WorkAreaPast::COMPRESSOR, WHOLE);
            ASSERT_EQ(RunStream(work.get(), returning, h, tavo::WorkAreaPast::COMPRESSOR, WHOLE), expected)
                << h.mode << "/" << h.dictionarySize << ", after " << renewals << " renewals";
        }
        for (uint32_t slides = 0; slides <= tavo::HEAD_SWEEP_SLIDES; slides++) {
            auto work = NewCompressorArea();
            // A stream of slides x 4096 + 10 bytes slides that many times.
            const Bytes before = Words(slides * tavo::COMPRESS_BLOCK_SIZE + 10, slides);
            RunStream(work.get(), before, h, tavo::WorkAreaPast::UNKNOWN, WHOLE);
            for (int round = 0; round < 3; round++) {
                RunStream(work.get(), before, h, tavo::WorkAreaPast::COMPRESSOR, WHOLE);
                ASSERT_EQ(RunStream(work.get(), returning, h, tavo::WorkAreaPast::COMPRESSOR, WHOLE), expected)
                    << h.mode << "/" << h.dictionarySize << ", " << slides << " slides, round " << round;
            }
        }
    }
}

// The one-shot calls run in the thread's own engine area, which extractions
// share: what either leaves there must not change a later stream.
enum class Call { ONE_SHOT, PIPE_COMPRESS, PIPE_EXTRACT, PUSH_EXTRACT };

struct ThreadStep {
    Call call;
    size_t size;
    uint32_t seed;
};

const ThreadStep kThreadSteps[] = {
    {Call::ONE_SHOT, 4096, 1},     {Call::ONE_SHOT, 4096, 1},      {Call::PIPE_EXTRACT, 30000, 2},
    {Call::ONE_SHOT, 4096, 1},     {Call::PIPE_COMPRESS, 4096, 1}, {Call::PIPE_COMPRESS, 1024, 3},
    {Call::PIPE_EXTRACT, 500, 4},  {Call::PIPE_COMPRESS, 1024, 3}, {Call::ONE_SHOT, 50000, 5},
    {Call::ONE_SHOT, 1024, 6},     {Call::PUSH_EXTRACT, 9000, 7},  {Call::ONE_SHOT, 1024, 6},
    {Call::ONE_SHOT, 0, 8},        {Call::PIPE_COMPRESS, 9000, 7}, {Call::PIPE_EXTRACT, 9000, 7},
    {Call::PIPE_COMPRESS, 9000, 7}, {Call::ONE_SHOT, 20000, 9},    {Call::ONE_SHOT, 20000, 9},
};

TEST(CompressorReuse, OneShotCallsOnOneThreadAreThoseOfAFreshWorkArea) {
    // A thread of its own: its record starts empty, whatever the other
    // tests ran before.
    std::thread([] {
        for (size_t i = 0; i < std::size(kThreadSteps); i++) {
            const ThreadStep &s = kThreadSteps[i];
            // The one-shot call in every header; the five functions have
            // the library's own (binary, 4096).
            const Header &h = s.call == Call::ONE_SHOT ? kHeaders[i % std::size(kHeaders)] : Header{0, 4096};
            const Bytes input = Words(s.size, s.seed);
            const Bytes expected = CompressBytes(input, h.mode, h.dictionarySize).stream;
            switch (s.call) {
                case Call::ONE_SHOT: {
                    Bytes out(tavo_compress_bound(input.size()));
                    size_t size = 0;
                    ASSERT_EQ(tavo_compress(out.data(), out.size(), &size, input.data(), input.size(), h.mode,
                                            h.dictionarySize, 1),
                              TAVO_OK);
                    out.resize(size);
                    ASSERT_EQ(out, expected) << "step " << i;
                    break;
                }
                case Call::PIPE_COMPRESS: {
                    Pipe pipe(input);
                    ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), 0);
                    ASSERT_EQ(pipe.sink.data, expected) << "step " << i;
                    break;
                }
                case Call::PIPE_EXTRACT: {
                    Pipe pipe(expected);
                    ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), 0);
                    ASSERT_EQ(pipe.sink.data, input) << "step " << i;
                    break;
                }
                case Call::PUSH_EXTRACT: {
                    Bytes out(input.size() + 1);
                    size_t size = 0;
                    ASSERT_EQ(tavo_extract(out.data(), out.size(), &size, expected.data(), expected.size(), nullptr), TAVO_OK);
                    out.resize(size);
                    ASSERT_EQ(out, input) << "step " << i;
                    break;
                }
            }
        }
    }).join();
}

}  // namespace
