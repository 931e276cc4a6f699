// How the parallel scheduler ends, in its own terms; api/parallel_push.cpp
// turns these into the library's results in one place.
#ifndef TAVO_PARALLEL_STATUS_H
#define TAVO_PARALLEL_STATUS_H

#include <cstdint>

namespace tavo {

enum class ParallelStatus : int32_t {
    OK,                 // working, or done
    NO_MEMORY,          // an allocation failed: the stream cannot be finished
    TOO_MANY_SEGMENTS,  // past 2^32 segments, or the records' ring (parallel_job.h) full
};

}  // namespace tavo

#endif
