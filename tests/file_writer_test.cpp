// The checked-file writer and the one-shot file calls against the files
// that tavo wrote before the library owned the format (fixtures made by the
// tool at the time, with their trailers checked here), and against the
// stream and trailer made independently, over the corpus in all six headers,
// with and without the trailer, and in random piece sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tavo/file.h>
#include "common/xxh64_hash.h"
#include "format/file_format.h"
#include "support/file_harness.h"

namespace {

using namespace tavo_test;

std::string Fixture(const std::string &name) { return std::string(TAVO_FIXTURE_DIR) + "/" + name; }
std::string Corpus(const std::string &name) { return std::string(TAVO_CORPUS_DIR) + "/" + name; }

// Each row pairs a stored file with the corpus input and the options that must reproduce it byte
// for byte. A row with checksum 0 has no trailer, so the trailer test skips it.
struct Golden {
    const char *file;
    const char *input;  // in the corpus; "" for an empty input
    int32_t mode;
    int32_t dictionary;
    int32_t checksum;
};

// Written by tavo -c -T 1 with the options shown.
const Golden GOLDEN[] = {
    {"empty.tvc", "", TAVO_LITERAL_BINARY, 4096, 1},
    {"a.tvc", "artificial/a.txt", TAVO_LITERAL_BINARY, 4096, 1},
    {"grammar_binary_4096.tvc", "canterbury/grammar.lsp", TAVO_LITERAL_BINARY, 4096, 1},
    {"grammar_ascii_1024.tvc", "canterbury/grammar.lsp", TAVO_LITERAL_ASCII, 1024, 1},      // --ascii --dict=1024
    {"grammar_bare_binary_2048.tvc", "canterbury/grammar.lsp", TAVO_LITERAL_BINARY, 2048, 0},  // --no-check --dict=2048
};

// The first character is tested so that the empty name gives no bytes; otherwise the path handed
// to ReadWholeFile would be the corpus directory itself.
Bytes InputOf(const Golden &g) { return *g.input ? ReadWholeFile(Corpus(g.input)) : Bytes(); }

// Both files are written out in full, so this test depends on neither the compressor nor the
// trailer code. The size and the hash are stored low byte first: 0xD24EC4F1A98C6E5B appears as 5B
// 6E 8C and so on. The first file is 4 stream bytes and 20 trailer bytes, the second 6 and 20.
TEST(FileGolden, TheSmallestFilesAreTheseBytes) {
    // The stream of no input, then "TVCK", size 0 and XXH64 of nothing.
    EXPECT_EQ(ReadWholeFile(Fixture("empty.tvc")),
              (Bytes{0x00, 0x06, 0x01, 0xFF, 0x54, 0x56, 0x43, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0,
                     0x99, 0xE9, 0xD8, 0x51, 0x37, 0xDB, 0x46, 0xEF}));
    // "a": size 1 and XXH64("a") = 0xD24EC4F1A98C6E5B.
    EXPECT_EQ(ReadWholeFile(Fixture("a.tvc")),
              (Bytes{0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01, 0x54, 0x56, 0x43, 0x4B, 1, 0, 0, 0, 0, 0, 0, 0,
                     0x5B, 0x6E, 0x8C, 0xA9, 0xF1, 0xC4, 0x4E, 0xD2}));
}

TEST(FileGolden, TrailersRecordTheSizeAndHashOfTheInput) {
    for (const Golden &g : GOLDEN) {
        // Without a trailer the last 20 bytes belong to the stream, and decoding them would
        // compare noise.
        if (!g.checksum) continue;
        const Bytes file = ReadWholeFile(Fixture(g.file)), input = InputOf(g);
        // This has to stop the test, not just record a failure: for a shorter file the subtraction
        // below would point before the buffer.
        ASSERT_GE(file.size(), tavo::TRAILER_SIZE) << g.file;
        const uint8_t *trailer = file.data() + file.size() - tavo::TRAILER_SIZE;
        ASSERT_TRUE(tavo::StartsLikeMagic(trailer, tavo::TRAILER_MAGIC_SIZE)) << g.file;
        const tavo::Trailer t = tavo::DecodeTrailer(trailer);
        EXPECT_EQ(t.size, input.size()) << g.file;
        EXPECT_EQ(t.hash, tavo::Xxh64Of(input.data(), input.size())) << g.file;
    }
}

// Each fixture is rebuilt by the one-shot call and by the push writer, at several thread counts,
// since neither the thread count nor the piece sizes may change a byte of the file.
TEST(FileGolden, OneShotAndPushWritersWriteWhatTavoWrote) {
    uint32_t seed = 1;
    for (const Golden &g : GOLDEN) {
        const Bytes file = ReadWholeFile(Fixture(g.file)), input = InputOf(g);
        for (int32_t threads : {1, 4, 0}) {
            const tavo_file_options o = Options(g.mode, g.dictionary, g.checksum, threads);
            EXPECT_EQ(CompressWhole(input, &o), file) << g.file << " threads " << threads;
            // The two size sequences get different seeds, so input and output pieces don't fall in
            // step. Over 5 fixtures and 3 thread counts the seeds run from 1 to 15 and from 101 to
            // 115, and no pair is used twice.
            EXPECT_EQ(WriteInPieces({input}, &o, Random(seed), Random(seed + 100)), file)
                << g.file << " threads " << threads;
            ++seed;
        }
        const tavo_file_options o = Options(g.mode, g.dictionary, g.checksum);
        // Pieces of one byte split everything that can be split, the header, the magic and both
        // trailer numbers included, so the writer must be able to resume at every byte of the
        // file.
        EXPECT_EQ(WriteInPieces({input}, &o, Fixed(1), Fixed(1)), file) << g.file << " one byte at a time";
    }
}

TEST(FileGolden, DefaultOptionsAreTavos) {
    tavo_file_options o;
    tavo_file_options_init(&o);
    EXPECT_EQ(o.literal_mode, TAVO_LITERAL_BINARY);
    EXPECT_EQ(o.dictionary_size, TAVO_DICTIONARY_4096);
    // A nonzero value is all that is asked for here, not 1 in particular.
    EXPECT_NE(o.checksum, 0);
    EXPECT_EQ(o.threads, 1);
    const Bytes input = ReadWholeFile(Corpus("canterbury/grammar.lsp"));
    const Bytes file = ReadWholeFile(Fixture("grammar_binary_4096.tvc"));
    // Null options must mean the same as the initialised ones checked above, so the result is
    // compared with the fixture made in binary mode with a 4096-byte dictionary and a trailer.
    EXPECT_EQ(CompressWhole(input, nullptr), file);
    EXPECT_EQ(WriteInPieces({input}, nullptr, Random(7), Random(8)), file);
}

// The stream that tavo_compress writes, then the trailer made here.
Bytes Expected(const Bytes &input, int32_t mode, int32_t dictionary, int32_t checksum) {
    Bytes stream(tavo_compress_bound(input.size()));
    size_t size = 0;
    EXPECT_EQ(tavo_compress(stream.data(), stream.size(), &size, input.data(), input.size(), mode, dictionary, 1),
              TAVO_OK);
    // The buffer was sized for the worst case. It is cut to the bytes written first, so that the
    // trailer follows the stream directly.
    stream.resize(size);
    if (checksum) {
        uint8_t trailer[tavo::TRAILER_SIZE];
        // The trailer describes the input before compression, not the stream in front of it.
        tavo::EncodeTrailer(tavo::Trailer{input.size(), tavo::Xxh64Of(input.data(), input.size())}, trailer);
        stream.insert(stream.end(), trailer, trailer + sizeof trailer);
    }
    return stream;
}

class FileCorpus : public testing::TestWithParam<const char *> {};

TEST_P(FileCorpus, EveryHeaderWithAndWithoutTrailerRoundTrips) {
    Bytes input = ReadWholeFile(Corpus(GetParam()));
    // The first 300 KB say all that a piece boundary can say.
    if (input.size() > 300000) input.resize(300000);
    uint32_t seed = 11;
    for (int32_t mode : {TAVO_LITERAL_BINARY, TAVO_LITERAL_ASCII}) {
        for (int32_t dictionary : {1024, 2048, 4096}) {
            for (int32_t checksum : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " dictionary " << dictionary << " checksum "
                                                << checksum);
                const Bytes expected = Expected(input, mode, dictionary, checksum);
                // The seed also picks the thread count. It runs 11, 15, 19 and so on up to 55, so
                // every third combination, starting with the second (seed 15), is compressed on 4
                // threads and the rest on 1. A different start or step would change which ones.
                const tavo_file_options o = Options(mode, dictionary, checksum, seed % 3 == 0 ? 4 : 1);
                const Bytes file = CompressWhole(input, &o);
                // The comparison sits inside EXPECT_TRUE so that a mismatch reports the trace
                // above and not the contents of two large buffers.
                EXPECT_TRUE(file == expected);
                EXPECT_TRUE(WriteInPieces({input}, &o, Random(seed, 70000), Random(seed + 1, 70000)) == expected);
                const OneShot back = ExtractWhole(file, input.size());
                EXPECT_EQ(back.result, TAVO_OK);
                EXPECT_TRUE(back.data == input);
                const ReadOutcome read = ReadInPieces(file, Random(seed + 2, 70000), Random(seed + 3, 70000));
                EXPECT_EQ(read.result, TAVO_STREAM_END);
                EXPECT_TRUE(read.data == input);
                // The lines below index the first member, so a wrong count must end the test here.
                ASSERT_EQ(read.members.size(), 1u);
                // The member's compressed size leaves out the trailer: for a.tvc, a file of 26
                // bytes, it would be 6.
                EXPECT_EQ(read.members[0].compressed_size, file.size() - (checksum ? tavo::TRAILER_SIZE : 0));
                EXPECT_EQ(read.members[0].uncompressed_size, input.size());
                EXPECT_EQ(read.members[0].literal_mode, mode);
                EXPECT_EQ(read.members[0].dictionary_size, dictionary);
                EXPECT_EQ(read.members[0].has_trailer, checksum);
                // One round uses seed to seed + 3, so a step of 4 gives each round four seeds of
                // its own.
                seed += 4;
            }
        }
    }
}

