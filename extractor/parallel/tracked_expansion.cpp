#include "extractor/parallel/tracked_expansion.h"

#include <cassert>
#include <cstring>

#include "common/little_endian.h"
#include "extractor/decode_tables.h"
#include "extractor/match_copy.h"
#include "extractor/parallel/token_step.h"
#include "extractor/token_decoder.h"

namespace tavo {

namespace {

// The bits a token other than the end marker needs after its own (see
// extractor_engine.h).
constexpr uint32_t TOKEN_LOOK_AHEAD_BITS = 8;

// A load of 8 bytes from a token's byte holds at least 57 of its bits.
constexpr uint32_t LOADED_BITS = 57;
// The longest token: flag 1, length code 7, extra bits 8, distance code 8,
// low distance bits 6.
constexpr uint32_t LONGEST_TOKEN_BITS = 1 + 7 + 8 + 8 + 6;
static_assert(LOADED_BITS >= LONGEST_TOKEN_BITS + TOKEN_LOOK_AHEAD_BITS, "a loaded token is complete");

// Entries copied at a time: 16 bytes.
constexpr uint32_t COPY_ENTRIES = 8;
static_assert(TRACKED_SPARE >= COPY_ENTRIES - 1, "room for a copy's last word");

// A match of `length` entries from `distance` back, each entry after the one
// before it, in words of 8 entries as match_copy.h does with bytes: a
// distance below 8 first lays down 8 entries one at a time, after which the
// entries repeat with WORD_PERIOD[distance], at least 8, and the words come
// from that far back without overlapping their source.
inline void CopyEntries(uint16_t *out, uint32_t distance, uint32_t length) {
    const uint16_t *from = out - distance;
    uint32_t i = 0;
    if (distance < COPY_ENTRIES) {
        for (; i < COPY_ENTRIES; i++) out[i] = from[i];
        from = out - WORD_PERIOD[distance];
    }
    for (; i < length; i += COPY_ENTRIES) std::memcpy(out + i, from + i, COPY_ENTRIES * sizeof(uint16_t));
}

// Binary literal groups, as in the fast loop: the flags of the next six
// tokens sit every 9 bits while the tokens before them are literals.
constexpr uint32_t BINARY_LITERAL_BITS = 9;
constexpr uint32_t BINARY_GROUP = 6;
constexpr uint64_t BINARY_GROUP_FLAGS = 1 | uint64_t{1} << 9 | uint64_t{1} << 18 | uint64_t{1} << 27 |
                                        uint64_t{1} << 36 | uint64_t{1} << 45;
constexpr uint64_t BINARY_GROUP_STOP = uint64_t{1} << (BINARY_GROUP * BINARY_LITERAL_BITS);
static_assert(BINARY_GROUP * BINARY_LITERAL_BITS <= LOADED_BITS, "a group from one load");
// A match follows in the same word after at most this many literals.
constexpr uint32_t LITERALS_BEFORE_MATCH = (LOADED_BITS - LONGEST_TOKEN_BITS) / BINARY_LITERAL_BITS;
static_assert(LITERALS_BEFORE_MATCH == 3, "three literals and any match in one word");

inline void StoreBinaryGroup(uint16_t *out, uint64_t bits) {
    const uint64_t low = ((bits >> 1) & 0xFF) | ((bits >> 10) & 0xFF) << 16 | ((bits >> 19) & 0xFF) << 32 |
                         ((bits >> 28) & 0xFF) << 48;
    const uint64_t high = ((bits >> 37) & 0xFF) | ((bits >> 46) & 0xFF) << 16;
    std::memcpy(out, &low, 8);
    std::memcpy(out + 4, &high, 4);
}

struct Cursor {
    uint64_t bit;
    uint16_t *out;
};

// The token-at-a-time decoder for the input's last bytes, where a token may
// be cut off.  Returns false with d->stop set when it stops.
template <uint32_t LiteralMode>
bool ExactToken(TrackedDecode *d, Cursor *c) {
    const uint64_t streamBits = uint64_t{d->size} * 8;
    if (c->bit >= streamBits) {
        d->stop = TrackedStop::INPUT_ENDED;
        return false;
    }
    const uint64_t bits = PeekBits(d->stream, d->size, c->bit);
    if ((bits & 1) == 0) {
        uint32_t used;
        const uint32_t literal = DecodeLiteral<LiteralMode>(bits >> 1, &used);
        if (c->bit + 1 + used + TOKEN_LOOK_AHEAD_BITS > streamBits) {
            d->stop = TrackedStop::INPUT_ENDED;
            return false;
        }
        *c->out++ = static_cast<uint16_t>(literal);
        c->bit += 1 + used;
        return true;
    }
    const DecodedMatch m = DecodeMatch(d->dictionaryBits, bits);
    const bool end = IsEndMarkerLength(m.length);
    if (c->bit + m.used + (end ? 0 : TOKEN_LOOK_AHEAD_BITS) > streamBits) {
        d->stop = TrackedStop::INPUT_ENDED;
        return false;
    }
    if (end) {
        d->stop = TrackedStop::END_MARKER;
        return false;
    }
    CopyEntries(c->out, m.distance, m.length);
    c->out += m.length;
    c->bit += m.used;
    return true;
}

// The fast part, while a load from the token's byte stays inside the
// input.  Returns false with d->stop set at the end marker; otherwise it
// leaves the cursor at a token start where a test of the caller's fails.
bool FastBinary(TrackedDecode *d, Cursor *c, uint64_t fastEnd, const uint16_t *limit) {
    const uint8_t *const stream = d->stream;
    const uint64_t stopBit = d->stopBit;
    const uint32_t *const matches = WholeMatchByPeek[d->dictionaryBits - MIN_DICTIONARY_CODE].entry;
    uint64_t bit = c->bit;
    uint16_t *out = c->out;
    bool ended = false;
    const uint64_t bitLimit = fastEnd < stopBit ? fastEnd : stopBit;
    while (bit < bitLimit && out <= limit) {
        uint64_t w = LoadLittleEndian64(stream + (bit >> 3)) >> (bit & 7);
        // Every round starts with a group of literals, empty when the
        // first token is a match: the type is never guessed.
        uint32_t runBits = static_cast<uint32_t>(__builtin_ctzll((w & BINARY_GROUP_FLAGS) | BINARY_GROUP_STOP));
        StoreBinaryGroup(out, w);
        if (__builtin_expect(bit + runBits >= stopBit, 0)) {
            // The first token start at or after the stop bit ends the
            // segment, even inside a group, and a group that ends on the
            // stop bit ends it before the match after the group.
            runBits = static_cast<uint32_t>((stopBit - bit + BINARY_LITERAL_BITS - 1) / BINARY_LITERAL_BITS) *
                      BINARY_LITERAL_BITS;
            out += runBits / BINARY_LITERAL_BITS;
            bit += runBits;
            continue;
        }
        const uint32_t n = runBits / BINARY_LITERAL_BITS;
        out += n;
        bit += runBits;
        if (n > LITERALS_BEFORE_MATCH) continue;
        w >>= runBits;
        const uint32_t whole = matches[(w >> 1) & (FAST_MATCH_TABLE_SIZE - 1)];
        uint32_t length, distance, used;
        if (__builtin_expect(whole != NO_WHOLE_MATCH, 1)) {
            const uint32_t codeEnd = whole & 0xF;
            const uint32_t lowBits = (whole >> 4) & 0x7;
            length = whole >> 20;
            distance = ((whole >> 7) & 0x1FFF) + (static_cast<uint32_t>(w >> codeEnd) & ((1u << lowBits) - 1));
            used = codeEnd + lowBits;
        } else {
            const DecodedMatch m = DecodeMatch(d->dictionaryBits, w);
            if (IsEndMarkerLength(m.length)) {
                ended = true;
                break;
            }
            length = m.length;
            distance = m.distance;
            used = m.used;
        }
        CopyEntries(out, distance, length);
        out += length;
        bit += used;
    }
    c->bit = bit;
    c->out = out;
    if (ended) d->stop = TrackedStop::END_MARKER;
    return !ended;
}

// Two tokens per load: a token the table gives whole takes at most
// ASCII_TOKEN_MOST_BITS, and any token fits after one.
static_assert(ASCII_TOKEN_MOST_BITS + LONGEST_TOKEN_BITS + TOKEN_LOOK_AHEAD_BITS <= LOADED_BITS,
              "a second token from the same load");

// A token from its token-table entry, written without a branch on its
// type, as the fast loop does (fast_expansion.cpp): a literal's entry is a
// match of length 1 from ASCII_LITERAL_FROM to 511 entries back whose
// distance's complement is the literal (decode_tables.h), stored over the
// copy's one entry; a match stores that byte just past its own end, where
// the next token writes anyway.  Text's token types follow no pattern a
// predictor learns.
static_assert(ASCII_LITERAL_FROM >= COPY_ENTRIES && ASCII_LITERAL_FROM + 256 <= TRACKED_HISTORY_SIZE,
              "a literal's copy inside the history, none of its own entries");

inline uint16_t *PutAsciiToken(uint32_t entry, uint64_t bits, uint16_t *out) {
    const uint32_t used = entry & 0x3F;
    const uint32_t lowBits = (entry >> 6) & 0x7;
    const uint32_t low = static_cast<uint32_t>(bits >> (used - lowBits)) & ((1u << lowBits) - 1);
    const uint32_t literalToken = static_cast<uint32_t>(~bits & 1);
    const uint32_t distance = ((entry >> 9) & 0x1FFF) + low;
    const uint32_t length = entry >> 22;
    CopyEntries(out, distance, length);
    out[length - literalToken] = static_cast<uint16_t>(~distance & 0xFF);
    return out + length;
}

bool FastAscii(TrackedDecode *d, Cursor *c, uint64_t fastEnd, const uint16_t *limit) {
    const uint8_t *const stream = d->stream;
    const uint64_t stopBit = d->stopBit;
    const uint32_t *const tokens = AsciiTokenByPeek[d->dictionaryBits - MIN_DICTIONARY_CODE].entry;
    uint64_t bit = c->bit;
    uint16_t *out = c->out;
    bool ended = false;
    const uint64_t bitLimit = fastEnd < stopBit ? fastEnd : stopBit;
    while (bit < bitLimit && out <= limit) {
        uint64_t w = LoadLittleEndian64(stream + (bit >> 3)) >> (bit & 7);
        for (uint32_t k = 0; k < 2; k++) {
            const uint32_t entry = tokens[w & (ASCII_TOKEN_TABLE_SIZE - 1)];
            uint32_t used;
            if (__builtin_expect(entry != NO_WHOLE_TOKEN, 1)) {
                used = entry & 0x3F;
                out = PutAsciiToken(entry, w, out);
            } else if ((w & 1) == 0) {
                // One of the few 13-bit literals the token table leaves out.
                uint32_t literalBits = 0;
                *out++ = static_cast<uint16_t>(DecodeLiteral<LITERAL_ASCII>(w >> 1, &literalBits));
                used = 1 + literalBits;
            } else {
                const DecodedMatch m = DecodeMatch(d->dictionaryBits, w);
                if (IsEndMarkerLength(m.length)) {
                    ended = true;
                    break;
                }
                CopyEntries(out, m.distance, m.length);
                out += m.length;
                used = m.used;
                // The word may not hold a second token after a long one.
                bit += used;
                break;
            }
            bit += used;
            w >>= used;
            if (bit >= stopBit || out > limit) break;
        }
        if (ended) break;
    }
    c->bit = bit;
    c->out = out;
    if (ended) d->stop = TrackedStop::END_MARKER;
    return !ended;
}

template <uint32_t LiteralMode>
void Run(TrackedDecode *d) {
    uint16_t *const first = d->entries + TRACKED_HISTORY_SIZE;
    // A round of the binary loop may add three literals after the test and
    // then a match.
    const uint16_t *const limit = first + (d->capacity - MAX_CODED_LENGTH - LITERALS_BEFORE_MATCH);
    // A round uses at most LOADED_BITS from its first bit (a group of six
    // literals, three and a match, or two ASCII tokens), and its last token
    // counts only with the 8 bits after it in the input: so a round starts
    // only where all of those are there.  With up to 7 more bits before the
    // round's first in its byte, that also keeps the round's 8-byte load
    // (8 * 8 <= 7 + LOADED_BITS + TOKEN_LOOK_AHEAD_BITS) inside the input.
    constexpr uint64_t ROUND_NEEDS_BITS = 7 + LOADED_BITS + TOKEN_LOOK_AHEAD_BITS;
    static_assert(ROUND_NEEDS_BITS >= 64, "the round's load inside the bits it needs");
    const uint64_t streamBits = uint64_t{d->size} * 8;
    const uint64_t fastEnd = streamBits >= ROUND_NEEDS_BITS ? streamBits - ROUND_NEEDS_BITS + 1 : 0;
    Cursor c{d->startBit, first};
    for (;;) {
        if (c.bit >= d->stopBit) {
            d->stop = TrackedStop::REACHED_STOP;
            break;
        }
        if (c.out > limit) {
            d->stop = TrackedStop::FULL;
            break;
        }
        if (c.bit < fastEnd) {
            const bool going = LiteralMode == LITERAL_BINARY ? FastBinary(d, &c, fastEnd, limit)
                                                             : FastAscii(d, &c, fastEnd, limit);
            if (!going) break;
            continue;
        }
        if (!ExactToken<LiteralMode>(d, &c)) break;
    }
    d->endBit = c.bit;
    d->produced = static_cast<uint32_t>(c.out - first);
}

}  // namespace

void RunTrackedDecode(TrackedDecode *decode) {
    assert(decode->capacity >= MIN_TRACKED_CAPACITY && decode->startBit < decode->stopBit);
    if (decode->literalMode == LITERAL_BINARY)
        Run<LITERAL_BINARY>(decode);
    else
        Run<LITERAL_ASCII>(decode);
}

}  // namespace tavo
