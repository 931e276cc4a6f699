// Shared by the compressor tests: running the engine on a byte string, a
// token lister so that expectations read as literals and matches
// M(length, distance), and the inputs the worked examples are made of.
#ifndef TAVO_TEST_COMPRESSOR_TEST_SUPPORT_H
#define TAVO_TEST_COMPRESSOR_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "compressor/callback_compress_driver.h"
#include "format/code_tables.h"
#include "format/stream_format.h"
#include "stream_harness.h"

namespace tavo {

// gtest names a Status in its messages by this (found beside the type).
inline void PrintTo(Status status, std::ostream *os) {
    static const char *const names[] = {"OK",       "NEEDS_INPUT",  "OUTPUT_READY",
                                        "DONE",     "SEGMENT_STOP", "BAD_DICTIONARY",
                                        "BAD_MODE", "SHORT_INPUT",  "CORRUPT"};
    const auto k = static_cast<uint32_t>(status);
    *os << (k < sizeof names / sizeof *names ? names[k] : "Status(?)");
}

}  // namespace tavo

namespace tavo_test {

// The six stream headers: both literal modes with each dictionary.
struct Header {
    int32_t mode;
    int32_t dictionarySize;
};

inline constexpr Header kHeaders[] = {{0, 1024}, {0, 2048}, {0, 4096}, {1, 1024}, {1, 2048}, {1, 4096}};

struct Token {
    uint32_t length;    // 0 for a literal
    uint32_t value;     // the literal byte, or the distance of a match
    bool operator==(const Token &other) const { return length == other.length && value == other.value; }
};

inline Token Lit(uint8_t byte) { return {0, byte}; }
inline Token M(uint32_t length, uint32_t distance) { return {length, distance}; }

inline std::ostream &operator<<(std::ostream &out, const Token &t) {
    if (t.length == 0) return out << "lit(" << t.value << ")";
    return out << "M(" << t.length << ", " << t.value << ")";
}

inline std::vector<Token> Lits(const std::vector<uint8_t> &bytes) {
    std::vector<Token> tokens;
    for (uint8_t b : bytes) tokens.push_back(Lit(b));
    return tokens;
}

inline std::vector<Token> Join(std::initializer_list<std::vector<Token>> parts) {
    std::vector<Token> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TokenList {
    bool complete = false;  // the end marker was read
    bool paddingZero = false;  // the bits after it in the last byte are 0, and nothing follows
    std::vector<Token> tokens;
    std::vector<uint32_t> bits;  // the bit count of each token
};

// Reads the stream after its header (mode and dictionary code taken from
// it).  Stops at the end marker or when the bits run out.
inline TokenList ReadTokens(const std::vector<uint8_t> &stream) {
    TokenList list;
    if (stream.size() < 2) return list;
    const uint32_t mode = stream[0];
    const uint32_t dictionaryBits = stream[1];
    size_t bit = 16;
    const size_t bitEnd = stream.size() * 8;
    bool ok = true;
    auto next = [&]() -> uint32_t {
        if (bit >= bitEnd) {
            ok = false;
            return 0;
        }
        uint32_t b = (stream[bit / 8] >> (bit % 8)) & 1u;
        bit++;
        return b;
    };
    auto field = [&](uint32_t count) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; i++) v |= next() << i;
        return v;
    };
    // One code of a prefix code: grow the bits read until they equal the
    // stored value of an entry of that size.
    auto code = [&](const uint8_t *sizes, const auto *codes, uint32_t count) -> uint32_t {
        uint32_t v = 0;
        for (uint32_t n = 1; n <= 16 && ok; n++) {
            v |= next() << (n - 1);
            for (uint32_t e = 0; e < count; e++)
                if (sizes[e] == n && codes[e] == v) return e;
        }
        ok = false;
        return 0;
    };
    while (ok) {
        const size_t tokenStart = bit;
        const uint32_t flag = next();
        if (!ok) break;
        if (flag == 0) {
            uint32_t byte = mode == tavo::LITERAL_ASCII ? code(tavo::AsciiCodeSizes, tavo::AsciiCodes, 256)
                                                        : field(8);
            if (ok) list.tokens.push_back(Lit(static_cast<uint8_t>(byte)));
            if (ok) list.bits.push_back(static_cast<uint32_t>(bit - tokenStart));
            continue;
        }
        const uint32_t k = code(tavo::LengthCodeSizes, tavo::LengthCodes, 16);
        const uint32_t length = tavo::LengthStarts[k] + field(tavo::LengthExtraBits[k]) + 2;
        if (!ok) break;
        if (length == tavo::MAX_CODED_LENGTH + 1) {
            list.complete = true;
            const size_t used = (bit + 7) / 8;
            list.paddingZero = used == stream.size() && (bit % 8 == 0 || (stream.back() >> (bit % 8)) == 0);
            break;
        }
        const uint32_t low = length == 2 ? tavo::SHORT_MATCH_LOW_BITS : dictionaryBits;
        const uint32_t high = code(tavo::DistanceCodeSizes, tavo::DistanceCodes, 64);
        const uint32_t distance = ((high << low) | field(low)) + 1;
        if (ok) list.tokens.push_back(M(length, distance));
        if (ok) list.bits.push_back(static_cast<uint32_t>(bit - tokenStart));
    }
    return list;
}

