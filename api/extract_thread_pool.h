// The threads that extract one stream: started once per reader, asleep
// between batches, woken for each step of a batch.
//
// A step is a count of tasks numbered 0..count-1; every thread of the pool
// and the calling thread take the next number until none is left, and the
// call returns once every task is done.  The calling thread works too, so a
// pool of n helpers runs a step on n + 1 threads.
#ifndef TAVO_EXTRACT_THREAD_POOL_H
#define TAVO_EXTRACT_THREAD_POOL_H

#include <cstdint>

namespace tavo {

struct ExtractThreadPool;

// A pool of up to `helpers` threads (fewer when the system gives fewer);
// null when not even its memory or lock can be had.
ExtractThreadPool *CreateExtractThreadPool(uint32_t helpers);
void FreeExtractThreadPool(ExtractThreadPool *pool);
uint32_t ExtractPoolThreads(const ExtractThreadPool *pool);  // helpers + the caller

// Spins of a thread that waits, before it sleeps: up to about a hundred
// microseconds (a pause takes 10 to 140 cycles), a few times what a sleep
// and a wake-up cost.
constexpr uint32_t SPINS_BEFORE_SLEEP = 4000;

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

using PoolTask = void (*)(void *context, uint32_t index);

// Runs task(context, i) for every i < count on the pool and the calling
// thread; one caller at a time.
void RunOnPool(ExtractThreadPool *pool, PoolTask task, void *context, uint32_t count);

}  // namespace tavo

#endif
