// The memory the parallel scheduler works in, lent by the one who drives it:
// the scheduler sits among the engines, which never call the system, so the
// interface layer hands it an allocator (and may count what it takes).
#ifndef TAVO_PARALLEL_MEMORY_H
#define TAVO_PARALLEL_MEMORY_H

#include <cstddef>

namespace tavo {

// allocate returns size bytes set to 0, or null; release takes what
// allocate returned, or null.  Both may be called from any thread at once.
struct ParallelMemory {
    void *context;
    void *(*allocate)(void *context, size_t size);
    void (*release)(void *context, void *block);
};

inline void *Allocate(const ParallelMemory &memory, size_t size) { return memory.allocate(memory.context, size); }
inline void Release(const ParallelMemory &memory, void *block) { memory.release(memory.context, block); }

}  // namespace tavo

#endif
