// The push-mode compressor: its stream is the engine's for every header and
// every size of the caller's buffers; misuse gets its result and changes
// nothing; the bound holds; the one-shot call refuses a short buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tavo/stream.h>
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

// 0 stands for the whole buffer at once.
const size_t kBufferSizes[] = {1, 7, 2048, 4096, 0};

// Pushes input through a new compressor with input pieces of inSize bytes
// and output room of outSize bytes per call, end given with the last piece
// (or, when endApart, in a call of its own with no input).
Bytes PushCompress(const Bytes &input, const Header &h, size_t inSize, size_t outSize, bool endApart = false) {
    tavo_compressor *c = nullptr;
    EXPECT_EQ(tavo_compressor_create(&c, h.mode, h.dictionarySize), TAVO_OK);
    if (!c) return {};
    Bytes stream;
    size_t fed = 0;
    int32_t result = TAVO_OK;
    // The stream may take at most 4 * (size + 100) calls. With one byte in and one out per call,
    // progress alone needs about n + 1.75 n + 4 calls by the bound, so 4 n + 400 leaves slack for
    // every input, the empty one included.
    for (size_t calls = 0; result == TAVO_OK; calls++) {
        // An inSize of 0 offers all the input that is left; otherwise the final piece is cut to
        // what remains. Once everything is fed, inPiece is 0 and the calls go on only to drain
        // output.
        const size_t inPiece = inSize == 0 ? input.size() - fed : std::min(inSize, input.size() - fed);
        const bool lastPiece = fed + inPiece == input.size();
        // The buffer is rebuilt from fed on each call, and fed grows only by in.pos, so bytes the
        // compressor did not take are offered again.
        tavo_in_buffer in = {input.data() + fed, inPiece, 0};
        // New room for every call, at the exact size asked for. An outSize of 0 gives the bound
        // for the whole input, which can hold the complete stream in one call.
        std::vector<uint8_t> room(outSize == 0 ? tavo_compress_bound(input.size()) : outSize);
        tavo_out_buffer out = {room.data(), room.size(), 0};
        // With endApart the end flag waits until no input is left to offer. Ten bytes in pieces of
        // 7 go as 7 without end, 3 without end, then 0 with end, if each piece is taken whole.
        // Empty input has end set on the first call either way.
        result = tavo_compress_stream(c, &out, &in, lastPiece && !(endApart && inPiece > 0));
        fed += in.pos;
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out.pos));
        // Each call makes progress until the stream is complete.
        if (result == TAVO_OK && in.pos == 0 && out.pos == 0 && !(endApart && lastPiece)) {
            ADD_FAILURE() << "a call without progress";
            break;
        }
        // This limit also stops the calls that the progress check above lets through: those with
        // endApart set that offer the last piece or nothing.
        if (calls > 4 * (input.size() + 100)) {
            ADD_FAILURE() << "no end";
            break;
        }
    }
    // These checks are not fatal, so the compressor is still freed and the caller gets the bytes
    // collected so far to compare.
    EXPECT_EQ(result, TAVO_STREAM_END);
    EXPECT_EQ(fed, input.size());
    tavo_compressor_free(c);
    return stream;
}

// The input is held as a function, so its bytes are built when a test asks for them and not when
// the table is set up.
struct PushCase {
    const char *name;
    std::function<Bytes()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const PushCase &p, std::ostream *os) { *os << p.name; }

// The parentheses matter: braces would be read as a list of two elements instead of count copies
// of byte.
Bytes RunOf(uint8_t byte, size_t count) { return Bytes(count, byte); }

// The phrase has 55 characters, and 7 shares no factor with 55, so the steps visit every position
// before the output repeats: indexes 0, 7, 14 give t, c, n, and i = 8 gives 56 % 55 = 1, which is
// h. The result has a period of 55 bytes and so plenty of distant matches.
Bytes Text(size_t count) {
    const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
    Bytes bytes;
    for (size_t i = 0; bytes.size() < count; i++) bytes.push_back(static_cast<uint8_t>(words[(i * 7) % words.size()]));
    return bytes;
}

