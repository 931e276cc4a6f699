#include "extractor/fast_expansion.h"

#include <cstring>

#include "extractor/output_window.h"

namespace tavo {

namespace {

inline uint64_t LoadLittleEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The longest symbol with its distance: flag 1, length code 7, extra bits 8,
// distance code 8, low distance bits 6.  A refill leaves at least 56 bits,
// so one symbol never needs a second refill and at least 26 bits, more than
// the exact reader's 8 bits of look-ahead, are left after it.
constexpr uint32_t LONGEST_SYMBOL_BITS = 1 + 7 + 8 + 8 + 6;
static_assert(56 - LONGEST_SYMBOL_BITS >= 8, "look-ahead survives every symbol");

class BitWord {
public:
    explicit BitWord(const ExtractorWorkArea *work)
        : bits_(work->pendingBits), count_(8 + work->spareBitCount), cursor_(work->inputCursor) {}

    // The bits above count_ are the stream's next bits too, so OR-ing a
    // partly used byte a second time changes nothing.
    void Refill(const uint8_t *block) {
        bits_ |= LoadLittleEndian64(block + cursor_) << count_;
        cursor_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    uint32_t Peek() const { return static_cast<uint32_t>(bits_) & 0xFF; }
    uint32_t Take(uint32_t n) {
        uint32_t v = static_cast<uint32_t>(bits_) & ((1u << n) - 1);
        Drop(n);
        return v;
    }
    void Drop(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
    }
    uint32_t cursor() const { return cursor_; }

    // Gives unused whole bytes back, leaving 8 to 15 valid bits, as the exact
    // reader holds them after every drop.
    void Store(ExtractorWorkArea *work) const {
        uint32_t unload = (count_ - 8) >> 3;
        uint32_t valid = count_ - 8 * unload;
        work->inputCursor = cursor_ - unload;
        work->pendingBits = static_cast<uint32_t>(bits_) & ((1u << valid) - 1);
        work->spareBitCount = valid - 8;
    }

private:
    uint64_t bits_;
    uint32_t count_;
    uint32_t cursor_;
};

inline uint32_t FastLiteral(const ExtractorWorkArea *work, BitWord &in) {
    if (work->literalMode == LITERAL_BINARY) return in.Take(8);
    uint32_t p = in.Peek();
    uint32_t c;
    if (p != 0) {
        c = work->literalByPeek[p];
        if (c == LITERAL_ESCAPE) {
            if ((p & 0x3F) != 0) {
                in.Drop(4);
                c = work->literalAfter4[in.Peek()];
            } else {
                in.Drop(6);
                c = work->literalAfter6[in.Peek() & 0x7F];
            }
        }
    } else {
        in.Drop(8);
        c = work->literalAfter8[in.Peek()];
    }
    in.Drop(work->literalRestBits[c]);
    return c;
}

inline void CopyMatch(uint8_t *out, uint32_t distance, uint32_t length) {
    const uint8_t *from = out - distance;
    if (distance >= 8) {
        // Whole words may run up to 7 bytes past the match; the window keeps
        // spare room for that, and those bytes are rewritten before use.
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else {
        for (uint32_t i = 0; i < length; i++) out[i] = from[i];
    }
}

}  // namespace

uint32_t ExpandFast(ExtractorWorkArea *work) {
    BitWord in(work);
    uint32_t result = 0;
    while (work->inputCount - in.cursor() >= FAST_INPUT_MARGIN) {
        in.Refill(work->inputBlock);
        uint8_t *out = work->window + work->windowPos;
        if (in.Take(1) == 0) {
            *out = static_cast<uint8_t>(FastLiteral(work, in));
            work->windowPos++;
        } else {
            uint32_t k = work->lengthByPeek[in.Peek()];
            in.Drop(work->lengthCodeSizes[k]);
            uint32_t t = in.Take(work->lengthExtraBits[k]);
            if (k == 15 && t == 255) {
                result = SYMBOL_END;
                break;
            }
            uint32_t length = MIN_MATCH_LENGTH + work->lengthStarts[k] + t;
            uint32_t h = work->distanceByPeek[in.Peek()];
            in.Drop(work->distanceCodeSizes[h]);
            uint32_t lowBits = length == MIN_MATCH_LENGTH ? SHORT_MATCH_LOW_BITS : work->dictionaryBits;
            uint32_t distance = ((h << lowBits) | in.Take(lowBits)) + 1;
            CopyMatch(out, distance, length);
            work->windowPos += length;
        }
        SlideWhenFull(work);
    }
    in.Store(work);
    return result;
}

}  // namespace tavo
