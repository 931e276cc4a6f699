// The checked-file reader: files that tavo wrote, joined members with and
// without trailers, input in two pieces cut at every place and one byte at
// a time, damaged trailers, files cut at every length, what may follow the
// last member, and output room of one byte.  Every push run is held against
// the one-shot tavo_file_extract of the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tavo/file.h>
#include "support/file_harness.h"

namespace {

using namespace tavo_test;

std::string Fixture(const std::string &name) { return std::string(TAVO_FIXTURE_DIR) + "/" + name; }
std::string Corpus(const std::string &name) { return std::string(TAVO_CORPUS_DIR) + "/" + name; }

// "a", with its trailer, and its stream alone.
const Bytes &A() {
    static const Bytes a = ReadWholeFile(Fixture("a.tvc"));
    return a;
}
// The file has 26 bytes: 6 of stream and a trailer of 20.
Bytes BareA() { return Bytes(A().begin(), A().begin() + 6); }
Bytes Grammar() { return ReadWholeFile(Corpus("canterbury/grammar.lsp")); }

// Four members: checked, bare, checked in ASCII mode, checked and empty.
Bytes FourMembers() {
    return Joined({A(), ReadWholeFile(Fixture("grammar_bare_binary_2048.tvc")),
                   ReadWholeFile(Fixture("grammar_ascii_1024.tvc")), ReadWholeFile(Fixture("empty.tvc"))});
}
Bytes FourMembersData() { return Joined({Bytes{'a'}, Grammar(), Grammar()}); }

void ExpectFourMembers(const ReadOutcome &o) {
    EXPECT_EQ(o.result, TAVO_STREAM_END);
    EXPECT_TRUE(o.data == FourMembersData());
    ASSERT_EQ(o.members.size(), 4u);
    const int32_t trailers[] = {1, 0, 1, 1}, modes[] = {0, 0, 1, 0}, dictionaries[] = {4096, 2048, 1024, 4096};
    // A member's compressed size is that of its stream without the trailer: 6 for a.tvc, which
    // takes 26 bytes in the file. The bare member's uncompressed size is reported too, though no
    // trailer states it.
    const uint64_t sizes[] = {1, 3721, 3721, 0}, streams[] = {6, 1337, 1280, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o.members[i].has_trailer, trailers[i]) << i;
        EXPECT_EQ(o.members[i].literal_mode, modes[i]) << i;
        EXPECT_EQ(o.members[i].dictionary_size, dictionaries[i]) << i;
        EXPECT_EQ(o.members[i].uncompressed_size, sizes[i]) << i;
        EXPECT_EQ(o.members[i].compressed_size, streams[i]) << i;
    }
}

TEST(FileReader, ReadsWhatTavoWroteInAnyPieces) {
    const char *names[] = {"empty.tvc", "a.tvc", "grammar_binary_4096.tvc", "grammar_ascii_1024.tvc",
                           "grammar_bare_binary_2048.tvc"};
    for (const char *name : names) {
        const Bytes file = ReadWholeFile(Fixture(name));
        const Bytes data = std::string(name) == "empty.tvc" ? Bytes() : std::string(name) == "a.tvc" ? Bytes{'a'} : Grammar();
        const OneShot whole = ExtractWhole(file);
        EXPECT_EQ(whole.result, TAVO_OK) << name;
        EXPECT_TRUE(whole.data == data) << name;
        // Whole, byte by byte and in random pieces, each with one byte of room at a time, so that
        // the reader has to stop and go on in the middle of its output.
        for (auto pieces : {Fixed(SIZE_MAX), Fixed(1), Random(5)}) {
            const ReadOutcome o = ReadInPieces(file, pieces, Fixed(1));
            EXPECT_EQ(o.result, TAVO_STREAM_END) << name;
            EXPECT_TRUE(o.data == data) << name;
            ASSERT_EQ(o.members.size(), 1u) << name;
            EXPECT_EQ(o.members[0].uncompressed_size, data.size());
            // The trailer is consumed with its member, so the reader stops at the file's end and
            // not at the stream's.
            EXPECT_EQ(o.stoppedAt, file.size());
        }
    }
}

