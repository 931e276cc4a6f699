#include "extractor/fast_expansion.h"

#include "common/little_endian.h"
#include "extractor/decode_tables.h"
#include "extractor/match_copy.h"
#include "extractor/token_decoder.h"

namespace tavo {

namespace {

// Where the compiler can target BMI2 for one function, the binary loop is
// compiled twice and BeginExtraction picks the copy for the processor:
// shifts by a count in any register that leave the flags alone (SHLX,
// SHRX) and the low n bits in one instruction (BZHI) shorten each round.
// Measured on one core, the Canterbury and Calgary files joined: 7.7% fewer
// instructions per byte in the binary loop, and 1.01 to 1.07 times as fast
// in rounds against the plain copy (median of the per-round ratios; the
// machine's noise is about 2%).  The ASCII loop built for BMI2 ran 0.99 to
// 1.02 times as fast, no gain worth a second copy, and a whole library
// built for BMI2 was slower: so only this loop has the copy.  The loop is
// inlined into each copy, so that each is built whole for its target.
#if defined(__x86_64__) && defined(__GNUC__)
#define TAVO_FAST_LOOP_BMI2 1
#define TAVO_FAST_LOOP inline __attribute__((always_inline))
#else
#define TAVO_FAST_LOOP_BMI2 0
#define TAVO_FAST_LOOP inline
#endif

// The longest symbol with its distance: flag 1, length code 7, extra bits 8,
// distance code 8, low distance bits 6.  A refill leaves at least 56 bits,
// so one symbol never needs a second refill.
constexpr uint32_t LONGEST_SYMBOL_BITS = 1 + 7 + 8 + 8 + 6;
constexpr uint32_t REFILLED_BITS = 56;
static_assert(REFILLED_BITS >= LONGEST_SYMBOL_BITS, "one refill per symbol");

// A binary literal token: flag and 8 plain bits.
constexpr uint32_t BINARY_LITERAL_ROOM = 1 + 8;

class BitWord {
public:
    explicit BitWord(const ExtractorWorkArea *work)
        : bits_(work->bitBuffer), count_(work->bitCount), cursor_(work->inputCursor) {}

    // The bits above count_ are the stream's next bits too, so OR-ing a
    // partly used byte a second time changes nothing.  count_ stays below
    // 64, so the shift is defined.
    void Refill(const uint8_t *block) {
        bits_ |= LoadLittleEndian64(block + cursor_) << count_;
        cursor_ += (63 - count_) >> 3;
        count_ |= REFILLED_BITS;
    }
    uint32_t Peek() const { return static_cast<uint32_t>(bits_) & 0xFF; }
    void Drop(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
    }
    uint64_t bits() const { return bits_; }
    uint32_t count() const { return count_; }
    uint32_t cursor() const { return cursor_; }

