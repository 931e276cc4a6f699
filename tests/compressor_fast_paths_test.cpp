// The compressor's fast paths change nothing that can be seen: FindMatch
// gives the straightforward search's length and offset on every window,
// and whole compressions give the streams, writes and read requests that
// the straightforward engine gave (recorded below as digests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compressor/match_finder.h"
#include "compressor/match_index.h"
#include "support/compressor_test_support.h"
#include "support/reference_match_finder.h"

namespace {

using namespace tavo_test;

constexpr uint32_t kWindowSize = tavo::COMPRESS_WINDOW_SIZE;

// Inputs that put many long or equally long candidates into one bucket,
// and the plain cases: runs, short and long periods, few words, noise.
Bytes Periodic(size_t size, size_t period, std::mt19937 &random) {
    Bytes unit(period);
    for (auto &b : unit) b = static_cast<uint8_t>(random());
    Bytes out(size);
    for (size_t i = 0; i < size; i++) out[i] = unit[i % period];
    return out;
}

Bytes MakeInput(const std::string &kind, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    if (kind == "run") return Bytes(size, 0x61);
    if (kind == "period2") return Periodic(size, 2, random);
    if (kind == "period129") return Periodic(size, 129, random);
    if (kind == "period517") return Periodic(size, 517, random);
    if (kind == "period4095") return Periodic(size, 4095, random);
    if (kind == "noise") {
        out.resize(size);
        for (auto &b : out) b = static_cast<uint8_t>(random());
        return out;
    }
    if (kind == "fewwords") {
        static const char *const words[] = {"the ", "of ", "and ", "to ", "a ", "in ", "is ", "that "};
        while (out.size() < size) {
            const char *w = words[random() % 8];
            out.insert(out.end(), w, w + std::strlen(w));
        }
    } else if (kind == "equal") {
        // One word again and again, each time followed by another byte:
        // every candidate agrees for exactly the word, and the nearest wins.
        const std::string word = "abcdefghijklmnopqrst";
        while (out.size() < size) {
            out.insert(out.end(), word.begin(), word.begin() + long(4 + random() % 17));
            out.push_back(static_cast<uint8_t>('0' + random() % 10));
        }
    } else if (kind == "binary") {
        while (out.size() < size) out.push_back(static_cast<uint8_t>('a' + random() % 2));
    } else if (kind == "edited") {
        // A long period with sparse changes: long matches that stop short
        // of the longest length at different places.
        out = Periodic(size, 1 + random() % 600, random);
        for (size_t k = 0; k < size / 200; k++) out[random() % size] ^= 1;
    } else if (kind == "fibonacci") {
        std::string a = "a", b = "ab";
        while (b.size() < size) {
            std::string next = b + a;
            a = b;
            b = next;
        }
        out.assign(b.begin(), b.begin() + long(size));
    } else if (kind == "sameruns") {
        // Runs of a few lengths, below and at the longest match, each
        // followed by one of two bytes: many earlier runs end exactly where
        // the one being searched does, and equal lengths tie.
        static const size_t lengths[] = {3, 8, 9, 40, 300, 515, 516, 517};
        while (out.size() < size) {
            const size_t length = lengths[random() % 8];
            out.insert(out.end(), length, 0);
            out.push_back(static_cast<uint8_t>(1 + random() % 2));
        }
    } else if (kind == "longruns") {
        while (out.size() < size) {
            // Two statements: the order of the two draws must not be left
            // to the compiler.
            const uint8_t value = static_cast<uint8_t>(random() % 3);
            out.insert(out.end(), 1 + random() % 1200, value);
        }
    }
    out.resize(size);
    return out;
}

const char *const kKinds[] = {"run",   "period2", "period129", "period517", "period4095", "noise",
                              "fewwords", "equal", "binary",    "edited",    "fibonacci",  "longruns",
                              "sameruns"};

// ---- FindMatch against the straightforward search -------------------------

// Searches a window the way the compressor engine does: increasing positions,
// each one sometimes followed by the next (the look-ahead, with a bound),
// then a step over the match.  Both searches run on their own copy of the work area,
// since each moves bucket starts forward.
void CompareOnWindow(const Bytes &content, uint32_t dictionarySize, uint32_t start, uint32_t first, uint32_t end,
                     std::mt19937 &random, const std::string &what) {
    auto fast = NewCompressorArea();
    std::memcpy(fast->window, content.data(), content.size());
    fast->dictionarySize = dictionarySize;
    IndexAfresh(fast.get(), start, end + 1);
    auto reference = NewCompressorArea();
    std::memcpy(reference.get(), fast.get(), sizeof *reference);
    auto index = std::make_unique<ReferenceIndex>();
    BuildReferenceIndex(index.get(), reference->window, start, end + 1);
    uint32_t fastOffset, referenceOffset;
    for (uint32_t p = first; p < end;) {
        fastOffset = referenceOffset = 0xDEAD;
        const uint32_t expected = ReferenceCodableMatch(reference.get(), index.get(), p, &referenceOffset);
        const uint32_t got = tavo::FindMatch(fast.get(), p, &fastOffset);
        ASSERT_EQ(got, expected) << what << " at " << p;
        ASSERT_EQ(fastOffset, referenceOffset) << what << " at " << p << ", length " << got;
        if (p + 1 < end && random() % 2) {
            // The look-ahead: only a longer match counts, else 0 and the
            // offset untouched.
            const uint32_t shorter = got == 0 ? 1 + random() % 8 : std::min(got, tavo::MAX_MATCH_LENGTH - 1);
            fastOffset = referenceOffset = 0xDEAD;
            const uint32_t next = ReferenceCodableMatch(reference.get(), index.get(), p + 1, &referenceOffset);
            const uint32_t longer = tavo::FindLongerMatch(fast.get(), p + 1, shorter, &fastOffset);
            if (next > shorter) {
                ASSERT_EQ(longer, next) << what << " at " << p + 1 << " beyond " << shorter;
                ASSERT_EQ(fastOffset, referenceOffset) << what << " at " << p + 1;
            } else {
                ASSERT_EQ(longer, 0u) << what << " at " << p + 1 << " beyond " << shorter;
                ASSERT_EQ(fastOffset, 0xDEADu) << what << " at " << p + 1;
            }
        }
        p += 1 + static_cast<uint32_t>(random() % 12);
    }
}

TEST(CompressorFastPaths, FindMatchGivesTheStraightforwardResultOnEveryKindOfWindow) {
    std::mt19937 random(99);
    uint32_t seed = 1;
    for (const char *kind : kKinds) {
        for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
            const Bytes content = MakeInput(kind, kWindowSize, seed++);
            const uint32_t blockStart = dictionarySize + tavo::MAX_MATCH_LENGTH;
            const std::string what = std::string(kind) + ", dictionary " + std::to_string(dictionarySize);
            // A first block, a later one, and a final one that runs to the
            // window's end, as the driver indexes them.
            CompareOnWindow(content, dictionarySize, blockStart, blockStart, dictionarySize + 4096, random,
                            what + ", first block");
            CompareOnWindow(content, dictionarySize, 300, 300 + dictionarySize, dictionarySize + 4096, random,
                            what + ", later block");
            CompareOnWindow(content, dictionarySize, 0, dictionarySize, kWindowSize - 1, random,
                            what + ", final block");
        }
    }
}

