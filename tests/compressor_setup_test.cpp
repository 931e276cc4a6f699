// CompressWithCallbacks set-up: parameter checks, the per-symbol codes, and what a
// work area carries from one call to the next (nothing that shows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

struct CallCounter {
    int reads = 0;
    int writes = 0;
    static uint32_t TAVO_CALL Read(void *, int32_t *, void *p) {
        static_cast<CallCounter *>(p)->reads++;
        return 0;
    }
    static void TAVO_CALL Write(const void *, int32_t *, void *p) { static_cast<CallCounter *>(p)->writes++; }
};

struct BadParameters {
    int32_t mode;
    int32_t dictionarySize;
    tavo::Status result;
};

class CompressorBadParameters : public ::testing::TestWithParam<BadParameters> {};

TEST_P(CompressorBadParameters, AreRefusedBeforeAnyCallback) {
    const BadParameters &c = GetParam();
    CallCounter counter;
    auto area = NewCompressorArea();
    const int32_t mode = c.mode, size = c.dictionarySize;
    EXPECT_EQ(tavo::CompressWithCallbacks(CallCounter::Read, CallCounter::Write, area.get(), &counter, &mode, &size,
                                          tavo::WorkAreaPast::UNKNOWN),
              c.result);
    EXPECT_EQ(counter.reads, 0);
    EXPECT_EQ(counter.writes, 0);
    // The parameters are only read.
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(size, c.dictionarySize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressorBadParameters,
    ::testing::Values(BadParameters{5, 1000, tavo::Status::BAD_DICTIONARY},  // both wrong: dictionary first
                      BadParameters{2, 4096, tavo::Status::BAD_MODE},
                      BadParameters{-1, 1024, tavo::Status::BAD_MODE},
                      BadParameters{256, 2048, tavo::Status::BAD_MODE},  // low byte 0 is still not mode 0
                      BadParameters{0, 0, tavo::Status::BAD_DICTIONARY},
                      BadParameters{0, 512, tavo::Status::BAD_DICTIONARY},
                      BadParameters{0, 4095, tavo::Status::BAD_DICTIONARY},
                      BadParameters{0, 8192, tavo::Status::BAD_DICTIONARY},
                      BadParameters{1, -4096, tavo::Status::BAD_DICTIONARY},
                      BadParameters{0, 6, tavo::Status::BAD_DICTIONARY}));  // a code is not a size

struct SymbolCode {
    int32_t mode;
    uint32_t symbol;
    uint32_t size;
    uint32_t code;
};

class CompressorSymbolCodes : public ::testing::TestWithParam<SymbolCode> {};

TEST_P(CompressorSymbolCodes, AfterSetUp) {
    const SymbolCode &c = GetParam();
    auto area = NewCompressorArea();
    ASSERT_EQ(CompressWith(area.get(), {}, c.mode, 4096).result, tavo::Status::DONE);
    EXPECT_EQ(area->symbolCodeSizes[c.symbol], c.size);
    EXPECT_EQ(area->symbolCodes[c.symbol], c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, CompressorSymbolCodes,
    ::testing::Values(SymbolCode{0, 256, 4, 0x0B},     // length 2
                      SymbolCode{0, 257, 3, 0x07},     // length 3
                      SymbolCode{0, 264, 7, 0x09},     // length 10
                      SymbolCode{0, 265, 7, 0x49},     // length 11
                      SymbolCode{0, 772, 16, 0xFE01},  // length 518
                      SymbolCode{0, 773, 16, 0xFF01},  // end marker
                      SymbolCode{1, 773, 16, 0xFF01},
                      SymbolCode{0, 0x61, 9, 0xC2},
                      SymbolCode{1, 0x61, 6, 0x0E},
                      SymbolCode{1, 0x20, 5, 0x1E},
                      SymbolCode{1, 0xFF, 14, 0x0000}));

// Every symbol's code, against the length field written out the long way.
TEST(CompressorSymbolCodes, EveryLengthSymbolMatchesItsField) {
    auto area = NewCompressorArea();
    ASSERT_EQ(CompressWith(area.get(), {}, 0, 1024).result, tavo::Status::DONE);
    for (uint32_t length = 2; length <= 519; length++) {
        uint32_t k = 15;
        while (tavo::LengthStarts[k] > length - 2) k--;
        const uint32_t size = 1 + tavo::LengthCodeSizes[k] + tavo::LengthExtraBits[k];
        const uint32_t code = 1 | (tavo::LengthCodes[k] << 1) |
                              ((length - 2 - tavo::LengthStarts[k]) << (1 + tavo::LengthCodeSizes[k]));
        EXPECT_EQ(area->symbolCodeSizes[length + 254], size) << length;
        EXPECT_EQ(area->symbolCodes[length + 254], code) << length;
    }
    for (uint32_t h = 0; h < 64; h++) {
        EXPECT_EQ(area->distanceCodes[h], tavo::DistanceCodes[h]);
        EXPECT_EQ(area->distanceCodeSizes[h], tavo::DistanceCodeSizes[h]);
    }
}

// The constant tables of both literal modes, every entry regenerated from
// the format's codes: a literal is the flag bit 0 and then its field, a
// length (the end marker is length 519) the flag bit 1, the length code and
// its extra bits.
TEST(CompressorSymbolCodes, BothModesFollowFromTheFormatCodes) {
    for (int32_t mode : {0, 1}) {
        auto area = NewCompressorArea();
        ASSERT_EQ(CompressWith(area.get(), {}, mode, 2048).result, tavo::Status::DONE);
        for (uint32_t b = 0; b < 256; b++) {
            const uint32_t size = mode == 0 ? 9 : 1 + tavo::AsciiCodeSizes[b];
            const uint32_t code = mode == 0 ? b << 1 : uint32_t{tavo::AsciiCodes[b]} << 1;
            EXPECT_EQ(area->symbolCodeSizes[b], size) << mode << " " << b;
            EXPECT_EQ(area->symbolCodes[b], code) << mode << " " << b;
        }
        for (uint32_t length = 2; length <= 519; length++) {
            uint32_t k = 15;
            while (tavo::LengthStarts[k] > length - 2) k--;
            const uint32_t size = 1 + tavo::LengthCodeSizes[k] + tavo::LengthExtraBits[k];
            const uint32_t code = 1 | (tavo::LengthCodes[k] << 1) |
                                  ((length - 2 - tavo::LengthStarts[k]) << (1 + tavo::LengthCodeSizes[k]));
            EXPECT_EQ(area->symbolCodeSizes[length + 254], size) << mode << " " << length;
            EXPECT_EQ(area->symbolCodes[length + 254], code) << mode << " " << length;
        }
    }
}

// A work area full of leftovers (of an earlier call, or of the extractor,
// which shares the memory) gives the stream of a fresh one: every field is
// set before it is read, and every window byte that is read past the input
// is cleared.
TEST(CompressorWorkArea, LeftoversDoNotShow) {
    // The last "ab" has two candidates of 2 bytes; a byte A5 left past the
    // input would make the farther one longer and change its distance.
    const std::vector<Bytes> inputs = {Bytes(4, 0), BytesOf("abcabc"), BytesOf("ab\xA5" "ab\x01" "ab"), Bytes(5000, 'a'),
                                       PseudoRandomBytes(4096, 2), PseudoRandomBytes(4097, 1),
                                       PseudoRandomBytes(9000, 3)};
    for (const Bytes &input : inputs) {
        for (int junk : {0x00, 0x61, 0xA5, 0xFF}) {
            for (int32_t dictionary : {1024, 2048, 4096}) {
                auto area = NewCompressorArea();
                std::memset(static_cast<void *>(area.get()), junk, sizeof *area);
                EXPECT_EQ(CompressWith(area.get(), input, 0, dictionary).stream,
                          CompressBytes(input, 0, dictionary).stream)
                    << input.size() << " bytes, junk " << junk << ", dictionary " << dictionary;
            }
        }
    }
}

// A second call on the same work area with other parameters keeps nothing
// of the first: header 00 06 and binary literal codes.
TEST(CompressorWorkArea, SecondCallKeepsNothingOfTheFirst) {
    auto area = NewCompressorArea();
    const Bytes text = BytesOf("the cat sat on the mat; the cat sat on the hat");
    Compressed first = CompressWith(area.get(), text, 1, 1024);
    ASSERT_EQ(first.result, tavo::Status::DONE);
    EXPECT_EQ(first.stream[0], 0x01);
    EXPECT_EQ(first.stream[1], 0x04);
    Compressed second = CompressWith(area.get(), BytesOf("abc"), 0, 4096);
    ASSERT_EQ(second.result, tavo::Status::DONE);
    EXPECT_EQ(second.stream, (Bytes{0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}));
    Compressed third = CompressWith(area.get(), text, 0, 4096);
    EXPECT_EQ(third.stream, CompressBytes(text, 0, 4096).stream);
    // And a refused call in between leaves the next one intact.
    int32_t badMode = 7, size = 4096;
    CallCounter counter;
    EXPECT_EQ(tavo::CompressWithCallbacks(CallCounter::Read, CallCounter::Write, area.get(), &counter, &badMode, &size,
                                          tavo::WorkAreaPast::UNKNOWN),
              tavo::Status::BAD_MODE);
    EXPECT_EQ(CompressWith(area.get(), text, 1, 1024).stream, first.stream);
}

// A reader that stores what it was asked for but claims more: the engine
// counts only what it asked for and never writes outside its window.
struct OverclaimingReader {
    Bytes data;
    size_t pos = 0;
    uint32_t extra;
    Sink sink;
    static uint32_t TAVO_CALL Read(void *buffer, int32_t *count, void *param) {
        auto *self = static_cast<OverclaimingReader *>(param);
        size_t n = std::min<size_t>(static_cast<size_t>(*count), self->data.size() - self->pos);
        std::memcpy(buffer, self->data.data() + self->pos, n);
        self->pos += n;
        return n == 0 ? 0 : static_cast<uint32_t>(*count) + self->extra;
    }
    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        Sink::Write(b, c, &static_cast<OverclaimingReader *>(p)->sink);
    }
};

TEST(CompressorReads, OverlongDeliveryCountsAsTheRequest) {
    for (uint32_t extra : {1u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu - 4096u}) {
        OverclaimingReader reader{PseudoRandomBytes(12288, 5), 0, extra, {}};
        auto area = NewCompressorArea();
        int32_t mode = 0, size = 4096;
        ASSERT_EQ(tavo::CompressWithCallbacks(OverclaimingReader::Read, OverclaimingReader::Write, area.get(), &reader,
                                              &mode, &size, tavo::WorkAreaPast::UNKNOWN),
                  tavo::Status::DONE);
        EXPECT_EQ(reader.sink.data, CompressBytes(reader.data).stream) << extra;
    }
}

}  // namespace
