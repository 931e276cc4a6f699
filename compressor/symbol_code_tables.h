// The complete code of every symbol as the token writer puts it in: the flag
// bit, then the literal field (8 plain bits or the literal code), or the
// length code followed by its extra bits; first bit in bit 0.  One table
// per literal mode, made by the compiler from the code tables of format/
// and shared read-only by every stream: building the 774 codes on each call
// took a quarter of the time of a 1 KiB input.
#ifndef TAVO_SYMBOL_CODE_TABLES_H
#define TAVO_SYMBOL_CODE_TABLES_H

#include <cstdint>

#include "format/code_tables.h"
#include "format/stream_format.h"

namespace tavo {

struct SymbolCodeTable {
    uint8_t sizes[SYMBOL_COUNT];
    uint16_t codes[SYMBOL_COUNT];
};

constexpr SymbolCodeTable MakeSymbolCodeTable(uint32_t literalMode) {
    SymbolCodeTable table{};
    for (uint32_t b = 0; b < 256; b++) {
        const bool binary = literalMode == LITERAL_BINARY;
        table.sizes[b] = static_cast<uint8_t>(binary ? 9 : AsciiCodeSizes[b] + 1);
        table.codes[b] = static_cast<uint16_t>((binary ? b : AsciiCodes[b]) << 1);
    }
    uint32_t symbol = SYMBOL_FIRST_MATCH;
    for (uint32_t k = 0; k < 16; k++) {
        for (uint32_t x = 0; x < (1u << LengthExtraBits[k]); x++, symbol++) {
            table.sizes[symbol] = static_cast<uint8_t>(1 + LengthCodeSizes[k] + LengthExtraBits[k]);
            table.codes[symbol] = static_cast<uint16_t>(1 | (LengthCodes[k] << 1) | (x << (1 + LengthCodeSizes[k])));
        }
    }
    return table;
}

inline constexpr SymbolCodeTable BinarySymbolCodeTable = MakeSymbolCodeTable(LITERAL_BINARY);
inline constexpr SymbolCodeTable AsciiSymbolCodeTable = MakeSymbolCodeTable(LITERAL_ASCII);

}  // namespace tavo

#endif
