// The stream put together from the segments' strings as they settle, held
// until the owner takes it, and the memory of the segments it has passed
// let go.  Private to compressor/parallel/.
#ifndef TAVO_OUTPUT_ASSEMBLY_H
#define TAVO_OUTPUT_ASSEMBLY_H

#include "compressor/parallel/parallel_job.h"

namespace tavo {

// Assembles what has settled if no other thread is at it; true when the
// stream or the memory moved on.
bool TryAssemble(ParallelJob *job);

}  // namespace tavo

#endif