// The sizes sit just before, on and after the edges of 2048 and 4096 bytes, up to 12289 = 3 * 4096
// + 1. For the end marker cases size and seed belong together, because the length of the stream
// depends on the bytes drawn.
const PushCase kPushCases[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return BytesOf("a"); }},
    {"Abcabc", [] { return BytesOf("abcabc"); }},
    {"FourZeros", [] { return RunOf(0, 4); }},
    {"Random2047", [] { return PseudoRandomBytes(2047, 3); }},
    {"Random2048", [] { return PseudoRandomBytes(2048, 4); }},
    {"Random4095", [] { return PseudoRandomBytes(4095, 5); }},
    {"Random4096", [] { return PseudoRandomBytes(4096, 6); }},
    {"Random4097", [] { return PseudoRandomBytes(4097, 1); }},
    // The end marker completes a piece; it leaves 2047 bytes and a partial one.
    {"EndMarkerCompletesAPiece", [] { return PseudoRandomBytes(1820, 14); }},
    {"EndMarkerLeavesAPartialByte", [] { return PseudoRandomBytes(1822, 1); }},
    {"Random8192", [] { return PseudoRandomBytes(8192, 7); }},
    {"Random12289", [] { return PseudoRandomBytes(12289, 8); }},
    {"Run5000", [] { return RunOf(0x61, 5000); }},
    {"Run20000", [] { return RunOf(0x00, 20000); }},
    {"Text13000", [] { return Text(13000); }},
    // Input that ends with a full block: the final block has no new input,
    // and the bytes it finds past the input decide between candidates
    // that agree up to the end.
    {"Text4096", [] { return Text(4096); }},
    {"Run12288", [] { return RunOf(0x62, 12288); }},
};

class PushStream : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushStream, IsTheEnginesStreamForEveryHeaderAndBufferSize) {
    const Bytes input = GetParam().make();
    for (const Header &h : kHeaders) {
        // One reference per header serves all 25 pairs of buffer sizes, since the sizes must not
        // show in the stream.
        const Compressed reference = CompressBytes(input, h.mode, h.dictionarySize);
        ASSERT_EQ(reference.result, tavo::Status::DONE);
        for (size_t inSize : kBufferSizes) {
            for (size_t outSize : kBufferSizes) {
                SCOPED_TRACE("mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize) +
                             " in " + std::to_string(inSize) + " out " + std::to_string(outSize));
                // The assertion is fatal so that the first differing pair ends the test, instead
                // of every later pair repeating a long dump of bytes.
                ASSERT_EQ(PushCompress(input, h, inSize, outSize), reference.stream);
            }
        }
        SCOPED_TRACE("end in a call of its own");
        EXPECT_EQ(PushCompress(input, h, 7, 7, true), reference.stream);
    }
}

TEST_P(PushStream, IsPipeCompresssStream) {
    const Bytes input = GetParam().make();
    Pipe pipe(input, {1000});
    ASSERT_EQ(PipeCompress(Pipe::Read, Pipe::Write, &pipe), RESULT_OK);
    // PipeCompress is given no header here, and its stream must be the one for mode 0 and
    // dictionary 4096. Pieces of 1000 and rooms of 3000 do not divide 4096, so the calls end at
    // odd places within the blocks.
    EXPECT_EQ(PushCompress(input, {0, 4096}, 1000, 3000), pipe.sink.data);
    // And the one-shot call writes it too.
    Bytes dst(tavo_compress_bound(input.size()));
    size_t size = 0;
    // The last argument is the number of threads; the three before it are the source size, the
    // mode and the dictionary size.
    ASSERT_EQ(tavo_compress(dst.data(), dst.size(), &size, input.data(), input.size(), 0, 4096, 1), TAVO_OK);
    dst.resize(size);
    EXPECT_EQ(dst, pipe.sink.data);
}