TEST(FileReader, JoinedMembersInTwoPiecesCutAnywhere) {
    const Bytes file = FourMembers();
    const OneShot whole = ExtractWhole(file);
    EXPECT_EQ(whole.result, TAVO_OK);
    EXPECT_TRUE(whole.data == FourMembersData());
    // Both ends are included, so the first or the second piece is empty once. The cut also seeds
    // the output sizes, so a failing cut fails the same way when run again.
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        ExpectFourMembers(ReadInPieces(file, Listed({cut, SIZE_MAX}), Random(uint32_t(cut), 300)));
    }
    ExpectFourMembers(ReadInPieces(file, Fixed(1), Fixed(1)));
    ExpectFourMembers(ReadInPieces(file, Fixed(1), Fixed(100000)));
    for (uint32_t seed = 0; seed < 20; ++seed) ExpectFourMembers(ReadInPieces(file, Random(seed), Random(seed + 50)));
}

TEST(FileReader, ThreadCountsGiveTheSameOutput) {
    // Neither 0 nor the largest count may change the output or the member details;
    // CallsAndTheirResults holds the counts just outside this range.
    for (int32_t threads : {0, 2, TAVO_MAX_THREADS}) ExpectFourMembers(ReadInPieces(FourMembers(), Random(9), Random(10), threads));
}

// The end of each stream and of each member, in FourMembers().
const size_t STREAM_ENDS[] = {6, 26 + 1337, 26 + 1337 + 1280, 26 + 1337 + 1300 + 4};
// A trailer adds 20 bytes to its stream: 6 + 20 = 26, then 1280 + 20 = 1300 and 4 + 20 = 24. The
// bare second member ends where its stream ends, at 1363. A changed fixture changes these numbers.
const size_t MEMBER_ENDS[] = {26, 26 + 1337, 26 + 1337 + 1300, 26 + 1337 + 1300 + 24};
const size_t DATA_AT_END[] = {1, 3722, 7443, 7443};

// A file cut right behind a stream counts as complete, since it cannot be told from one with a
// bare last member: 6 bytes are a.tvc without its trailer. From 7 to 25 bytes the trailer has
// begun and its rest is missed, and at 27 the same goes for the next header.
TEST(FileReader, CutAtEveryLengthIsTruncatedUnlessAtAMembersEnd) {
    const Bytes full = FourMembers(), data = FourMembersData();
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        const Bytes file(full.begin(), full.begin() + long(length));
        int32_t expected = TAVO_TRUNCATED;
        size_t expectedData = 0;
        for (size_t m = 0; m < 4; ++m) {
            if (length == STREAM_ENDS[m] || length == MEMBER_ENDS[m]) {
                expected = TAVO_STREAM_END;
                expectedData = DATA_AT_END[m];
            }
        }
        const OneShot whole = ExtractWhole(file);
        const ReadOutcome pieces = ReadInPieces(file, Random(uint32_t(length)), Random(uint32_t(length) + 1));
        EXPECT_EQ(pieces.result, expected);
        // The one-shot call says TAVO_OK where the reader says TAVO_STREAM_END; failures have the
        // same code in both.
        EXPECT_EQ(whole.result, expected == TAVO_STREAM_END ? TAVO_OK : expected);
        // What a cut file gives is a beginning of the data, the same either way.
        EXPECT_TRUE(pieces.data == whole.data);
        ASSERT_LE(whole.data.size(), data.size());
        EXPECT_TRUE(std::equal(whole.data.begin(), whole.data.end(), data.begin()));
        if (expected == TAVO_STREAM_END) {
            EXPECT_EQ(whole.data.size(), expectedData);
        }
    }
}