// The token lister matches codes bit by bit against the tables: slow and
// plainly right.

struct Compressed {
    tavo::Status result = tavo::Status::OK;  // OK: not run
    Bytes stream;
    std::vector<int32_t> writes;    // size of each writeOutput call
    std::vector<int32_t> requests;  // count asked for by each readInput call
    std::vector<uint32_t> delivered;
};

inline std::unique_ptr<tavo::CompressorWorkArea> NewCompressorArea() {
    return std::make_unique<tavo::CompressorWorkArea>();  // zero-filled
}

inline Compressed CompressWith(tavo::CompressorWorkArea *area, const Bytes &input, int32_t mode = 0,
                               int32_t dictionarySize = 4096, std::vector<uint32_t> pieces = {}) {
    Pipe pipe(input, std::move(pieces));
    Compressed out;
    out.result = tavo::CompressWithCallbacks(Pipe::Read, Pipe::Write, area, &pipe, &mode, &dictionarySize,
                                             tavo::WorkAreaPast::UNKNOWN);
    out.stream = pipe.sink.data;
    out.writes = pipe.sink.writes;
    out.requests = pipe.source.requests;
    return out;
}

inline Compressed CompressBytes(const Bytes &input, int32_t mode = 0, int32_t dictionarySize = 4096,
                                std::vector<uint32_t> pieces = {}) {
    auto area = NewCompressorArea();
    return CompressWith(area.get(), input, mode, dictionarySize, std::move(pieces));
}

// The match index of a window laid out by hand: the offsets start .. end - 1
// linked, nothing below start a candidate.
inline void IndexAfresh(tavo::CompressorWorkArea *area, uint32_t start, uint32_t end) {
    tavo::ResetMatchIndex(&area->matchIndex);
    tavo::ExtendMatchIndex(&area->matchIndex, area->window, start, end);
}

// x starts at seed; for each byte x = (1103515245 x + 12345) mod 2^31 and
// the byte is bits 16..23 of x.
inline Bytes PseudoRandomBytes(size_t count, uint32_t seed) {
    Bytes bytes(count);
    uint32_t x = seed;
    for (auto &b : bytes) {
        x = (1103515245u * x + 12345u) & 0x7FFFFFFFu;
        b = static_cast<uint8_t>((x >> 16) & 255);
    }
    return bytes;
}

// Builds inputs of text pieces and fillers: runs of bytes 0x80..0xFF in
// which no pair of adjacent bytes occurs twice, nor anywhere else in the
// input, so that a filler takes no part in any match.  The filler bytes of
// one input are consecutive stretches of one walk: 128 steps of +1, then
// 128 of +3, +5, ... (mod 128), which never repeats a pair within 8192
// bytes.
class InputBuilder {
public:
    InputBuilder &Text(const std::string &text) {
        for (char c : text) bytes_.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    InputBuilder &Raw(const Bytes &bytes) {
        for (uint8_t b : bytes) bytes_.push_back(b);
        return *this;
    }
    InputBuilder &Filler(size_t count) {
        for (size_t i = 0; i < count; i++, walk_++) {
            const uint32_t step = 2 * static_cast<uint32_t>(walk_ / 128) + 1;
            if (step >= 128) throw std::logic_error("filler walk exhausted");
            const uint32_t value = (static_cast<uint32_t>(walk_ % 128) * step) % 128;
            fillerAt_.insert(bytes_.size());
            bytes_.push_back(static_cast<uint8_t>(0x80 + value));
        }
        return *this;
    }
    // The input, after checking that every pair touching a filler byte is unique.
    Bytes Build() const {
        std::map<std::pair<uint32_t, uint32_t>, int> counts;
        for (size_t i = 0; i + 1 < bytes_.size(); i++) counts[{bytes_[i], bytes_[i + 1]}]++;
        for (size_t i = 0; i + 1 < bytes_.size(); i++)
            if ((fillerAt_.count(i) || fillerAt_.count(i + 1)) && counts[{bytes_[i], bytes_[i + 1]}] != 1)
                throw std::logic_error("a filler pair repeats");
        return bytes_;
    }

private:
    Bytes bytes_;
    size_t walk_ = 0;
    std::set<size_t> fillerAt_;
};

inline Bytes Slice(const Bytes &bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

}  // namespace tavo_test

#endif
