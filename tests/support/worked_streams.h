// The worked streams: byte strings with the exact output, result, write
// sizes and read requests that PipeExtract gives for them.  The extractor
// tests check those; the push extractor's tests run the same streams.
#ifndef TAVO_TEST_WORKED_STREAMS_H
#define TAVO_TEST_WORKED_STREAMS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include "stream_builder.h"
#include "stream_harness.h"

namespace tavo_test {

// Pairs streams, given as plain bytes or put together by StreamBuilder, with expected outputs that
// the vector helpers here assemble separately, without running an extractor. WorkedStreams builds
// the whole table anew on each call and returns it by value. Its short rows cover headers, end
// markers and cut input, and its long ones place matches and stream ends around the 4096-byte
// writes.
inline Bytes Repeat(const Bytes &unit, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; i++) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

inline Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// drop must not exceed the size, or the unsigned subtraction wraps to a huge length.
inline Bytes Cut(Bytes bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Each aligned block of 256 holds every byte value once, as 7 is odd, and i / 256 makes a byte
// differ by one from that 256 places earlier. A copy taken a few blocks off therefore shows up as
// wrong bytes.
inline Bytes Counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return out;
}

// After the header come three 9-bit literals and the 16-bit end marker, 43 bits in 6 bytes, so the
// top five bits of the last byte are padding.
inline const Bytes kAbcStream = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};

struct WorkedCase {
    std::string name;
    Bytes stream;
    Bytes output;
    int32_t result;
    // {0} expects one write of zero bytes, whereas {} leaves the writes unchecked and does not
    // claim that there were none.
    std::vector<int32_t> writes = {};      // checked when not empty
    // The last size repeats: {5, 1} hands over the 8 bytes of kAbcStream as 5, 1, 1, 1, and a
    // fifth request then gets 0.
    std::vector<uint32_t> pieces = {};     // delivery sizes, empty: whole
    size_t requests = 0;                   // read calls, checked when not 0
};

// ctest lists a parameter by what this prints.
inline void PrintTo(const WorkedCase &p, std::ostream *os) { *os << p.name; }