TEST(FileReader, OutputThatFitsExactlyIsToldFromOutputThatDoesNot) {
    const Bytes full = ReadWholeFile(Fixture("grammar_binary_4096.tvc"));
    // The file whole, without its trailer, cut inside the stream at two places, and cut 3 bytes
    // before the stream's end, which is 20 + 3 bytes before the file's.
    for (size_t length : {full.size(), full.size() - 20, size_t{700}, size_t{1000}, full.size() - 23}) {
        const Bytes file(full.begin(), full.begin() + long(length));
        const OneShot whole = ExtractWhole(file);
        const int32_t result = whole.result;
        // With no data, the size less 1 below would wrap to the largest size_t and give ample
        // room.
        ASSERT_GT(whole.data.size(), 0u);
        const OneShot exact = ExtractWhole(file, whole.data.size());
        // Room for just the data must not hide the real result: a cut file is still truncated.
        // With one byte less, the lack of room is reported in place of it.
        EXPECT_EQ(exact.result, result) << length;
        EXPECT_TRUE(exact.data == whole.data);
        EXPECT_EQ(ExtractWhole(file, whole.data.size() - 1).result, TAVO_DST_TOO_SMALL) << length;
    }
}

// The file is taken by value, so the caller's bytes stay as they were. The value replaces the
// byte; several cases pass the old byte with a bit flipped, which is sure to change it.
Bytes Damaged(Bytes file, size_t at, uint8_t value) {
    file[at] = value;
    return file;
}

