// A segment's life: its parse from its block boundary on, then the
// continuation of that parse until it meets a later parse's token boundary
// or the stream ends (Continuation in parallel_job.h).  Private to
// compressor/parallel/.
#ifndef TAVO_SEGMENT_STATES_H
#define TAVO_SEGMENT_STATES_H

#include <cstdint>

#include "compressor/parallel/parallel_job.h"

namespace tavo {

// Segment `index` may be parsed: its input is in and whether a segment
// follows is known.
bool CanParse(const ParallelJob *job, uint32_t index);
// Parses it, logging its tokens, up to the next segment's start; false
// when out of memory.
bool Parse(ParallelJob *job, uint32_t index);

// Whether the continuation can go on: the parse and the input it waits for
// are there.
bool CanContinue(const ParallelJob *job, uint32_t index, const Segment *segment);
// Goes on with a segment's parse until one of its token boundaries is one
// of a later parse's or the stream ends; returns earlier when it needs a
// parse or input not there yet (waitFor, waitChunk), and after each stretch
// of coding, so that its bits can be taken out.  False when out of memory.
bool Continue(ParallelJob *job, uint32_t index);

}  // namespace tavo

#endif