inline std::vector<WorkedCase> WorkedStreams() {
    const Bytes a20(20, 'a');
    const Bytes hello = BytesOf("hello world");
    Bytes period100 = Counting(100);
    Bytes expanded100 = Repeat(period100, 209);
    // 40 matches of 518 after the 100 literals make 20820 bytes. The 209 repeats give 20900, just
    // enough for resize to cut; with fewer it would pad with zeros. Each match copies from 100
    // back, so the period runs on across match boundaries.
    expanded100.resize(100 + 40 * 518);
    // The table calls End on this object itself, which appends the marker in place; a second row
    // using it would carry two.
    StreamBuilder hundred;
    hundred.Literals(period100);
    for (int i = 0; i < 40; i++) hundred.Match(518, 100);

    Bytes literals8200 = Counting(8200);
    // At output position 8200 a distance of 4096 points to offset 4104, so these are bytes 4104 to
    // 4113 of the literals.
    Bytes copied10(literals8200.end() - 4096, literals8200.end() - 4096 + 10);
    // One byte short of a full write: the first byte of a 518-byte match completes the 4096 and
    // the other 517 go into the next write. With exactly 4096 literals the last write is empty
    // instead.
    Bytes literals4095 = Counting(4095);
    Bytes literals4096 = Counting(4096);

    Bytes oldest = Counting(1100);
    Bytes oldestOut = oldest;
    // The 3-byte match copies from offset 1100 - 1024 = 76. With dictionary code 4 its v is 1023,
    // which splits into table index 63 and low bits 15.
    oldestOut.insert(oldestOut.end(), oldest.end() - 1024, oldest.end() - 1024 + 3);
    // A copy is needed because a vector's insert may not take a range from the vector itself:
    // growth would invalidate the iterators. The 2-byte match then starts at 1103 - 256 = 847.
    const Bytes before2 = oldestOut;
    oldestOut.insert(oldestOut.end(), before2.end() - 256, before2.end() - 256 + 2);

    // Fields left off the end of a row take the defaults of WorkedCase. A cut stream can be
    // expected to yield less than its remaining bits spell: kAbcStream cut to five bytes keeps 24
    // bits, 18 of them the literals a and b, yet only "a" is due. Cut by one byte it keeps 40
    // bits, 13 beyond the third literal, and all of "abc" is due before the corrupt result.
    return {
        {"AbcWholeThenZero", kAbcStream, BytesOf("abc"), RESULT_OK, {3}, {}, 2},
        {"EmptyInputStreamIsShort", {0x00, 0x06, 0x01, 0xFF}, {}, RESULT_SHORT_INPUT, {}, {}, 1},
        {"EmptyInputStreamPlusOneByte", {0x00, 0x06, 0x01, 0xFF, 0x00}, {}, RESULT_OK, {0}},
        {"AsciiEmptyPlusOneByte", {0x01, 0x06, 0x01, 0xFF, 0x5A}, {}, RESULT_OK, {0}},
        {"AbcAscii", {0x01, 0x06, 0x0E, 0x93, 0x11, 0xF0, 0x0F}, BytesOf("abc"), RESULT_OK},
        {"AbcDictionary1024", {0x00, 0x04, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}, BytesOf("abc"), RESULT_OK},
        {"TwentyA", {0x00, 0x06, 0xC2, 0x84, 0x45, 0x3A, 0x08, 0xF8, 0x07}, a20, RESULT_OK},
        {"TwentyADictionary1024", {0x00, 0x04, 0xC2, 0x84, 0x45, 0x3A, 0x02, 0xFE, 0x01}, a20, RESULT_OK},
        {"TwentyAAscii", {0x01, 0x06, 0x8E, 0x13, 0xE9, 0x20, 0xE0, 0x1F}, a20, RESULT_OK},
        {"SixHundredA", {0x00, 0x06, 0xC2, 0x84, 0x05, 0xF0, 0x1F, 0x04, 0x95, 0x83, 0x80, 0x7F},
         Bytes(600, 'a'), RESULT_OK},
        {"Abababab", {0x00, 0x06, 0xC2, 0x88, 0xD5, 0x83, 0x80, 0x7F}, BytesOf("abababab"), RESULT_OK},
        {"TrailingBytesIgnored", Concat(kAbcStream, Bytes(10, 0xEE)), BytesOf("abc"), RESULT_OK, {3}, {}, 1},
        {"TrailingBytesInLaterDelivery", Concat(kAbcStream, Bytes(10, 0xEE)), BytesOf("abc"), RESULT_OK,
         {3}, {8, 4}, 2},
        {"AbcWithoutLastByte", Cut(kAbcStream, 1), BytesOf("abc"), RESULT_CORRUPT, {3}},
        {"AbcCutToFiveBytes", Cut(kAbcStream, 3), BytesOf("a"), RESULT_CORRUPT, {1}},
        {"OneLiteral", {0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01}, BytesOf("a"), RESULT_OK, {1}, {}, 2},
        {"ModeTwo", {0x02, 0x06, 0xC2, 0x88, 0x19}, {}, RESULT_BAD_MODE, {}, {}, 1},
        {"Mode255", {0xFF, 0x05, 0xC2, 0x88, 0x19}, {}, RESULT_BAD_MODE, {}, {}, 1},
        {"DictionaryCode3", {0x00, 0x03, 0xC2, 0x88, 0x19}, {}, RESULT_BAD_DICTIONARY, {}, {}, 1},
        {"DictionaryCode7", {0x00, 0x07, 0xC2, 0x88, 0x19}, {}, RESULT_BAD_DICTIONARY, {}, {}, 1},
        {"BothWrongIsDictionary", {0x02, 0x07, 0xC2, 0x88, 0x19}, {}, RESULT_BAD_DICTIONARY, {}, {}, 1},
        {"FirstDeliveryOfFourIsShort", Concat(kAbcStream, kAbcStream), {}, RESULT_SHORT_INPUT, {}, {4}, 1},
        {"FirstDeliveryOfFiveThenOneByte", kAbcStream, BytesOf("abc"), RESULT_OK, {3}, {5, 1}, 5},
        {"AsciiThirteenZeroBits", {0x01, 0x04, 0x00, 0x00, 0x00, 0x00}, {0xFF}, RESULT_CORRUPT, {1}},
        {"Exactly4096Literals", StreamBuilder().Literals(literals4096).End().Bytes(), literals4096,
         RESULT_OK, {4096, 0}},
        {"HundredThenFortyLongMatches", hundred.End().Bytes(), expanded100, RESULT_OK,
         {4096, 4096, 4096, 4096, 4096, 340}},
        {"MatchIntoSlidHistory", StreamBuilder().Literals(literals8200).Match(10, 4096).End().Bytes(),
         Concat(literals8200, copied10), RESULT_OK, {4096, 4096, 18}},
        {"OldestBytesWithDictionary1024",
         StreamBuilder(0, 4).Literals(oldest).Match(3, 1024).Match(2, 256).End().Bytes(), oldestOut,
         RESULT_OK},
        {"HelloWorldMissingTwoBytes", Cut(StreamBuilder().Literals(hello).End().Bytes(), 2),
         Bytes(hello.begin(), hello.begin() + 10), RESULT_CORRUPT},
        {"DistanceRunsOut", {0x00, 0x06, 0x01, 0x7F, 0x00}, {}, RESULT_CORRUPT, {0}},
        {"CutInsideEndMarker", Cut(StreamBuilder().Literals(BytesOf("aaa")).Match(10, 3).End().Bytes(), 1),
         Bytes(13, 'a'), RESULT_CORRUPT, {13}},
        // 4613 bytes: the match starts at the last slot before a piece is due.
        {"LongestMatchAtLastSlot", StreamBuilder().Literals(literals4095).Match(518, 1).End().Bytes(),
         Concat(literals4095, Bytes(518, literals4095.back())), RESULT_OK, {4096, 517}},
        {"Length517And518", StreamBuilder().Literals(BytesOf("xy")).Match(517, 2).Match(518, 1).End().Bytes(),
         Concat(Cut(Repeat(BytesOf("xy"), 260), 1), Bytes(518, 'x')), RESULT_OK},
        {"TwoByteMatchAtDistance256",
         StreamBuilder().Literals(Counting(256)).Match(2, 256).End().Bytes(),
         Concat(Counting(256), Bytes{Counting(256)[0], Counting(256)[1]}), RESULT_OK},
        {"LongMatchAtDistance4096",
         StreamBuilder().Literals(literals4096).Match(5, 4096).End().Bytes(),
         Concat(literals4096, Bytes(literals4096.begin(), literals4096.begin() + 5)), RESULT_OK},
    };
}

}  // namespace tavo_test

#endif
