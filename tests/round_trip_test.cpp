// Round trips: every stream the compressor writes expands back to its input
// through the extractor, in all six header combinations, for inputs of many
// kinds delivered whole and in odd pieces, and for every corpus file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "support/compressor_test_support.h"
#include "extractor/callback_extract_driver.h"
#include "support/corpus_files.h"

namespace {

using namespace tavo_test;

// Compresses input (delivered in the given pieces) and expands the stream
// (delivered in other pieces); checks the header, the pieces of the output
// and that the expansion is the input.
void ExpectRoundTrip(const Bytes &input, Header c, std::vector<uint32_t> pieces = {},
                     std::vector<uint32_t> extractPieces = {}) {
    Compressed out = CompressBytes(input, c.mode, c.dictionarySize, pieces);
    ASSERT_EQ(out.result, tavo::Status::DONE);
    // Four bytes is the shortest stream there is: the two header bytes and the two that end it, as
    // the empty input shows below.
    ASSERT_GE(out.stream.size(), 4u);
    EXPECT_EQ(out.stream[0], c.mode);
    // The code is the power of two above 64: 64 << 4 is 1024, 64 << 5 is 2048 and 64 << 6 is 4096.
    EXPECT_EQ(out.stream[1], c.dictionarySize == 1024 ? 4 : c.dictionarySize == 2048 ? 5 : 6);
    ASSERT_FALSE(out.writes.empty());
    // Output comes in full blocks of 2048 bytes with only the last one allowed to be shorter, so a
    // stream of 5000 bytes arrives as 2048, 2048 and 904.
    for (size_t i = 0; i + 1 < out.writes.size(); i++) ASSERT_EQ(out.writes[i], 2048);
    ASSERT_LE(out.writes.back(), 2048);
    // Empty input has one exact stream per header, compared byte for byte; the check ends here and
    // the extractor is not run on it.
    if (input.empty()) {
        EXPECT_EQ(out.stream, (Bytes{static_cast<uint8_t>(c.mode), out.stream[1], 0x01, 0xFF}));
        return;
    }
    auto area = std::make_unique<tavo::ExtractorWorkArea>();
    Pipe pipe(out.stream, std::move(extractPieces));
    ASSERT_EQ(tavo::ExtractWithCallbacks(Pipe::Read, Pipe::Write, area.get(), &pipe), tavo::Status::DONE);
    // Sizes are compared first so that a short or long expansion reports two numbers; the content
    // check below uses a plain bool, which keeps a failure from printing whole buffers.
    ASSERT_EQ(pipe.sink.data.size(), input.size());
    EXPECT_TRUE(pipe.sink.data == input) << "expansion differs from the input";
}

// Repeats one random unit of period bytes up to size, cutting the last repeat where it does not
// fit. The period must not be 0, as it is the divisor.
Bytes Periodic(size_t size, size_t period, uint32_t seed) {
    Bytes unit = PseudoRandomBytes(period, seed);
    Bytes out(size);
    for (size_t i = 0; i < size; i++) out[i] = unit[i % period];
    return out;
}

Bytes Text(size_t size, uint32_t seed) {
    static const char *words[] = {"the", "of", "and", "compression", "window", "match", "a", "to",
                                  "literal", "in", "stream", "Dictionary", "1024", "4096", "\n", ", "};
    std::minstd_rand rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += ' ';
    }
    // The loop stops at or past size, so the last word or its space may be cut off here.
    s.resize(size);
    return BytesOf(s);
}

Bytes Runs(size_t size, uint32_t seed) {
    std::minstd_rand rng(seed);
    Bytes out;
    while (out.size() < size) {
        // About one run in four may reach 1500 bytes, the others at most 12. The byte has five
        // possible values, so neighbouring runs can share one and join into a longer run.
        const size_t len = 1 + rng() % (rng() % 4 == 0 ? 1500 : 12);
        out.insert(out.end(), std::min(len, size - out.size()), static_cast<uint8_t>(rng() % 5));
    }
    return out;
}

// Mostly random with stretches copied from earlier, at every distance.
Bytes Copies(size_t size, uint32_t seed) {
    std::minstd_rand rng(seed);
    // The 64 starting bytes give the first copy something to reach back to and keep the modulus
    // below from being 0. They also make 64 bytes the least this returns, whatever size asks for.
    Bytes out = PseudoRandomBytes(64, seed);
    while (out.size() < size) {
        // Distances run from 1 to 4200, a little beyond the largest dictionary of 4096, but never
        // past the start of the data.
        const size_t distance = 1 + rng() % std::min<size_t>(out.size(), 4200);
        const size_t len = 2 + rng() % 600;
        // Copying byte by byte lets a copy overlap itself: out grows with each push, so the source
        // moves along with it. With distance 1 and len 5 the last byte is repeated five times.
        for (size_t k = 0; k < len && out.size() < size; k++) out.push_back(out[out.size() - distance]);
        for (size_t k = rng() % 8; k > 0 && out.size() < size; k--) out.push_back(static_cast<uint8_t>(rng()));
    }
    return out;
}

