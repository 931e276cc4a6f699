// Once a call has put 8192 bytes into the caller's output and has room
// for a piece more, the push extractor decodes straight into that room
// instead of into its window.  Every call must still end where the
// window-only extractor ends: the same result, stop reason, input taken and
// output, whatever the buffer sizes around the window's.  The reference
// here is the engine driven through its window alone, as the push
// interface drove it before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <tavo/stream.h>
#include "api/result_codes.h"
#include "extractor/extractor_engine.h"
#include "support/compressor_test_support.h"

namespace {

using tavo_test::Bytes;

struct Call {
    int32_t reason;  // the stop reason
    size_t inPos, outPos;
    Bytes output;
    bool operator==(const Call &o) const {
        return reason == o.reason && inPos == o.inPos && outPos == o.outPos && output == o.output;
    }
};

// The window-only extractor: the window's bytes go to the room, and the
// engine runs again while the window can take more.
tavo::Status ReferenceCall(tavo::ExtractorWorkArea *work, tavo_out_buffer *out, tavo_in_buffer *in) {
    auto deliver = [&] {
        const size_t n = std::min<size_t>(tavo::ExtractionOutputSize(work), out->size - out->pos);
        std::copy_n(tavo::ExtractionOutput(work), n, static_cast<uint8_t *>(out->dst) + out->pos);
        out->pos += n;
        tavo::TakeExtractionOutput(work, static_cast<uint32_t>(n));
    };
    for (;;) {
        deliver();
        uint32_t taken = 0;
        const tavo::Status s = tavo::AdvanceExtraction(work, static_cast<const uint8_t *>(in->src) + in->pos,
                                                      static_cast<uint32_t>(in->size - in->pos), &taken);
        in->pos += taken;
        if (s == tavo::Status::DONE) {
            deliver();
            return tavo::ExtractionOutputSize(work) != 0 ? tavo::Status::OUTPUT_READY : s;
        }
        if (s == tavo::Status::OUTPUT_READY && out->pos == out->size) return s;
        if (s == tavo::Status::NEEDS_INPUT && in->pos == in->size) {
            deliver();
            return tavo::ExtractionOutputSize(work) != 0 ? tavo::Status::OUTPUT_READY : s;
        }
        if (s != tavo::Status::OUTPUT_READY && s != tavo::Status::NEEDS_INPUT) return s;
    }
}

// The stream handed in inSize bytes at a time into rooms of the sizes in
// `rooms` (the last repeats), each on the heap at its exact size, so that
// the sanitizer sees any write past it.  `reference` runs the window-only
// extractor instead of tavo_extract_stream.
std::vector<Call> RunCalls(const Bytes &stream, size_t inSize, const std::vector<size_t> &rooms, bool reference) {
    std::unique_ptr<tavo_extractor, void (*)(tavo_extractor *)> x(nullptr, tavo_extractor_free);
    auto work = std::make_unique<tavo::ExtractorWorkArea>();
    if (reference) {
        tavo::BeginExtraction(work.get());
    } else {
        tavo_extractor *created = nullptr;
        EXPECT_EQ(tavo_extractor_create(&created), TAVO_OK);
        x.reset(created);
    }
    std::vector<Call> calls;
    size_t used = 0;
    for (size_t i = 0;; i++) {
        const size_t n = std::min(inSize, stream.size() - used);
        std::unique_ptr<uint8_t[]> input(new uint8_t[n ? n : 1]);
        std::copy_n(stream.begin() + long(used), n, input.get());
        const size_t roomSize = rooms[std::min(i, rooms.size() - 1)];
        std::unique_ptr<uint8_t[]> room(new uint8_t[roomSize]);
        tavo_in_buffer in = {input.get(), n, 0};
        tavo_out_buffer out = {room.get(), roomSize, 0};
        int32_t reason;
        if (reference) {
            reason = tavo::StopReasonOf(ReferenceCall(work.get(), &out, &in));
        } else {
            tavo_extract_stream(x.get(), &out, &in);
            reason = tavo_extractor_stop_reason(x.get());
        }
        calls.push_back({reason, in.pos, out.pos, Bytes(room.get(), room.get() + out.pos)});
        used += in.pos;
        if (reason != TAVO_NEEDS_INPUT && reason != TAVO_NEEDS_ROOM) break;
        if (reason == TAVO_NEEDS_INPUT && n == 0) break;  // a cut stream
        if (calls.size() > 100000) {
            ADD_FAILURE() << "no end";
            break;
        }
    }
    return calls;
}

void ExpectAsReference(const Bytes &stream, size_t inSize, const std::vector<size_t> &rooms) {
    const std::vector<Call> expected = RunCalls(stream, inSize, rooms, true);
    const std::vector<Call> got = RunCalls(stream, inSize, rooms, false);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == expected[i]) << "call " << i;
}