// The case names become test name suffixes, so each must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Inputs, PushStream, ::testing::ValuesIn(kPushCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The worked streams, byte for byte, a byte at a time.
TEST(PushStreamGolden, WorkedStreams) {
    // Even empty input yields 4 bytes, which is exactly the bound for n = 0: 2 + (16 + 7) / 8 = 4.
    EXPECT_EQ(PushCompress({}, {0, 4096}, 1, 1), (Bytes{0x00, 0x06, 0x01, 0xFF}));
    EXPECT_EQ(PushCompress(BytesOf("abc"), {0, 4096}, 1, 1), (Bytes{0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}));
    // The first five bytes equal those of abc above, and the whole is only one byte longer: 9
    // bytes against 8.
    EXPECT_EQ(PushCompress(BytesOf("abcabc"), {0, 4096}, 1, 1),
              (Bytes{0x00, 0x06, 0xC2, 0x88, 0x19, 0xFB, 0x42, 0xC0, 0x3F}));
    EXPECT_EQ(PushCompress(RunOf(0, 4), {0, 4096}, 1, 1), (Bytes{0x00, 0x06, 0x00, 0x00, 0xEC, 0x05, 0xFC, 0x03}));
}

// An object serves one stream after another: reset starts afresh, also in
// the middle of a stream, and nothing of the old stream shows in the new.
TEST(PushStreamReset, StartsANewStreamWithTheSameHeader) {
    const Bytes first = PseudoRandomBytes(5000, 9);
    const Bytes second = Text(6000);
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, 1, 2048), TAVO_OK);
    Bytes room(100);
    tavo_in_buffer in = {first.data(), first.size(), 0};
    tavo_out_buffer out = {room.data(), room.size(), 0};
    // The end flag is already set here, so reset has to drop unfinished output and the pending end
    // as well as the input taken.
    ASSERT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_OK);  // stopped for room
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);

    Bytes stream(tavo_compress_bound(second.size()));
    in = {second.data(), second.size(), 0};
    // Both buffers are set up anew because the compressor moved their positions. The room is the
    // bound for the input, so a single call must reach the end.
    out = {stream.data(), stream.size(), 0};
    ASSERT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_STREAM_END);
    stream.resize(out.pos);
    // Reset takes no header: mode 1 and dictionary 2048 from the create call must still be in
    // force.
    EXPECT_EQ(stream, CompressBytes(second, 1, 2048).stream);

    // After the end, only reset helps.
    in = {second.data(), 0, 0};
    // There is room to write, so the refusal below comes from the finished stream and not from a
    // full buffer.
    out = {stream.data(), stream.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_AFTER_END);
    EXPECT_EQ(out.pos, 0u);
    ASSERT_EQ(tavo_compressor_reset(c), TAVO_OK);
    // Sixteen bytes are ample for an empty stream, whose bound is 4.
    Bytes again(16);
    out = {again.data(), again.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_STREAM_END);
    again.resize(out.pos);
    EXPECT_EQ(again, CompressBytes({}, 1, 2048).stream);
    tavo_compressor_free(c);
}

TEST(PushStreamCreate, RefusesHeadersWithoutMeaning) {
    struct Case {
        int32_t mode, dictionarySize, result;
    };
    // The case {5, 1000} has both values wrong and fixes the precedence: the dictionary's result
    // wins over the mode's.
    const Case cases[] = {
        {2, 4096, TAVO_BAD_MODE},       {-1, 1024, TAVO_BAD_MODE},          {0, 1000, TAVO_BAD_DICTIONARY},
        {0, 0, TAVO_BAD_DICTIONARY},    {5, 1000, TAVO_BAD_DICTIONARY},     {1, 8192, TAVO_BAD_DICTIONARY},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.dictionarySize));
        // Any value other than null will do, and its own address is at hand. It proves that a
        // failed create writes null itself rather than leaving the pointer as it was.
        tavo_compressor *c = reinterpret_cast<tavo_compressor *>(&c);  // not null before
        EXPECT_EQ(tavo_compressor_create(&c, k.mode, k.dictionarySize), k.result);
        EXPECT_EQ(c, nullptr);
    }
    EXPECT_EQ(tavo_compressor_create(nullptr, 0, 4096), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_compressor_reset(nullptr), TAVO_NULL_BUFFER);
    tavo_compressor_free(nullptr);
}

