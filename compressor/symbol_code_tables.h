// The complete code of every symbol as the bit writer puts it in: the flag
// bit, then the literal field (8 plain bits or the literal code), or the
// length code followed by its extra bits; first bit in bit 0.  One table
// per literal mode, constant data shared by every stream: building the 774
// codes on each call took a quarter of the time of a 1 KiB input.
// tests/compressor_setup_test.cpp regenerates both tables from the code
// tables of format/.
#ifndef TAVO_SYMBOL_CODE_TABLES_H
#define TAVO_SYMBOL_CODE_TABLES_H

#include <cstdint>

#include "format/stream_format.h"

namespace tavo {

extern const uint8_t BinarySymbolCodeSizes[SYMBOL_COUNT];
extern const uint16_t BinarySymbolCodes[SYMBOL_COUNT];
extern const uint8_t AsciiSymbolCodeSizes[SYMBOL_COUNT];
extern const uint16_t AsciiSymbolCodes[SYMBOL_COUNT];

}  // namespace tavo

#endif
