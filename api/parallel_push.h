// The parallel scheduler (compressor/parallel/) driven in push mode: the
// caller's buffers on one side, a pool of helper threads on the other.
//
// The pool is the object's own: threads - 1 helpers, started once the
// input holds more than one segment (a shorter input is compressed by the
// calling thread alone, inside its calls) and joined when the object is
// freed.  Between calls the helpers go on with what the input so far
// allows and then sleep; during a call the calling thread works beside
// them while it waits for the ring to take its input or for the stream.
// Nothing here is shared between objects.
#ifndef TAVO_PARALLEL_PUSH_H
#define TAVO_PARALLEL_PUSH_H

#include <cstddef>
#include <cstdint>

#include <tavo/stream.h>
#include "compressor/parallel/parallel_scheduler.h"

namespace tavo {

struct ParallelPush;

// TAVO_OK or TAVO_NO_MEMORY (*push null then).  The settings are checked
// by the caller.
int32_t CreateParallelPush(ParallelPush **push, const ParallelSettings &settings);
// Stops and joins the helpers, then frees everything; null is allowed.
void FreeParallelPush(ParallelPush *push);

// Takes input from in (the last if end) and hands the stream out to out.
// Returns why it stopped: TAVO_NEEDS_INPUT (all of in taken, end not
// given), TAVO_NEEDS_ROOM (out is full and the stream is not all out),
// TAVO_STREAM_END (the whole stream is in out), or TAVO_NO_MEMORY (the
// stream cannot be finished).  The buffers are checked by the caller.
int32_t PushParallel(ParallelPush *push, tavo_out_buffer *out, tavo_in_buffer *in, bool end);

// For tests: the most bytes the scheduler held at once.
size_t ParallelPushPeakBytes(const ParallelPush *push);

}  // namespace tavo

#endif
