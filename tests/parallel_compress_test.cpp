// Parallel compression of one stream: for every input, header, thread count
// and segment size the stream is byte for byte the sequential one; and the
// pieces it is made of (the bit-string join, a segment started at a block
// boundary) on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <tavo/stream.h>
#include "tests/support/parallel_compress_driver.h"
#include "compressor/compression_loop.h"
#include "compressor/segment_join.h"
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

Bytes Parallel(const Bytes &input, const Header &h, uint32_t threads, size_t segmentSize) {
    Bytes stream(tavo_compress_bound(input.size()));
    size_t size = 0;
    EXPECT_EQ(tavo::ParallelCompress(stream.data(), stream.size(), &size, input.data(), input.size(), h.mode,
                                     h.dictionarySize, threads, segmentSize),
              TAVO_OK);
    stream.resize(size);
    return stream;
}

Bytes Text(size_t count, uint32_t seed) {
    static const char *const kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ",
                                         "dog ", "and ", "then ", "some ", "more ", "words\n", "42 "};
    Bytes bytes;
    uint32_t x = seed;
    while (bytes.size() < count) {
        x = x * 1103515245u + 12345u;
        const char *word = kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(count);
    return bytes;
}

Bytes Periodic(size_t count, size_t period) {
    const Bytes unit = PseudoRandomBytes(period, 7);
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) bytes[i] = unit[i % period];
    return bytes;
}

// Runs broken now and then, so that parses that run out of step inside a
// run fall into step again; and a mix of all the classes in turn.
Bytes BrokenRuns(size_t count) {
    Bytes bytes(count, 'a');
    for (size_t i = 0; i < count; i += 9000 + (i % 7) * 1000) bytes[i] = 'b';
    return bytes;
}

