// The push extractor against PipeExtract: for every stream of the table and
// every pairing of input and output buffer sizes, the same output and the
// same result, and exactly the stream's own bytes taken from the input.
// Then its misuse results and the one-shot extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "support/compressor_test_support.h"
#include "support/stream_builder.h"
#include "support/stream_harness.h"
#include "support/worked_streams.h"

namespace {

using tavo_test::Bytes;
using tavo_test::BytesOf;
using tavo_test::Pipe;

struct ExtractorDeleter {
    void operator()(tavo_extractor *x) const { tavo_extractor_free(x); }
};
using Extractor = std::unique_ptr<tavo_extractor, ExtractorDeleter>;

Extractor NewExtractor() {
    tavo_extractor *x = nullptr;
    EXPECT_EQ(tavo_extractor_create(&x), TAVO_OK);
    return Extractor(x);
}

struct PipeRun {
    int32_t result;
    Bytes output;
};

PipeRun RunPipe(const Bytes &stream) {
    Pipe pipe(stream);
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    return {result, pipe.sink.data};
}

// The stream's size: the shortest start of the input that PipeExtract
// extracts with success (it accepts a stream that ends with the byte
// holding the end marker's last bit, and no shorter one), except that
// PipeExtract refuses the 4-byte stream of an empty input (header and end
// marker) however it goes on.
size_t StreamSize(const Bytes &input) {
    if (input.size() >= 4 && input[2] == 0x01 && input[3] == 0xFF) return 4;
    size_t low = 0, high = input.size();  // RunPipe fails at low, succeeds at high
    while (high - low > 1) {
        size_t mid = low + (high - low) / 2;
        (RunPipe(Bytes(input.begin(), input.begin() + long(mid))).result == RESULT_OK ? high : low) = mid;
    }
    return high;
}

struct PushRun {
    int32_t result;  // TAVO_OK: the input ran out before the end
    Bytes output;
    size_t used;
};

// Hands the input out inSize bytes at a time into outSize bytes of room,
// each buffer on the heap at its exact size so that the sanitizer sees any
// access beyond it.
PushRun RunPush(tavo_extractor *x, const Bytes &input, size_t inSize, size_t outSize) {
    PushRun run{TAVO_OK, {}, 0};
    for (;;) {
        const size_t n = std::min(inSize, input.size() - run.used);
        std::unique_ptr<uint8_t[]> inCopy(new uint8_t[n ? n : 1]);
        std::copy(input.begin() + long(run.used), input.begin() + long(run.used + n), inCopy.get());
        std::unique_ptr<uint8_t[]> room(new uint8_t[outSize]);
        tavo_in_buffer in = {inCopy.get(), n, 0};
        tavo_out_buffer out = {room.get(), outSize, 0};
        run.result = tavo_extract_stream(x, &out, &in);
        run.output.insert(run.output.end(), room.get(), room.get() + out.pos);
        run.used += in.pos;
        if (run.result != TAVO_OK) return run;
        // A call either moves or is starved of input.
        if (in.pos == 0 && out.pos == 0) {
            EXPECT_EQ(n, 0u) << "no progress with input";
            return run;
        }
    }
}

struct StreamCase {
    std::string name;
    Bytes stream;
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

Bytes Text(size_t size) {
    static const char *words[] = {"stream ", "window ", "the ", "of ", "match\n", "literal, ", "4096 ", "Bits "};
    const Bytes picks = tavo_test::PseudoRandomBytes(size, 3);
    std::string s;
    for (size_t i = 0; s.size() < size; i++) {
        s += words[picks[i] % 8];
        if (picks[i] >= 200) s += std::to_string(picks[i] * 31u);
    }
    s.resize(size);
    return BytesOf(s);
}

Bytes Runs(size_t size) {
    Bytes out;
    for (size_t i = 0; out.size() < size; i++) out.insert(out.end(), 1 + (i * 37) % 600, uint8_t(i));
    out.resize(size);
    return out;
}

std::vector<StreamCase> Streams() {
    std::vector<StreamCase> cases;
    for (const tavo_test::WorkedCase &w : tavo_test::WorkedStreams()) cases.push_back({w.name, w.stream});
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"Random", tavo_test::PseudoRandomBytes(9000, 7)},
        {"Text", Text(12000)},
        {"Runs", Runs(15000)},
    };
    for (int32_t mode = 0; mode <= 1; mode++) {
        for (int32_t size : {1024, 2048, 4096}) {
            for (const auto &[kind, data] : inputs) {
                const std::string name = kind + "Mode" + std::to_string(mode) + "Dictionary" + std::to_string(size);
                Bytes stream = tavo_test::CompressBytes(data, mode, size).stream;
                cases.push_back({name, stream});
                if (kind != "Text") continue;
                // Cut at a block end, inside, and one byte short of the end.
                if (stream.size() <= 2049) throw std::logic_error("the text stream is too short to cut at 2048");
                for (size_t cut : {size_t{2048}, stream.size() / 2 + 1, stream.size() - 1})
                    cases.push_back({name + "CutTo" + std::to_string(cut), tavo_test::Slice(stream, 0, cut)});
                // Damaged: bits flipped in the body.
                for (size_t at : {size_t{3}, stream.size() / 3, stream.size() - 2}) {
                    Bytes damaged = stream;
                    damaged[at] ^= 0x5A;
                    cases.push_back({name + "DamagedAt" + std::to_string(at), damaged});
                }
            }
        }
    }
    return cases;
}