TEST(FileReader, DamagedTrailers) {
    const Bytes g = ReadWholeFile(Fixture("grammar_binary_4096.tvc"));
    // The cases below follow its layout: 4 bytes of magic, then 8 of size from t + 4 to t + 11 and
    // 8 of hash from t + 12 to t + 19. In A() it begins at 6, so 9 is the magic's last byte and 10
    // the size's first.
    const size_t t = g.size() - 20;  // the trailer
    struct Case {
        const char *what;
        Bytes file;
        int32_t result;
        // The data has been handed out before its trailer is judged, so a damaged member still
        // counts: 1 + 3721 = 3722 when the second of two fails.
        size_t dataSize;  // what the reader gives, the damaged member's included
    } cases[] = {
        {"size", Damaged(g, t + 4, g[t + 4] ^ 1), TAVO_BAD_SIZE, 3721},
        {"size's last byte", Damaged(g, t + 11, 0x80), TAVO_BAD_SIZE, 3721},
        {"hash", Damaged(g, t + 12, g[t + 12] ^ 0x40), TAVO_BAD_CHECKSUM, 3721},
        {"hash's last byte", Damaged(g, t + 19, g[t + 19] ^ 1), TAVO_BAD_CHECKSUM, 3721},
        // No trailer then, and 20 bytes that begin no stream and hold no magic.
        {"magic, last member", Damaged(g, t + 3, 'X'), TAVO_TRAILING_DATA, 3721},
        {"magic's first byte, last member", Damaged(g, t, 0), TAVO_TRAILING_DATA, 3721},
        // The next member's trailer is a magic after a member without one.
        {"magic, first of two", Joined({Damaged(A(), 9, 'X'), A()}), TAVO_DAMAGED, 1},
        {"magic's first byte, first of two", Joined({Damaged(A(), 6, 'X'), g}), TAVO_DAMAGED, 1},
        {"size, first of two", Joined({Damaged(A(), 10, 2), g}), TAVO_BAD_SIZE, 1},
        {"hash, second of two", Joined({A(), Damaged(g, t + 15, 0)}), TAVO_BAD_CHECKSUM, 3722},
        // The next member's first byte taken for the hash's last.
        {"trailer cut, first of two", Joined({Bytes(A().begin(), A().begin() + 25), g}), TAVO_BAD_CHECKSUM, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const OneShot whole = ExtractWhole(c.file);
        EXPECT_EQ(whole.result, c.result);
        EXPECT_EQ(whole.data.size(), c.dataSize);
        for (auto pieces : {Fixed(1), Random(3), Fixed(SIZE_MAX)}) {
            const ReadOutcome o = ReadInPieces(c.file, pieces, Random(4));
            EXPECT_EQ(o.result, c.result);
            EXPECT_TRUE(o.data == whole.data);
        }
        EXPECT_EQ(tavo_is_error(c.result), 1);
    }
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(FileReader, WhatMayFollowTheLastMember) {
    // A single 0 or 1 may be the mode of a header that was cut, but two zeros are padding, as 0 is
    // no dictionary code. A magic in the tail means damage after a bare stream, whose trailer it
    // may be, and mere trailing data after a checked member, which already has its own.
    struct Case {
        const char *what;
        Bytes base;
        Bytes tail;
        int32_t result;
    } cases[] = {
        {"nothing", A(), {}, TAVO_STREAM_END},
        {"two zeros", A(), Bytes(2, 0), TAVO_STREAM_END},
        {"many zeros", A(), Bytes(5000, 0), TAVO_STREAM_END},
        {"zeros after a bare stream", BareA(), Bytes(3, 0), TAVO_STREAM_END},
        {"one zero: a cut header", A(), Bytes(1, 0), TAVO_TRUNCATED},
        {"a one: a cut header", A(), Bytes(1, 1), TAVO_TRUNCATED},
        {"a header alone", A(), Bytes{1, 5}, TAVO_TRUNCATED},
        {"garbage", A(), Text("garbage"), TAVO_TRAILING_DATA},
        {"zeros then garbage", A(), Joined({Bytes(3000, 0), Text("g")}), TAVO_TRAILING_DATA},
        {"a mode and no dictionary code", A(), Bytes{1, 7, 0, 0}, TAVO_TRAILING_DATA},
        {"zero and no dictionary code", A(), Bytes{0, 3}, TAVO_TRAILING_DATA},
        {"a magic after a checked member", A(), Text("xxTVCKxx"), TAVO_TRAILING_DATA},
        {"a second trailer", A(), Bytes(A().begin() + 6, A().end()), TAVO_TRAILING_DATA},
        {"garbage after a bare stream", BareA(), Text("garbage"), TAVO_TRAILING_DATA},
        {"a magic's start after a bare stream", BareA(), Text("xxTVC"), TAVO_TRAILING_DATA},
        {"a magic after a bare stream", BareA(), Text("xxTVCKxx"), TAVO_DAMAGED},
        {"a magic after zeros after a bare stream", BareA(), Joined({Bytes(3000, 0), Text("TTVCK")}), TAVO_DAMAGED},
        {"a trailer cut in its magic", BareA(), Text("TVC"), TAVO_TRUNCATED},
        {"a trailer cut after its magic", BareA(), Text("TVCK\1\0\0"), TAVO_TRUNCATED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Joined({c.base, c.tail});
        const OneShot whole = ExtractWhole(file);
        EXPECT_EQ(whole.result, c.result == TAVO_STREAM_END ? TAVO_OK : c.result);
        EXPECT_TRUE(whole.data == Bytes{'a'});
        // In one piece, and with the tail in a piece of its own, in->pos
        // stands at the tail's first byte.
        for (auto pieces : {Fixed(SIZE_MAX), Listed({c.base.size(), SIZE_MAX})}) {
            const ReadOutcome o = ReadInPieces(file, pieces, Fixed(64));
            EXPECT_EQ(o.result, c.result);
            EXPECT_TRUE(o.data == Bytes{'a'});
            if (c.result == TAVO_TRAILING_DATA) {
                // What is trailing is not consumed, nor are the zeros before it: with 3000 zeros
                // and a g behind A(), the position is still 26.
                EXPECT_EQ(o.stoppedAt, c.base.size());
            }
            if (c.result == TAVO_STREAM_END) {
                // Padding is consumed: after 5000 zeros the position is 5026.
                EXPECT_EQ(o.stoppedAt, file.size());
            }
        }
        // The bound keeps the tails of thousands of zeros from costing a run for each byte. The
        // position is not compared here, as a cut may split the tail.
        for (size_t cut = 0; cut <= file.size() && cut < 200; ++cut) {
            const ReadOutcome o = ReadInPieces(file, Listed({cut, SIZE_MAX}), Fixed(1));
            EXPECT_EQ(o.result, c.result) << "cut at " << cut;
            EXPECT_TRUE(o.data == Bytes{'a'}) << "cut at " << cut;
        }
        EXPECT_EQ(ReadInPieces(file, Fixed(1), Fixed(1)).result, c.result);
    }
}

TEST(FileReader, WhatTheFirstBytesMayBe) {
    // With no member before them, bytes that would be trailing data or padding make the format
    // unknown: four zeros are no file. A beginning that may still become a header is truncated
    // instead, so a lone 0 or 1 is, while a lone A is refused at once.
    struct Case {
        Bytes file;
        int32_t result;
    } cases[] = {
        {{}, TAVO_TRUNCATED},
        {{0}, TAVO_TRUNCATED},
        {{1}, TAVO_TRUNCATED},
        {{0, 6}, TAVO_TRUNCATED},
        {{1, 4, 0x12}, TAVO_TRUNCATED},
        {{'A'}, TAVO_UNKNOWN_FORMAT},
        {{2, 6, 1, 0xFF}, TAVO_UNKNOWN_FORMAT},
        {{0, 0, 0, 0}, TAVO_UNKNOWN_FORMAT},
        {{1, 7, 1, 0xFF}, TAVO_UNKNOWN_FORMAT},
        {{0, 3, 1, 0xFF}, TAVO_UNKNOWN_FORMAT},
        {Text("TVCK"), TAVO_UNKNOWN_FORMAT},
        {Text("\x1f\x8b\x08"), TAVO_UNKNOWN_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        EXPECT_EQ(ExtractWhole(c.file).result, c.result);
        EXPECT_EQ(ReadInPieces(c.file, Fixed(1), Fixed(1)).result, c.result);
        EXPECT_EQ(ReadInPieces(c.file, Fixed(SIZE_MAX), Fixed(0)).result, c.result);
    }
}

TEST(FileReader, CallsAndTheirResults) {
    tavo_file_reader *r = nullptr;
    EXPECT_EQ(tavo_file_reader_create(nullptr, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_reader_create(&r, -1), TAVO_BAD_ARGUMENT);
    // A refused create leaves r null, so there is nothing to free.
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(tavo_file_reader_create(&r, TAVO_MAX_THREADS + 1), TAVO_BAD_ARGUMENT);
    EXPECT_EQ(tavo_file_reader_reset(nullptr), TAVO_NULL_BUFFER);
    tavo_file_reader_free(nullptr);
    ASSERT_EQ(tavo_file_reader_create(&r, 1), TAVO_OK);
    Reader reader(r);

    tavo_member_info info{};
    // Not 0, so that the check below sees the call write the count even when it has no member to
    // describe.
    uint64_t members = 99;
    EXPECT_EQ(tavo_file_reader_member(nullptr, &info, &members), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_reader_member(r, &info, &members), TAVO_NEEDS_INPUT);
    EXPECT_EQ(members, 0u);

    const Bytes file = Joined({A(), A()});
    uint8_t room[8];
    tavo_out_buffer out = {room, sizeof room, 0};
    tavo_in_buffer in = {file.data(), file.size(), 0};
    EXPECT_EQ(tavo_file_read(nullptr, &out, &in, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_read(r, nullptr, &in, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_read(r, &out, nullptr, 1), TAVO_NULL_BUFFER);
    tavo_out_buffer past = {room, 8, 9};
    EXPECT_EQ(tavo_file_read(r, &past, &in, 1), TAVO_NULL_BUFFER);
    tavo_out_buffer nullRoom = {nullptr, 8, 0};
    EXPECT_EQ(tavo_file_read(r, &nullRoom, &in, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(in.pos, 0u);

    // A member's end is a result of its own and not the end of the file, so a caller has to call
    // again: two members give TAVO_MEMBER_END twice and then TAVO_STREAM_END.
    EXPECT_EQ(tavo_file_read(r, &out, &in, 1), TAVO_MEMBER_END);
    EXPECT_EQ(in.pos, 26u);
    EXPECT_EQ(tavo_file_reader_member(r, nullptr, &members), TAVO_OK);
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(tavo_file_read(r, &out, &in, 1), TAVO_MEMBER_END);
    EXPECT_EQ(tavo_file_read(r, &out, &in, 1), TAVO_STREAM_END);
    EXPECT_EQ(out.pos, 2u);
    EXPECT_EQ(tavo_file_reader_member(r, &info, &members), TAVO_OK);
    EXPECT_EQ(members, 2u);
    EXPECT_EQ(info.uncompressed_size, 1u);
    EXPECT_EQ(info.has_trailer, 1);
    EXPECT_EQ(tavo_file_read(r, &out, &in, 1), TAVO_AFTER_END);

    EXPECT_EQ(tavo_file_reader_reset(r), TAVO_OK);
    EXPECT_EQ(tavo_file_reader_member(r, &info, &members), TAVO_NEEDS_INPUT);
    // The reset touches the reader alone; the positions belong to the caller and have to be set
    // back by it.
    in.pos = 0;
    out.pos = 0;
    EXPECT_EQ(tavo_file_read(r, &out, &in, 1), TAVO_MEMBER_END);
    EXPECT_EQ(out.pos, 1u);

    // A failure closes the file too.
    EXPECT_EQ(tavo_file_reader_reset(r), TAVO_OK);
    const Bytes cut(file.begin(), file.begin() + 3);
    tavo_in_buffer cutIn = {cut.data(), cut.size(), 0};
    EXPECT_EQ(tavo_file_read(r, &out, &cutIn, 1), TAVO_TRUNCATED);
    EXPECT_EQ(tavo_file_read(r, &out, &cutIn, 1), TAVO_AFTER_END);

    size_t size = 0;
    EXPECT_EQ(tavo_file_extract(room, sizeof room, nullptr, file.data(), file.size(), 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_extract(room, sizeof room, &size, nullptr, 4, 1), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_extract(room, sizeof room, &size, file.data(), file.size(), -1), TAVO_BAD_ARGUMENT);
    // A null pointer is accepted with a length of 0: no room is too little for the data, and no
    // input is an empty file, which is truncated.
    EXPECT_EQ(tavo_file_extract(nullptr, 0, &size, file.data(), file.size(), 1), TAVO_DST_TOO_SMALL);
    EXPECT_EQ(tavo_file_extract(nullptr, 0, &size, nullptr, 0, 1), TAVO_TRUNCATED);
}

TEST(FileListing, FromTheTrailerAndByDecoding) {
    const Bytes g = ReadWholeFile(Fixture("grammar_ascii_1024.tvc"));
    tavo_file_listing l{};
    // The caller gives the file's first two bytes, its last 20 and its length. The mode and the
    // dictionary come from the beginning and the size from the trailer. The members stay 0, as
    // these bytes can't tell how many were joined.
    EXPECT_EQ(tavo_file_list_from_trailer(g.data(), 2, g.data() + g.size() - 20, 20, g.size(), &l), TAVO_OK);
    EXPECT_EQ(l.compressed_size, g.size());
    EXPECT_EQ(l.uncompressed_size, 3721u);
    EXPECT_EQ(l.members, 0u);
    EXPECT_EQ(l.literal_mode, TAVO_LITERAL_ASCII);
    EXPECT_EQ(l.dictionary_size, 1024);
    EXPECT_EQ(l.checked, 1);
    // More of the tail is allowed; the trailer is its last 20 bytes.
    EXPECT_EQ(tavo_file_list_from_trailer(g.data(), g.size(), g.data(), g.size(), g.size(), &l), TAVO_OK);
    EXPECT_EQ(l.uncompressed_size, 3721u);

    const Bytes bare = ReadWholeFile(Fixture("grammar_bare_binary_2048.tvc"));
    // TAVO_NEEDS_INPUT is no error: it says that the tail holds no trailer, so the size can't be
    // listed without decoding the file.
    EXPECT_EQ(tavo_file_list_from_trailer(bare.data(), 2, bare.data() + bare.size() - 20, 20, bare.size(), &l),
              TAVO_NEEDS_INPUT);
    const Bytes empty = ReadWholeFile(Fixture("empty.tvc"));
    // empty.tvc has 24 bytes, so its trailer begins at 4. With 19 bytes of tail or a file of 4
    // there is no room for one.
    EXPECT_EQ(tavo_file_list_from_trailer(empty.data(), 2, empty.data() + 4, 20, empty.size(), &l), TAVO_OK);
    EXPECT_EQ(tavo_file_list_from_trailer(empty.data(), 2, empty.data() + 5, 19, empty.size(), &l), TAVO_NEEDS_INPUT);
    EXPECT_EQ(tavo_file_list_from_trailer(empty.data(), 2, empty.data(), 4, 4, &l), TAVO_NEEDS_INPUT);
    const Bytes text = Text("plain text, long enough to hold a trailer's size");
    EXPECT_EQ(tavo_file_list_from_trailer(text.data(), 2, text.data(), 20, text.size(), &l), TAVO_UNKNOWN_FORMAT);
    EXPECT_EQ(tavo_file_list_from_trailer(nullptr, 2, g.data(), 20, g.size(), &l), TAVO_NULL_BUFFER);
    EXPECT_EQ(tavo_file_list_from_trailer(g.data(), 2, g.data(), 20, g.size(), nullptr), TAVO_NULL_BUFFER);

    const Bytes four = FourMembers();
    EXPECT_EQ(tavo_file_list(four.data(), four.size(), &l), TAVO_OK);
    EXPECT_EQ(l.compressed_size, four.size());
    EXPECT_EQ(l.uncompressed_size, 7443u);
    EXPECT_EQ(l.members, 4u);
    // The members differ in mode and dictionary; the values listed are those of the first one. One
    // bare member is enough to make checked 0.
    EXPECT_EQ(l.literal_mode, TAVO_LITERAL_BINARY);
    EXPECT_EQ(l.dictionary_size, 4096);
    EXPECT_EQ(l.checked, 0);
    EXPECT_EQ(tavo_file_list(g.data(), g.size(), &l), TAVO_OK);
    EXPECT_EQ(l.checked, 1);
    EXPECT_EQ(l.members, 1u);
    const Bytes trailing = Joined({g, Text("junk")});
    EXPECT_EQ(tavo_file_list(trailing.data(), trailing.size(), &l), TAVO_TRAILING_DATA);
    // The listing is filled in on this failure as well: the compressed size counts the junk, the
    // uncompressed size what was decoded before it.
    EXPECT_EQ(l.compressed_size, trailing.size());
    EXPECT_EQ(l.uncompressed_size, 3721u);
    EXPECT_EQ(tavo_file_list(g.data(), g.size() - 1, &l), TAVO_TRUNCATED);
    // A file whose data outgrows the listing's own room many times over.
    const Bytes big = CompressWhole(Bytes(1000000, 'x'), nullptr);
    EXPECT_EQ(tavo_file_list(big.data(), big.size(), &l), TAVO_OK);
    EXPECT_EQ(l.uncompressed_size, 1000000u);
}

TEST(FileResults, ErrorsAndMessages) {
    const int32_t progress[] = {TAVO_OK, TAVO_STREAM_END, TAVO_NEEDS_INPUT, TAVO_NEEDS_ROOM, TAVO_MEMBER_END};
    // Numbers without a name here, such as -1 and 1000, count as errors too, so a caller that
    // meets an unexpected result stops.
    const int32_t failures[] = {TAVO_NO_MEMORY, TAVO_BAD_DICTIONARY, TAVO_BAD_MODE, TAVO_TRUNCATED,
                                TAVO_AFTER_END, TAVO_NULL_BUFFER, TAVO_DST_TOO_SMALL, TAVO_BAD_ARGUMENT,
                                TAVO_UNKNOWN_FORMAT, TAVO_BAD_CHECKSUM, TAVO_BAD_SIZE, TAVO_DAMAGED,
                                TAVO_TRAILING_DATA, TAVO_TOO_LATE, -1, 33, 1000};
    for (int32_t r : progress) EXPECT_EQ(tavo_is_error(r), 0) << r;
    for (int32_t r : failures) EXPECT_EQ(tavo_is_error(r), 1) << r;
    const std::string unknown = tavo_result_message(1000);
    // The loop runs over the numbers between the two names, so a result added between them without
    // a message of its own is caught here.
    for (int32_t r = TAVO_UNKNOWN_FORMAT; r <= TAVO_MEMBER_END; ++r) EXPECT_NE(tavo_result_message(r), unknown) << r;
}

}  // namespace