// Windows made of few byte values and short repeated pieces, where many
// candidates agree for long, nearly equal stretches.
TEST(CompressorFastPaths, FindMatchGivesTheStraightforwardResultOnRandomSmallAlphabets) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; trial++) {
        Bytes content(kWindowSize);
        const uint32_t alphabet = 1 + random() % 4;
        const uint32_t piece = 1 + random() % 64;
        Bytes unit(piece);
        for (auto &b : unit) b = static_cast<uint8_t>(random() % alphabet);
        for (uint32_t i = 0; i < kWindowSize; i++)
            content[i] = random() % 16 == 0 ? static_cast<uint8_t>(random() % alphabet) : unit[i % piece];
        const uint32_t dictionarySize = 1024u << (trial % 3);
        CompareOnWindow(content, dictionarySize, 0, dictionarySize, kWindowSize - 1, random,
                        "trial " + std::to_string(trial));
    }
}

// The index kept across blocks: the window slides as the compressor engine
// slides it, the fast index follows (SlideMatchIndex) and grows by each
// block's new positions, while the straightforward index is built afresh
// for every block over the range the driver gives it.  Searches at
// increasing positions, sometimes with the look-ahead, must agree in every
// block.
void CompareAcrossSlides(const Bytes &input, uint32_t dictionarySize, std::mt19937 &random, const std::string &what) {
    const uint32_t blockStart = dictionarySize + tavo::MAX_MATCH_LENGTH;
    const uint32_t blockSize = tavo::COMPRESS_BLOCK_SIZE;
    auto fast = NewCompressorArea();
    auto reference = NewCompressorArea();
    auto index = std::make_unique<ReferenceIndex>();
    fast->dictionarySize = reference->dictionarySize = dictionarySize;
    tavo::ResetMatchIndex(&fast->matchIndex);
    size_t read = 0;
    auto readBlock = [&] {
        ASSERT_LE(read + blockSize, input.size());
        std::memcpy(fast->window + blockStart, input.data() + read, blockSize);
        read += blockSize;
    };
    readBlock();
    uint32_t p = blockStart;
    uint32_t start = p;
    for (uint32_t block = 0; read + blockSize <= input.size(); block++) {
        const uint32_t end = dictionarySize + blockSize;
        tavo::ExtendMatchIndex(&fast->matchIndex, fast->window, start, end + 1);
        std::memcpy(reference->window, fast->window, sizeof fast->window);
        BuildReferenceIndex(index.get(), reference->window, start, end + 1);
        const std::string where = what + ", block " + std::to_string(block) + " at ";
        uint32_t fastOffset, referenceOffset;
        while (p < end) {
            fastOffset = referenceOffset = 0xDEAD;
            const uint32_t expected = ReferenceCodableMatch(reference.get(), index.get(), p, &referenceOffset);
            const uint32_t got = tavo::FindMatch(fast.get(), p, &fastOffset);
            ASSERT_EQ(got, expected) << where << p;
            ASSERT_EQ(fastOffset, referenceOffset) << where << p << ", length " << got;
            if (got > 0 && got < 8 && p + 1 < end) {
                fastOffset = referenceOffset = 0xDEAD;
                const uint32_t next = ReferenceCodableMatch(reference.get(), index.get(), p + 1, &referenceOffset);
                const uint32_t longer = tavo::FindLongerMatch(fast.get(), p + 1, got, &fastOffset);
                ASSERT_EQ(longer, next > got ? next : 0u) << where << p + 1 << " beyond " << got;
                if (next > got) {
                    ASSERT_EQ(fastOffset, referenceOffset) << where << p + 1;
                }
            }
            // Over the match as the driver does, or a few bytes on.
            p += got > 0 && random() % 2 ? got : 1 + static_cast<uint32_t>(random() % 12);
        }
        std::memmove(fast->window, fast->window + blockSize, blockStart);
        tavo::SlideMatchIndex(&fast->matchIndex);
        readBlock();
        p -= blockSize;
        // The second block of the largest dictionary reaches back only to
        // the first input byte's offset plus what the last match ran over.
        start = block == 0 && dictionarySize == tavo::MAX_DICTIONARY_SIZE ? p - (dictionarySize - tavo::MAX_MATCH_LENGTH)
                                                                          : p - dictionarySize;
    }
}

