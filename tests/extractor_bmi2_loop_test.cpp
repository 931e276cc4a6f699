// The binary fast loop has a second copy built for BMI2, chosen at run
// time by the processor.  Both copies must leave the engine in the same
// place after every call: the same result, the same bytes taken, the same
// output, on whole streams, cut streams and arbitrary bits alike.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extractor/extractor_engine.h"
#include "extractor/fast_expansion.h"
#include "support/compressor_test_support.h"
#include "support/stream_builder.h"

namespace {

using tavo_test::Bytes;

// What one engine call gave.
struct Step {
    tavo::Status status;
    uint32_t taken;
    Bytes output;
    bool operator==(const Step &o) const { return status == o.status && taken == o.taken && output == o.output; }
};

// The engine fed in pieces of the given sizes (the last one repeats) and
// emptied after every call, as the push interface does, with the chosen
// copy of the loop.
std::vector<Step> Expand(const Bytes &stream, bool bmi2, const std::vector<uint32_t> &pieces) {
    auto work = std::make_unique<tavo::ExtractorWorkArea>();
    tavo::BeginExtraction(work.get());
    work->fastLoopBmi2 = bmi2;
    std::vector<Step> steps;
    size_t pos = 0, next = 0;
    size_t end = std::min<size_t>(stream.size(), pieces[0]);
    for (;;) {
        uint32_t taken = 0;
        const tavo::Status status =
            tavo::AdvanceExtraction(work.get(), stream.data() + pos, static_cast<uint32_t>(end - pos), &taken);
        pos += taken;
        const uint8_t *out = tavo::ExtractionOutput(work.get());
        const uint32_t size = tavo::ExtractionOutputSize(work.get());
        steps.push_back({status, taken, Bytes(out, out + size)});
        tavo::TakeExtractionOutput(work.get(), size);
        if (status == tavo::Status::NEEDS_INPUT) {
            if (pos == stream.size()) break;
            next = std::min(next + 1, pieces.size() - 1);
            end = std::min<size_t>(stream.size(), pos + pieces[next]);
        } else if (status != tavo::Status::OUTPUT_READY) {
            break;
        }
    }
    return steps;
}

void ExpectSameSteps(const Bytes &stream, const std::vector<uint32_t> &pieces) {
    const std::vector<Step> plain = Expand(stream, false, pieces);
    const std::vector<Step> bmi2 = Expand(stream, true, pieces);
    ASSERT_EQ(plain.size(), bmi2.size());
    for (size_t i = 0; i < plain.size(); i++) ASSERT_TRUE(plain[i] == bmi2[i]) << "call " << i;
}

Bytes Prefix(const Bytes &a, size_t size) { return Bytes(a.begin(), a.begin() + long(size)); }

Bytes CorpusFile(const std::string &name) {
    std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ExtractorBmi2Loop : public testing::Test {
protected:
    void SetUp() override {
        if (!tavo::FastLoopCanUseBmi2()) GTEST_SKIP() << "no BMI2 loop in this build or on this processor";
    }
};

// Files of every kind: text, a spreadsheet, object code, a picture, bytes
// with few matches; each in both modes and with every dictionary, whole
// and in pieces that make the loop stop near the end of each one.
TEST_F(ExtractorBmi2Loop, CorpusFilesInPieces) {
    const char *files[] = {"canterbury/alice29.txt", "canterbury/kennedy.xls", "calgary/obj2", "calgary/pic",
                           "artificial/random.txt"};
    for (const char *name : files) {
        const Bytes input = CorpusFile(name);
        ASSERT_FALSE(input.empty()) << name;
        for (int32_t mode = 0; mode <= 1; mode++) {
            for (int32_t dictionary : {1024, 2048, 4096}) {
                SCOPED_TRACE(testing::Message() << name << ", mode " << mode << ", dictionary " << dictionary);
                const tavo_test::Compressed c = tavo_test::CompressBytes(input, mode, dictionary);
                ASSERT_EQ(c.result, tavo::Status::DONE);
                const std::vector<Step> steps = Expand(c.stream, true, {1u << 30});
                Bytes all;
                for (const Step &s : steps) all.insert(all.end(), s.output.begin(), s.output.end());
                EXPECT_TRUE(all == input) << "expansion differs from the input";
                for (const std::vector<uint32_t> &pieces :
                     std::vector<std::vector<uint32_t>>{{1u << 30}, {2048}, {9, 17}, {100, 7, 8, 9, 4095}})
                    ExpectSameSteps(c.stream, pieces);
            }
        }
    }
}

// A stream cut after every byte: each cut ends inside a different token,
// and the loop must stop and give back the same bytes either way.
TEST_F(ExtractorBmi2Loop, StreamCutAtEveryOffset) {
    std::mt19937 random(3);
    for (uint8_t code = 4; code <= 6; code++) {
        tavo_test::StreamBuilder builder(0, code);
        uint32_t produced = 0;
        for (int token = 0; token < 400; token++) {
            if (produced < 2 || random() % 3 == 0) {
                builder.Literal(uint8_t(random()));
                produced++;
            } else {
                const uint32_t length = 2 + uint32_t(random() % (random() % 4 == 0 ? 517 : 12));
                const uint32_t reach = length == 2 ? 256 : 64u << code;
                builder.Match(length, 1 + uint32_t(random() % std::min(reach, produced)));
                produced += length;
            }
        }
        const Bytes stream = builder.End().Bytes();
        for (size_t cut = 0; cut <= stream.size(); cut++) {
            SCOPED_TRACE(testing::Message() << "dictionary code " << int(code) << ", cut at " << cut);
            ExpectSameSteps(Prefix(stream, cut), {1u << 30});
        }
    }
}

// Arbitrary bits after a binary header: long codes, the end marker
// anywhere, distances before the stream's first byte.
TEST_F(ExtractorBmi2Loop, RandomBitsAfterEveryHeader) {
    std::mt19937 random(9);
    for (int round = 0; round < 60; round++) {
        Bytes stream = {0, uint8_t(4 + round % 3)};
        const size_t size = 5 + random() % 20000;
        for (size_t i = 0; i < size; i++) stream.push_back(uint8_t(random()));
        ExpectSameSteps(stream, {1u << 30});
        ExpectSameSteps(stream, {uint32_t(5 + random() % 40), uint32_t(1 + random() % 300)});
    }
}

}  // namespace