// Misuse is refused without touching the buffers or the object's stream.
TEST(PushStreamMisuse, NullOrInconsistentBuffersAreRefused) {
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, 0, 4096), TAVO_OK);
    const Bytes input = BytesOf("abcabc");
    Bytes room(64);
    struct Case {
        const char *name;
        // These flags pass null for the buffer structure itself, as opposed to a structure that
        // holds a null data pointer.
        bool nullIn, nullOut;
        tavo_in_buffer in;
        tavo_out_buffer out;
    };
    // Each case has a single fault. The two position cases put pos one past size, where size - pos
    // would wrap around to a huge count in unsigned arithmetic.
    const Case cases[] = {
        {"NullIn", true, false, {}, {room.data(), room.size(), 0}},
        {"NullOut", false, true, {input.data(), input.size(), 0}, {}},
        {"NullSourceWithBytes", false, false, {nullptr, 3, 0}, {room.data(), room.size(), 0}},
        {"NullDestinationWithRoom", false, false, {input.data(), input.size(), 0}, {nullptr, 5, 0}},
        {"InputPositionPastSize", false, false, {input.data(), 2, 3}, {room.data(), room.size(), 0}},
        {"OutputPositionPastSize", false, false, {input.data(), input.size(), 0}, {room.data(), 4, 5}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        tavo_in_buffer in = k.in;
        tavo_out_buffer out = k.out;
        // End is set in every refused call. If a refusal reached the stream, the final call of
        // this test could not give the complete stream.
        EXPECT_EQ(tavo_compress_stream(c, k.nullOut ? nullptr : &out, k.nullIn ? nullptr : &in, 1), TAVO_NULL_BUFFER);
        EXPECT_EQ(in.pos, k.in.pos);
        EXPECT_EQ(out.pos, k.out.pos);
    }
    tavo_in_buffer in = {input.data(), input.size(), 0};
    tavo_out_buffer out = {room.data(), room.size(), 0};
    // This call gets the very buffers used for the real stream below, so it must leave their
    // positions at 0.
    EXPECT_EQ(tavo_compress_stream(nullptr, &out, &in, 1), TAVO_NULL_BUFFER);
    // Null pointers with nothing to read or write are no misuse.
    tavo_in_buffer none = {nullptr, 0, 0};
    tavo_out_buffer noRoom = {nullptr, 0, 0};
    EXPECT_EQ(tavo_compress_stream(c, &noRoom, &none, 0), TAVO_OK);
    // The object still writes the whole stream after the refusals.
    ASSERT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_STREAM_END);
    room.resize(out.pos);
    // The same bytes as the worked stream for abcabc, although this object has seen six refusals
    // and an empty call first.
    EXPECT_EQ(room, (Bytes{0x00, 0x06, 0xC2, 0x88, 0x19, 0xFB, 0x42, 0xC0, 0x3F}));
    tavo_compressor_free(c);
}

// Without end the compressor keeps what it was given, writes nothing of a
// block that is not full, and waits.
TEST(PushStreamMisuse, WithoutEndTheStreamStaysOpen) {
    tavo_compressor *c = nullptr;
    ASSERT_EQ(tavo_compressor_create(&c, 0, 4096), TAVO_OK);
    // 3000 bytes stay below a full block of 4096, so all of them can be taken while nothing is due
    // for output.
    const Bytes input = PseudoRandomBytes(3000, 2);
    Bytes room(4096);
    tavo_in_buffer in = {input.data(), input.size(), 0};
    tavo_out_buffer out = {room.data(), room.size(), 0};
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 0), TAVO_OK);
    EXPECT_EQ(in.pos, input.size());
    EXPECT_EQ(out.pos, 0u);
    // The input is used up by now; calling again without end is allowed and changes nothing.
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 0), TAVO_OK);
    EXPECT_EQ(out.pos, 0u);
    // No new input comes with the end, so the whole stream has to come from the bytes kept inside
    // the object.
    EXPECT_EQ(tavo_compress_stream(c, &out, &in, 1), TAVO_STREAM_END);
    room.resize(out.pos);
    EXPECT_EQ(room, CompressBytes(input).stream);
    tavo_compressor_free(c);
}