TEST(CompressorFastPaths, FindMatchGivesTheStraightforwardResultAcrossSlides) {
    std::mt19937 random(31);
    uint32_t seed = 500;
    for (const char *kind : kKinds) {
        for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
            const Bytes input = MakeInput(kind, 6 * tavo::COMPRESS_BLOCK_SIZE, seed++);
            CompareAcrossSlides(input, dictionarySize, random, std::string(kind) + ", dictionary " +
                                                                   std::to_string(dictionarySize));
        }
    }
}

// Long enough for the heads to be swept several times and for heads of
// the first blocks to age past their 16 bits.
TEST(CompressorFastPaths, FindMatchGivesTheStraightforwardResultOverManySlides) {
    std::mt19937 random(37);
    uint32_t seed = 700;
    for (const char *kind : {"fewwords", "noise", "edited"}) {
        const Bytes input = MakeInput(kind, 40 * tavo::COMPRESS_BLOCK_SIZE, seed++);
        CompareAcrossSlides(input, 4096, random, std::string(kind) + ", 40 blocks");
    }
}

// ---- Whole streams against the straightforward engine --------------------

// FNV-1a over the stream, then over the sizes of the writes and of the
// read requests.
uint64_t Digest(const Compressed &c) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto add = [&](uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    };
    for (uint8_t b : c.stream) add(b);
    for (int32_t n : c.writes)
        for (int k = 0; k < 4; k++) add(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * k)));
    for (int32_t n : c.requests)
        for (int k = 0; k < 4; k++) add(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * k)));
    return h;
}