    // Gives unused whole bytes back, so that the input counts only the
    // bytes that hold bits already used: the part of the last one that is
    // left (0..7 bits) stays in the bit buffer.
    void Store(ExtractorWorkArea *work) const {
        const uint32_t unload = count_ >> 3;
        const uint32_t valid = count_ & 7;
        work->inputCursor = cursor_ - unload;
        work->bitBuffer = bits_ & ((uint64_t{1} << valid) - 1);
        work->bitCount = valid;
    }

private:
    uint64_t bits_;
    uint32_t count_;
    uint32_t cursor_;
};

// Binary literals, the first at the word's flag: the flags of the next
// BINARY_GROUP tokens sit every 9 bits as long as the tokens before them are
// literals, so the lowest flag 1 among those places ends the run, and the
// group's bytes go out as one word whatever its length (the bytes past the
// run lie beyond windowPos and are rewritten before they are used).  No
// branch per literal: where a run ends is computed, never guessed.
constexpr uint32_t BINARY_GROUP = 6;
static_assert(BINARY_GROUP * BINARY_LITERAL_ROOM <= REFILLED_BITS, "a group from one refill");
constexpr uint64_t BINARY_GROUP_FLAGS = 1 | uint64_t{1} << 9 | uint64_t{1} << 18 | uint64_t{1} << 27 |
                                        uint64_t{1} << 36 | uint64_t{1} << 45;
// Set just past the group, so that a group of literals only counts 6.
constexpr uint64_t BINARY_GROUP_STOP = uint64_t{1} << (BINARY_GROUP * BINARY_LITERAL_ROOM);

constexpr uint64_t ByteAt(uint32_t bit) { return uint64_t{0xFF} << bit; }

// The six literal bytes, found at bits 9i of `literals`, moved to bits 8i:
// byte i moves down by i bits, in three steps of 1, 2 and 4 bits that each
// move the bytes whose i has that bit.  No two bytes ever overlap.
inline uint64_t PackBinaryGroup(uint64_t literals) {
    uint64_t t = literals;
    t = (t & (ByteAt(0) | ByteAt(18) | ByteAt(36))) | ((t >> 1) & (ByteAt(8) | ByteAt(26) | ByteAt(44)));
    t = (t & (ByteAt(0) | ByteAt(8) | ByteAt(36) | ByteAt(44))) | ((t >> 2) & (ByteAt(16) | ByteAt(24)));
    t = (t & 0xFFFFFFFF) | ((t >> 4) & (ByteAt(32) | ByteAt(40)));
    return t;
}

inline uint8_t *TakeBinaryLiterals(BitWord &in, uint8_t *out) {
    const uint64_t bits = in.bits();
    // The lowest flag 1 sits where the run's bits end: dropping that many
    // bits needs no division, which keeps it off the chain from one token
    // to the next; only the output pointer waits for the count.
    const uint32_t runBits = static_cast<uint32_t>(__builtin_ctzll((bits & BINARY_GROUP_FLAGS) | BINARY_GROUP_STOP));
    StoreLittleEndian64(out, PackBinaryGroup(bits >> 1));
    in.Drop(runBits);
    return out + runBits / BINARY_LITERAL_ROOM;
}

inline uint32_t WholeMatchOf(const uint32_t *matches, uint64_t bits) {
    return matches[(bits >> 1) & (FAST_MATCH_TABLE_SIZE - 1)];
}

// The match of a whole-match entry other than NO_WHOLE_MATCH, from its
// flag at bit 0 of `bits`.
inline DecodedMatch UnpackWholeMatch(uint32_t whole, uint64_t bits) {
    const uint32_t codeEnd = whole & 0xF;
    const uint32_t lowBits = (whole >> 4) & 0x7;
    DecodedMatch m;
    m.length = whole >> 20;
    m.distance = ((whole >> 7) & 0x1FFF) + (static_cast<uint32_t>(bits >> codeEnd) & ((1u << lowBits) - 1));
    m.used = codeEnd + lowBits;
    return m;
}

// A match (or the end marker) at the word's flag: one lookup of the
// whole-match table when its codes fit in it, else the merged lookups of
// its length and its distance.  Every field is cut from the same word at
// offsets that the tables give; the caller drops the bits once.
inline DecodedMatch DecodeMatchFast(uint32_t dictionaryBits, const uint32_t *matches, uint64_t bits) {
    const uint32_t whole = WholeMatchOf(matches, bits);
    if (__builtin_expect(whole != NO_WHOLE_MATCH, 1)) return UnpackWholeMatch(whole, bits);
    // Codes too long for one lookup, the end marker among them.
    return DecodeMatch(dictionaryBits, bits);
}

// The longest whole match, from its flag to its last low distance bit.
constexpr uint32_t WHOLE_MATCH_MAX_BITS = 1 + FAST_MATCH_PEEK_BITS + MAX_DICTIONARY_CODE;
static_assert(64 - (BINARY_GROUP - 1) * BINARY_LITERAL_ROOM >= WHOLE_MATCH_MAX_BITS,
              "a whole match after five literals inside one refilled word");

// The binary mode's rounds: a group of literals, then a match.
TAVO_FAST_LOOP bool ExpandFastBinary(ExtractorWorkArea *work, uint8_t *const window, uint32_t fullPos) {
    // Everything the loop reads is copied to locals: stores through the
    // byte pointer `out` could otherwise alias the work area's fields.
    BitWord in(work);
    const uint8_t *const block = work->input;
    const uint32_t inputCount = work->inputCount;
    const uint32_t dictionaryBits = work->dictionaryBits;
    const uint32_t *const matches = WholeMatchByPeek[dictionaryBits - MIN_DICTIONARY_CODE].entry;
    uint8_t *const full = window + fullPos;
    uint8_t *out = window + work->windowPos;
    bool endMarker = false;
    // The loop runs while an 8-byte refill stays inside the input.
    const uint32_t lastRefill = inputCount >= FAST_INPUT_MARGIN ? inputCount - FAST_INPUT_MARGIN : 0;
    while (in.cursor() <= lastRefill && inputCount >= FAST_INPUT_MARGIN) {
        in.Refill(block);
        // Every round starts with a group of literals, empty when the
        // first token is a match: the type of a token is never guessed.
        const uint8_t *const before = out;
        out = TakeBinaryLiterals(in, out);
        if (out >= full) break;
        if (out - before == BINARY_GROUP) continue;
        // A match follows, or the end marker.  After a refill all 64
        // bits of the word are the stream's, and at most five literals
        // came first, so the word holds any match that the whole-match
        // table decodes: no second refill waits between the literals
        // and the lookup.  The input cursor has moved past only the
        // bytes of the count's bits, though, so a match is taken here
        // only within the count; only one after five literals can end
        // beyond it.
        const uint32_t whole = WholeMatchOf(matches, in.bits());
        if (__builtin_expect(whole != NO_WHOLE_MATCH, 1)) {
            const DecodedMatch m = UnpackWholeMatch(whole, in.bits());
            if (__builtin_expect(m.used <= in.count(), 1)) {
                in.Drop(m.used);
                CopyMatch(out, m.distance, m.length);
                out += m.length;
                if (out >= full) break;
                continue;
            }
        }
        // A longer match, the end marker, or a match past the count:
        // refilled, since the literals may have used most of the word.
        // Near the end of the input the word may still hold the whole
        // match; it surely does when no literal came first, so every
        // round decodes something.
        if (in.cursor() <= lastRefill) {
            in.Refill(block);
        } else if (in.count() < LONGEST_SYMBOL_BITS) {
            break;
        }
        const DecodedMatch m = DecodeMatchFast(dictionaryBits, matches, in.bits());
        in.Drop(m.used);
        if (IsEndMarkerLength(m.length)) {
            endMarker = true;
            break;
        }
        CopyMatch(out, m.distance, m.length);
        out += m.length;
        // A full window goes out before the next token: the caller slides it.
        if (out >= full) break;
    }
    work->windowPos = static_cast<uint32_t>(out - window);
    in.Store(work);
    return endMarker;
}

// The ASCII mode's rounds: two tokens each, literals or matches, each
// decoded from one lookup of AsciiTokenByPeek that is made before the
// token's type is known, and written without a branch on that type.  A
// literal's entry is a match of length 1 from ASCII_LITERAL_FROM to 511
// bytes back, whose distance's complement is the literal
// (decode_tables.h): the copy lays down 16 bytes, and the literal is
// stored over the first; a match stores the same byte of its distance
// past its own end instead, where the next token writes anyway.  So both
// kinds take the same instructions, with no choice between them.  The
// types of text tokens follow no pattern a predictor could learn, so a
// branch on them would be guessed wrong about every third token.  Only the
// few 13-bit literals whose two bytes are not neighbours (8 bytes of 256,
// none of them text) take the slower decode.
//
// The lookup for the next token is made from the word as it stands after
// the token before, ahead of the refill: a refill leaves REFILLED_BITS and
// a token takes at most LONGEST_SYMBOL_BITS, so the word still holds the
// table's 13 bits, and the lookup waits only for the previous token's
// shift, not for the refill's load.
constexpr uint32_t ASCII_TOKEN_PEEK_MASK = ASCII_TOKEN_TABLE_SIZE - 1;
static_assert(REFILLED_BITS - LONGEST_SYMBOL_BITS >= ASCII_TOKEN_PEEK_BITS, "a lookup ahead of the refill");
// A literal's copy reads 16 bytes from at least this far back (and at
// most 255 bytes further): at least 16, so that it
// reads no byte of its own; near enough that they are still in the nearest
// cache (bytes 4096 back compete there with the 32 KiB token table), far
// enough that the stores that wrote them are done (a load that overlaps a
// pending store waits for it; a core keeps a few dozen stores pending, and
// the tokens that made them wrote far fewer than 256 bytes unless they were
// long matches).  Best of 40 runs, 4096 -> 256: random bytes 202-205 ->
// 209-215 MB/s.  The window holds EXTRACT_HISTORY_SIZE bytes before
// windowPos at any time, so the copy stays inside it.
static_assert(ASCII_LITERAL_FROM >= 16 && ASCII_LITERAL_FROM + 256 <= EXTRACT_HISTORY_SIZE,
              "a literal's copy inside the history, none of its own bytes");
// A match from the token table stores the literal byte that it does not
// need just past its end: from windowPos 8191 at most
// ASCII_TOKEN_LONGEST_LENGTH on, inside the window.
static_assert(EXTRACT_WINDOW_LIMIT - 1 + ASCII_TOKEN_LONGEST_LENGTH < EXTRACT_WINDOW_SIZE,
              "a match's unused literal byte inside the window");

// One token from its token-table entry: the copy, the literal byte, and the
// new output position.  The caller drops the entry's bits.
inline uint8_t *PutAsciiToken(uint32_t entry, uint64_t bits, uint8_t *out) {
    const uint32_t used = entry & 0x3F;
    const uint32_t lowBits = (entry >> 6) & 0x7;
    const uint32_t low = static_cast<uint32_t>(bits >> (used - lowBits)) & ((1u << lowBits) - 1);
    // 1 for a literal, 0 for a match.
    const uint32_t literalToken = static_cast<uint32_t>(~bits & 1);
    const uint32_t distance = ((entry >> 9) & 0x1FFF) + low;
    const uint32_t length = entry >> 22;
    CopyMatch(out, distance, length);
    out[length - literalToken] = static_cast<uint8_t>(~distance);
    return out + length;
}

// Two tokens that the table gives whole (ASCII_TOKEN_MOST_BITS each) fit in
// one refill with the table's bits for a third left over, and after one of
// them the word still holds any token: so two tokens go per refill, and
// only a token too long for the table refills again at once.
static_assert(REFILLED_BITS - 2 * ASCII_TOKEN_MOST_BITS >= ASCII_TOKEN_PEEK_BITS, "two tokens and a lookup per refill");
static_assert(REFILLED_BITS - ASCII_TOKEN_MOST_BITS >= LONGEST_SYMBOL_BITS, "any token after a whole one");

// After a streak of literals (data with few matches, random bytes above
// all) the loop goes over to a literal at a time, a lookup of 13 bits and a
// store each, with a test of the type that such data makes predictable; it
// comes back at the first match.  Text seldom has eight literals in a row,
// so it seldom pays the wrong guesses at the two ends.
constexpr uint32_t LITERAL_STREAK = 0xFF;  // the last eight tokens
// A literal token: flag and at most 13 code bits.
constexpr uint32_t ASCII_LITERAL_TOKEN_BITS = 1 + 13;
// The literals a refill holds whole, whatever their codes.  Before each of
// them the word holds one more whole literal token, so when the flag there
// is a match's the word still holds the table's bits for its lookup.
constexpr uint32_t STREAK_LITERALS = REFILLED_BITS / ASCII_LITERAL_TOKEN_BITS;
static_assert(ASCII_LITERAL_TOKEN_BITS >= ASCII_TOKEN_PEEK_BITS, "the next lookup where a streak ends");

bool ExpandFastAscii(ExtractorWorkArea *work, uint8_t *const window, uint32_t fullPos) {
    BitWord in(work);
    const uint8_t *const block = work->input;
    const uint32_t inputCount = work->inputCount;
    const uint32_t dictionaryBits = work->dictionaryBits;
    const uint32_t *const tokens = AsciiTokenByPeek[dictionaryBits - MIN_DICTIONARY_CODE].entry;
    uint8_t *const full = window + fullPos;
    uint8_t *out = window + work->windowPos;
    bool endMarker = false;
    const uint32_t lastRefill = inputCount >= FAST_INPUT_MARGIN ? inputCount - FAST_INPUT_MARGIN : 0;
    uint32_t recent = 0;  // bit i set: the token i tokens back was a literal
    // One token from `entry`; false when the loop stops: at the end marker,
    // at a full window (it goes out before the next token: the caller
    // slides it), or when a long token would need a refill past the input.
    auto take = [&](uint32_t entry) {
        const uint64_t bits = in.bits();
        if (__builtin_expect(entry != NO_WHOLE_TOKEN, 1)) {
            in.Drop(entry & 0x3F);
            recent = (recent << 1) | static_cast<uint32_t>(~bits & 1);
            out = PutAsciiToken(entry, bits, out);
            return out < full;
        }
        if ((bits & 1) == 0) {
            // One of the few 13-bit literals that the table leaves out.
            uint32_t used = 0;
            const uint32_t literal = DecodeLiteral<LITERAL_ASCII>(bits >> 1, &used);
            in.Drop(1 + used);
            recent = (recent << 1) | 1;
            *out++ = static_cast<uint8_t>(literal);
            return out < full;
        }
        recent <<= 1;
        // A match whose codes need more than the table's bits, or the end
        // marker.
        const DecodedMatch m = DecodeMatch(dictionaryBits, bits);
        in.Drop(m.used);
        if (IsEndMarkerLength(m.length)) {
            endMarker = true;
            return false;
        }
        CopyMatch(out, m.distance, m.length);
        out += m.length;
        if (out >= full || in.cursor() > lastRefill) return false;
        in.Refill(block);
        return true;
    };
    // Literals while the next token is one; false when the loop stops, as
    // for take.  Leaves the table's bits in the word for the next lookup.
    // The literals come from the literal table, which gives every code's
    // byte (the token table leaves a few 13-bit ones out, and a test for
    // them would be guessed wrong on random bytes), and a refill holds
    // STREAK_LITERALS of them whatever their codes, so the only tests in
    // the streak are the flags.
    auto takeLiterals = [&]() {
        for (;;) {
            if (in.cursor() > lastRefill) return false;
            in.Refill(block);
            for (uint32_t i = 0; i < STREAK_LITERALS; i++) {
                const uint64_t bits = in.bits();
                if ((bits & 1) != 0) {
                    recent = 0;
                    return true;
                }
                uint32_t used = 0;
                *out++ = static_cast<uint8_t>(DecodeLiteral<LITERAL_ASCII>(bits >> 1, &used));
                in.Drop(1 + used);
                if (out >= full) return false;
            }
        }
    };
    if (in.cursor() <= lastRefill && inputCount >= FAST_INPUT_MARGIN && out < full) {
        in.Refill(block);
        uint32_t entry = tokens[in.bits() & ASCII_TOKEN_PEEK_MASK];
        for (;;) {
            if (!take(entry)) break;
            entry = tokens[in.bits() & ASCII_TOKEN_PEEK_MASK];
            if (!take(entry)) break;
            if (__builtin_expect((recent & LITERAL_STREAK) == LITERAL_STREAK, 0) && !takeLiterals()) break;
            if (in.cursor() > lastRefill) break;
            entry = tokens[in.bits() & ASCII_TOKEN_PEEK_MASK];
            in.Refill(block);
        }
    }
    work->windowPos = static_cast<uint32_t>(out - window);
    in.Store(work);
    return endMarker;
}

#if TAVO_FAST_LOOP_BMI2
__attribute__((target("bmi2"))) bool ExpandFastBinaryBmi2(ExtractorWorkArea *work, uint8_t *window, uint32_t fullPos) {
    return ExpandFastBinary(work, window, fullPos);
}
#endif

}  // namespace

bool FastLoopCanUseBmi2() {
#if TAVO_FAST_LOOP_BMI2
    return __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool ExpandFastInto(ExtractorWorkArea *work, uint8_t *window, uint32_t fullPos) {
    if (work->literalMode != LITERAL_BINARY) return ExpandFastAscii(work, window, fullPos);
#if TAVO_FAST_LOOP_BMI2
    if (work->fastLoopBmi2) return ExpandFastBinaryBmi2(work, window, fullPos);
#endif
    return ExpandFastBinary(work, window, fullPos);
}

bool ExpandFast(ExtractorWorkArea *work) { return ExpandFastInto(work, work->window, EXTRACT_WINDOW_LIMIT); }

}  // namespace tavo