Bytes Concatenated(const Bytes &input) {
    Bytes out;
    for (const Bytes &part : {input, input, input}) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Text, bytes with few matches and long runs: 40 to 60 KiB each, so that
// a stream crosses many pieces after the first 8192 bytes.
std::vector<Bytes> Inputs() {
    Bytes text;
    const char *words[] = {"window ", "piece ", "the ", "of ", "match\n", "literal, ", "4096 "};
    const Bytes picks = tavo_test::PseudoRandomBytes(9000, 5);
    for (uint8_t p : picks) {
        const char *w = words[p % 7];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
        if (p > 240) text.push_back(p);
    }
    Bytes runs;
    for (size_t i = 0; runs.size() < 50000; i++) runs.insert(runs.end(), 1 + (i * 53) % 700, uint8_t(i));
    return {text, tavo_test::PseudoRandomBytes(40000, 9), runs, Concatenated(tavo_test::PseudoRandomBytes(15000, 4))};
}

// Room sizes at the edges of the direct path: 8192 bytes before it, then a
// piece and the fast loop's 531 bytes of overrun, and the window's sizes.
const size_t kEdge = tavo::EXTRACT_DIRECT_HISTORY + tavo::EXTRACT_FAST_OVERRUN + tavo::EXTRACT_PIECE_SIZE;
const std::vector<std::vector<size_t>> kRooms = {
    {kEdge - 1}, {kEdge}, {kEdge + 1}, {kEdge + 7}, {8192 + 531}, {4096}, {4096 * 3 - 1}, {4096 * 3 + 1},
    {16384 + 531 + 1}, {1 << 20}, {1, kEdge + 3, 100}, {kEdge + 530, 8191, kEdge + 600}, {20000, 17},
};

TEST(PushExtractDirect, EveryCallEndsAsTheWindowOnlyExtractor) {
    for (const Bytes &input : Inputs()) {
        for (int32_t mode = 0; mode <= 1; mode++) {
            for (int32_t dictionary : {1024, 4096}) {
                const tavo_test::Compressed c = tavo_test::CompressBytes(input, mode, dictionary);
                ASSERT_EQ(c.result, tavo::Status::DONE);
                for (size_t inSize : {size_t{1} << 30, size_t{4096}, size_t{777}}) {
                    for (const std::vector<size_t> &rooms : kRooms) {
                        SCOPED_TRACE(testing::Message() << "input " << input.size() << ", mode " << mode
                                                        << ", dictionary " << dictionary << ", in " << inSize
                                                        << ", first room " << rooms[0]);
                        ExpectAsReference(c.stream, inSize, rooms);
                    }
                }
            }
        }
    }
}

// A stream cut short, and one with bytes after it: the direct path must
// stop at the cut, and never take the bytes after the end marker.
TEST(PushExtractDirect, CutStreamsAndBytesAfterTheEnd) {
    const Bytes input = Inputs()[0];
    for (int32_t mode = 0; mode <= 1; mode++) {
        const tavo_test::Compressed c = tavo_test::CompressBytes(input, mode, 4096);
        ASSERT_EQ(c.result, tavo::Status::DONE);
        Bytes after = c.stream;
        after.insert(after.end(), {0x01, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
        for (size_t cut : {size_t{5000}, c.stream.size() / 2, c.stream.size() - 9, c.stream.size() - 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", cut at " << cut);
            const Bytes shortened(c.stream.begin(), c.stream.begin() + long(cut));
            for (const std::vector<size_t> &rooms : kRooms) ExpectAsReference(shortened, size_t{1} << 30, rooms);
        }
        for (const std::vector<size_t> &rooms : kRooms) ExpectAsReference(after, size_t{1} << 30, rooms);
    }
}

// The one-shot call decodes through the same path: into rooms around the
// output's size, which also decides whether the last piece goes direct.
TEST(PushExtractDirect, OneShotIntoEverySizeAroundTheOutput) {
    for (const Bytes &input : Inputs()) {
        for (int32_t mode = 0; mode <= 1; mode++) {
            const tavo_test::Compressed c = tavo_test::CompressBytes(input, mode, 4096);
            ASSERT_EQ(c.result, tavo::Status::DONE);
            for (size_t extra : std::vector<size_t>{0, 1, 530, 531, 532, 4096 + 531, 9000}) {
                for (int sign : {-1, 1}) {
                    if (sign < 0 && extra == 0) continue;
                    const size_t capacity = sign < 0 ? input.size() - extra : input.size() + extra;
                    SCOPED_TRACE(testing::Message() << "mode " << mode << ", capacity " << capacity);
                    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
                    size_t size = 0, used = 0;
                    const int32_t result =
                        tavo_extract(dst.get(), capacity, &size, c.stream.data(), c.stream.size(), &used);
                    const std::vector<Call> expected = RunCalls(c.stream, c.stream.size(), {capacity}, true);
                    EXPECT_EQ(result, sign < 0 ? TAVO_DST_TOO_SMALL : TAVO_OK);
                    EXPECT_EQ(size, expected[0].outPos);
                    EXPECT_EQ(used, expected[0].inPos);
                    EXPECT_TRUE(Bytes(dst.get(), dst.get() + size) == expected[0].output);
                }
            }
        }
    }
}

}  // namespace