struct StreamCase {
    const char *kind;
    int32_t mode;
    int32_t dictionarySize;
    uint64_t digest;  // of the straightforward engine's output
};

// ctest lists a parameter by what this prints.
void PrintTo(const StreamCase &p, std::ostream *os) {
    *os << p.kind << (p.mode ? " ascii " : " binary ") << p.dictionarySize;
}

class CompressorFastStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(CompressorFastStreams, AreTheStraightforwardEnginesStreams) {
    const StreamCase &c = GetParam();
    const Bytes input = MakeInput(c.kind, 50000, 1234);
    const Compressed out = CompressBytes(input, c.mode, c.dictionarySize, {3000});
    ASSERT_EQ(out.result, tavo::Status::DONE);
    EXPECT_EQ(Digest(out), c.digest) << std::hex << "0x" << Digest(out) << "ull";
}

const StreamCase kStreamCases[] = {
    {"run", 0, 1024, 0xc3ba0271528cc911ull},
    {"run", 0, 2048, 0x2372e19ee92957fcull},
    {"run", 0, 4096, 0x389c611e1ceb65a7ull},
    {"run", 1, 1024, 0x211c02fe440faad5ull},
    {"run", 1, 2048, 0xf459f5cc993a2879ull},
    {"run", 1, 4096, 0xe023ab0ed57d68adull},
    {"period2", 0, 1024, 0xe2bc1707366c4b08ull},
    {"period2", 0, 2048, 0x7a6868655edd19dull},
    {"period2", 0, 4096, 0xffab73804c266567ull},
    {"period2", 1, 1024, 0x5a59d846d1cac63cull},
    {"period2", 1, 2048, 0x69b4deef605b4a0eull},
    {"period2", 1, 4096, 0x6d6e35fdffafa72eull},
    {"period129", 0, 1024, 0x7de4788c5e4d9f38ull},
    {"period129", 0, 2048, 0x102445fe6f93b2a0ull},
    {"period129", 0, 4096, 0x78759162e0be935bull},
    {"period129", 1, 1024, 0x3667cf6e6779bb29ull},
    {"period129", 1, 2048, 0x58127d4199ad3787ull},
    {"period129", 1, 4096, 0xb3080c01e67c755eull},
    {"period517", 0, 1024, 0x581d02f078f8ee1bull},
    {"period517", 0, 2048, 0x98b1fac61d014e1dull},
    {"period517", 0, 4096, 0xafed6d9900c63d6full},
    {"period517", 1, 1024, 0xc5e1753d004c3da1ull},
    {"period517", 1, 2048, 0xd65c2ffeb774afb6ull},
    {"period517", 1, 4096, 0x7dc70c3a507a4bb2ull},
    {"period4095", 0, 1024, 0xc2a2e3e11a565fc5ull},
    {"period4095", 0, 2048, 0xf13bf6224ed67d20ull},
    {"period4095", 0, 4096, 0xeaa98754d1b0ca2eull},
    {"period4095", 1, 1024, 0x89c815b1b844fc6bull},
    {"period4095", 1, 2048, 0x623a8c9bbdf17daull},
    {"period4095", 1, 4096, 0x72dc3cbe86e0ecdaull},
    {"noise", 0, 1024, 0x7d97ab67e87da8e9ull},
    {"noise", 0, 2048, 0xed6324e18c9a5fbaull},
    {"noise", 0, 4096, 0x318623616d3864e5ull},
    {"noise", 1, 1024, 0xd6ada00ead9a7221ull},
    {"noise", 1, 2048, 0x80d65b6b72e3a232ull},
    {"noise", 1, 4096, 0x5e030566bf391d42ull},
    {"fewwords", 0, 1024, 0x950e02b87943e181ull},
    {"fewwords", 0, 2048, 0xc79a1f3a017d9ae0ull},
    {"fewwords", 0, 4096, 0xaf3735f4520728cdull},
    {"fewwords", 1, 1024, 0xf13a49521094b7daull},
    {"fewwords", 1, 2048, 0x415d0b132ecbde28ull},
    {"fewwords", 1, 4096, 0x52adb5461fae4f68ull},
    {"equal", 0, 1024, 0xdbd45caa353db57aull},
    {"equal", 0, 2048, 0x58eb8c5d5f3c022cull},
    {"equal", 0, 4096, 0x4368891d378d05e2ull},
    {"equal", 1, 1024, 0x849a545923769c41ull},
    {"equal", 1, 2048, 0xf0409ae9bf79eb9eull},
    {"equal", 1, 4096, 0x4c4cdb2ffba3d98aull},
    {"binary", 0, 1024, 0xf8e03f08be9f460aull},
    {"binary", 0, 2048, 0xfd135429e0b21e32ull},
    {"binary", 0, 4096, 0xe3679e949da9b0b9ull},
    {"binary", 1, 1024, 0xe9039cc0f2094fd3ull},
    {"binary", 1, 2048, 0x707d9e4b3c08014dull},
    {"binary", 1, 4096, 0x59cce788c06df25ull},
    {"edited", 0, 1024, 0xbbbe979473146b3dull},
    {"edited", 0, 2048, 0xba96c23feb9cab4full},
    {"edited", 0, 4096, 0xc247c0116d2ff7acull},
    {"edited", 1, 1024, 0xf55169cf38e02a70ull},
    {"edited", 1, 2048, 0xa77bb83590013d80ull},
    {"edited", 1, 4096, 0xf11a63c99545546eull},
    {"fibonacci", 0, 1024, 0x285a6ab498959f12ull},
    {"fibonacci", 0, 2048, 0x2bfa427ccb55524dull},
    {"fibonacci", 0, 4096, 0xf0089fc2f0b0ebe0ull},
    {"fibonacci", 1, 1024, 0x707607440208f2e8ull},
    {"fibonacci", 1, 2048, 0x8b3eb044234abd41ull},
    {"fibonacci", 1, 4096, 0xe7226d66b70dc1eaull},
    {"longruns", 0, 1024, 0xd171da097a690c46ull},
    {"longruns", 0, 2048, 0x4c6a7377c6978846ull},
    {"longruns", 0, 4096, 0x1b8e4e9ac0ef0b1eull},
    {"longruns", 1, 1024, 0xf3d7fd92c5227054ull},
    {"longruns", 1, 2048, 0x7cb6690dae0c075ull},
    {"longruns", 1, 4096, 0x8fcad12a8a9c5065ull},
};