// No name generator is given, so the tests are numbered 0 to 6 in this order, and inserting a file
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Files, FileCorpus,
                         testing::Values("artificial/a.txt", "artificial/aaa.txt", "artificial/random.txt",
                                         "canterbury/alice29.txt", "canterbury/kennedy.xls",
                                         "canterbury/fields.c", "misc/pi.txt"));

// Several inputs pushed through one writer must give the same bytes as separate files joined end
// to end, so nothing of one member may leak into the next. The last input is empty, and it still
// has to add a stream of its own.
TEST(FileWriter, ResetStartsTheNextMember) {
    const Bytes a = ReadWholeFile(Corpus("canterbury/fields.c")), b = ReadWholeFile(Corpus("artificial/a.txt"));
    for (int32_t checksum : {1, 0}) {
        const tavo_file_options o = Options(TAVO_LITERAL_ASCII, 2048, checksum);
        const Bytes joined = Joined({CompressWhole(a, &o), CompressWhole(b, &o), CompressWhole(Bytes(), &o)});
        EXPECT_EQ(WriteInPieces({a, b, Bytes()}, &o, Random(3), Random(4)), joined);
    }
}

TEST(FileWriter, RefusesBadOptionsAndCalls) {
    struct Case {
        tavo_file_options options;
        int32_t result;
    } cases[] = {
        {Options(TAVO_LITERAL_BINARY, 512, 1), TAVO_BAD_DICTIONARY},
        {Options(2, 512, 1), TAVO_BAD_DICTIONARY},  // the dictionary is tested first
        {Options(2, 4096, 1), TAVO_BAD_MODE},
        {Options(-1, 4096, 1), TAVO_BAD_MODE},
        {Options(TAVO_LITERAL_BINARY, 4096, 1, -1), TAVO_BAD_ARGUMENT},
        {Options(TAVO_LITERAL_BINARY, 4096, 1, TAVO_MAX_THREADS + 1), TAVO_BAD_ARGUMENT},
        {Options(TAVO_LITERAL_BINARY, 4096, 1, TAVO_MAX_THREADS), TAVO_OK},
        {Options(TAVO_LITERAL_BINARY, 4096, 1, 0), TAVO_OK},
    };
    for (const Case &c : cases) {
        // The pointer starts as a non-null value that is no writer, so finding null after a
        // refusal proves that create cleared it. Started at null, the check below would pass even
        // if create left it alone.
        tavo_file_writer *w = reinterpret_cast<tavo_file_writer *>(&w);
        EXPECT_EQ(tavo_file_writer_create(&w, &c.options), c.result);
        EXPECT_EQ(w == nullptr, c.result != TAVO_OK);
        tavo_file_writer_free(w);
        Bytes out(64);
        // A value that no refusal may leave behind: a failed call has to set the size to 0.
        size_t size = 99;
        const uint8_t one = 'x';
        EXPECT_EQ(tavo_file_compress(out.data(), out.size(), &size, &one, 1, &c.options), c.result);
        if (c.result != TAVO_OK) {
            EXPECT_EQ(size, 0u);
        }
    }
    EXPECT_EQ(tavo_file_writer_create(nullptr, nullptr), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_writer_reset(nullptr), TAVO_NULL_BUFFER);
    tavo_file_writer_free(nullptr);

    tavo_file_writer *created = nullptr;
    ASSERT_EQ(tavo_file_writer_create(&created, nullptr), TAVO_OK);
    Writer w(created);
    uint8_t room[64];
    tavo_out_buffer out = {room, sizeof room, 0};
    // A null pointer with size 0 is valid empty input, as the accepted calls below show; null is
    // refused when bytes are claimed.
    tavo_in_buffer in = {nullptr, 0, 0};
    EXPECT_EQ(tavo_file_write(nullptr, &out, &in, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_write(w.get(), nullptr, &in, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_write(w.get(), &out, nullptr, 1), TAVO_NULL_BUFFER);
    // A position of 5 in a buffer of 4 bytes gets the same result code as a null pointer.
    tavo_in_buffer past = {room, 4, 5};
    EXPECT_EQ(tavo_file_write(w.get(), &out, &past, 1), TAVO_NULL_BUFFER);
    tavo_in_buffer nullWithBytes = {nullptr, 4, 0};
    EXPECT_EQ(tavo_file_write(w.get(), &out, &nullWithBytes, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(out.pos, 0u);
    // With the end flag at 0, empty input means that more may come; with 1, in the next call, it
    // finishes the file.
    EXPECT_EQ(tavo_file_write(w.get(), &out, &in, 0), TAVO_NEEDS_INPUT);
    EXPECT_EQ(tavo_file_write(w.get(), &out, &in, 1), TAVO_STREAM_END);
    EXPECT_EQ(out.pos, 24u);
    EXPECT_EQ(tavo_file_write(w.get(), &out, &in, 1), TAVO_AFTER_END);
    EXPECT_EQ(tavo_file_writer_reset(w.get()), TAVO_OK);
    // The writer advances pos from where it stands. Without this line the second file would end at
    // 48, not 24.
    out.pos = 0;
    EXPECT_EQ(tavo_file_write(w.get(), &out, &in, 1), TAVO_STREAM_END);
    EXPECT_EQ(out.pos, 24u);
}

TEST(FileOneShot, BoundHoldsAndOneByteLessDoesNot) {
    for (const char *name : {"artificial/a.txt", "artificial/random.txt", "canterbury/grammar.lsp"}) {
        const Bytes input = ReadWholeFile(Corpus(name));
        for (int32_t checksum : {1, 0}) {
            const tavo_file_options o = Options(TAVO_LITERAL_BINARY, 4096, checksum);
            const Bytes file = CompressWhole(input, &o);
            EXPECT_LE(file.size(), tavo_file_bound(input.size(), checksum)) << name;
            Bytes out(file.size());
            size_t size = 0;
            EXPECT_EQ(tavo_file_compress(out.data(), out.size(), &size, input.data(), input.size(), &o), TAVO_OK);
            EXPECT_EQ(out, file);
            // The same call with one byte less room. The size still holds the length from the
            // successful call, so the 0 expected below shows that the failure cleared it.
            EXPECT_EQ(tavo_file_compress(out.data(), out.size() - 1, &size, input.data(), input.size(), &o),
                      TAVO_DST_TOO_SMALL)
                << name;
            EXPECT_EQ(size, 0u);
        }
    }
    // The 20 bytes are the trailer: 4 of magic, 8 of size and 8 of hash.
    EXPECT_EQ(tavo_file_bound(0, 1), tavo_compress_bound(0) + 20);
    // The bound stops at SIZE_MAX instead of overflowing: adding 20 to SIZE_MAX - 3 would wrap
    // round to 16, which a caller would take for a tiny buffer.
    EXPECT_EQ(tavo_file_bound(SIZE_MAX - 3, 1), SIZE_MAX);
    size_t size = 0;
    // A null destination with no capacity counts as too small, while one that claims 10 bytes is a
    // null buffer. The call between them shows that a missing size pointer is reported ahead of
    // the lack of room.
    EXPECT_EQ(tavo_file_compress(nullptr, 0, &size, nullptr, 0, nullptr), TAVO_DST_TOO_SMALL);
    EXPECT_EQ(tavo_file_compress(nullptr, 0, nullptr, nullptr, 0, nullptr), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_compress(nullptr, 10, &size, nullptr, 0, nullptr), TAVO_NULL_BUFFER);
}

}  // namespace
