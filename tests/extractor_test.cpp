// The extractor on worked streams: exact output, results, write sizes and
// read requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "support/stream_builder.h"
#include "support/stream_harness.h"
#include "support/worked_streams.h"

namespace {

using tavo_test::Bytes;
using tavo_test::BytesOf;
using tavo_test::Pipe;
using tavo_test::StreamBuilder;
using tavo_test::WorkedCase;
using tavo_test::WorkedStreams;
using tavo_test::kAbcStream;
using tavo_test::Counting;
using tavo_test::Concat;

class WorkedStream : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedStream, ExtractsExactly) {
    const WorkedCase &c = GetParam();
    Pipe pipe(c.stream, c.pieces);
    EXPECT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), c.result);
    EXPECT_EQ(pipe.sink.data, c.output);
    if (!c.writes.empty()) {
        EXPECT_EQ(pipe.sink.writes, c.writes);
    }
    // The last write is always made after decoding began, never before it.
    bool decoded = c.result == RESULT_OK || c.result == RESULT_CORRUPT;
    EXPECT_EQ(!pipe.sink.writes.empty(), decoded);
    if (c.requests) {
        EXPECT_EQ(pipe.source.calls, c.requests);
    }
    for (int32_t asked : pipe.source.requests) EXPECT_EQ(asked, 2048);
}

INSTANTIATE_TEST_SUITE_P(Streams, WorkedStream, ::testing::ValuesIn(WorkedStreams()),
                         [](const auto &param) { return param.param.name; });

TEST(Extractor, PiecesOf4096AndALastShorterOne) {
    Bytes data = Counting(3 * 4096 + 123);
    Pipe pipe(StreamBuilder(1, 5).Literals(data).End().Bytes(), {5, 1, 7, 2048, 3});
    ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    EXPECT_EQ(pipe.sink.data, data);
    EXPECT_EQ(pipe.sink.writes, (std::vector<int32_t>{4096, 4096, 4096, 123}));
}

// The history a stream sees before its first byte is zeros, never what an
// earlier operation on the same thread left in the window.
TEST(Extractor, CopyFromBeforeFirstByteGivesZerosEveryTime) {
    Pipe earlier(StreamBuilder().Literals(Counting(5000)).End().Bytes());
    ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &earlier), RESULT_OK);

    Pipe pipe(StreamBuilder().Literal('z').Match(6, 4000).End().Bytes());
    ASSERT_EQ(PipeExtract(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    EXPECT_EQ(pipe.sink.data, Concat(BytesOf("z"), Bytes(6, 0)));
}

TEST(Extractor, NullCallbacksCallNothing) {
    Pipe pipe(kAbcStream);
    EXPECT_EQ(PipeExtract(nullptr, Pipe::Write, &pipe), RESULT_NO_CALLBACK);
    EXPECT_EQ(PipeExtract(Pipe::Read, nullptr, &pipe), RESULT_NO_CALLBACK);
    EXPECT_EQ(pipe.source.calls, 0u);
    EXPECT_TRUE(pipe.sink.writes.empty());
}

// A source that claims more bytes than it was asked for cannot push the
// reader past its input block.
TEST(Extractor, OverlongDeliveryIsCut) {
    struct Liar {
        static uint32_t TAVO_CALL Read(void *buffer, int32_t *count, void *param) {
            auto *calls = static_cast<int *>(param);
            if ((*calls)++ > 0) return 0;
            auto *bytes = static_cast<uint8_t *>(buffer);
            for (int32_t i = 0; i < *count; i++) bytes[i] = kAbcStream[i % kAbcStream.size()];
            return 100000;
        }
        static void TAVO_CALL Write(const void *, int32_t *, void *) {}
    };
    int calls = 0;
    int32_t result = PipeExtract(Liar::Read, Liar::Write, &calls);
    EXPECT_TRUE(result == RESULT_OK || result == RESULT_CORRUPT) << result;
}

}  // namespace
