// Writes streams token by token straight from the code tables, so that the
// extractor can be tested on streams that the compressor never writes.
#ifndef TAVO_TEST_STREAM_BUILDER_H
#define TAVO_TEST_STREAM_BUILDER_H

#include <cstdint>
#include <vector>

#include "format/code_tables.h"
#include "format/stream_format.h"

namespace tavo_test {

// Starts a stream with two whole header bytes, then packs each token through Bits, which fills a
// byte from its lowest bit up and opens a zeroed one when the last is full. Literal, Match and End
// return the builder so that calls can be chained, and Bytes copies what stands so far, unused
// high bits zero. No distance is checked against the bytes already produced.
class StreamBuilder {
public:
    StreamBuilder(uint8_t mode = 0, uint8_t dictionaryCode = 6) : mode_(mode), dictionaryCode_(dictionaryCode) {
        bytes_ = {mode, dictionaryCode};
    }

    // In mode 0, Literal('a') as the first token sends a 0 bit and then 0x61, which makes the
    // bytes C2 00 with one bit of the second used.
    void Bits(uint32_t count, uint32_t value) {
        for (uint32_t i = 0; i < count; i++, bitCount_++) {
            if (bitCount_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bitCount_ % 8));
        }
    }

    StreamBuilder &Literal(uint8_t b) {
        Bits(1, 0);
        if (mode_ == tavo::LITERAL_ASCII) {
            Bits(tavo::AsciiCodeSizes[b], tavo::AsciiCodes[b]);
        } else {
            Bits(8, b);
        }
        return *this;
    }

    StreamBuilder &Literals(const std::vector<uint8_t> &bytes) {
        for (uint8_t b : bytes) Literal(b);
        return *this;
    }

    // Length field for the value length - 2 (518 + 1 is the end marker).
    void LengthField(uint32_t length) {
        uint32_t k = 15;
        while (tavo::LengthStarts[k] > length - 2) k--;
        Bits(1, 1);
        Bits(tavo::LengthCodeSizes[k], tavo::LengthCodes[k]);
        Bits(tavo::LengthExtraBits[k], length - 2 - tavo::LengthStarts[k]);
    }

    StreamBuilder &Match(uint32_t length, uint32_t distance) {
        LengthField(length);
        // A 2-byte match sends 2 low distance bits raw, a longer one as many as the dictionary
        // code says. Length 2 at distance 256 gives v = 255: table index 63, low bits 3.
        uint32_t low = length == 2 ? 2 : dictionaryCode_;
        uint32_t v = distance - 1;
        Bits(tavo::DistanceCodeSizes[v >> low], tavo::DistanceCodes[v >> low]);
        Bits(low, v & ((1u << low) - 1));
        return *this;
    }

    StreamBuilder &End() {
        LengthField(519);
        return *this;
    }

    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    uint8_t mode_, dictionaryCode_;
    std::vector<uint8_t> bytes_;
    uint32_t bitCount_ = 0;
};

}  // namespace tavo_test

#endif