// The name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
struct InputKind {
    std::string name;
    Bytes bytes;
};

// ctest lists a parameter by what this prints.
void PrintTo(const InputKind &p, std::ostream *os) { *os << p.name; }

std::vector<InputKind> InputKinds() {
    std::vector<InputKind> kinds = {
        {"Empty", {}},
        {"OneByte", {0x61}},
        {"OneZero", {0x00}},
        {"TwoBytes", {0xFF, 0xFF}},
        {"Abc", BytesOf("abc")},
        {"Random20000", PseudoRandomBytes(20000, 99)},
        {"Text30000", Text(30000, 1)},
        {"Runs30000", Runs(30000, 2)},
        {"Copies40000", Copies(40000, 3)},
        {"Zeros20000", Bytes(20000, 0)},
        {"AllBytes", {}},
    };
    // Fills AllBytes, which must therefore stay the last entry of the list above. As 7 is odd, b *
    // 7 passes through all 256 byte values for each k, which gives 768 bytes beginning 0, 101,
    // 202, 7, 108, 209.
    for (uint32_t b = 0; b < 256; b++)
        for (uint32_t k = 0; k < 3; k++) kinds.back().bytes.push_back(static_cast<uint8_t>(b * 7 + k * 101));
    // Among these are the three dictionary sizes with a neighbour on either side. At period 4097
    // the previous repeat lies one byte further back than the largest dictionary, and 20000 bytes
    // still hold more than four repeats.
    for (size_t period : {1, 2, 3, 128, 129, 130, 131, 255, 256, 257, 515, 516, 517, 1023, 1024, 1025, 2047,
                          2048, 2049, 4095, 4096, 4097}) {
        kinds.push_back({"Period" + std::to_string(period), Periodic(20000, period, static_cast<uint32_t>(period))});
    }
    // Sizes at and next to multiples of 4096, each with four kinds of content.
    for (size_t size : {4095, 4096, 4097, 8191, 8192, 8193, 12288, 12289}) {
        kinds.push_back({"Random" + std::to_string(size), PseudoRandomBytes(size, static_cast<uint32_t>(size))});
        kinds.push_back({"Run" + std::to_string(size), Bytes(size, 0x61)});
        kinds.push_back({"Text" + std::to_string(size), Text(size, static_cast<uint32_t>(size))});
        kinds.push_back({"Period7_" + std::to_string(size), Periodic(size, 7, 1)});
    }
    return kinds;
}

class RoundTrip : public ::testing::TestWithParam<InputKind> {};

TEST_P(RoundTrip, AllCombinationsWhole) {
    for (Header c : kHeaders) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " dictionary " + std::to_string(c.dictionarySize));
        // A failed ASSERT in the helper returns from the helper alone, so the remaining
        // combinations still run, and the trace tells which one failed.
        ExpectRoundTrip(GetParam().bytes, c);
    }
}

TEST_P(RoundTrip, AllCombinationsInOddPieces) {
    // Piece sizes delivered in turn; the last repeats.
    const std::vector<std::vector<uint32_t>> deliveries = {{1}, {7, 4095, 1, 333}, {4097 - 1, 2, 999}};
    for (Header c : kHeaders) {
        for (const auto &pieces : deliveries) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " dictionary " + std::to_string(c.dictionarySize) +
                         " first piece " + std::to_string(pieces[0]));
            ExpectRoundTrip(GetParam().bytes, c, pieces, {5, 1, 2047});
            // The stream depends on the input alone, not on how it arrives.
            EXPECT_EQ(CompressBytes(GetParam().bytes, c.mode, c.dictionarySize, pieces).stream,
                      CompressBytes(GetParam().bytes, c.mode, c.dictionarySize).stream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::ValuesIn(InputKinds()),
                         [](const auto &p) { return p.param.name; });

// ---- The corpus ----------------------------------------------------------

TEST(Corpus, ChecksumListIsThere) {
    // With an empty list the suite below would have no file to check; this test makes that a
    // failure that names the directory.
    EXPECT_FALSE(CorpusFiles().empty()) << "no checksum list in " << TAVO_CORPUS_DIR;
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRoundTrip, AllCombinations) {
    std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + GetParam(), std::ios::binary);
    // Without this check a file that cannot be opened would read as empty input and pass.
    ASSERT_TRUE(file) << "cannot open " << GetParam();
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (Header c : kHeaders) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " dictionary " + std::to_string(c.dictionarySize));
        ExpectRoundTrip(input, c, {}, {});
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusRoundTrip, ::testing::ValuesIn(CorpusFiles()), [](const auto &p) {
    // Turns a name such as a.txt into a_txt, since test names allow no dots or dashes. Two files
    // that differ only in such characters would collide.
    std::string name = p.param;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// ---- Through the library -------------------------------------------------

TEST(PipeCompress, WritesTheBinary4096StreamAndExpandsBack) {
    for (const Bytes &input : {BytesOf("abc"), Bytes(5000, 'a'), Copies(30000, 8)}) {
        Pipe pipe(input);
        ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
        // PipeCompress takes no mode or dictionary size, so its stream is held against the one
        // made with mode 0 and 4096.
        EXPECT_EQ(pipe.sink.data, CompressBytes(input, 0, 4096).stream);
        Pipe back(pipe.sink.data);
        ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &back), RESULT_OK);
        EXPECT_TRUE(back.sink.data == input);
    }
}

