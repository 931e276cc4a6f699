// The bit writer: field packing across byte borders, and the sizes of the
// pieces the stream reaches the caller in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressor/token_writer.h"
#include "support/compressor_test_support.h"

namespace {

using namespace tavo_test;

// A work area with the buffer as a stream starts it: two header bytes.
class BitWriter : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewCompressorArea();
        area->outputBlock[0] = 0x00;
        area->outputBlock[1] = 0x06;
        area->outputCount = 2;
        area->outputBitCount = 0;
    }
    // Appends a field and hands a completed piece over, as the block
    // driver and its driver do after each token.
    void Put(uint32_t bitCount, uint32_t value) {
        tavo::PutBits(area.get(), bitCount, value);
        if (tavo::OutputPieceComplete(area.get())) {
            int32_t count = 2048;
            Sink::Write(area->outputBlock, &count, &sink);
            tavo::DropOutputPiece(area.get());
        }
    }
    // Everything written so far, handed over or waiting, with the byte
    // being filled.
    Bytes Stream() const {
        Bytes all = sink.data;
        uint32_t n = area->outputCount + (area->outputBitCount ? 1 : 0);
        all.insert(all.end(), area->outputBlock, area->outputBlock + n);
        return all;
    }
    std::unique_ptr<tavo::CompressorWorkArea> area;
    Sink sink;
};

TEST_F(BitWriter, NineBitsWithSevenUsedSpillOneThenEight) {
    Put(7, 0x55);
    Put(9, 0x1C3);  // binary literal 0xE1: flag 0, then 8 bits
    EXPECT_EQ(area->outputCount, 4u);
    EXPECT_EQ(area->outputBitCount, 0u);
    EXPECT_EQ(area->outputBlock[2], 0x55 | (1 << 7));
    EXPECT_EQ(area->outputBlock[3], 0xE1);
}

TEST_F(BitWriter, SixteenBitsWithThreeUsedEndThreeUsedTwoBytesOn) {
    Put(3, 0x5);
    Put(16, 0xFE01);  // match of 518 bytes
    EXPECT_EQ(area->outputCount, 4u);
    EXPECT_EQ(area->outputBitCount, 3u);
    EXPECT_EQ(Stream(), (Bytes{0x00, 0x06, 0x0D, 0xF0, 0x07}));
}

// Against a plain bit-by-bit writer on fields of every size at every bit
// position, across several piece borders.
TEST_F(BitWriter, EqualsAppendingBitByBit) {
    std::vector<uint8_t> expected = {0x00, 0x06};
    uint64_t bitCount = 16;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; i++) {
        x = x * 1103515245u + 12345u;
        // Up to 30 bits: the longest token's joined fields.
        const uint32_t n = 1 + (x >> 16) % 30;
        const uint32_t v = (x >> 1) & ((1u << n) - 1);
        Put(n, v);
        for (uint32_t b = 0; b < n; b++, bitCount++) {
            if (bitCount % 8 == 0) expected.push_back(0);
            if ((v >> b) & 1) expected.back() = static_cast<uint8_t>(expected.back() | (1u << (bitCount % 8)));
        }
        ASSERT_LT(area->outputCount, 2048u);
    }
    EXPECT_EQ(Stream(), expected);
    for (int32_t w : sink.writes) EXPECT_EQ(w, 2048);
    EXPECT_EQ(sink.writes.size(), (expected.size() - 1) / 2048);
}

struct WriteSizes {
    const char *name;
    size_t size;
    uint32_t seed;
    std::vector<int32_t> writes;
};

// ctest lists a parameter by what this prints.
void PrintTo(const WriteSizes &p, std::ostream *os) { *os << p.name; }

class CompressorWriteSizes : public ::testing::TestWithParam<WriteSizes> {};

TEST_P(CompressorWriteSizes, ArePiecesOf2048AndOneLast) {
    const WriteSizes &c = GetParam();
    Compressed out = CompressBytes(PseudoRandomBytes(c.size, c.seed));
    ASSERT_EQ(out.result, tavo::Status::DONE);
    EXPECT_EQ(out.writes, c.writes);
    TokenList list = ReadTokens(out.stream);
    EXPECT_TRUE(list.complete);
    EXPECT_TRUE(list.paddingZero);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, CompressorWriteSizes,
    ::testing::Values(WriteSizes{"Random4097", 4097, 1, {2048, 2048, 505}},
                      // The end marker completes the piece: it goes out
                      // as a whole piece and the last call carries 0.
                      WriteSizes{"EndMarkerCompletesAPiece", 1820, 14, {2048, 0}},
                      // 2047 complete bytes and a partial one: one call of 2048.
                      WriteSizes{"EndMarkerLeavesAPartialByte", 1822, 1, {2048}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(CompressorWriteSizes, EndMarkerAtPieceEndIsTheLastTwoBytes) {
    Compressed out = CompressBytes(PseudoRandomBytes(1820, 14));
    ASSERT_EQ(out.stream.size(), 2048u);
    EXPECT_EQ(out.stream[2046], 0x01);
    EXPECT_EQ(out.stream[2047], 0xFF);
}

}  // namespace
