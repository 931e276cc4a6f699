// The fast expansion loop runs only while at least 8 delivered bytes are
// unloaded; deliveries of 1 byte keep the extractor on the exact,
// byte-at-a-time reader all the time.  Both must give the same output, the
// same write calls, the same result and the same read requests.
#include <gtest/gtest.h>

#include <random>

#include <tavo/compress_api.h>
#include "support/stream_builder.h"
#include "support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;

struct Run {
    int32_t result;
    tavo_test::Sink sink;
    size_t loaded;  // bytes taken from the source
    size_t calls;
};

Run Extract(const Bytes &stream, std::vector<uint32_t> pieces) {
    Pipe pipe(stream, std::move(pieces));
    int32_t result = PipeExtract(Pipe::Read, Pipe::Write, &pipe);
    return {result, pipe.sink, pipe.source.pos, pipe.source.calls};
}

void ExpectSameAsExact(const Bytes &stream, const std::vector<uint32_t> &pieces) {
    Run exact = Extract(stream, {5, 1});
    bool metEnd = exact.calls > 1 + (exact.loaded - 5);
    Run fast = Extract(stream, pieces);
    EXPECT_EQ(fast.result, exact.result);
    EXPECT_EQ(fast.sink.data, exact.sink.data);
    EXPECT_EQ(fast.sink.writes, exact.sink.writes);
    // The pieces that hold the bytes the exact reader loaded, and one more
    // request where it asked past the end.
    size_t calls = 0, start = 0;
    for (size_t i = 0; start < exact.loaded; i++) {
        start += std::min<uint32_t>(pieces[std::min(i, pieces.size() - 1)], 2048);
        calls++;
    }
    EXPECT_EQ(fast.calls, calls + (metEnd ? 1 : 0));
}

TEST(ExtractorFastPath, RandomBitsAfterEveryHeader) {
    std::mt19937 random(7);
    for (int round = 0; round < 60; round++) {
        Bytes stream = {uint8_t(round % 2), uint8_t(4 + round % 3)};
        size_t size = 5 + random() % 20000;
        for (size_t i = 0; i < size; i++) stream.push_back(uint8_t(random()));
        ExpectSameAsExact(stream, {2048});
        ExpectSameAsExact(stream, {uint32_t(5 + random() % 40), uint32_t(1 + random() % 300)});
    }
}

TEST(ExtractorFastPath, BuiltStreamsEndingAnywhere) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; round++) {
        uint8_t mode = uint8_t(round % 2), code = uint8_t(4 + round % 3);
        StreamBuilder builder(mode, code);
        uint32_t produced = 0;
        for (int token = 0; token < 3000; token++) {
            if (produced < 2 || random() % 3 == 0) {
                builder.Literal(uint8_t(random() % 3 == 0 ? random() : 'a' + random() % 5));
                produced++;
            } else {
                uint32_t length = 2 + uint32_t(random() % (random() % 4 == 0 ? 517 : 12));
                uint32_t reach = length == 2 ? 256 : 64u << code;
                uint32_t distance = 1 + uint32_t(random() % std::min(reach, produced));
                builder.Match(length, distance);
                produced += length;
            }
        }
        Bytes stream = builder.End().Bytes();
        ExpectSameAsExact(stream, {2048});
        Bytes cut(stream.begin(), stream.end() - long(random() % 5));
        ExpectSameAsExact(cut, {uint32_t(5 + random() % 3000)});
        stream.push_back(0x5A);
        ExpectSameAsExact(stream, {uint32_t(stream.size())});
    }
}

// Binary literals go in groups of up to six from one refilled word, and the
// match after a group of up to five is decoded from the same word.  Every
// group length before every kind of match, at every bit offset (the pattern
// repeats with a filler literal every third time, so its start walks
// through all of them), in every dictionary: a match after five literals
// can reach past the bits the input has counted for, a long code does not
// fit one lookup, and the end marker closes each stream.
TEST(ExtractorFastPath, BinaryLiteralGroupsBeforeEveryKindOfMatch) {
    struct MatchKind {
        const char *what;
        uint32_t length;
        bool farthest;  // the longest distance the length allows, else 1
    };
    const MatchKind kinds[] = {
        {"shortest match, nearest", 2, false},
        {"shortest match, farthest", 2, true},
        {"short match, farthest", 3, true},
        {"match with extra length bits, farthest", 40, true},
        {"longest match, farthest", 516, true},
        {"longest match, nearest", 516, false},
    };
    std::mt19937 random(13);
    for (uint8_t code = 4; code <= 6; code++) {
        for (const MatchKind &kind : kinds) {
            for (uint32_t group = 0; group <= 6; group++) {
                SCOPED_TRACE(testing::Message() << "dictionary code " << int(code) << ", " << kind.what << " after "
                                                << group << " literals");
                StreamBuilder builder(0, uint8_t(code));
                // History for the farthest distances.
                for (int i = 0; i < 300; i++) builder.Literal(uint8_t(random()));
                for (int i = 0; i < 16; i++) builder.Match(516, 1 + uint32_t(random() % 300));
                const uint32_t reach = kind.length == 2 ? 256 : 64u << code;
                for (int repeat = 0; repeat < 120; repeat++) {
                    for (uint32_t i = 0; i < group; i++) builder.Literal(uint8_t(random()));
                    builder.Match(kind.length, kind.farthest ? reach : 1);
                    if (repeat % 3 == 0) builder.Literal(uint8_t(random()));
                }
                Bytes stream = builder.End().Bytes();
                ExpectSameAsExact(stream, {2048});
                ExpectSameAsExact(stream, {uint32_t(5 + random() % 40), uint32_t(1 + random() % 300)});
            }
        }
    }
}

// In the ASCII mode a streak of literals sends the fast loop to a literal at
// a time, a refill's worth at once, until the next match: runs just short of the streak, just past it
// and long enough to fill the window in the middle of a run, of bytes with
// codes of every size, between matches, in blocks, in odd pieces and cut
// short.
TEST(ExtractorFastPath, AsciiLiteralRunsOfEveryLength) {
    struct RunCase {
        uint32_t literals;  // per run
        uint32_t runs;
    };
    // 9 to 12: a streak that ends at each of the literals a refill holds.
    const RunCase cases[] = {{7, 400}, {8, 400}, {9, 300}, {10, 300}, {11, 300}, {12, 300},
                             {17, 200}, {300, 30}, {9000, 2}};
    std::mt19937 random(13);
    for (const RunCase &c : cases) {
        for (uint8_t code = 4; code <= 6; code++) {
            SCOPED_TRACE(testing::Message() << c.literals << " literals per run, dictionary code " << int(code));
            StreamBuilder builder(1, code);
            for (uint32_t run = 0; run < c.runs; run++) {
                for (uint32_t i = 0; i < c.literals; i++) builder.Literal(uint8_t(random()));
                builder.Match(2 + uint32_t(random() % 30), 1 + uint32_t(random() % 200));
            }
            Bytes stream = builder.End().Bytes();
            ExpectSameAsExact(stream, {2048});
            ExpectSameAsExact(stream, {uint32_t(5 + random() % 40), uint32_t(1 + random() % 300)});
            Bytes cut(stream.begin(), stream.end() - long(1 + random() % 4));
            ExpectSameAsExact(cut, {2048});
        }
    }
}

}  // namespace