std::string StreamCaseName(const testing::TestParamInfo<StreamCase> &param) {
    return std::string(param.param.kind) + "_" + std::to_string(param.param.mode) + "_" +
           std::to_string(param.param.dictionarySize);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompressorFastStreams, testing::ValuesIn(kStreamCases), StreamCaseName);

// The corpus in the library's own mode, file by file.
struct CorpusDigest {
    const char *file;
    uint64_t digest;
};

const CorpusDigest kCorpusDigests[] = {
    {"artificial/a.txt", 0xea74b445e23d2fc2ull},
    {"artificial/aaa.txt", 0x594b57bfd6bfb201ull},
    {"artificial/alphabet.txt", 0x4ba1efa0403b398full},
    {"artificial/random.txt", 0x97de38368ad07d1cull},
    {"calgary/bib", 0x6684aaaa05e42e30ull},
    {"calgary/book1", 0x3f3b173e851e4106ull},
    {"calgary/book2", 0xaf7a7cdd95b79bccull},
    {"calgary/geo", 0xd23106e303d746bull},
    {"calgary/news", 0xb85bf2882b5701c5ull},
    {"calgary/obj1", 0x6a9640e7687e09f5ull},
    {"calgary/obj2", 0x9877bc6ceeee4638ull},
    {"calgary/paper1", 0x882d201e0f190ee1ull},
    {"calgary/paper2", 0xea883addd4e746eull},
    {"calgary/paper3", 0xf2da9bbf195ab61cull},
    {"calgary/paper4", 0x26cb69e0635cab36ull},
    {"calgary/paper5", 0x1239d624d111c9ebull},
    {"calgary/paper6", 0x4a19b534e3724eeeull},
    {"calgary/pic", 0x6dfd06c254f959c2ull},
    {"calgary/progc", 0x14fa531537acdb71ull},
    {"calgary/progl", 0xc4f4a7da48ae0248ull},
    {"calgary/progp", 0x22f60124a00a8b5dull},
    {"calgary/trans", 0x29c167a7c0278e99ull},
    {"canterbury/alice29.txt", 0x6a323f53daab84a0ull},
    {"canterbury/asyoulik.txt", 0xd7a2b14dfff79c6dull},
    {"canterbury/cp.html", 0xd654b4c1702ec1fbull},
    {"canterbury/fields.c", 0x8af76c203528e02ull},
    {"canterbury/grammar.lsp", 0xc054f48a3fae89fcull},
    {"canterbury/kennedy.xls", 0x44ed5376ba61ea31ull},
    {"canterbury/lcet10.txt", 0xe630e542d3daf240ull},
    {"canterbury/plrabn12.txt", 0xde6bc5e5746521e2ull},
    {"canterbury/ptt5", 0x6dfd06c254f959c2ull},
    {"canterbury/sum", 0x772ef8533b47256cull},
    {"canterbury/xargs.1", 0xac7ce30dd43b088eull},
    {"large/E.coli", 0xebde238e0a03b022ull},
    {"large/bible.txt", 0x18d87d99b708e69aull},
    {"large/world192.txt", 0x720b06259b85d88full},
    {"misc/pi.txt", 0xc00813ecb48d1751ull},
};

TEST(CompressorFastStreams, CorpusFilesGiveTheStraightforwardEnginesStreams) {
    for (const CorpusDigest &c : kCorpusDigests) {
        std::ifstream file(std::string(TAVO_CORPUS_DIR) + "/" + c.file, std::ios::binary);
        ASSERT_TRUE(file) << c.file;
        const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const Compressed out = CompressBytes(input, 0, 4096);
        EXPECT_EQ(Digest(out), c.digest) << c.file << std::hex << " 0x" << Digest(out) << "ull";
    }
}

}  // namespace
