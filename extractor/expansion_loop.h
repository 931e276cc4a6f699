#ifndef TAVO_EXPANSION_LOOP_H
#define TAVO_EXPANSION_LOOP_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

// Decodes symbols into the window until the end marker or the end of the
// input and returns SYMBOL_END or SYMBOL_ERROR; every byte decoded has been
// handed to writeOutput by then.
uint32_t RunExpansion(ExtractorWorkArea *work);

}  // namespace tavo

#endif
