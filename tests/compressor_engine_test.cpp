// The compressor on the worked examples: exact streams, tokens, read
// requests.  Every input is compressed on a fresh work area and must also
// expand back to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/compressor_test_support.h"
#include "support/stream_builder.h"
#include "extractor/callback_extract_driver.h"

namespace {

using namespace tavo_test;

Bytes Run(size_t count, uint8_t byte) { return Bytes(count, byte); }

Bytes Expand(const Bytes &stream) {
    auto area = std::make_unique<tavo::ExtractorWorkArea>();
    Pipe pipe(stream);
    const tavo::Status result = tavo::ExtractWithCallbacks(Pipe::Read, Pipe::Write, area.get(), &pipe);
    EXPECT_EQ(result, tavo::Status::DONE);
    return pipe.sink.data;
}

// ---- Whole streams, byte for byte --------------------------------------

struct GoldenStream {
    const char *name;
    Bytes input;
    int32_t mode;
    int32_t dictionarySize;
    Bytes stream;
};

// ctest lists a parameter by what this prints.
void PrintTo(const GoldenStream &p, std::ostream *os) { *os << p.name; }

std::vector<GoldenStream> GoldenStreams() {
    const Bytes abc = BytesOf("abc");
    return {
        {"EmptyBinary1024", {}, 0, 1024, {0x00, 0x04, 0x01, 0xFF}},
        {"EmptyBinary2048", {}, 0, 2048, {0x00, 0x05, 0x01, 0xFF}},
        {"EmptyBinary4096", {}, 0, 4096, {0x00, 0x06, 0x01, 0xFF}},
        {"EmptyAscii1024", {}, 1, 1024, {0x01, 0x04, 0x01, 0xFF}},
        {"EmptyAscii2048", {}, 1, 2048, {0x01, 0x05, 0x01, 0xFF}},
        {"EmptyAscii4096", {}, 1, 4096, {0x01, 0x06, 0x01, 0xFF}},
        {"AbcBinary4096", abc, 0, 4096, {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}},
        {"AbcBinary1024", abc, 0, 1024, {0x00, 0x04, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}},
        {"AbcAscii4096", abc, 1, 4096, {0x01, 0x06, 0x0E, 0x93, 0x11, 0xF0, 0x0F}},
        {"AbcAbc", BytesOf("abcabc"), 0, 4096, {0x00, 0x06, 0xC2, 0x88, 0x19, 0xFB, 0x42, 0xC0, 0x3F}},
        {"TwentyABinary4096", Run(20, 'a'), 0, 4096, {0x00, 0x06, 0xC2, 0x84, 0x45, 0x3A, 0x08, 0xF8, 0x07}},
        {"TwentyABinary1024", Run(20, 'a'), 0, 1024, {0x00, 0x04, 0xC2, 0x84, 0x45, 0x3A, 0x02, 0xFE, 0x01}},
        {"TwentyAAscii4096", Run(20, 'a'), 1, 4096, {0x01, 0x06, 0x8E, 0x13, 0xE9, 0x20, 0xE0, 0x1F}},
        {"SixHundredA", Run(600, 'a'), 0, 4096,
         {0x00, 0x06, 0xC2, 0x84, 0x05, 0xF0, 0x1F, 0x04, 0x95, 0x83, 0x80, 0x7F}},
        {"Abababab", BytesOf("abababab"), 0, 4096, {0x00, 0x06, 0xC2, 0x88, 0xD5, 0x83, 0x80, 0x7F}},
        // The match at the third byte runs on into the zeros after the
        // input, is cut to 2 and written without look-ahead.
        {"FourZeros", Run(4, 0), 0, 4096, {0x00, 0x06, 0x00, 0x00, 0xEC, 0x05, 0xFC, 0x03}},
    };
}

class CompressorGoldenStream : public ::testing::TestWithParam<GoldenStream> {};

TEST_P(CompressorGoldenStream, IsExact) {
    const GoldenStream &c = GetParam();
    Compressed out = CompressBytes(c.input, c.mode, c.dictionarySize);
    ASSERT_EQ(out.result, tavo::Status::DONE);
    EXPECT_EQ(out.stream, c.stream) << ::testing::PrintToString(ReadTokens(out.stream).tokens);
    // Short streams arrive in one write.
    EXPECT_EQ(out.writes, std::vector<int32_t>{static_cast<int32_t>(c.stream.size())});
    if (!c.input.empty()) {
        EXPECT_EQ(Expand(out.stream), c.input);
    }
}

INSTANTIATE_TEST_SUITE_P(Worked, CompressorGoldenStream, ::testing::ValuesIn(GoldenStreams()),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Tokens --------------------------------------------------------------

struct TokenCase {
    const char *name;
    Bytes input;
    std::vector<Token> tokens;
    int32_t dictionarySize = 4096;
    int32_t mode = 0;
};

// ctest lists a parameter by what this prints.
void PrintTo(const TokenCase &p, std::ostream *os) { *os << p.name; }

std::vector<Token> FiveThousandATokens() {
    std::vector<Token> t = {Lit('a'), Lit('a')};
    // The first block codes 3580 positions with distances growing by 516;
    // the second block's index reaches back only 3580 bytes, later searches
    // reach D - 1; the last match is cut at the end of the input.
    for (uint32_t d : {2u, 518u, 1034u, 1550u, 2066u, 2582u, 3098u, 3580u, 4095u}) t.push_back(M(516, d));
    t.push_back(M(354, 4095));
    return t;
}

// The same run with the smaller dictionaries: once a search reaches back a
// whole dictionary, every match lies D - 1 back; the second block's index
// starts D before its first position, one byte beyond reach.  The last
// match finds 516 bytes in what the first block left after the input and
// is cut to 354.
std::vector<Token> FiveThousandATokens(uint32_t dictionarySize) {
    std::vector<Token> t = {Lit('a'), Lit('a')};
    for (uint32_t p = 2; p + 516 <= 5000; p += 516) t.push_back(M(516, std::min(p, dictionarySize - 1)));
    t.push_back(M(354, dictionarySize - 1));
    return t;
}

Bytes FinalLookAheadInput() {
    InputBuilder b;
    return b.Text("QRS").Raw({0, 0, 0, 0, 0}).Text("xxPQRSkyyPQRS").Build();
}

// Derived by hand: the zeros at 3 and 4 have no candidate behind them; 000
// at 5 is 3 bytes at distance 2 (its look-ahead finds 2); QRS at 11 goes 11
// back to the start (the look-ahead RS finds 2).
std::vector<Token> FinalLookAheadTokens() {
    return Join({Lits(BytesOf("QRS")), Lits({0, 0}), {M(3, 2)}, Lits(BytesOf("xxP")), {M(3, 11)}, Lits(BytesOf("kyyP")),
                 {M(3, 18)}});
}

std::vector<TokenCase> TokenCases() {
    std::vector<TokenCase> cases;
    cases.push_back({"FiveThousandA", Run(5000, 'a'), FiveThousandATokens()});
    cases.push_back({"FiveThousandA", Run(5000, 'a'), FiveThousandATokens(1024), 1024});
    cases.push_back({"FiveThousandA", Run(5000, 'a'), FiveThousandATokens(2048), 2048});
    cases.push_back({"SixHundredA", Run(600, 'a'), {Lit('a'), Lit('a'), M(516, 2), M(82, 2)}});
    cases.push_back({"TwentyA", Run(20, 'a'), {Lit('a'), Lit('a'), M(18, 2)}});
    cases.push_back({"Abababab", BytesOf("abababab"), {Lit('a'), Lit('b'), M(6, 2)}});
    cases.push_back({"AbcAbc", BytesOf("abcabc"), {Lit('a'), Lit('b'), Lit('c'), M(3, 3)}});

    {  // A 2-byte match reaches 256 bytes back...
        InputBuilder b;
        Bytes in = b.Text("ab").Filler(254).Text("ab").Build();
        cases.push_back({"TwoByteMatchAt256", in, Join({Lits(Slice(in, 0, 256)), {M(2, 256)}})});
    }
    {  // ...and no farther.
        InputBuilder b;
        Bytes in = b.Text("ab").Filler(255).Text("ab").Build();
        cases.push_back({"TwoByteMatchAt257IsLiterals", in, Lits(in)});
    }
    {  // In the final block a match cut at the input's end to 2 bytes lies
       // beyond a 2-byte match's reach: a literal.  At the second "ab" the
       // zeros past the input make "ab" 00 a 3-byte match 303 back.
        InputBuilder b;
        Bytes in = b.Text("ab").Raw({0x00}).Filler(300).Text("ab").Build();
        cases.push_back({"CutToTwoFarBackIsALiteral", in, Lits(in)});
    }
    {  // The next position's match is longer by 2 or more: it wins.
        InputBuilder b;
        Bytes in = b.Text("abc").Filler(5).Text("bcdefgh").Filler(5).Text("abcdefgh").Build();
        cases.push_back({"LookAheadLongerByTwo", in,
                         Join({Lits(Slice(in, 0, 8)), {M(2, 7)}, Lits(Slice(in, 10, 10)), {Lit('a'), M(7, 13)}})});
    }
    {  // Longer by exactly 1 and the current match within 129 bytes: it stays.
        InputBuilder b;
        Bytes in = b.Text("abc").Filler(120).Text("bcde").Raw({0x01, 0x02}).Text("abcde").Build();
        cases.push_back({"LookAheadLongerByOneNear", in,
                         Join({Lits(Slice(in, 0, 123)), {M(2, 122)}, Lits(Slice(in, 125, 4)), {M(3, 129), M(2, 7)}})});
    }
    {  // Longer by exactly 1 with the current match 130 bytes back: the
       // next position's match wins.
        InputBuilder b;
        Bytes in = b.Text("abc").Filler(121).Text("bcde").Raw({0x01, 0x02}).Text("abcde").Build();
        cases.push_back({"LookAheadLongerByOneAt130", in,
                         Join({Lits(Slice(in, 0, 124)), {M(2, 123)}, Lits(Slice(in, 126, 4)), {Lit('a'), M(4, 7)}})});
    }
    {  // The same with 00 01: the look-ahead at b compares bcde 00 against
       // the end of the input and the zero after it, finds 5 bytes at
       // distance 7, wins by 2 and is cut to the input.
        InputBuilder b;
        Bytes in = b.Text("abc").Filler(120).Text("bcde").Raw({0x00, 0x01}).Text("abcde").Build();
        cases.push_back({"LookAheadSeesZeroAfterInput", in,
                         Join({Lits(Slice(in, 0, 123)), {M(2, 122)}, Lits(Slice(in, 125, 4)), {Lit('a'), M(4, 7)}})});
    }
    {  // Longer by exactly 1 but the current match 130 bytes back: it loses.
        InputBuilder b;
        Bytes in = b.Text("abc").Filler(120).Text("bcde").Raw({0x00, 0x01, 0x02}).Text("abcde").Build();
        cases.push_back({"LookAheadLongerByOneFar", in,
                         Join({Lits(Slice(in, 0, 123)), {M(2, 122)}, Lits(Slice(in, 125, 5)), {Lit('a'), M(4, 8)}})});
    }
    {  // From 8 bytes on no look-ahead is made.
        InputBuilder b;
        Bytes in = b.Text("abcdefgh").Filler(5).Text("bcdefghijklm").Filler(5).Text("abcdefghijklm").Build();
        cases.push_back({"NoLookAheadFromEight", in,
                         Join({Lits(Slice(in, 0, 13)), {M(7, 12)}, Lits(Slice(in, 20, 10)), {M(8, 30), M(5, 18)}})});
    }
    {  // With 7 bytes the look-ahead is made and the 12-byte match wins.
        InputBuilder b;
        Bytes in = b.Text("abcdefg").Filler(5).Text("bcdefghijklm").Filler(5).Text("abcdefghijklm").Build();
        cases.push_back({"LookAheadAtSeven", in,
                         Join({Lits(Slice(in, 0, 12)), {M(6, 11)}, Lits(Slice(in, 18, 11)), {Lit('a'), M(12, 18)}})});
    }
    {  // Of two 12-byte matches the nearer is taken...
        InputBuilder b;
        Bytes in = b.Text("abcdefghijkl1").Filler(16).Text("abcdefghijkl2").Filler(16).Text("abcdefghijkl3").Build();
        cases.push_back({"EqualLongMatchesTakeTheNearer", in,
                         Join({Lits(Slice(in, 0, 29)), {M(12, 29)}, Lits(Slice(in, 41, 17)), {M(12, 29), Lit('3')}})});
    }
    {  // ...unless the farther one is longer.
        InputBuilder b;
        Bytes in = b.Text("abcdefghijkl2").Filler(16).Text("abcdefghijkl1").Filler(16).Text("abcdefghijkl2").Build();
        cases.push_back({"LongerFartherMatchWins", in,
                         Join({Lits(Slice(in, 0, 29)), {M(12, 29)}, Lits(Slice(in, 41, 17)), {M(13, 58)}})});
    }
    // A match that ends exactly at the input's end in the final block is
    // not cut, so it still gets the look-ahead: at the last P, PQRS (7 back)
    // loses to QRS 00000 (18 back, 8 bytes with the zeros past the input),
    // which is then cut to QRS.
    cases.push_back({"MatchEndingAtTheInputsEndLooksAhead", FinalLookAheadInput(), FinalLookAheadTokens()});
    // A repeat exactly one dictionary back is out of reach; one byte nearer
    // it is found.
    for (int32_t d : {1024, 2048, 4096}) {
        InputBuilder far;
        Bytes out = far.Text("abcdefgh").Filler(static_cast<size_t>(d) - 8).Text("abcdefgh").Build();
        cases.push_back({"RepeatAtDictionarySizeIsLiterals", out, Lits(out), d});
        InputBuilder near;
        Bytes in = near.Text("abcdefgh").Filler(static_cast<size_t>(d) - 9).Text("abcdefgh").Build();
        cases.push_back({"RepeatOneNearerIsFound", in,
                         Join({Lits(Slice(in, 0, in.size() - 8)), {M(8, static_cast<uint32_t>(d) - 1)}}), d});
    }
    return cases;
}

class CompressorTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(CompressorTokens, AreTheWorkedOnes) {
    const TokenCase &c = GetParam();
    Compressed out = CompressBytes(c.input, c.mode, c.dictionarySize);
    ASSERT_EQ(out.result, tavo::Status::DONE);
    TokenList list = ReadTokens(out.stream);
    EXPECT_TRUE(list.complete);
    EXPECT_TRUE(list.paddingZero);
    EXPECT_EQ(list.tokens, c.tokens);
    EXPECT_EQ(Expand(out.stream), c.input);
}

INSTANTIATE_TEST_SUITE_P(Worked, CompressorTokens, ::testing::ValuesIn(TokenCases()),
                         [](const auto &p) {
                             return std::string(p.param.name) + "_" + std::to_string(p.param.dictionarySize) +
                                    "_" + std::to_string(p.index);
                         });

// The same stream byte for byte, as the tests' own stream writer puts the
// hand-derived tokens.
TEST(CompressorFinalBlock, MatchEndingAtTheInputsEndIsTheHandDerivedStream) {
    StreamBuilder expected(0, 6);
    for (const Token &t : FinalLookAheadTokens()) {
        if (t.length == 0) expected.Literal(static_cast<uint8_t>(t.value));
        else expected.Match(t.length, t.value);
    }
    const Compressed out = CompressBytes(FinalLookAheadInput(), 0, 4096);
    ASSERT_EQ(out.result, tavo::Status::DONE);
    EXPECT_EQ(out.stream, expected.End().Bytes()) << ::testing::PrintToString(ReadTokens(out.stream).tokens);
}

// ---- Read requests -------------------------------------------------------

// Records what each readInput call was asked for and what it delivered.
struct ReadCase {
    const char *name;
    size_t inputSize;
    std::vector<uint32_t> pieces;
    std::vector<int32_t> requests;
    std::vector<uint32_t> delivered;
};

// ctest lists a parameter by what this prints.
void PrintTo(const ReadCase &p, std::ostream *os) { *os << p.name; }

class CompressorReads : public ::testing::TestWithParam<ReadCase> {};

struct RecordingPipe {
    Pipe pipe;
    std::vector<uint32_t> delivered;
    explicit RecordingPipe(Bytes input, std::vector<uint32_t> pieces) : pipe(std::move(input), std::move(pieces)) {}
    static uint32_t TAVO_CALL Read(void *b, int32_t *c, void *p) {
        auto *self = static_cast<RecordingPipe *>(p);
        uint32_t n = Pipe::Read(b, c, &self->pipe);
        self->delivered.push_back(n);
        return n;
    }
    static void TAVO_CALL Write(const void *b, int32_t *c, void *p) {
        Pipe::Write(b, c, &static_cast<RecordingPipe *>(p)->pipe);
    }
};

TEST_P(CompressorReads, AskForTheRestOfTheBlock) {
    const ReadCase &c = GetParam();
    Bytes input = PseudoRandomBytes(c.inputSize, 7);
    RecordingPipe rec(input, c.pieces);
    auto area = NewCompressorArea();
    int32_t mode = 0, size = 4096;
    ASSERT_EQ(tavo::CompressWithCallbacks(RecordingPipe::Read, RecordingPipe::Write, area.get(), &rec, &mode, &size,
                                          tavo::WorkAreaPast::UNKNOWN),
              tavo::Status::DONE);
    EXPECT_EQ(rec.pipe.source.requests, c.requests);
    EXPECT_EQ(rec.delivered, c.delivered);
    // The 4-byte stream of an empty input is refused by the extractor.
    if (!input.empty()) {
        EXPECT_EQ(Expand(rec.pipe.sink.data), input);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worked, CompressorReads,
    ::testing::Values(ReadCase{"Empty", 0, {}, {4096}, {0}},
                      ReadCase{"Abc", 3, {}, {4096, 4093}, {3, 0}},
                      // A full block is not final even when the input has ended.
                      ReadCase{"Exactly4096", 4096, {}, {4096, 4096}, {4096, 0}},
                      ReadCase{"Just4097", 4097, {}, {4096, 4096, 4095}, {4096, 1, 0}},
                      // A short delivery does not end the block; only a 0 does.
                      ReadCase{"ThousandPerCall", 5000, {1000},
                               {4096, 3096, 2096, 1096, 96, 4096, 3192},
                               {1000, 1000, 1000, 1000, 96, 904, 0}}),
    [](const auto &p) { return std::string(p.param.name); });

// A full first block codes only its first 3580 positions, keeping 516 as
// look-ahead: 3580 binary literals fill less than two pieces, so the second
// piece goes out only after the next read (4096 positions would fill it
// before).
struct EventLog {
    Source source;
    std::vector<std::string> events;
    explicit EventLog(Bytes input) : source(std::move(input)) {}
    static uint32_t TAVO_CALL Read(void *b, int32_t *c, void *p) {
        auto *self = static_cast<EventLog *>(p);
        self->events.push_back("read " + std::to_string(*c));
        return Source::Read(b, c, &self->source);
    }
    static void TAVO_CALL Write(const void *, int32_t *c, void *p) {
        static_cast<EventLog *>(p)->events.push_back("write " + std::to_string(*c));
    }
};

TEST(CompressorReads, AFullFirstBlockKeeps516BytesForTheNext) {
    const Bytes input = InputBuilder().Filler(4096).Build();
    ASSERT_EQ(ReadTokens(CompressBytes(input).stream).tokens, Lits(input));  // literals only
    EventLog log(input);
    auto area = NewCompressorArea();
    int32_t mode = 0, size = 4096;
    ASSERT_EQ(tavo::CompressWithCallbacks(EventLog::Read, EventLog::Write, area.get(), &log, &mode, &size,
                                          tavo::WorkAreaPast::UNKNOWN),
              tavo::Status::DONE);
    // 2 header bytes, 4096 literals of 9 bits and the end marker: 4612 bytes.
    EXPECT_EQ(log.events, (std::vector<std::string>{"read 4096", "write 2048", "read 4096", "write 2048", "write 516"}));
}

}  // namespace
