// The input ring: chunks of one segment's input each, filled by the owner,
// read by the parses and continuations, let go when none of them needs a
// chunk any more.  Private to compressor/parallel/.
#ifndef TAVO_INPUT_RING_H
#define TAVO_INPUT_RING_H

#include <cstddef>
#include <cstdint>

#include "compressor/parallel/parallel_job.h"

namespace tavo {

// Makes segments up to `count` known (their record pages first).
bool MakeKnown(ParallelJob *job, uint64_t count);

// The input at `position`: its bytes up to the end of its chunk in
// *available, or null when it is not in yet (*ended: the input ends
// before `position`).
const uint8_t *InputAt(const ParallelJob *job, uint64_t position, size_t *available, bool *ended);

}  // namespace tavo

#endif
