// One stream extracted on several threads: for every stream, header, thread
// count, segment size and way of handing in the input, the output written
// and the result are byte for byte those of one thread, sound streams
// really go through the batches, and cut, damaged and foreign streams give
// the one-thread result and the bytes written before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tavo/file.h>
#include "api/file_reader_tuning.h"
#include "api/parallel_stream_extract.h"
#include "extractor/parallel/token_start_search.h"
#include "extractor/parallel/token_step.h"
#include "extractor/parallel/tracked_expansion.h"
#include "support/compressor_test_support.h"
#include "support/stream_builder.h"
#include "support/corpus_files.h"

namespace {

using namespace tavo_test;

struct Outcome {
    int32_t result;  // the first that is neither NEEDS_INPUT, NEEDS_ROOM nor MEMBER_END
    Bytes data;      // every byte written, on failure too
    uint64_t members;
    bool operator==(const Outcome &o) const {
        return result == o.result && data == o.data && members == o.members;
    }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    return out << "result " << o.result << ", " << o.data.size() << " bytes, " << o.members << " members";
}

struct Plan {
    uint32_t threads = 1;
    uint64_t segmentBits = 0;  // 0: chosen
    size_t inPiece = 0;        // 0: the whole file in one call
    size_t outPiece = 0;       // 0: room for 4 MiB at a time
};

struct ReaderFree {
    void operator()(tavo_file_reader *r) const { tavo_file_reader_free(r); }
};

// The reader over a whole file as a caller would drive it, with the end
// given with the last piece.
Outcome Read(const Bytes &file, const Plan &plan, tavo::ParallelStreamStats *stats = nullptr) {
    tavo_file_reader *raw = nullptr;
    EXPECT_EQ(tavo_file_reader_create(&raw, static_cast<int32_t>(plan.threads)), TAVO_OK);
    std::unique_ptr<tavo_file_reader, ReaderFree> reader(raw);
    // Small streams go to the batches too, so that small fixtures cover them.
    tavo::SetReaderBatchPlan(raw, plan.segmentBits, 1);
    Outcome o{TAVO_OK, {}, 0};
    // Room for all of most fixtures' data (and batches straight into it).
    const size_t outPiece = plan.outPiece ? plan.outPiece : size_t{4} << 20;
    Bytes out(outPiece);
    size_t fed = 0;
    tavo_in_buffer in{file.data(), 0, 0};
    for (;;) {
        if (in.pos == in.size && fed < file.size()) {
            const size_t piece = plan.inPiece ? std::min(plan.inPiece, file.size() - fed) : file.size() - fed;
            in = tavo_in_buffer{file.data() + fed, piece, 0};
            fed += piece;
        }
        tavo_out_buffer ob{out.data(), out.size(), 0};
        const int32_t r = tavo_file_read(raw, &ob, &in, fed == file.size() ? 1 : 0);
        o.data.insert(o.data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ob.pos));
        // As a caller that writes its output away and reuses the room: the
        // reader may not read it after the call.
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ob.pos), uint8_t{0xA5});
        if (r == TAVO_NEEDS_INPUT || r == TAVO_NEEDS_ROOM || r == TAVO_MEMBER_END) {
            if (r == TAVO_NEEDS_INPUT && fed == file.size() && in.pos == in.size) {
                o.result = r;  // with the end given the reader never waits for input
                break;
            }
            continue;
        }
        o.result = r;
        break;
    }
    tavo_file_reader_member(raw, nullptr, &o.members);
    if (stats) *stats = tavo::ReaderParallelStats(raw);
    return o;
}

Bytes FileOf(const Bytes &input, const Header &h, bool checksum = true) {
    tavo_file_options options;
    tavo_file_options_init(&options);
    options.literal_mode = h.mode;
    options.dictionary_size = h.dictionarySize;
    options.checksum = checksum ? 1 : 0;
    Bytes file(tavo_file_bound(input.size(), options.checksum));
    size_t size = 0;
    EXPECT_EQ(tavo_file_compress(file.data(), file.size(), &size, input.data(), input.size(), &options), TAVO_OK);
    file.resize(size);
    return file;
}