Bytes Mixed(size_t count) {
    Bytes bytes;
    for (uint32_t part = 0; bytes.size() < count; part++) {
        Bytes piece;
        switch (part % 4) {
            case 0: piece = PseudoRandomBytes(5000 + part * 97, part); break;
            case 1: piece = Text(20000, part); break;
            case 2: piece = Bytes(7000 + part * 31, static_cast<uint8_t>(part)); break;
            default: piece = Periodic(9000, 129); break;
        }
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(count);
    return bytes;
}

struct InputCase {
    const char *name;
    std::function<Bytes(size_t)> make;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

const InputCase kInputs[] = {
    {"random", [](size_t n) { return PseudoRandomBytes(n, 1); }},
    {"text", [](size_t n) { return Text(n, 3); }},
    {"run", [](size_t n) { return Bytes(n, 0x61); }},
    {"broken_runs", BrokenRuns},
    {"period_2", [](size_t n) { return Periodic(n, 2); }},
    {"period_129", [](size_t n) { return Periodic(n, 129); }},
    {"period_517", [](size_t n) { return Periodic(n, 517); }},
    {"period_4095", [](size_t n) { return Periodic(n, 4095); }},
    {"mixed", Mixed},
};

class ParallelStream : public ::testing::TestWithParam<InputCase> {};

// Sizes around the block and segment boundaries of segments of 2 and 3
// blocks (8192 and 12288 bytes), and one that needs many waves.
TEST_P(ParallelStream, EqualsSequentialAroundBoundaries) {
    const size_t kSizes[] = {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, 12288, 12289, 16384 + 516,
                             16384 - 516, 24575, 24577, 40000};
    for (size_t size : kSizes) {
        const Bytes input = GetParam().make(size);
        for (const Header &h : kHeaders) {
            const Bytes expected = OneThreadStream(input, h);
            for (size_t segment : {4096, 8192, 12288}) {
                for (uint32_t threads : {2u, 3u}) {
                    SCOPED_TRACE("size " + std::to_string(size) + " mode " + std::to_string(h.mode) +
                                 " dictionary " + std::to_string(h.dictionarySize) + " segment " +
                                 std::to_string(segment) + " threads " + std::to_string(threads));
                    ASSERT_EQ(Parallel(input, h, threads, segment), expected);
                }
            }
        }
    }
}

TEST_P(ParallelStream, EqualsSequentialForEveryThreadCount) {
    const Bytes input = GetParam().make(150000);
    for (const Header &h : kHeaders) {
        const Bytes expected = OneThreadStream(input, h);
        for (uint32_t threads = 1; threads <= 16; threads++) {
            SCOPED_TRACE("mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize) +
                         " threads " + std::to_string(threads));
            ASSERT_EQ(Parallel(input, h, threads, 4096 * (1 + threads % 5)), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParallelStream, ::testing::ValuesIn(kInputs),
                         [](const auto &p) { return std::string(p.param.name); });

// The corpus files joined: the chosen segment sizes and small ones.
TEST(ParallelStreamCorpus, EqualsSequential) {
    Bytes input;
    for (const char *name : {"calgary/book1", "calgary/geo", "calgary/pic", "canterbury/kennedy.xls",
                             "calgary/obj2", "artificial/aaa.txt", "artificial/random.txt", "canterbury/sum"}) {
        std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        input.insert(input.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (const Header &h : kHeaders) {
        const Bytes expected = OneThreadStream(input, h);
        for (size_t segment : {0, 4096 * 5, 65536}) {
            SCOPED_TRACE("mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize) +
                         " segment " + std::to_string(segment));
            ASSERT_EQ(Parallel(input, h, 4, segment), expected);
            Bytes oneShot(tavo_compress_bound(input.size()));
            size_t size = 0;
            ASSERT_EQ(tavo_compress(oneShot.data(), oneShot.size(), &size, input.data(), input.size(), h.mode,
                                    h.dictionarySize, 8),
                      TAVO_OK);
            oneShot.resize(size);
            ASSERT_EQ(oneShot, expected);
        }
    }
}

// A final block sees, past the input, the block before it at the same
// window offsets; a segment that starts at the final block must see the
// same.  Here the input ends with abcdefgh, which occurs twice before: far
// back followed by Z, near followed by W; the byte past the end is the one
// 4096 bytes before it, a Z, so the far occurrence is the longer match
// before the cut.  With zeros there the near one would win.
TEST(ParallelStreamFinalBlock, SeesTheBlockBeforePastTheInput) {
    for (size_t n : {3 * 4096 + 500, 3 * 4096 + 3700}) {
        Bytes input = PseudoRandomBytes(n, 21);
        auto put = [&](size_t at, const char *text) { std::memcpy(&input[at], text, std::strlen(text)); };
        input[n - 4096] = 'Z';
        put(n - 900, "abcdefghZ");
        put(n - 100, "abcdefghW");
        put(n - 8, "abcdefgh");
        for (const Header &h : kHeaders) {
            SCOPED_TRACE("size " + std::to_string(n) + " mode " + std::to_string(h.mode) + " dictionary " +
                         std::to_string(h.dictionarySize));
            const Bytes expected = OneThreadStream(input, h);
            const TokenList tokens = ReadTokens(expected);
            ASSERT_FALSE(tokens.tokens.empty());
            EXPECT_EQ(tokens.tokens.back(), M(8, 892));
            ASSERT_EQ(Parallel(input, h, 2, 4096), expected);
        }
    }
}

// The streaming form: the same stream for any sizes the reader delivers in,
// whatever the thread count and segment size; a refused write stops it.
struct StreamIo {
    const Bytes *input;
    size_t taken = 0;
    size_t readSize = 0;
    Bytes stream;
    size_t writes = 0;
    size_t refuseAt = SIZE_MAX;  // the write call that returns false
    bool readAfterEnd = false;
    bool ended = false;
};

size_t StreamRead(void *param, uint8_t *buffer, size_t capacity) {
    auto *io = static_cast<StreamIo *>(param);
    if (io->ended) io->readAfterEnd = true;
    size_t n = std::min({capacity, io->readSize, io->input->size() - io->taken});
    if (n > 0) std::memcpy(buffer, io->input->data() + io->taken, n);
    io->taken += n;
    if (n == 0) io->ended = true;
    return n;
}

bool StreamWrite(void *param, const uint8_t *bytes, size_t count) {
    auto *io = static_cast<StreamIo *>(param);
    if (io->writes++ == io->refuseAt) return false;
    io->stream.insert(io->stream.end(), bytes, bytes + count);
    return true;
}

TEST(ParallelCompressStream, EqualsSequentialForAnyDelivery) {
    struct Case {
        const char *name;
        Bytes input;
    };
    const Case cases[] = {{"empty", {}},
                          {"text", Text(70000, 4)},
                          {"run", Bytes(90000, 7)},
                          {"period_4095", Periodic(80000, 4095)},
                          {"mixed", Mixed(120000)}};
    for (const Case &c : cases) {
        for (const Header &h : kHeaders) {
            const Bytes expected = OneThreadStream(c.input, h);
            for (size_t readSize : {size_t{1000}, size_t{4096}, size_t{1} << 20}) {
                for (uint32_t threads : {1u, 3u, 8u}) {
                    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(h.mode) + " dictionary " +
                                 std::to_string(h.dictionarySize) + " read " + std::to_string(readSize) +
                                 " threads " + std::to_string(threads));
                    StreamIo io;
                    io.input = &c.input;
                    io.readSize = readSize;
                    ASSERT_EQ(tavo::ParallelCompressStream(StreamRead, StreamWrite, &io, h.mode, h.dictionarySize,
                                                           threads, 8192),
                              TAVO_OK);
                    EXPECT_FALSE(io.readAfterEnd);
                    ASSERT_EQ(io.stream, expected);
                }
            }
        }
    }
}

TEST(ParallelCompressStream, RefusedWriteStops) {
    const Bytes input = PseudoRandomBytes(300000, 5);
    for (size_t refuseAt : {0, 1}) {
        StreamIo io;
        io.input = &input;
        io.readSize = 4096;
        io.refuseAt = refuseAt;
        EXPECT_EQ(tavo::ParallelCompressStream(StreamRead, StreamWrite, &io, 0, 4096, 4, 8192),
                  tavo::PARALLEL_WRITE_REFUSED);
        EXPECT_EQ(io.writes, refuseAt + 1);
    }
    StreamIo io;
    io.input = &input;
    EXPECT_EQ(tavo::ParallelCompressStream(StreamRead, StreamWrite, &io, 0, 4096, 0, 0), TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo::ParallelCompressStream(StreamRead, StreamWrite, &io, 0, 1000, 4, 0), TAVO_BAD_DICTIONARY);
    EXPECT_EQ(io.taken, 0u);
}

// A destination one byte short of the stream is refused at every thread
// count; bad parameters are refused before anything is done.
TEST(ParallelStreamErrors, ShortDestinationAndBadArguments) {
    const Bytes input = Text(200000, 5);
    const Bytes expected = OneThreadStream(input, {0, 4096});
    Bytes dst(expected.size() - 1);
    for (uint32_t threads : {1u, 4u}) {
        size_t size = 1;
        EXPECT_EQ(tavo::ParallelCompress(dst.data(), dst.size(), &size, input.data(), input.size(), 0, 4096,
                                         threads, 8192),
                  TAVO_DST_TOO_SMALL);
        EXPECT_EQ(size, 0u);
    }
    size_t size = 0;
    EXPECT_EQ(tavo::ParallelCompress(dst.data(), dst.size(), &size, input.data(), input.size(), 0, 4096, 0, 0),
              TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo::ParallelCompress(dst.data(), dst.size(), &size, input.data(), input.size(), 0, 4096,
                                     TAVO_MAX_THREADS + 1, 0),
              TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo::ParallelCompress(dst.data(), dst.size(), &size, input.data(), input.size(), 0, 1000, 4, 0),
              TAVO_BAD_DICTIONARY);
    EXPECT_EQ(tavo::ParallelCompress(dst.data(), dst.size(), &size, input.data(), input.size(), 2, 4096, 4, 0),
              TAVO_BAD_MODE);
}

// The join against a bit-at-a-time reference, for every alignment of
// source and destination and lengths around whole bytes and words.
TEST(BitStringJoin, EqualsBitByBit) {
    const Bytes source = PseudoRandomBytes(40, 9);
    auto bitOf = [](const Bytes &b, uint64_t i) { return (b[i / 8] >> (i % 8)) & 1; };
    for (uint64_t dstBit : {0, 1, 7, 8, 13}) {
        for (uint64_t srcBit = 0; srcBit < 16; srcBit++) {
            for (uint64_t count : {0, 1, 6, 7, 8, 9, 63, 64, 65, 70, 128, 200}) {
                Bytes prefix = PseudoRandomBytes(3, 11);
                // The bits from dstBit on are 0, as the join wants them.
                Bytes dst(48, 0);
                for (uint64_t i = 0; i < dstBit; i++) dst[i / 8] |= static_cast<uint8_t>(bitOf(prefix, i) << (i % 8));
                Bytes expected = dst;
                for (uint64_t i = 0; i < count; i++) {
                    const uint64_t at = dstBit + i;
                    expected[at / 8] |= static_cast<uint8_t>(bitOf(source, srcBit + i) << (at % 8));
                }
                tavo::AppendBitString(dst.data(), dstBit, source.data(), srcBit, count);
                ASSERT_EQ(dst, expected) << "dst bit " << dstBit << " src bit " << srcBit << " count " << count;
            }
        }
    }
}

// A segment started at a block boundary and stopped at a token boundary
// writes, from its first token boundary shared with the sequential parse,
// the sequential stream's bits; its token log adds up to its position and
// bit count.
TEST(SegmentParse, MeetsTheSequentialParse) {
    const Bytes input = Text(40000, 8);
    for (const Header &h : kHeaders) {
        SCOPED_TRACE("mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize));
        const Bytes expected = OneThreadStream(input, h);
        const uint64_t block = tavo::FirstSegmentBlock(static_cast<uint32_t>(h.dictionarySize)) + 1;
        auto work = NewCompressorArea();
        ASSERT_EQ(tavo::SetUpCompressor(work.get(), h.mode, h.dictionarySize, tavo::WorkAreaPast::UNKNOWN), tavo::Status::OK);
        const size_t blockInput = block * tavo::COMPRESS_BLOCK_SIZE;
        tavo::BeginSegment(work.get(),
                           input.data() + blockInput -
                               tavo::SegmentHistorySize(static_cast<uint32_t>(h.dictionarySize)),
                           block);
        EXPECT_EQ(tavo::CompressionPosition(work.get()), blockInput - 516);
        std::vector<uint16_t> log(4096);
        tavo::SetTokenLog(work.get(), log.data(), static_cast<uint32_t>(log.size()));
        tavo::SetCompressionStop(work.get(), blockInput + 2000);
        // The driver loop with the segment's stop, as the scheduler runs it.
        struct Driver {
            const Bytes &input;
            size_t read;
            Bytes bits;

            bool Read(tavo::CompressionInput *request, uint32_t *count) {
                *count = std::min<uint32_t>(request->wanted, static_cast<uint32_t>(input.size() - read));
                std::memcpy(request->At(), input.data() + read, *count);
                read += *count;
                return true;
            }
            bool Write(const uint8_t *piece, uint32_t size) {
                bits.insert(bits.end(), piece, piece + size);
                return true;
            }
        } driver{input, blockInput, {}};
        ASSERT_EQ(tavo::DriveCompression<tavo::AdvanceSegment>(work.get(), &driver), tavo::Status::SEGMENT_STOP);
        Bytes &bits = driver.bits;
        const uint64_t position = tavo::CompressionPosition(work.get());
        EXPECT_GE(position, blockInput + 2000);
        EXPECT_LT(position, blockInput + 2000 + 516);
        const uint8_t *pending = tavo::CompressionPendingOutput(work.get());
        bits.insert(bits.end(), pending, pending + tavo::CompressionPendingSize(work.get()));
        // The log's sums.
        uint64_t logPosition = blockInput - 516, logBits = 0;
        for (uint32_t i = 0; i < tavo::TokenLogCount(work.get()); i++) {
            logPosition += log[i] >> tavo::TOKEN_LOG_BIT_FIELD;
            logBits += log[i] & 31;
        }
        EXPECT_EQ(logPosition, position);
        EXPECT_EQ(logBits, tavo::CompressionBitCount(work.get()));
        // The sequential stream's tokens: find the first boundary the two
        // parses share, and compare the bits from there to the stop.
        const TokenList sequential = ReadTokens(expected);
        uint64_t seqPosition = 0, seqBit = 16;
        size_t t = 0;
        uint64_t segPosition = blockInput - 516, segBit = 0;
        uint32_t i = 0;
        bool met = false;
        while (t < sequential.tokens.size() && i < tavo::TokenLogCount(work.get())) {
            if (seqPosition == segPosition) {
                met = true;
                break;
            }
            if (seqPosition < segPosition) {
                seqPosition += sequential.tokens[t].length ? sequential.tokens[t].length : 1;
                seqBit += sequential.bits[t];
                t++;
            } else {
                segPosition += log[i] >> tavo::TOKEN_LOG_BIT_FIELD;
                segBit += log[i] & 31;
                i++;
            }
        }
        ASSERT_TRUE(met);
        EXPECT_LT(segPosition, blockInput);
        const uint64_t count = tavo::CompressionBitCount(work.get()) - segBit;
        Bytes a((count + 7) / 8 + 1, 0), b((count + 7) / 8 + 1, 0);
        tavo::AppendBitString(a.data(), 0, bits.data(), segBit, count);
        tavo::AppendBitString(b.data(), 0, expected.data(), seqBit, count);
        EXPECT_EQ(a, b);
    }
}

}  // namespace