// The sizes of the input and output buffers; 0 stands for the whole.
constexpr size_t kWhole = 0;
const size_t kSizes[] = {1, 3, 2048, kWhole};

class PushExtract : public testing::TestWithParam<StreamCase> {};

TEST_P(PushExtract, MatchesPipeExtractForEveryBufferSize) {
    const Bytes &stream = GetParam().stream;
    const PipeRun expected = RunPipe(stream);
    const bool sound = expected.result == RESULT_OK;
    const size_t streamSize = sound ? StreamSize(stream) : 0;
    // Bytes after the stream stay in the input.
    Bytes input = stream;
    input.insert(input.end(), {0x01, 0xFF, 0x00});

    Extractor x = NewExtractor();
    for (size_t inSize : kSizes) {
        for (size_t outSize : kSizes) {
            SCOPED_TRACE(testing::Message() << "in " << inSize << ", out " << outSize);
            const size_t in = inSize == kWhole ? input.size() : inSize;
            const size_t out = outSize == kWhole ? std::max<size_t>(expected.output.size(), 1) : outSize;
            ASSERT_EQ(tavo_extractor_reset(x.get()), TAVO_OK);
            const PushRun got = RunPush(x.get(), sound ? input : stream, in, out);
            EXPECT_EQ(got.output, expected.output);
            switch (expected.result) {
            case RESULT_OK:
                EXPECT_EQ(got.result, TAVO_STREAM_END);
                EXPECT_EQ(got.used, streamSize);
                break;
            case RESULT_CORRUPT:
                EXPECT_EQ(got.result, TAVO_OK);  // still waiting for input
                break;
            case RESULT_BAD_DICTIONARY: EXPECT_EQ(got.result, TAVO_BAD_DICTIONARY); break;
            case RESULT_BAD_MODE: EXPECT_EQ(got.result, TAVO_BAD_MODE); break;
            case RESULT_SHORT_INPUT:
                // The five functions' reading rule; the push extractor reads
                // such a stream for what it is.
                EXPECT_EQ(got.result == TAVO_STREAM_END, stream == Bytes({0x00, 0x06, 0x01, 0xFF}));
                break;
            default: ADD_FAILURE() << "PipeExtract gave " << expected.result;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PushExtract, testing::ValuesIn(Streams()),
                         [](const auto &p) { return p.param.name; });

TEST(PushExtract, EmptyInputStreamEndsWithNothing) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        for (uint8_t code : {uint8_t{4}, uint8_t{5}, uint8_t{6}}) {
            const Bytes stream = tavo_test::StreamBuilder(mode, code).End().Bytes();
            ASSERT_EQ(stream.size(), 4u);
            Extractor x = NewExtractor();
            const PushRun run = RunPush(x.get(), stream, 1, 1);
            EXPECT_EQ(run.result, TAVO_STREAM_END);
            EXPECT_TRUE(run.output.empty());
            EXPECT_EQ(run.used, 4u);
        }
    }
}

// After the end or an error every call gives TAVO_AFTER_END, taking and
// writing nothing, until reset.
TEST(PushExtract, CallsAfterTheEndOrAnErrorUntilReset) {
    const Bytes abc = tavo_test::kAbcStream;
    const Bytes badMode = {0x02, 0x06, 0xC2, 0x88, 0x19};
    for (const auto &[stream, first] : {std::pair{abc, TAVO_STREAM_END}, std::pair{badMode, TAVO_BAD_MODE}}) {
        Extractor x = NewExtractor();
        uint8_t room[16] = {};
        tavo_in_buffer in = {stream.data(), stream.size(), 0};
        tavo_out_buffer out = {room, sizeof room, 0};
        ASSERT_EQ(tavo_extract_stream(x.get(), &out, &in), first);
        const size_t inPos = in.pos, outPos = out.pos;
        in.pos = 0;
        EXPECT_EQ(tavo_extract_stream(x.get(), &out, &in), TAVO_AFTER_END);
        EXPECT_EQ(in.pos, 0u);
        EXPECT_EQ(out.pos, outPos);
        EXPECT_EQ(tavo_extractor_reset(x.get()), TAVO_OK);
        out.pos = 0;
        EXPECT_EQ(tavo_extract_stream(x.get(), &out, &in), first);
        EXPECT_EQ(in.pos, inPos);
    }
}

TEST(PushExtract, MisuseIsRefusedAndChangesNothing) {
    Extractor x = NewExtractor();
    const Bytes &stream = tavo_test::kAbcStream;
    uint8_t room[8] = {};
    struct Misuse {
        const char *name;
        tavo_extractor *extractor;
        bool nullOut, nullIn;
        tavo_in_buffer in;
        tavo_out_buffer out;
    };
    const Misuse cases[] = {
        {"null extractor", nullptr, false, false, {stream.data(), stream.size(), 0}, {room, 8, 0}},
        {"null out", x.get(), true, false, {stream.data(), stream.size(), 0}, {room, 8, 0}},
        {"null in", x.get(), false, true, {stream.data(), stream.size(), 0}, {room, 8, 0}},
        {"null src with bytes", x.get(), false, false, {nullptr, 5, 0}, {room, 8, 0}},
        {"null dst with room", x.get(), false, false, {stream.data(), stream.size(), 0}, {nullptr, 8, 0}},
        {"in pos past size", x.get(), false, false, {stream.data(), 3, 4}, {room, 8, 0}},
        {"out pos past size", x.get(), false, false, {stream.data(), stream.size(), 0}, {room, 2, 3}},
    };
    for (const Misuse &c : cases) {
        tavo_in_buffer in = c.in;
        tavo_out_buffer out = c.out;
        EXPECT_EQ(tavo_extract_stream(c.extractor, c.nullOut ? nullptr : &out, c.nullIn ? nullptr : &in),
                  TAVO_NULL_BUFFER) << c.name;
        EXPECT_EQ(in.pos, c.in.pos) << c.name;
        EXPECT_EQ(out.pos, c.out.pos) << c.name;
    }
    // None of them touched the stream: it still extracts, and null
    // pointers with nothing to take or give are fine.
    tavo_in_buffer none = {nullptr, 0, 0};
    tavo_out_buffer noRoom = {nullptr, 0, 0};
    EXPECT_EQ(tavo_extract_stream(x.get(), &noRoom, &none), TAVO_OK);
    tavo_in_buffer in = {stream.data(), stream.size(), 0};
    tavo_out_buffer out = {room, sizeof room, 0};
    EXPECT_EQ(tavo_extract_stream(x.get(), &out, &in), TAVO_STREAM_END);
    EXPECT_EQ(Bytes(room, room + out.pos), BytesOf("abc"));

    EXPECT_EQ(tavo_extractor_create(nullptr), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_extractor_reset(nullptr), TAVO_NULL_BUFFER);
    tavo_extractor_free(nullptr);
}

TEST(OneShotExtract, ResultsAndSizes) {
    const Bytes data = Text(10000);
    const Bytes stream = tavo_test::CompressBytes(data, 1, 2048).stream;
    Bytes trailed = stream;
    trailed.insert(trailed.end(), 7, 0xAB);
    struct OneShot {
        const char *name;
        Bytes src;
        size_t capacity;
        int32_t result;
        size_t used;  // checked for TAVO_OK
    };
    const OneShot cases[] = {
        {"exact room", stream, data.size(), TAVO_OK, stream.size()},
        {"bytes after the stream", trailed, data.size() + 100, TAVO_OK, stream.size()},
        {"one byte short of room", stream, data.size() - 1, TAVO_DST_TOO_SMALL, 0},
        {"no room", stream, 0, TAVO_DST_TOO_SMALL, 0},
        {"cut stream", tavo_test::Slice(stream, 0, stream.size() - 1), data.size(), TAVO_TRUNCATED, 0},
        {"header only", tavo_test::Slice(stream, 0, 2), data.size(), TAVO_TRUNCATED, 0},
        {"nothing", {}, data.size(), TAVO_TRUNCATED, 0},
        {"bad dictionary", {0x00, 0x07, 0x01, 0xFF}, data.size(), TAVO_BAD_DICTIONARY, 0},
        {"empty input's stream", {0x01, 0x04, 0x01, 0xFF}, 0, TAVO_OK, 4},
    };
    for (const OneShot &c : cases) {
        Bytes dst(c.capacity + 1);
        size_t dstSize = 99, used = 99;
        EXPECT_EQ(tavo_extract(dst.data(), c.capacity, &dstSize, c.src.data(), c.src.size(), &used), c.result)
            << c.name;
        if (c.result == TAVO_OK) {
            EXPECT_EQ(used, c.used) << c.name;
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + long(dstSize)),
                      c.used == 4 ? Bytes{} : data) << c.name;
        }
        EXPECT_LE(dstSize, c.capacity) << c.name;
        EXPECT_EQ(dst[c.capacity], 0) << c.name << ": written past the capacity";
    }
    size_t dstSize = 0;
    uint8_t one = 0;
    EXPECT_EQ(tavo_extract(&one, 1, nullptr, stream.data(), stream.size(), nullptr), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_extract(nullptr, 1, &dstSize, stream.data(), stream.size(), nullptr), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_extract(&one, 1, &dstSize, nullptr, 3, nullptr), TAVO_NULL_BUFFER);
}

}  // namespace
