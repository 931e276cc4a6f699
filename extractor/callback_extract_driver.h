// The extractor engine run between two callbacks.
#ifndef TAVO_CALLBACK_EXTRACT_DRIVER_H
#define TAVO_CALLBACK_EXTRACT_DRIVER_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "common/status.h"
#include "extractor/extractor_work_area.h"

namespace tavo {

// The first read must deliver more than this many bytes.
constexpr uint32_t EXTRACT_SHORT_INPUT_LIMIT = 4;

// Reads one compressed stream through readInput (requests of 2048 bytes,
// made only when a bit is needed) and hands the expanded bytes to
// writeOutput in pieces of 4096 and one last piece of 0..4095 bytes.
// Returns DONE, SHORT_INPUT (first read gave <= 4 bytes), BAD_DICTIONARY,
// BAD_MODE (header, in that order; in these three cases nothing is
// written), or CORRUPT (input ended before the end marker, after
// everything decoded was written).  Any bytes give one of these results;
// no access leaves the work area.
Status ExtractWithCallbacks(ReadCallback readInput, WriteCallback writeOutput, ExtractorWorkArea *work,
                            void *callerParam);

}  // namespace tavo

#endif
