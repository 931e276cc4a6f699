// The compressed stream: a two-byte header (literal mode, dictionary code)
// and a bit stream packed least significant bit first.  Each token starts
// with a flag bit: 0 for a literal, 1 for a match (length field, then
// distance field) or the end marker, which is length code 15 with the extra
// value 255.  Both engines number literals, match lengths and the end marker
// as one alphabet of 774 symbols.
#ifndef TAVO_STREAM_FORMAT_H
#define TAVO_STREAM_FORMAT_H

#include <cstdint>

namespace tavo {

constexpr uint32_t LITERAL_BINARY = 0;  // literals are 8 plain bits
constexpr uint32_t LITERAL_ASCII = 1;   // literals use the fixed literal code

constexpr uint32_t MIN_MATCH_LENGTH = 2;
constexpr uint32_t MAX_MATCH_LENGTH = 516;  // longest match the compressor writes
constexpr uint32_t MAX_CODED_LENGTH = 518;  // longest the length field expresses

// Symbols: 0..255 literal bytes, 256..772 matches of (symbol - 254) bytes.
constexpr uint32_t SYMBOL_FIRST_MATCH = 256;
constexpr uint32_t SYMBOL_END = 773;
constexpr uint32_t SYMBOL_COUNT = 774;
constexpr uint32_t SymbolOfLength(uint32_t length) { return length + 254; }
constexpr uint32_t LengthOfSymbol(uint32_t symbol) { return symbol - 254; }

// Dictionary code 4, 5 or 6 stands for 1024, 2048 or 4096 bytes.
constexpr uint32_t MIN_DICTIONARY_CODE = 4;
constexpr uint32_t MAX_DICTIONARY_CODE = 6;
constexpr uint32_t MAX_DICTIONARY_SIZE = 4096;
constexpr uint32_t DictionarySizeOfCode(uint32_t code) { return 64u << code; }

// A 2-byte match carries 2 uncoded low distance bits, a longer one as many
// as the dictionary code says.
constexpr uint32_t SHORT_MATCH_LOW_BITS = 2;

// Flag 1, seven 0 bits of length code 15, eight 1 bits of extra value 255.
constexpr uint32_t END_MARKER_BITS = 16;
constexpr uint32_t END_MARKER_CODE = 0xFF01;

constexpr uint32_t HEADER_SIZE = 2;

}  // namespace tavo

#endif