// The bound covers the dearest coding: random bytes, and random bytes drawn
// from those with the longest literal code, in both literal modes.
TEST(CompressBound, HoldsForTheDearestInputs) {
    std::vector<size_t> sizes;
    // Every small size is tried, where the fixed part of the bound weighs most; after that steps
    // of 97, which shares no factor with 4096, reach varying places within a block.
    for (size_t n = 0; n <= 300; n++) sizes.push_back(n);
    for (size_t n = 301; n <= 20000; n += 97) sizes.push_back(n);
    uint32_t longest = 0;
    for (uint32_t b = 0; b < 256; b++) longest = std::max<uint32_t>(longest, tavo::AsciiCodeSizes[b]);
    // The list holds at least one byte value, since longest is the maximum over the same table, so
    // the modulo below cannot divide by zero.
    Bytes dearest;
    for (uint32_t b = 0; b < 256; b++)
        if (tavo::AsciiCodeSizes[b] == longest) dearest.push_back(static_cast<uint8_t>(b));
    for (size_t n : sizes) {
        for (int32_t mode : {0, 1}) {
            Bytes dear = PseudoRandomBytes(n, static_cast<uint32_t>(n) + 1);
            // Each random byte picks one of the dearest values, which keeps the order random while
            // every literal costs the most in the coded mode.
            for (uint8_t &b : dear) b = dearest[b % dearest.size()];
            const Bytes inputs[] = {PseudoRandomBytes(n, static_cast<uint32_t>(n)), dear};
            for (const Bytes &input : inputs) {
                const size_t bound = tavo_compress_bound(input.size());
                Bytes dst(bound);
                size_t size = 0;
                // The capacity is the bound itself, so a bound that is too small shows up here as
                // TAVO_DST_TOO_SMALL before the size is compared.
                ASSERT_EQ(tavo_compress(dst.data(), dst.size(), &size, input.data(), input.size(), mode, 1024, 1),
                          TAVO_OK)
                    << n;
                ASSERT_LE(size, bound);
            }
        }
    }
    // 2 + ceil((14 n + 16) / 8), without overflow up to where it saturates.
    for (size_t n = 0; n < 100; n++) EXPECT_EQ(tavo_compress_bound(n), 2 + (14 * n + 16 + 7) / 8) << n;
    // With n = 8 k the bound is 14 k + 4, and k = SIZE_MAX / 14 - 2 keeps that below SIZE_MAX. The
    // product 14 n would overflow long before, so the expected value is written as n + n / 8 * 6 +
    // 4; for n = 8 that is 8 + 6 + 4 = 18.
    const size_t largest = (SIZE_MAX / 14 - 2) * 8;  // 14 n / 8 + 4 still fits
    EXPECT_EQ(tavo_compress_bound(largest), largest + largest / 8 * 6 + 4);
    // Two thirds of SIZE_MAX times 14 / 8 is about 1.17 times SIZE_MAX, so the true bound no
    // longer fits.
    EXPECT_EQ(tavo_compress_bound(SIZE_MAX / 3 * 2), SIZE_MAX);
    EXPECT_EQ(tavo_compress_bound(SIZE_MAX), SIZE_MAX);
}

