// Lookup tables that turn the 8-bit look-ahead into a code's index.
//
// Codes are stored first bit lowest, so a code of n bits matches every
// look-ahead byte whose low n bits equal it: each table entry names the one
// code that its byte begins with.  Literal codes of 9 to 13 bits do not fit
// one look-ahead; their first lookup yields LITERAL_ESCAPE, and a second
// lookup after dropping 4, 6 or 8 bits finishes them.  Which of the three second tables applies is decided by the
// low 6 bits of the look-ahead, which for an escaped code are the code's own.
#ifndef TAVO_DECODE_TABLES_H
#define TAVO_DECODE_TABLES_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

void BuildPeekTable(int32_t count, const uint8_t *sizes, const uint8_t *codes,
                    uint8_t table[256]);

// Expects literalRestBits to hold the literal code's bit lengths; lowers each
// to the bits still to drop after the literal's last lookup (4 to 8).
void BuildLiteralPeekTables(ExtractorWorkArea *work);

// Merges lengthByPeek with the length code's size, extra bits and start,
// and distanceByPeek with the distance code's size, into the fast loop's
// tables.  Expects those to be built.
void BuildFastTables(ExtractorWorkArea *work);

// The fast loop's 12-bit whole-match table (see fast_expansion.h), from the
// same tables.
void BuildWholeMatchTable(ExtractorWorkArea *work);

}  // namespace tavo

#endif