std::string Named(const Header &h) {
    return "mode " + std::to_string(h.mode) + " dictionary " + std::to_string(h.dictionarySize);
}

Bytes ReadCorpusFile(const std::string &name) {
    std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Expects every plan to give the one-thread outcome; a sound file of
// several segments must really have gone through the batches.
void ExpectSameAsOneThread(const Bytes &file, const std::vector<Plan> &plans, bool sound = true) {
    const Outcome expected = Read(file, Plan{});
    if (sound) {
        ASSERT_EQ(expected.result, TAVO_STREAM_END);
    }
    for (const Plan &plan : plans) {
        SCOPED_TRACE("threads " + std::to_string(plan.threads) + " segment bits " +
                     std::to_string(plan.segmentBits) + " in " + std::to_string(plan.inPiece) + " out " +
                     std::to_string(plan.outPiece));
        tavo::ParallelStreamStats stats{};
        EXPECT_EQ(Read(file, plan, &stats), expected);
        if (sound && plan.segmentBits != 0 && file.size() * 8 > 4 * plan.segmentBits) {
            EXPECT_GT(stats.segments, stats.batches);
        }
    }
}

// Every corpus file in every header, the whole file at once, on 2, 3 and 8
// threads, with the chosen segments and segments of a few thousand bits.
class ParallelExtractCorpus : public ::testing::TestWithParam<std::string> {};

// No corpus file stays out of step past the search's margin (see
// OutOfStepDistance), and a segment that ends at the first token start at
// or after its stop bit meets the next one's start: so no segment is
// decoded again.
TEST_P(ParallelExtractCorpus, EqualsOneThread) {
    const Bytes input = ReadCorpusFile(GetParam());
    const bool large = input.size() > 1000000;
    for (const Header &h : kHeaders) {
        SCOPED_TRACE(Named(h));
        const Bytes file = FileOf(input, h);
        if (large) {
            ExpectSameAsOneThread(file, {{8, 0, 0, 0}, {3, 200000, 0, 0}});
        } else {
            ExpectSameAsOneThread(file, {{2, 0, 0, 0}, {3, 5001, 0, 0}, {8, 32768, 0, 0}});
        }
        tavo::ParallelStreamStats stats{};
        Read(file, Plan{4, 20000, 0, 0}, &stats);
        EXPECT_EQ(stats.outOfStep, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelExtractCorpus, ::testing::ValuesIn(CorpusFiles()), [](const auto &p) {
    std::string name = p.param;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Inputs made to strain the joins and the markers.
struct Made {
    const char *name;
    Bytes (*make)();
};

Bytes RepeatedBlock() {
    // Every byte after the first 4000 is a copy of one 4000 back, so every
    // segment's markers are carried through the whole segment.
    const Bytes block = PseudoRandomBytes(4000, 7);
    Bytes input;
    for (int i = 0; i < 40; i++) input.insert(input.end(), block.begin(), block.end());
    return input;
}

Bytes ShortPeriod() {
    Bytes input;
    for (int i = 0; i < 200000; i++) input.push_back(static_cast<uint8_t>("abcab"[i % 5]));
    return input;
}

Bytes LiteralRuns() {
    // Long stretches of incompressible bytes (literals only), between text.
    Bytes input;
    for (int i = 0; i < 6; i++) {
        const Bytes noise = PseudoRandomBytes(30000, 100 + i);
        input.insert(input.end(), noise.begin(), noise.end());
        const std::string text = "the quick brown fox jumps over the lazy dog; ";
        for (int j = 0; j < 200; j++) input.insert(input.end(), text.begin(), text.end());
    }
    return input;
}

Bytes ZerosAndNoise() {
    Bytes input(150000, 0);
    const Bytes noise = PseudoRandomBytes(50000, 3);
    std::copy(noise.begin(), noise.end(), input.begin() + 50000);
    return input;
}

void PrintTo(const Made &made, std::ostream *os) { *os << made.name; }

const Made kMade[] = {{"RepeatedBlock", RepeatedBlock}, {"ShortPeriod", ShortPeriod},
                      {"LiteralRuns", LiteralRuns}, {"ZerosAndNoise", ZerosAndNoise}};

class ParallelExtractMade : public ::testing::TestWithParam<Made> {};

// Segment sizes around a block of output (4096 bytes), the window (8192),
// the search's margin (32768 bits), and of a few bits (a binary literal
// takes 9) on a slice; the highly compressible inputs fill their buffers
// with the chosen sizes.
TEST_P(ParallelExtractMade, EqualsOneThread) {
    const Bytes input = GetParam().make();
    const Bytes slice(input.begin(), input.begin() + 16000);
    for (const Header &h : kHeaders) {
        SCOPED_TRACE(Named(h));
        std::vector<Plan> plans;
        for (uint64_t bits : {8192ull, 32767ull, 32768ull, 32769ull, 65536ull, 0ull})
            plans.push_back(Plan{bits == 8192 ? 8u : bits == 0 ? 3u : 2u, bits, 0, 0});
        ExpectSameAsOneThread(FileOf(input, h), plans);
        ExpectSameAsOneThread(FileOf(slice, h),
                              {{3, 9, 0, 0}, {2, 64, 0, 0}, {8, 1000, 0, 0}, {2, 4095, 0, 0}, {3, 4097, 0, 0}});
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParallelExtractMade, ::testing::ValuesIn(kMade),
                         [](const auto &p) { return std::string(p.param.name); });

// The reader fed in small and large pieces, odd ones among them, with room
// for a little output at a time or all of it, over several members, a
// member without a trailer and trailing data.
TEST(ParallelExtractPieces, EqualsOneThread) {
    const Bytes a = LiteralRuns();
    const Bytes b(a.begin() + 5000, a.begin() + 90000);
    for (const Header &h : {kHeaders[2], kHeaders[3]}) {
        SCOPED_TRACE(Named(h));
        Bytes file = FileOf(a, h);
        const Bytes second = FileOf(b, h, false);
        const Bytes third = FileOf(Bytes(70000, 'x'), h);
        file.insert(file.end(), second.begin(), second.end());
        file.insert(file.end(), third.begin(), third.end());
        std::vector<Plan> plans;
        for (size_t inPiece : {size_t{1}, size_t{7}, size_t{1000}, size_t{65536}, size_t{0}})
            for (size_t outPiece : {size_t{1}, size_t{4095}, size_t{0}})
                if (inPiece * outPiece != 1 || inPiece == 0) plans.push_back(Plan{3, 20000, inPiece, outPiece});
        plans.push_back(Plan{8, 0, 4096, 100000});
        ExpectSameAsOneThread(file, plans);
        Bytes trailing = file;
        for (uint8_t extra : {uint8_t{0}, uint8_t{0}, uint8_t{'?'}, uint8_t{0}}) trailing.push_back(extra);
        ExpectSameAsOneThread(trailing, {{3, 20000, 0, 0}, {2, 20000, 999, 3000}}, false);
    }
}

// A file cut anywhere, or with a bit flipped anywhere, gives the one
// thread's result and the bytes written before it.
TEST(ParallelExtractDamaged, EqualsOneThread) {
    const Bytes runs = LiteralRuns();
    const Bytes input(runs.begin(), runs.begin() + 120000);
    for (const Header &h : {kHeaders[2], kHeaders[4]}) {
        SCOPED_TRACE(Named(h));
        for (bool checksum : {true, false}) {
            const Bytes file = FileOf(input, h, checksum);
            const std::vector<Plan> plans = {{3, 9001, 0, 0}, {2, 40000, 4000, 0}, {8, 0, 0, 0}};
            for (size_t k = 1; k <= 24; k++) {
                const size_t cut = file.size() * k / 25;
                SCOPED_TRACE("cut at " + std::to_string(cut));
                ExpectSameAsOneThread(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), plans,
                                      false);
            }
            for (size_t back = 1; back <= 24; back++) {
                SCOPED_TRACE("cut " + std::to_string(back) + " before the end");
                ExpectSameAsOneThread(Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(back)), plans,
                                      false);
            }
            for (size_t k = 0; k < 30; k++) {
                Bytes damaged = file;
                const size_t bit = 16 + (damaged.size() * 8 - 16) * k / 30 + k % 8;
                damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                SCOPED_TRACE("bit " + std::to_string(bit) + " flipped");
                ExpectSameAsOneThread(damaged, plans, false);
            }
        }
    }
}

// A small stream cut at every byte of its last stretch and decoded in
// segments of a few bits, so that segments before the last one meet the
// cut: a token counts only once the 8 bits after it are in, near the end
// of the input too, where one 8-byte load would hold more tokens than
// that allows.
TEST(ParallelExtractDamaged, CutInsideTheLastLoad) {
    const Bytes runs = LiteralRuns();
    for (const Header &h : {kHeaders[2], kHeaders[5]}) {
        SCOPED_TRACE(Named(h));
        const Bytes file = FileOf(Bytes(runs.begin() + 29000, runs.begin() + 31500), h, false);
        for (size_t back = 1; back <= 40; back++) {
            SCOPED_TRACE("cut " + std::to_string(back) + " before the end");
            ExpectSameAsOneThread(Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(back)),
                                  {{8, 97, 0, 0}, {3, 400, 0, 0}, {2, 703, 0, 0}}, false);
        }
    }
}

// Streams the compressor never writes.  Binary literals of zero are 9 zero
// bits, so a start found inside a run decodes zero literals out of step
// until the run ends: a run longer than the search's margin makes segments
// miss their join, which costs speed, never bytes.  What looks like an end
// marker to a search out of step, and copies from before the stream's
// start (zeros), are tokens like any other.
TEST(ParallelExtractOutOfStep, EqualsOneThread) {
    for (uint32_t run : {100u, 5000u, 40000u}) {
        SCOPED_TRACE("run " + std::to_string(run));
        StreamBuilder b(0, 6);
        b.Match(300, 4096).Match(40, 4000);
        const Bytes text = PseudoRandomBytes(20000, 9);
        for (int part = 0; part < 3; part++) {
            for (uint32_t i = 0; i < run; i++) b.Literal(0);
            for (size_t i = 0; i < text.size(); i++) {
                // The end marker's bits (a 1, seven 0s, eight 1s) from the
                // second bit of a literal on: the 1 of 0x02, its six 0s and
                // the next literal's flag, then 0xFF.
                if (i % 500 == 0) b.Literal(0x02).Literal(0xFF);
                // A 2-byte match reaches 256 bytes back at most.
                const uint32_t length = static_cast<uint32_t>(2 + i % 30);
                if (i % 7 == 3)
                    b.Match(length, static_cast<uint32_t>(1 + (i * 37) % (length == 2 ? 256 : 4096)));
                else
                    b.Literal(text[i]);
            }
        }
        const Bytes stream = b.End().Bytes();
        ExpectSameAsOneThread(stream, {{4, 64, 0, 0}, {2, 4096, 0, 0}, {3, 100000, 0, 0}});
        // Segments that miss their join in the middle of a batch are
        // decoded again from the true end before them, with the bytes
        // before them known, and the batch goes on; on 2 threads the
        // output has room for any batch, so segments are resolved while
        // others decode, on 4 they are resolved after the batch.
        if (run > 4096 * 8) {
            for (uint32_t threads : {2u, 4u}) {
                tavo::ParallelStreamStats stats{};
                EXPECT_EQ(Read(stream, Plan{threads, 16384, 0, 0}, &stats), Read(stream, Plan{}));
                EXPECT_GT(stats.outOfStep, 0u);
                EXPECT_GT(stats.segments, stats.batches + stats.outOfStep);
            }
        }
    }
}

// Matches chained across many segment starts: every segment's output is a
// copy of a copy of bytes from segments before it.
TEST(ParallelExtractChains, MarkersThroughWholeSegments) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        StreamBuilder b(mode, 6);
        const Bytes seed = PseudoRandomBytes(4096, 21);
        b.Literals(seed);
        for (int i = 0; i < 3000; i++)
            b.Match(static_cast<uint32_t>(100 + i % 400), 4096 - static_cast<uint32_t>(i % 3));
        const Bytes stream = b.End().Bytes();
        SCOPED_TRACE("mode " + std::to_string(mode));
        ExpectSameAsOneThread(stream, {{2, 700, 0, 0}, {8, 3000, 0, 0}, {3, 50000, 0, 0}});
    }
}

// A one-thread stream of input without its header, and its tokens' first
// bits, the end marker's the last (4096-byte dictionaries only).
Bytes BodyOf(const Bytes &input, const Header &h) {
    Bytes stream(tavo_compress_bound(input.size()));
    size_t size = 0;
    EXPECT_EQ(tavo_compress(stream.data(), stream.size(), &size, input.data(), input.size(), h.mode,
                            h.dictionarySize, 1),
              TAVO_OK);
    return Bytes(stream.begin() + 2, stream.begin() + static_cast<std::ptrdiff_t>(size));
}

std::vector<uint64_t> TokenStarts(const Bytes &body, const Header &h) {
    std::vector<uint64_t> starts;
    for (uint64_t bit = 0;;) {
        starts.push_back(bit);
        const tavo::TokenStep t = h.mode == 0 ? tavo::StepToken<0>(body.data(), body.size(), 6, bit)
                                              : tavo::StepToken<1>(body.data(), body.size(), 6, bit);
        if (t.isEnd) break;
        bit += t.bits;
    }
    return starts;
}

// How far a start found from a wrong bit stays out of step, at worst, over
// the corpus in both literal modes: from a bit every 997 of each stream the
// tokens are stepped over until one starts on a true token's first bit.
// Reported for the notes, and held inside the search's margin, on which the
// threads' speed relies.
TEST(ParallelExtractCorpusSync, OutOfStepDistance) {
    uint64_t mostBits = 0, mostTokens = 0, starts = 0;
    for (const std::string &name : CorpusFiles()) {
        const Bytes input = ReadCorpusFile(name);
        for (const Header &h : {kHeaders[2], kHeaders[5]}) {
            const Bytes stream = BodyOf(input, h);
            const uint8_t *body = stream.data();
            const size_t bodySize = stream.size();
            std::vector<bool> isStart(bodySize * 8 + 1, false);
            for (const uint64_t bit : TokenStarts(stream, h)) isStart[bit] = true;
            for (uint64_t from = 1; from + 64 < bodySize * 8; from += 997) {
                uint64_t bit = from, tokens = 0;
                while (bit < bodySize * 8 && !isStart[bit]) {
                    bit += (h.mode == 0 ? tavo::StepToken<0>(body, bodySize, 6, bit)
                                        : tavo::StepToken<1>(body, bodySize, 6, bit))
                               .bits;
                    tokens++;
                }
                mostBits = std::max(mostBits, bit - from);
                mostTokens = std::max(mostTokens, tokens);
                starts++;
            }
        }
    }
    std::printf("out of step at worst: %llu bits, %llu tokens, over %llu wrong starts\n",
                static_cast<unsigned long long>(mostBits), static_cast<unsigned long long>(mostTokens),
                static_cast<unsigned long long>(starts));
    RecordProperty("most_out_of_step_bits", std::to_string(mostBits));
    RecordProperty("most_out_of_step_tokens", std::to_string(mostTokens));
    EXPECT_LT(mostBits, tavo::START_SEARCH_MARGIN_BITS);
}

// The room a caller gives for batches straight into its output: none on
// one thread, a batch of the threads' segments on more, and the reader
// reads the same at that room and one byte short of it (a batch resolved
// into the output and one through the reader's memory).
TEST(ParallelExtractRoom, IsABatchAndEitherSideReadsTheSame) {
    EXPECT_EQ(tavo_file_reader_room(nullptr), 0u);
    for (const int32_t threads : {1, 2, 5, 64}) {
        tavo_file_reader *raw = nullptr;
        ASSERT_EQ(tavo_file_reader_create(&raw, threads), TAVO_OK);
        std::unique_ptr<tavo_file_reader, ReaderFree> reader(raw);
        const size_t perThread = size_t{3} * tavo::SEGMENT_ENTRIES;
        const size_t expected = threads == 1 ? 0 : std::min(threads * perThread, size_t{64} * tavo::SEGMENT_ENTRIES);
        EXPECT_EQ(tavo_file_reader_room(raw), expected) << threads << " threads";
    }
    const Bytes file = FileOf(ReadCorpusFile("calgary/book1"), kHeaders[0]);
    tavo_file_reader *raw = nullptr;
    ASSERT_EQ(tavo_file_reader_create(&raw, 2), TAVO_OK);
    const size_t room = tavo_file_reader_room(raw);
    tavo_file_reader_free(raw);
    ExpectSameAsOneThread(file, {{2, 20000, 0, room}, {2, 20000, 0, room - 1}});
}

// A decode from a token start ends at the first token start at or after
// its stop bit, whatever tokens lie around that bit: a stop at a token
// start, one bit before and one after, in both literal modes (binary
// literal groups end on it as often as matches do).
TEST(TrackedDecode, EndsAtTheFirstTokenStartFromItsStopBit) {
    const Bytes input = LiteralRuns();
    for (const Header &h : {kHeaders[2], kHeaders[5]}) {
        SCOPED_TRACE(Named(h));
        const Bytes stream = BodyOf(input, h);
        const uint8_t *body = stream.data();
        const size_t bodySize = stream.size();
        const std::vector<uint64_t> starts = TokenStarts(stream, h);
        constexpr uint32_t capacity = 1 << 16;
        std::vector<uint16_t> entries(tavo::TRACKED_HISTORY_SIZE + capacity + tavo::TRACKED_SPARE, 0);
        uint32_t wrong = 0;
        for (size_t k = 8; k + 1 < starts.size(); k++) {
            for (const uint64_t stop : {starts[k] - 1, starts[k], starts[k] + 1}) {
                tavo::TrackedDecode d{};
                d.stream = body;
                d.size = bodySize;
                d.literalMode = h.mode;
                d.dictionaryBits = 6;
                d.startBit = starts[k - 8];
                d.stopBit = stop;
                d.entries = entries.data();
                d.capacity = capacity;
                tavo::RunTrackedDecode(&d);
                const uint64_t expected = *std::lower_bound(starts.begin(), starts.end(), stop);
                if (d.stop != tavo::TrackedStop::REACHED_STOP || d.endBit != expected) {
                    if (wrong++ < 3)
                        ADD_FAILURE() << "from " << d.startBit << " stop " << stop << ": ended at " << d.endBit
                                      << ", the first token start is " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// tavo_file_extract on threads: the bytes and result of one thread, with
// room for exactly the data, one byte short, and a cut file.
TEST(ParallelFileExtract, EqualsOneThread) {
    const Bytes input = ReadCorpusFile("calgary/book1");
    const Bytes file = FileOf(input, kHeaders[5]);
    for (const size_t room : {input.size(), input.size() - 1}) {
        for (const size_t cut : {file.size(), file.size() - 30, file.size() / 2}) {
            Bytes one(room), many(room);
            size_t oneSize = 0, manySize = 0;
            const int32_t r1 = tavo_file_extract(one.data(), room, &oneSize, file.data(), cut, 1);
            for (int32_t threads : {2, 3, 8, 0}) {
                SCOPED_TRACE("room " + std::to_string(room) + " cut " + std::to_string(cut) + " threads " +
                             std::to_string(threads));
                std::fill(many.begin(), many.end(), 0);
                EXPECT_EQ(tavo_file_extract(many.data(), room, &manySize, file.data(), cut, threads), r1);
                EXPECT_EQ(manySize, oneSize);
                EXPECT_TRUE(std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(oneSize), many.begin()));
            }
        }
    }
}

}  // namespace