TEST(CompressOneShot, RefusesAShortBufferAndBadArguments) {
    const Bytes input = PseudoRandomBytes(5000, 11);
    const Bytes stream = CompressBytes(input, 1, 4096).stream;
    Bytes dst(stream.size());
    // The 7 is there to be overwritten: a refused call must set the size to 0.
    size_t size = 7;
    EXPECT_EQ(tavo_compress(dst.data(), stream.size() - 1, &size, input.data(), input.size(), 1, 4096, 1),
              TAVO_DST_TOO_SMALL);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tavo_compress(dst.data(), 0, &size, input.data(), input.size(), 1, 4096, 1), TAVO_DST_TOO_SMALL);
    // A capacity of exactly the stream's size is enough; the caller need not provide the bound.
    ASSERT_EQ(tavo_compress(dst.data(), stream.size(), &size, input.data(), input.size(), 1, 4096, 1), TAVO_OK);
    EXPECT_EQ(size, stream.size());
    EXPECT_EQ(dst, stream);

    struct Case {
        const char *name;
        void *dst;
        size_t capacity;
        size_t *dstSize;
        const void *src;
        size_t srcSize;
        int32_t mode, dictionarySize, threads, result;
    };
    // Room for the bound, so that no case below fails for lack of space.
    Bytes big(tavo_compress_bound(input.size()));
    // Each refused case has one wrong argument. TAVO_MAX_THREADS itself is accepted and one more
    // is not, and a null source is accepted only with size 0.
    const Case cases[] = {
        {"ThreadsNegative", big.data(), big.size(), &size, input.data(), input.size(), 0, 4096, -1, TAVO_BAD_ARGUMENT},
        {"ThreadsZeroIsEveryProcessor", big.data(), big.size(), &size, input.data(), input.size(), 0, 4096, 0,
         TAVO_OK},
        {"ThreadsAboveMax", big.data(), big.size(), &size, input.data(), input.size(), 0, 4096, TAVO_MAX_THREADS + 1,
         TAVO_BAD_ARGUMENT},
        {"ThreadsMax", big.data(), big.size(), &size, input.data(), input.size(), 0, 4096, TAVO_MAX_THREADS, TAVO_OK},
        {"BadMode", big.data(), big.size(), &size, input.data(), input.size(), 2, 4096, 1, TAVO_BAD_MODE},
        {"BadDictionary", big.data(), big.size(), &size, input.data(), input.size(), 0, 512, 1, TAVO_BAD_DICTIONARY},
        {"NullSize", big.data(), big.size(), nullptr, input.data(), input.size(), 0, 4096, 1, TAVO_NULL_BUFFER},
        {"NullDestination", nullptr, 10, &size, input.data(), input.size(), 0, 4096, 1, TAVO_NULL_BUFFER},
        {"NullSource", big.data(), big.size(), &size, nullptr, 1, 0, 4096, 1, TAVO_NULL_BUFFER},
        {"EmptyNullSource", big.data(), big.size(), &size, nullptr, 0, 0, 4096, 1, TAVO_OK},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(tavo_compress(k.dst, k.capacity, k.dstSize, k.src, k.srcSize, k.mode, k.dictionarySize, k.threads),
                  k.result);
    }
}

TEST(ResultMessage, EveryResultHasItsOwn) {
    // The list is kept by hand, so a new result code is covered only once it is added here.
    const int32_t results[] = {TAVO_OK,         TAVO_STREAM_END, TAVO_NO_MEMORY,     TAVO_BAD_DICTIONARY,
                               TAVO_BAD_MODE,   TAVO_TRUNCATED,  TAVO_AFTER_END,     TAVO_NULL_BUFFER,
                               TAVO_DST_TOO_SMALL, TAVO_BAD_ARGUMENT};
    // Neither -5 nor 999 may become a real result code, since both stand for unknown ones and must
    // share one message.
    const std::string unknown = tavo_result_message(-5);
    std::vector<std::string> seen;
    for (int32_t r : results) {
        const char *m = tavo_result_message(r);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(unknown, m) << r;
        // One side is a std::string, so the texts are compared and not the pointers. Checking
        // against all earlier messages covers each pair once.
        for (const std::string &other : seen) EXPECT_NE(other, m) << r;
        seen.push_back(m);
    }
    EXPECT_EQ(unknown, tavo_result_message(999));
}

}  // namespace