// The thread's engine memory served the extractor just before; the
// compressor's stream does not show it.
TEST(PipeCompress, EarlierOperationsOnTheThreadDoNotShow) {
    const Bytes fourZeros(4, 0);
    // Written out as literal bytes, so the check does not lean on another compressor run; the
    // first two are the header for mode 0 and 4096.
    const Bytes expected = {0x00, 0x06, 0x00, 0x00, 0xEC, 0x05, 0xFC, 0x03};
    Pipe first(Copies(20000, 4));
    ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &first), RESULT_OK);
    Pipe expand(first.sink.data);
    ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &expand), RESULT_OK);
    Pipe again(fourZeros);
    ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &again), RESULT_OK);
    EXPECT_EQ(again.sink.data, expected);
}

// A read callback that stores the whole request but claims more, on any of
// its calls: each engine counts only what it asked for, so the output is
// exact.  Lies after the first call go through the refill of a running
// operation, which the first read does not reach.
TEST(PipeOperations, OverlongDeliveryOnAnyReadIsCut) {
    const Bytes input = PseudoRandomBytes(20000, 4);
    const Bytes stream = CompressBytes(input, 0, 4096).stream;
    using PipeOperation = int32_t(TAVO_CALL *)(ReadCallback, WriteCallback, void *);
    struct Row {
        const char *what;
        PipeOperation operation;
        // Read calls counted from 0, so {1} overclaims on the second read alone.
        std::vector<size_t> overclaimCalls;
    } rows[] = {
        {"compress, first read", PipeCompress, {0}},
        {"compress, second read", PipeCompress, {1}},
        {"compress, third read", PipeCompress, {2}},
        {"compress, every read", PipeCompress, {0, 1, 2, 3, 4, 5}},
        {"extract, first read", PipeExtract, {0}},
        {"extract, second read", PipeExtract, {1}},
        {"extract, third read", PipeExtract, {2}},
        {"extract, every read", PipeExtract, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Row &row : rows) {
        // From one byte too many up to the largest signed 32-bit value, which leaves no room for
        // adding even a one-byte request.
        for (uint32_t extra : {1u, 100000u, 0x7FFFFFFFu}) {
            // One input and its stream serve both directions: what the compressor must produce is
            // what the extractor is fed.
            const bool compressing = row.operation == PipeCompress;
            Pipe pipe(compressing ? input : stream);
            pipe.source.overclaimCalls = row.overclaimCalls;
            pipe.source.overclaim = extra;
            ASSERT_EQ(row.operation(Pipe::Read, Pipe::Write, &pipe), RESULT_OK) << row.what << " " << extra;
            EXPECT_TRUE(pipe.sink.data == (compressing ? stream : input)) << row.what << " " << extra;
        }
    }
}

// Each call passes one valid callback beside the null one, and the empty records show that this
// one was not called either.
TEST(PipeCompress, NullCallbackCallsNothing) {
    Pipe pipe(BytesOf("abc"));
    EXPECT_EQ(PipeCompress(nullptr, Pipe::Write, &pipe), RESULT_NO_CALLBACK);
    EXPECT_EQ(PipeCompress(Pipe::Read, nullptr, &pipe), RESULT_NO_CALLBACK);
    EXPECT_TRUE(pipe.source.requests.empty());
    EXPECT_TRUE(pipe.sink.writes.empty());
}

}  // namespace
