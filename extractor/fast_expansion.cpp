#include "extractor/fast_expansion.h"

#include <cstring>

#include "common/little_endian.h"
#include "extractor/decode_tables.h"
#include "extractor/token_decoder.h"

namespace tavo {

namespace {

// The longest symbol with its distance: flag 1, length code 7, extra bits 8,
// distance code 8, low distance bits 6.  A refill leaves at least 56 bits,
// so one symbol never needs a second refill.
constexpr uint32_t LONGEST_SYMBOL_BITS = 1 + 7 + 8 + 8 + 6;
constexpr uint32_t REFILLED_BITS = 56;
static_assert(REFILLED_BITS >= LONGEST_SYMBOL_BITS, "one refill per symbol");

// Further literals are decoded without a refill while the word holds a
// whole literal token: flag and 8 plain bits, or flag and at most 13 code
// bits.
constexpr uint32_t BINARY_LITERAL_ROOM = 1 + 8;
constexpr uint32_t ASCII_LITERAL_ROOM = 1 + 13;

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

// For a distance below 8, the smallest multiple of it that is 8 or more:
// the copy repeats with that period too, so once the first 8 bytes are in
// place the rest can go in whole words that never overlap their source.
constexpr uint8_t WORD_PERIOD[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Whole words may run past the match (EXTRACT_COPY_SPARE says how far);
// those bytes lie beyond windowPos and are rewritten before they are used.
// Most matches are short, so the first two words go in without a test of
// the length.
inline void CopyMatch(uint8_t *out, uint32_t distance, uint32_t length) {
    static_assert(EXTRACT_COPY_SPARE >= 2 * 8 - MIN_MATCH_LENGTH, "room for the first two words of a copy");
    const uint8_t *from = out - distance;
    if (distance < 8) {
        // Byte by byte, each byte read after the one `distance` back was
        // written: this is what makes a short distance repeat.
        for (uint32_t i = 0; i < 8; i++) out[i] = from[i];
        from = out - WORD_PERIOD[distance];
        std::memcpy(out + 8, from + 8, 8);
    } else {
        // With a distance of 8 to 15 the second word's source is the first
        // word just written, which is why the two copies stay apart.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
    }
    for (uint32_t i = 16; i < length; i += 8) std::memcpy(out + i, from + i, 8);
}

template <uint32_t LiteralMode, bool WholeMatches>
uint32_t ExpandFastIn(ExtractorWorkArea *work) {
    constexpr uint32_t literalRoom = LiteralMode == LITERAL_BINARY ? BINARY_LITERAL_ROOM : ASCII_LITERAL_ROOM;
    // Everything the loop reads is copied to locals: stores through the
    // byte pointer `out` could otherwise alias the work area's fields.
    BitWord in(work);
    const uint8_t *const block = work->input;
    const uint32_t inputCount = work->inputCount;
    const uint32_t *const matches = work->fastMatchByPeek12;
    uint8_t *const window = work->window;
    uint8_t *const full = window + EXTRACT_WINDOW_LIMIT;
    uint8_t *out = window + work->windowPos;
    uint32_t result = 0;
    // The loop runs while an 8-byte refill stays inside the delivered bytes.
    const uint32_t lastRefill = inputCount >= FAST_INPUT_MARGIN ? inputCount - FAST_INPUT_MARGIN : 0;
    while (in.cursor() <= lastRefill && inputCount >= FAST_INPUT_MARGIN) {
        in.Refill(block);
        if (__builtin_expect((in.Peek() & 1) == 0, 0)) {
            do {
                uint32_t used;
                *out++ = static_cast<uint8_t>(DecodeLiteral<LiteralMode>(work, in.bits() >> 1, &used));
                in.Drop(1 + used);
            } while (out < full && in.count() >= literalRoom && (in.Peek() & 1) == 0);
        } else {
            // Every field is cut from the same word at offsets that the
            // tables give, and the bits are dropped once at the end.
            const uint64_t bits = in.bits();
            uint32_t length, distance, used;
            const uint32_t whole = WholeMatches ? matches[(bits >> 1) & (FAST_MATCH_TABLE_SIZE - 1)] : 0;
            if (__builtin_expect(whole != 0, 1)) {
                const uint32_t codeEnd = whole & 0xF;
                const uint32_t lowBits = (whole >> 4) & 0x7;
                length = whole >> 20;
                distance = ((whole >> 7) & 0x1FFF) + (static_cast<uint32_t>(bits >> codeEnd) & ((1u << lowBits) - 1));
                used = codeEnd + lowBits;
            } else {
                // Codes too long for one lookup, the end marker among them.
                const DecodedMatch m = DecodeMatch(work, bits);
                if (IsEndMarkerLength(m.length)) {
                    in.Drop(m.used);
                    result = SYMBOL_END;
                    break;
                }
                length = m.length;
                distance = m.distance;
                used = m.used;
            }
            in.Drop(used);
            CopyMatch(out, distance, length);
            out += length;
        }
        // A full window goes out before the next token: the caller slides it.
        if (out >= full) break;
    }
    work->windowPos = static_cast<uint32_t>(out - window);
    in.Store(work);
    return result;
}

}  // namespace

uint32_t ExpandFast(ExtractorWorkArea *work) {
    // The whole-match table takes longer to build than a short stream
    // takes to expand, so it is built only for a stream that fills a whole
    // input block, or that keeps the loop busy for many deliveries.
    constexpr uint32_t ENTRIES_BEFORE_TABLE = 64;
    if (!work->fastMatchTableBuilt &&
        (work->inputCount >= EXTRACT_INPUT_SIZE || ++work->fastLoopEntries >= ENTRIES_BEFORE_TABLE)) {
        BuildWholeMatchTable(work);
        work->fastMatchTableBuilt = 1;
    }
    if (work->fastMatchTableBuilt) {
        return work->literalMode == LITERAL_BINARY ? ExpandFastIn<LITERAL_BINARY, true>(work)
                                                   : ExpandFastIn<LITERAL_ASCII, true>(work);
    }
    return work->literalMode == LITERAL_BINARY ? ExpandFastIn<LITERAL_BINARY, false>(work)
                                               : ExpandFastIn<LITERAL_ASCII, false>(work);
}

}  // namespace tavo
