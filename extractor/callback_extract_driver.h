// The decompressor engine.
#ifndef TAVO_CALLBACK_EXTRACT_DRIVER_H
#define TAVO_CALLBACK_EXTRACT_DRIVER_H

#include <cstdint>

#include <tavo/compress_api.h>
#include "common/status.h"
#include "extractor/extractor_work_area.h"

namespace tavo {

// Reads one compressed stream through readInput (requests of 2048 bytes,
// made only when a bit is needed) and hands the expanded bytes to
// writeOutput in pieces of 4096 and one last piece of 0..4095 bytes.
// Returns ENGINE_OK, ENGINE_SHORT_INPUT (first read gave <= 4 bytes),
// ENGINE_BAD_DICTIONARY, ENGINE_BAD_MODE (header, in that order; in these
// three cases nothing is written), or ENGINE_CORRUPT (input ended before the
// end marker, after everything decoded was written).  Any bytes give one of
// these results; no access leaves the work area.
int32_t EngineExtract(ReadCallback readInput, WriteCallback writeOutput,
                      ExtractorWorkArea *work, void *callerParam);

}  // namespace tavo

#endif
