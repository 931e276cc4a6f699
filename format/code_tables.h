// The three fixed prefix codes of the stream and the two tables that frame
// the length field.  Every stored code value has the code's first bit in
// bit 0.  tests/code_tables_test.cpp regenerates the code values from their
// bit lengths (canonical order, patterns counting down from all ones, bits
// reversed) and the length starts from the extra bits.
#ifndef TAVO_CODE_TABLES_H
#define TAVO_CODE_TABLES_H

#include <cstdint>

namespace tavo {

// Distance code, indexed by the high part of (distance - 1).
extern const uint8_t DistanceCodeSizes[64];
extern const uint8_t DistanceCodes[64];

// Length code, indexed by the length code k.
extern const uint8_t LengthCodeSizes[16];
extern const uint8_t LengthCodes[16];
extern const uint8_t LengthExtraBits[16];
extern const uint16_t LengthStarts[16];  // smallest (length - 2) of code k

// Literal code of the ASCII literal mode, indexed by the byte value.
extern const uint8_t AsciiCodeSizes[256];
extern const uint16_t AsciiCodes[256];

}  // namespace tavo

#endif
